// The session task against the real sshd: the order of its reports, the
// shell both ways, its ends (exit status, close, a killed or frozen server)
// and closing a tab at any point.

#include <signal.h>

#include <atomic>
#include <set>
#include <sstream>

#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <fmt/format.h>

#include "core/language.h"
#include "engine_harness.h"

namespace qv::test {
namespace {

// sshd and every process below it (connection children call setsid()).
std::set<pid_t> descendants(pid_t root) {
    std::set<pid_t> found;
    // Starts from root's direct children and rescans until a pass adds nothing, because /proc may
    // list a child before its parent. A grandchild met too early is picked up on the next pass.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string stat = read_file(entry.path() / "stat");
            // The process name stands in parentheses and may itself hold spaces or parentheses, so
            // parsing starts after the last one. For "42 (a) b) S 7 ..." the rest is " S 7 ...",
            // giving state S and parent 7.
            auto paren = stat.rfind(')');
            if (paren == std::string::npos) continue;
            std::istringstream rest(stat.substr(paren + 1));
            std::string state;
            pid_t ppid = 0;
            rest >> state >> ppid;
            pid_t pid = std::stoi(name);
            // Only a pid that is new to the set counts as growth; counting known ones would keep
            // the outer loop running for ever.
            if ((ppid == root || found.contains(ppid)) && found.insert(pid).second) grew = true;
        }
    }
    return found;
}

class SessionTaskTest : public EngineTest {};

TEST_F(SessionTaskTest, ConnectsRunsTheShellAndReportsTheExitStatus) {
    SshdFixture sshd;
    trust(sshd);
    TestTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe() << sshd.log();
    const std::string where = "127.0.0.1:" + std::to_string(sshd.port());
    EXPECT_EQ(tab.statuses(), (std::vector<std::string>{"Connecting to " + where + "…", "Authenticating…"}));
    // The shell joins hel''lo into "hello", but the terminal's echo of the typed line keeps the
    // quotes. Waiting for "hello" therefore matches the command's output and not its echo. Later
    // tests split their markers the same way.
    tab.type("echo $TERM; echo hel''lo\n");
    EXPECT_TRUE(tab.wait_output("hello")) << tab.output();
    EXPECT_NE(tab.output().find("xterm-256color"), std::string::npos) << tab.output();
    tab.type("exit 7\n");
    EXPECT_EQ(tab.wait_end(), "");
    auto* closed = tab.find<SessionEvent::Closed>();
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->exit_status, std::optional<std::uint32_t>(7)) << tab.describe();
    EXPECT_EQ(tab.find<SessionEvent::HostKeyPrompt>(), nullptr);
    EXPECT_EQ(tab.find<SessionEvent::Sftp>(), nullptr) << "SFTP started, so nothing is reported here";
    // Each event asks for a repaint, so there can't be fewer repaints than events collected.
    EXPECT_GE(tab.repaints(), static_cast<int>(tab.events().size()));
}

TEST_F(SessionTaskTest, TextsFollowTheInterfaceLanguage) {
    SshdFixture sshd;
    trust(sshd);
    set_ui_language(UiLanguage::Indonesian);
    TestTab tab(runtime_, session_for(sshd), "wrong password");
    std::string error = tab.wait_end();
    // Set back before the checks, so the tests that follow see English texts whatever the result
    // here.
    set_ui_language(UiLanguage::English);
    const std::string where = "127.0.0.1:" + std::to_string(sshd.port());
    EXPECT_EQ(tab.statuses(), (std::vector<std::string>{"Menghubungi " + where + "…", "Autentikasi…"}));
    EXPECT_EQ(error, "Autentikasi ditolak untuk " + sshd.user() + "@" + where);
}

