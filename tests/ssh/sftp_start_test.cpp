// The SFTP start on the second channel against the real sshd: version 3
// through our own packet layer, a missing and a silent subsystem, and what
// the session task hands to the worker.

#include <future>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>

#include "core/language.h"
#include "engine_harness.h"
#include "ssh/auth.h"
#include "ssh/host_key_check.h"

namespace qv::test {
namespace {

class SftpStartTest : public EngineTest {
protected:
    // Gives the text of the first Unavailable event, or an empty string while there is none, so
    // tests can poll it as a condition.
    std::string unavailable(TestTab& tab) {
        for (auto& e : tab.events())
            if (auto* s = e.get_if<SessionEvent::Sftp>())
                if (auto* u = s->event.get_if<SftpEvent::Unavailable>()) return u->text;
        return {};
    }
};

TEST_F(SftpStartTest, ThePacketLayerTalksToOpenSshsServer) {
    SshdFixture sshd;
    Session session = session_for(sshd);
    // Carries the outcome from the coroutine to the test thread. Every path through the coroutine
    // sets it exactly once and then ends, because a second set_value would throw; a failing step
    // puts its name in front of the error so the final comparison shows where it stopped.
    std::promise<std::string> done;
    SshStrand strand = asio::make_strand(runtime_.executor());
    asio::co_spawn(strand, [&]() -> asio::awaitable<void> {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        auto socket = co_await tcp_connect(session.host, session.port, deadline, Error("timeout"));
        if (!socket) { done.set_value("connect: " + socket.error().display()); co_return; }
        auto connection = SshConnection::create(strand, std::move(*socket), {session.host, session.port, "/nonexistent"});
        if (!connection) { done.set_value("create: " + connection.error().display()); co_return; }
        std::shared_ptr<SshConnection> c = *connection;
        auto shaken = co_await c->handshake(std::nullopt);
        if (!shaken) { done.set_value("handshake: " + shaken.error().display()); co_return; }
        auto key = server_host_key(*c);
        // This test drives the connection itself and never calls trust(), so it compares the
        // server's key with the fixture's own fingerprint before it sends the password.
        if (!key || host_key_fingerprint(key->wire) != sshd.host_key_fingerprint(KeyType::Ed25519)) {
            done.set_value("host key");
            co_return;
        }
        auto auth = co_await authenticate(*c, session, sshd.password());
        if (!auth) { done.set_value("auth: " + auth.error().display()); co_return; }
        auto channel = co_await open_session_channel(c);
        if (!channel) { done.set_value("channel: " + channel.error().display()); co_return; }
        ssh_channel ch = channel->get();
        // libssh answers SSH_AGAIN when a non-blocking request is not finished; the empty optional
        // passes that on as "no result yet", distinct from both success and error. The error text
        // is read inside the callback, right after the call that failed.
        auto sub = co_await c->call([&]() -> Attempt<void> {
            int rc = ssh_channel_request_subsystem(ch, "sftp");
            if (rc == SSH_AGAIN) return std::nullopt;
            if (rc == SSH_OK) return Result<>{};
            return std::unexpected(c->library_error());
        });
        if (!sub) { done.set_value("subsystem: " + sub.error().display()); co_return; }
        // The channel is moved into the session here, so the raw handle ch serves only the
        // subsystem request above. The subsystem has to be running first, since start needs an
        // SFTP server at the other end to agree on a version.
        auto sftp = co_await SftpSession::start(std::move(*channel), std::nullopt);
        if (!sftp) { done.set_value("start: " + sftp.error().display()); co_return; }
        // One request through the packet layer: REALPATH "." gives the home folder.
        auto request = SftpPacketWriter(SftpPacketType::Realpath).u32(42).string(".").finish();
        auto sent = co_await sftp->send(std::move(request));
        if (!sent) { done.set_value("send: " + sent.error().display()); co_return; }
        auto reply = co_await sftp->receive();
        if (!reply) { done.set_value("receive: " + reply.error().display()); co_return; }
        // A name reply carries the request id, the number of entries and then the first file name,
        // so the fields must be read in that order. Type 104 is SSH_FXP_NAME, and id 42 coming
        // back ties the reply to the request.
        SftpPacketReader r(reply->payload);
        auto id = r.u32();
        auto count = r.u32();
        auto name = r.string();
        done.set_value("version " + std::to_string(sftp->version()) + " type " + std::to_string(reply->type) + " id " +
                       std::to_string(id.value_or(0)) + " count " + std::to_string(count.value_or(0)) + " " +
                       name.value_or("?"));
    }, asio::detached);
    auto result = done.get_future();
    // Longer than the 20 seconds allowed for connecting, so a connect that runs out of time still
    // reports its own error instead of a bare timeout here.
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    const std::string home = "/home/" + sshd.user();
    EXPECT_EQ(result.get(), "version 3 type 104 id 42 count 1 " + home) << sshd.log();
}

TEST_F(SftpStartTest, TheWorkerGetsTheStartedSessionAndTheCommandReceiver) {
    SshdFixture sshd;
    trust(sshd);
    std::promise<std::uint32_t> version;
    std::promise<void> commands_closed;
    // The worker is replaced by one that reports through two promises: the version of the session
    // it was handed, and the moment its command side closes.
    TestTab tab(runtime_, session_for(sshd), sshd.password(), {}, [&](SessionTask& t) {
        t.start_sftp_worker = holding_sftp_worker([&](const SftpSession& sftp) { version.set_value(sftp.version()); },
                                                  [&] { commands_closed.set_value(); });
    });
    ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe();
    auto v = version.get_future();
    ASSERT_EQ(v.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(v.get(), 3u);
    tab.type("exit 0\n");
    EXPECT_EQ(tab.wait_end(), "");
    // The session has ended; the worker keeps its receiver until the tab lets go.
    auto closed = commands_closed.get_future();
    // The timeout is the wanted outcome: the shell has exited, yet the receiver must still be
    // open. Only drop_link() below may close it.
    EXPECT_EQ(closed.wait_for(200ms), std::future_status::timeout);
    tab.drop_link();
    EXPECT_EQ(closed.wait_for(10s), std::future_status::ready);
}

TEST_F(SftpStartTest, NoSubsystemLeavesAWorkingTerminal) {
    SshdOptions options;
    options.sftp = SftpMode::Absent;
    SshdFixture sshd(options);
    trust(sshd);
    TestTab tab(runtime_, session_for(sshd), sshd.password());
    // The finished() half ends the wait early when the session dies, so the next check fails with
    // a description rather than after the full wait.
    ASSERT_TRUE(tab.wait_until([&] { return !unavailable(tab).empty() || tab.finished(); })) << tab.describe();
    EXPECT_EQ(unavailable(tab), "Channel request subsystem failed") << tab.describe();
    tab.type("echo still here\n");
    EXPECT_TRUE(tab.wait_output("still here"));
    // A status other than 0 shows that the shell's own exit code arrives, not a default value.
    tab.type("exit 4\n");
    EXPECT_EQ(tab.wait_end(), "");
    EXPECT_EQ(tab.find<SessionEvent::Closed>()->exit_status, std::optional<std::uint32_t>(4));
}

TEST_F(SftpStartTest, ASilentSubsystemIsGivenUpAndQueuedKeysFollowInOrder) {
    SshdOptions options;
    options.sftp = SftpMode::Silent;
    SshdFixture sshd(options);
    trust(sshd);
    SessionTiming timing;
    timing.sftp_deadline = 1s;
    TestTab tab(runtime_, session_for(sshd), sshd.password(), timing);
    ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe();
    // Typed while the SFTP start still waits: handled once the loop runs.
    tab.type("echo fir''st\n");
    // The shell removes the empty quotes, so "first" and "second" appear only in the output of the
    // commands; the terminal's echo of the typed keys still has the quotes in it.
    tab.type("echo sec''ond; exit 6\n");
    EXPECT_EQ(tab.wait_end(), "");
    EXPECT_EQ(unavailable(tab), "The server did not answer the SFTP request");
    const std::string out = tab.output();
    ASSERT_NE(out.find("first"), std::string::npos) << out;
    // Comparing the positions proves that the queued keys reached the shell in the order they were
    // typed.
    EXPECT_LT(out.find("first"), out.find("second"));
    EXPECT_EQ(tab.find<SessionEvent::Closed>()->exit_status, std::optional<std::uint32_t>(6));
}

TEST_F(SftpStartTest, ASilentSubsystemIsGivenUpAtItsDeadlineAndSaysSoInIndonesian) {
    // A tab waits the default limit; the test waits a shorter one of its own.
    EXPECT_EQ(SessionTiming{}.sftp_deadline, 15s);
    SshdOptions options;
    options.sftp = SftpMode::Silent;
    SshdFixture sshd(options);
    trust(sshd);
    // The language is shared by the whole process, so it is set before the tab starts and put back
    // to English further down for the tests that follow.
    set_ui_language(UiLanguage::Indonesian);
    SessionTiming timing;
    timing.sftp_deadline = 2s;
    TestTab tab(runtime_, session_for(sshd), sshd.password(), timing);
    ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe();
    const auto connected = std::chrono::steady_clock::now();
    ASSERT_TRUE(tab.wait_until([&] { return !unavailable(tab).empty(); }, 40s)) << tab.describe();
    // Taken before anything else is done, so that only the wait for the event is measured.
    const auto waited = std::chrono::steady_clock::now() - connected;
    set_ui_language(UiLanguage::English);
    // The language is already English again here, so the match also shows that the text was fixed
    // when the event was made and is not translated on reading.
    EXPECT_EQ(unavailable(tab), "Server tidak menjawab permintaan SFTP");
    // Counted from the subsystem request, a little after Connected.
    EXPECT_GE(waited, 1500ms);
    tab.send(SessionCommand::Close{});
    EXPECT_EQ(tab.wait_end(), "");
}

}  // namespace
}  // namespace qv::test