TEST_F(SessionTaskTest, ExitStatusesOfZeroAndAfterOutput) {
    SshdFixture sshd;
    trust(sshd);
    for (const auto& [command, status] : std::vector<std::pair<std::string, std::uint32_t>>{
             {"exit 0\n", 0}, {"seq 1 20000; exit 3\n", 3}}) {
        TestTab tab(runtime_, session_for(sshd), sshd.password());
        ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe();
        tab.type(command);
        EXPECT_EQ(tab.wait_end(), "");
        auto* closed = tab.find<SessionEvent::Closed>();
        ASSERT_NE(closed, nullptr);
        EXPECT_EQ(closed->exit_status, std::optional<std::uint32_t>(status)) << command;
        if (status == 3) {
            // The pty turns each newline into "\r\n". The echoed command has "20000;" instead, so
            // this matches only the last line printed by seq, which must arrive before the session
            // ends.
            EXPECT_NE(tab.output().find("\n20000\r\n"), std::string::npos);
        }
    }
}

// A resize reaches the pty, and a key typed right after it goes out after
// it, also when the key could go at once: for that, both workers are held,
// so the resize still waits in the queue when the key is typed, and the
// shell reports the size once it has read the key.
TEST_F(SessionTaskTest, ResizeChangesThePtySizeBeforeTheKeysTypedAfterIt) {
    SshdFixture sshd;
    trust(sshd);
    TestTab tab(runtime_, session_for(sshd), sshd.password(), {}, [](SessionTask& t) {
        t.cols = 90;
        t.rows = 25;
    });
    ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe();
    tab.type("stty size\n");
    // stty prints rows before columns, while Resize takes columns first: 90 columns by 25 rows
    // read "25 90", and Resize{132, 43} below reads "43 132".
    EXPECT_TRUE(tab.wait_output("25 90")) << tab.output();
    tab.send(SessionCommand::Resize{132, 43});
    tab.type("stty size\n");
    EXPECT_TRUE(tab.wait_output("43 132")) << tab.output();

    // Raw mode hands the key over without waiting for Enter. head takes exactly one byte, so stty
    // reports the size as it stands once the key has been read.
    tab.type("stty raw -echo; echo rea''dy; head -c 1 > /dev/null; stty size\n");
    ASSERT_TRUE(tab.wait_output("ready")) << tab.output();
    std::this_thread::sleep_for(200ms);  // the reader is up
    std::atomic<int> held{0};
    for (int i = 0; i < 2; ++i) {  // the workers are handed out in turn
        // Counts up before sleeping, so the loop below knows when both workers are occupied. The
        // resize and the key are then sent within the 300 ms that the workers stay blocked.
        asio::post(runtime_.executor(), [&held] {
            held.fetch_add(1);
            std::this_thread::sleep_for(300ms);
        });
    }
    while (held.load() < 2) std::this_thread::yield();
    tab.send(SessionCommand::Resize{100, 30});
    tab.type("x");
    EXPECT_TRUE(tab.wait_output("30 100")) << tab.output();
    const std::string out = tab.output();
    // The earlier "43 132" was printed before "ready", so the search starts there. Finding the old
    // size after it would mean stty ran before the resize arrived.
    EXPECT_EQ(out.find("43 132", out.find("ready")), std::string::npos) << "the key overtook the resize";
}

TEST_F(SessionTaskTest, CloseCommandAndADroppedLinkEndTheSessionInOrder) {
    SshdFixture sshd;
    trust(sshd);
    {
        TestTab tab(runtime_, session_for(sshd), sshd.password());
        ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe();
        tab.send(SessionCommand::Close{});
        EXPECT_EQ(tab.wait_end(), "");
        // A close asked for by the tab is no error, but it carries no exit status either, unlike
        // "exit 0", which reports 0.
        EXPECT_EQ(tab.find<SessionEvent::Closed>()->exit_status, std::nullopt);
    }
    {
        TestTab tab(runtime_, session_for(sshd), sshd.password());
        ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe();
        tab.drop_link();
        // The tab's end of the channels is gone, so the test asks whether the task ended instead
        // of waiting for a last event.
        EXPECT_TRUE(tab.wait_until([&] { return tab.ended(); }));
    }
}

TEST_F(SessionTaskTest, LargeOutputArrivesWholeAndInOrder) {
    SshdFixture sshd;
    trust(sshd);
    TestTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe();
    tab.type("stty -echo; seq 1 300000 | tail -c +1; exit 0\n");
    EXPECT_EQ(tab.wait_end(60s), "");
    std::string out = tab.output();
    auto first = out.find("1\r\n2\r\n");
    auto last = out.find("\n300000\r\n");
    ASSERT_NE(first, std::string::npos) << out.substr(0, 300);
    ASSERT_NE(last, std::string::npos) << out.substr(out.size() > 300 ? out.size() - 300 : 0);
    // `last` points at the newline before 300000. The length up to and including that newline is
    // last + 1 - first, and the extra 8 covers the six digits and "\r\n", which leaves out
    // whatever the shell prints afterwards.
    std::istringstream lines(out.substr(first, last + 1 - first + 8));
    std::string line;
    int expected = 1;
    while (std::getline(lines, line)) {
        // getline removes the "\n" but leaves the "\r" that the pty added.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ASSERT_EQ(line, std::to_string(expected)) << "line " << expected;
        ++expected;
    }
    // The counter moves on after each matching line, so 300000 lines leave it at 300001. Output
    // cut short would pass the comparisons in the loop but fail here.
    EXPECT_EQ(expected, 300001);
}

// A shell that prints without end is held back once the tab has not taken
// in its output: what waits stays bounded, and reading resumes once taken.
TEST_F(SessionTaskTest, OutputTheTabHasNotTakenInHoldsTheShellBack) {
    SshdFixture sshd;
    trust(sshd);
    // Shared between the task and the test. The test calls taken() in the tab's place, so it
    // decides when output counts as taken in.
    auto backlog = std::make_shared<OutputBacklog>();
    TestTab tab(runtime_, session_for(sshd), sshd.password(), {},
                [backlog](SessionTask& task) { task.output_backlog = backlog; });
    ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe();
    tab.type("yes\n");
    ASSERT_TRUE(tab.wait_until([&] { return backlog->pending() >= kOutputBacklogLimit; }, 60s));
    // One read turn may pass the limit; after that the shell is not read.
    const std::size_t bound = kOutputBacklogLimit + 8 * 64 * 1024;
    // Gives a read turn already under way time to finish. The size noted after the drain is then
    // final, and another 300 ms must add nothing to it.
    std::this_thread::sleep_for(500ms);
    tab.drain();
    EXPECT_LE(backlog->pending(), bound);
    const std::size_t held = tab.output().size();
    std::this_thread::sleep_for(300ms);
    tab.drain();
    EXPECT_EQ(tab.output().size(), held) << "output went on while held back";

    // Reports all waiting output as taken, once. The further 1 MiB must therefore fit into a
    // single refill of the backlog, and a much smaller kOutputBacklogLimit would make the wait
    // below time out.
    backlog->taken(backlog->pending());
    ASSERT_TRUE(tab.wait_until([&] { return tab.output().size() > held + 1024 * 1024; }, 30s));
    EXPECT_LE(backlog->pending(), bound);
    // `yes` never stops by itself, so the session has to be closed from the tab's side.
    tab.send(SessionCommand::Close{});
    EXPECT_EQ(tab.wait_end(), "");
}

TEST_F(SessionTaskTest, ALargePasteIsWrittenWhole) {
    SshdFixture sshd;
    trust(sshd);
    TestTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe();
    // 4 MiB through the server's window, read back as a count on the far side.
    // The terminal must be raw before the data comes, or the line editor takes it.
    tab.type("stty -echo -icanon; echo rea''dy; head -c 4194304 | wc -c; exit 0\n");
    ASSERT_TRUE(tab.wait_output("ready")) << tab.output();
    std::string chunk(64 * 1024, 'x');
    // 64 chunks of 64 KiB make 4194304 bytes, exactly what head waits for. If any were lost, head
    // would go on reading, the exit would never run and wait_end() would not return an empty
    // error.
    for (int i = 0; i < 64; ++i) tab.type(chunk);
    EXPECT_EQ(tab.wait_end(60s), "");
    EXPECT_NE(tab.output().find("4194304"), std::string::npos) << tab.output().substr(0, 500);
}

// Typed keys go out from the sending thread when the connection is free,
// pastes and keys behind them through the session's strand: the shell gets
// them all in the order sent, also while output floods the strand. The
// shell prints what it read as hex once it has it all.
TEST_F(SessionTaskTest, TypedKeysGoOutAtOnceAndStayInOrderWithPastes) {
    SshdFixture sshd;
    trust(sshd);
    struct Case {
        const char* name;
        const char* flood;  // run beside the reader
    };
    for (const Case& c : {Case{"idle", ""}, Case{"flood", "seq 1 400000 & "}}) {
        SCOPED_TRACE(c.name);
        TestTab tab(runtime_, session_for(sshd), sshd.password());
        ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe();
        std::string sent;
        std::vector<std::string> pieces;
        for (int i = 0; i < 60; ++i) {
            // Pieces 7, 22, 37 and 52 are pastes of 5000 capitals, the other 56 are single small
            // letters: 20056 bytes in all. The differing letters make a piece out of place show up
            // in the hex.
            if (i % 15 == 7) {
                pieces.push_back(std::string(5000, static_cast<char>('A' + i % 26)));  // a paste
            } else {
                pieces.push_back(std::string(1, static_cast<char>('a' + i % 26)));
            }
            sent += pieces.back();
        }
        // The hex goes to a file and is printed only after `wait`, so a flood running beside the
        // reader can't mix into it. od needs -v, or it would fold the repeated lines of a paste
        // into a single "*".
        tab.type(std::string("stty raw -echo; F=$(mktemp); ") + c.flood + "head -c " + std::to_string(sent.size()) +
                 " | od -An -tx1 -v | tr -d ' \\n' > $F; wait; echo; echo BE''GIN; cat $F; echo; echo E''ND; rm $F\n");
        std::this_thread::sleep_for(300ms);  // the reader (and the flood) is up
        // The keys right after a paste are typed while it still waits.
        for (const std::string& piece : pieces) {
            tab.type(piece);
            // Only single keys are followed by a pause, which gives the connection time to come
            // free for the next one. A paste is followed at once, so the key after it is typed
            // right behind it.
            if (piece.size() == 1) std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(tab.wait_output("END", 60s)) << tab.output().substr(0, 400);
        std::string hex;
        for (char ch : sent) hex += fmt::format("{:02x}", static_cast<unsigned char>(ch));
        const std::string out = tab.output();
        const auto begin = out.find("BEGIN");
        ASSERT_NE(begin, std::string::npos);
        EXPECT_NE(out.find(hex, begin), std::string::npos) << "the shell read the bytes in another order";
        // Only the idle case demands direct writes; under the flood the connection may be busy at
        // every key, and there just the order counts.
        if (c.flood[0] == '\0') {
            EXPECT_GT(tab.link().typed_input->written_at_once(), 0u) << "no key went out at once";
        }
        // Once the shell is gone, typing goes nowhere and says so.
        tab.type("exit 0\n");
        EXPECT_EQ(tab.wait_end(), "");
        EXPECT_FALSE(tab.link().send_input({'x'}));
    }
}

TEST_F(SessionTaskTest, AServerKilledDuringTheSessionIsAnErrorNotAClose) {
    SshdFixture sshd;
    trust(sshd);
    TestTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe();
    tab.type("echo ready\n");
    ASSERT_TRUE(tab.wait_output("ready"));
    sshd.stop();
    std::string error = tab.wait_end();
    EXPECT_FALSE(error.empty()) << tab.describe();
    // Closed stands for a shell that exited or a tab that asked to close. A lost connection has to
    // arrive as an error text instead, so the two can be told apart.
    EXPECT_EQ(tab.find<SessionEvent::Closed>(), nullptr);
}

TEST_F(SessionTaskTest, AFrozenServerIsGivenUpByTheKeepalive) {
    SshdFixture sshd;
    trust(sshd);
    SessionTiming timing;
    // Shortened so that giving up takes about two seconds. The idle wait below spans four such
    // intervals, enough for a live server to be given up if its replies went unnoticed.
    timing.keepalive_interval = 500ms;
    TestTab tab(runtime_, session_for(sshd), sshd.password(), timing);
    ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe();
    tab.type("echo ready\n");
    ASSERT_TRUE(tab.wait_output("ready"));
    // An idle but live server answers every request: no give-up.
    std::this_thread::sleep_for(2s);
    tab.drain();
    ASSERT_FALSE(tab.finished()) << tab.describe();
    auto frozen = descendants(sshd.pid());
    ASSERT_FALSE(frozen.empty());
    // Stopped processes keep their sockets open, so the connection is neither closed nor reset.
    // The missing keepalive replies are the only sign that the server is frozen.
    for (pid_t p : frozen) kill(p, SIGSTOP);
    std::string error = tab.wait_end(20s);
    // Continued before any check, because a stopped process can't act on an ordinary termination
    // signal when the fixture is torn down.
    for (pid_t p : frozen) kill(p, SIGCONT);
    EXPECT_EQ(error, "The server stopped answering (no reply to 3 keepalive requests)") << tab.describe();
    // Three requests half a second apart, then the fourth interval gives up.
    EXPECT_GE(tab.elapsed(), 2s);
}

TEST_F(SessionTaskTest, ATabClosedWhileConnectingLetsTheTaskRunToItsLoop) {
    SshdFixture sshd;
    trust(sshd);
    TestTab tab(runtime_, session_for(sshd), sshd.password());
    tab.drop_link();
    EXPECT_TRUE(tab.wait_until([&] { return tab.ended(); }));
    // It went through the login and the shell before it noticed.
    EXPECT_TRUE(tab.wait_until([&] { return sshd.log().find("Starting session: shell") != std::string::npos; }, 5s))
        << sshd.log();
}

TEST_F(SessionTaskTest, FailuresBeforeTheShellEndWithTheirTexts) {
    SshdFixture sshd;
    trust(sshd);
    const RefusingPort closed;
    const int closed_port = closed.port();
    // `change` edits a fresh session before the tab opens. A password of nullopt means none was
    // entered and ends with a text of its own, while an empty one is still tried and refused. The
    // padded user name must appear without its spaces in the error.
    struct Case {
        std::string name;
        std::function<void(Session&)> change;
        std::optional<std::string> password;
        std::string error;
    };
    const std::string user = sshd.user();
    const std::string where = "127.0.0.1:" + std::to_string(sshd.port());
    std::vector<Case> cases{
        {"no password", [](Session&) {}, std::nullopt, "No password entered"},
        {"empty password", [](Session&) {}, "", "Authentication refused for " + user + "@" + where},
        {"wrong password", [](Session&) {}, "nope", "Authentication refused for " + user + "@" + where},
        {"user trimmed", [](Session& s) { s.username = "  " + s.username + " "; }, "nope",
         "Authentication refused for " + user + "@" + where},
        {"nothing listens", [&](Session& s) { s.port = static_cast<std::uint16_t>(closed_port); }, "x",
         "Connection refused"},
    };
    for (auto& c : cases) {
        Session s = session_for(sshd);
        c.change(s);
        TestTab tab(runtime_, s, c.password);
        EXPECT_EQ(tab.wait_end(), c.error) << c.name << "\n" << tab.describe();
        EXPECT_EQ(tab.find<SessionEvent::Connected>(), nullptr) << c.name;
    }
}

TEST_F(SessionTaskTest, AHostNameIsLookedUpAndEveryAddressTried) {
    SshdFixture sshd;  // listens on 127.0.0.1 only; "localhost" may give ::1 first
    // The entry is written under the name, in the [host]:port form that known_hosts uses for ports
    // other than 22, because the key is looked up by the host as the session gives it and not by
    // the address reached.
    write_known_hosts("[localhost]:" + std::to_string(sshd.port()) + " " + sshd.host_key_line(KeyType::Ed25519) + "\n");
    Session s = session_for(sshd);
    s.host = "localhost";
    TestTab tab(runtime_, s, sshd.password());
    ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe();
    tab.send(SessionCommand::Close{});
    EXPECT_EQ(tab.wait_end(), "");
}

TEST_F(SessionTaskTest, ANameThatDoesNotResolveFailsWithTheResolversText) {
    Session s;
    s.host = "no-such-host.invalid";
    s.port = 22;
    s.username = "x";
    TestTab tab(runtime_, s, "x");
    std::string error = tab.wait_end();
    EXPECT_FALSE(error.empty());
    // The resolver's wording differs between systems, so any text passes except the one for a
    // missed deadline.
    EXPECT_EQ(error.find("Timed out"), std::string::npos) << error;
}

// A listener that accepts and never says a word.
class SilentListener {
public:
    // Port 0 lets the system pick a free one. The accept is queued before the thread starts, or
    // run() would find no work and return at once.
    SilentListener() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
        acceptor_.async_accept([this](std::error_code ec, asio::ip::tcp::socket s) {
            // The socket is kept open because destroying it would close the connection, and the
            // client would see an end of stream instead of silence.
            if (!ec) held_ = std::make_unique<asio::ip::tcp::socket>(std::move(s));
        });
        thread_ = std::thread([this] { io_.run(); });
    }
    ~SilentListener() {
        // With the accept still pending, closing it on the io thread lets run() return and the
        // join finish. After a connection was accepted, run() has no work left and may already
        // have returned; the posted job then doesn't run, and the members' destructors close the
        // sockets before io_ goes.
        asio::post(io_, [this] {
            acceptor_.close();
            held_.reset();
        });
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::unique_ptr<asio::ip::tcp::socket> held_;
    std::thread thread_;
};

Session silent_session(const SilentListener& listener) {
    Session s;
    s.host = "127.0.0.1";
    s.port = listener.port();
    s.username = "x";
    return s;
}

TEST_F(SessionTaskTest, ASilentServerTimesOutAtTheDeadline) {
    SilentListener silent;
    SessionTiming timing;
    timing.connect_deadline = 1s;
    TestTab tab(runtime_, silent_session(silent), "x", timing);
    EXPECT_EQ(tab.wait_end(), "Timed out connecting to 127.0.0.1:" + std::to_string(silent.port()));
    EXPECT_GE(tab.elapsed(), 1s);
    // Only the "Connecting to" status is there: an accepted TCP connection alone does not move the
    // task on to authenticating.
    EXPECT_EQ(tab.statuses().size(), 1u);
}

TEST_F(SessionTaskTest, ASilentServerTimesOutAfterTwentySeconds) {
    SilentListener silent;
    set_ui_language(UiLanguage::Indonesian);
    // No timing is passed, so this checks the default deadline. wait_end() gets 40 seconds to
    // leave room beyond the expected 20.
    TestTab tab(runtime_, silent_session(silent), "x");
    std::string error = tab.wait_end(40s);
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(error, "Waktu habis saat menghubungi 127.0.0.1:" + std::to_string(silent.port()));
    EXPECT_GE(tab.elapsed(), 20s);
}

TEST_F(SessionTaskTest, TwoTabsConnectWhileAThirdWaitsOnAHostKeyQuestion) {
    SshdFixture asking, known;
    trust(known);  // only `known` is in known_hosts
    // This tab's question stays open while two others connect, run a shell and end on the same
    // runtime, so waiting for the answer must not hold up their work.
    TestTab waiting(runtime_, session_for(asking), asking.password());
    ASSERT_NE(waiting.wait_for<SessionEvent::HostKeyPrompt>(), nullptr) << waiting.describe();
    TestTab first(runtime_, session_for(known), known.password());
    TestTab second(runtime_, session_for(known), known.password());
    for (TestTab* tab : {&first, &second}) {
        ASSERT_NE(tab->wait_for<SessionEvent::Connected>(), nullptr) << tab->describe();
        tab->type("exit 5\n");
        EXPECT_EQ(tab->wait_end(), "");
        EXPECT_EQ(tab->find<SessionEvent::Closed>()->exit_status, std::optional<std::uint32_t>(5));
    }
    // Collects whatever arrived while the other tabs ran, so the check below doesn't judge by an
    // old list of events.
    waiting.drain();
    EXPECT_EQ(waiting.find<SessionEvent::Connected>(), nullptr);
    waiting.answer(HostKeyDecision::ConnectOnce);
    ASSERT_NE(waiting.wait_for<SessionEvent::Connected>(), nullptr) << waiting.describe();
}

}  // namespace
}  // namespace qv::test
