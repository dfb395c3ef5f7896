// The frame's logic over the application state, without drawing: the tab
// event drain, the frame's requests, the placement of new tabs and the
// font-size store.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "app/app.h"
#include "app/connect.h"
#include "app/drain.h"
#include "app/frame.h"
#include "app/requests.h"
#include "app_test_util.h"
#include "core/language.h"
#include "session/json.h"
#include "tab_harness.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::make_tab;
using test::TabEnd;
using test::test_session;

class TabsTest : public ::testing::Test {
protected:
    // The order matters: HOME and the bus address are changed before create_app, so the app and
    // its two workers start in the test's environment and not in the user's.
    void SetUp() override {
        set_ui_language(UiLanguage::English);
        env_.set("HOME", home_.path().string());
        // No Secret Service: every stored password reads as none.
        env_.unset("DBUS_SESSION_BUS_ADDRESS");
        // Only the folder is created. sessions.json itself appears with the first save, and the
        // test of an unsaved session relies on the file being absent until then.
        sessions_ = home_ / "lib" / "sessions.json";
        fs::create_directories(sessions_.parent_path());
        app_ = create_app(gui_.ctx(), AppOptions{.workers = 2, .start_update_thread = false, .sessions_path = sessions_});
        // Nothing listens there: tabs opened by the tests fail quickly.
        app_->session_timing = SessionTiming{.connect_deadline = 2s};
    }
    // The app goes first, while the temporary home and the changed environment still exist; gtest
    // destroys the fixture's members only after this. The language is global to the process, so a
    // test that switched to Indonesian must not leave it to the next one.
    void TearDown() override {
        app_.reset();
        set_ui_language(UiLanguage::English);
    }

    // Returns a readable placeholder instead of failing when the tab is in another state, so a
    // mismatch prints what was expected next to "(not closed)" and a null state is never
    // dereferenced.
    std::string closed_text(const Tab& tab) {
        auto* c = tab.state.get_if<TabState::Closed>();
        return c ? c->text : "(not closed)";
    }
    std::string connecting_text(const Tab& tab) {
        auto* c = tab.state.get_if<TabState::Connecting>();
        return c ? c->text : "(not connecting)";
    }
    // Tab ids in the order of the vector, so one comparison checks both which tabs are left and
    // where they stand.
    std::vector<std::uint64_t> ids() {
        std::vector<std::uint64_t> out;
        for (auto& t : app_->panes.tabs) out.push_back(t.id);
        return out;
    }
    // Puts a session into the store, and through upsert_session into sessions.json, then returns a
    // separate copy. A test that changes auth or group on the result changes only what it passes
    // to connect_session; the stored entry keeps agent auth. Agent auth also means that no
    // password prompt gets in the way of opening a tab, and the refusing port makes the connection
    // fail at once.
    Session saved(std::string id, std::string name, std::optional<double> font = std::nullopt) {
        Session s = test_session(std::move(id), std::move(name));
        s.auth = AuthMethod::Agent;
        s.port = static_cast<std::uint16_t>(refusing_.port());
        s.font_size = font;
        EXPECT_TRUE(upsert_session(app_->store, clone_session(s)));
        return s;
    }

    // Declared first and so destroyed last: the port stays reserved for as long as the app could
    // still be connecting to it.
    const test::RefusingPort refusing_;  // nothing answers the sessions' connections
    test::TempDir home_{"qv-tabs"};
    test::ScopedEnv env_;
    test::HeadlessGui gui_;
    fs::path sessions_;
    std::unique_ptr<App> app_;
};

// ---- Event drain ---------------------------------------------------------

TEST_F(TabsTest, EachEventChangesTheTabAsItArrives) {
    TabEnd end;
    app_->panes.tabs.push_back(make_tab(1, "web", &end));
    // The reference points into the tabs vector. It holds because no tab is added or removed
    // afterwards; another push_back could move the tabs and leave it dangling.
    Tab& tab = app_->panes.tabs[0];

    end.send(SessionEvent::Status{"Authenticating…"});
    drain_tab_events(*app_);
    EXPECT_EQ(connecting_text(tab), "Authenticating…");

    end.send(SessionEvent::Connected{});
    // Both control characters are needed for the check below: the carriage return goes back to
    // column 0 and the line feed goes down a row, so "yo" is found at row 1, column 0.
    end.send(SessionEvent::Output{std::vector<std::uint8_t>{'h', 'i', '\r', '\n', 'y', 'o'}});
    drain_tab_events(*app_);
    EXPECT_TRUE(tab.state.is<TabState::Connected>());
    EXPECT_EQ(tab.terminal.screen.row_text(0, 0, 2), "hi");
    EXPECT_EQ(tab.terminal.screen.row_text(1, 0, 2), "yo");
    // Bytes sent through TabEnd are not counted by themselves, so the test adds to the backlog by
    // hand: 100 added, 60 fed, 40 left. The six bytes of "hi" and "yo" above were never added, so
    // 40 also shows that feeding uncounted bytes does not take the count below zero.
    tab.link->output_backlog->add(100);
    end.send(SessionEvent::Output{std::vector<std::uint8_t>(60, ' ')});
    drain_tab_events(*app_);
    EXPECT_EQ(tab.link->output_backlog->pending(), 40u) << "each Output taken in counts off the backlog";

    // A Status after Connected puts the tab back to connecting.
    end.send(SessionEvent::Status{"Reconnecting"});
    drain_tab_events(*app_);
    EXPECT_EQ(connecting_text(tab), "Reconnecting");
}

// A missing exit code and code 0 both give the plain text, and another code is named in it. An
// Error's text is used unchanged, both for the tab and as the reason the files panel is
// unavailable, while a Closed gives the panel a fixed sentence of its own.
TEST_F(TabsTest, ClosedAndErrorEndTheTabWithTheirTexts) {
    struct Case {
        SessionEvent event;
        UiLanguage language;
        std::string text;
        std::string files_reason;
    };
    // Filled with push_back, which moves each event in; a braced list would need to copy them. The
    // loop below then moves the event out of its case, so a case can be used once.
    std::vector<Case> cases;
    cases.push_back({SessionEvent::Closed{std::nullopt}, UiLanguage::English, "Session closed.", "The SSH session has closed."});
    cases.push_back({SessionEvent::Closed{0u}, UiLanguage::English, "Session closed.", "The SSH session has closed."});
    cases.push_back({SessionEvent::Closed{255u}, UiLanguage::English, "Session closed (code 255).", "The SSH session has closed."});
    cases.push_back({SessionEvent::Closed{3u}, UiLanguage::Indonesian, "Sesi ditutup (kode 3).", "Sesi SSH sudah ditutup."});
    cases.push_back({SessionEvent::Closed{0u}, UiLanguage::Indonesian, "Sesi ditutup.", "Sesi SSH sudah ditutup."});
    cases.push_back({SessionEvent::Error{"Authentication failed"}, UiLanguage::English, "Authentication failed",
                     "Authentication failed"});
    for (auto& c : cases) {
        // Set before the drain, since the closing text is put into the tab's state there, in the
        // language current at that time.
        set_ui_language(c.language);
        app_->panes.tabs.clear();
        TabEnd end;
        app_->panes.tabs.push_back(make_tab(1, "web", &end));
        end.send(std::move(c.event));
        drain_tab_events(*app_);
        Tab& tab = app_->panes.tabs[0];
        EXPECT_EQ(closed_text(tab), c.text);
        EXPECT_FALSE(tab.link.has_value());
        // ASSERT and not EXPECT, because the next line dereferences the pointer.
        ASSERT_NE(tab.sftp.availability.unavailable_text(), nullptr);
        EXPECT_EQ(*tab.sftp.availability.unavailable_text(), c.files_reason);
        // The tab's command senders are gone with the link.
        EXPECT_FALSE(end.commands->try_recv().has_value());
        // The test still holds its sending end, so the tab closed because of the event and not
        // because the sender went away.
        EXPECT_TRUE(end.sink.has_value());
    }
}

// Two limits are checked. Closed does not cut short the batch it arrived in, so "last" still
// reaches the screen after it. Once that drain is over the tab has no link, so what is sent later
// has no reader and changes neither the text nor the screen.
TEST_F(TabsTest, NothingSentAfterTheEndIsRead) {
    TabEnd end;
    app_->panes.tabs.push_back(make_tab(1, "web", &end));
    end.send(SessionEvent::Connected{});
    end.send(SessionEvent::Closed{0u});
    // The rest of the same batch is still applied.
    end.send(SessionEvent::Output{std::vector<std::uint8_t>{'l', 'a', 's', 't'}});
    drain_tab_events(*app_);
    Tab& tab = app_->panes.tabs[0];
    EXPECT_EQ(closed_text(tab), "Session closed.");
    EXPECT_EQ(tab.terminal.screen.row_text(0, 0, 4), "last");
    end.send(SessionEvent::Output{std::vector<std::uint8_t>{'X'}});
    end.send(SessionEvent::Status{"late"});
    drain_tab_events(*app_);
    EXPECT_EQ(closed_text(tab), "Session closed.");
    // Reads far past the four letters: an X written after "last" would land in column 4 and show
    // up here, which the earlier check of four columns could not see.
    EXPECT_EQ(tab.terminal.screen.row_text(0, 0, 100), "last");
}

// The session's end of the channel goes away with neither Closed nor Error sent. The drain has to
// notice this itself, otherwise the tab would stay Connected for good with nobody behind it.
TEST_F(TabsTest, ATaskThatEndsWithoutItsReportClosesTheTab) {
    for (UiLanguage lang : {UiLanguage::English, UiLanguage::Indonesian}) {
        set_ui_language(lang);
        app_->panes.tabs.clear();
        TabEnd end;
        app_->panes.tabs.push_back(make_tab(1, "web", &end));
        end.send(SessionEvent::Connected{});
        end.vanish();
        drain_tab_events(*app_);
        Tab& tab = app_->panes.tabs[0];
        EXPECT_EQ(closed_text(tab), lang == UiLanguage::English ? "The session stopped because of an internal error."
                                                                : "Sesi berhenti karena kesalahan internal.");
        EXPECT_FALSE(tab.link.has_value());
    }
}

// The reply sender travels inside the prompt. Overwriting the tab's prompt destroys the first
// sender, so its receiver ends without a value instead of waiting forever; a session must take
// that empty result as a refusal.
TEST_F(TabsTest, ANewHostKeyQuestionReplacesTheWaitingOneWhichReadsReject) {
    TabEnd end;
    app_->panes.tabs.push_back(make_tab(1, "web", &end));
    auto [reply1, answer1] = make_oneshot<HostKeyDecision>();
    auto [reply2, answer2] = make_oneshot<HostKeyDecision>();
    end.send(SessionEvent::HostKeyPrompt{HostKeyPrompt{"127.0.0.1:22", "ssh-ed25519", "SHA256:one", std::move(reply1), false}});
    drain_tab_events(*app_);
    EXPECT_EQ(connecting_text(app_->panes.tabs[0]), "Waiting for you to check the host key…");
    end.send(SessionEvent::HostKeyPrompt{HostKeyPrompt{"127.0.0.1:22", "ssh-ed25519", "SHA256:two", std::move(reply2), true}});
    drain_tab_events(*app_);
    ASSERT_TRUE(app_->panes.tabs[0].host_key_prompt.has_value());
    EXPECT_EQ(app_->panes.tabs[0].host_key_prompt->fingerprint, "SHA256:two");
    EXPECT_EQ(test::oneshot_result(answer1), std::nullopt) << "the replaced question was dropped unanswered";
    (void)answer2;
}

TEST_F(TabsTest, TunnelNoticesGoToTheStatusLineInTabOrderAndTheLastStays) {
    TabEnd a, b;
    app_->panes.tabs.push_back(make_tab(1, "alpha", &a));
    app_->panes.tabs.push_back(make_tab(2, "beta", &b));
    // Beta sends first on purpose. The drain goes through the tabs in their order and not by time
    // of arrival, so alpha's notice is written first and beta's overwrites it. The flag picks the
    // kind of status: false gives Error, true gives Success.
    b.send(SessionEvent::TunnelNotice{"SOCKS 127.0.0.1:1080 failed", false});
    a.send(SessionEvent::TunnelNotice{"listening on 127.0.0.1:8080", true});
    drain_tab_events(*app_);
    EXPECT_EQ(app_->status.status_text, "beta: SOCKS 127.0.0.1:1080 failed");
    EXPECT_EQ(app_->status.status_kind, StatusKind::Error);
    a.send(SessionEvent::TunnelNotice{"listening on 127.0.0.1:8080", true});
    drain_tab_events(*app_);
    EXPECT_EQ(app_->status.status_text, "alpha: listening on 127.0.0.1:8080");
    EXPECT_EQ(app_->status.status_kind, StatusKind::Success);
}

TEST_F(TabsTest, SftpReadyOfTheActiveTabTurnsTheSidePanelToFiles) {
    TabEnd a, b;
    app_->panes.tabs.push_back(make_tab(1, "alpha", &a));
    app_->panes.tabs.push_back(make_tab(2, "beta", &b));
    // Beta becomes ready while alpha is active: its own files state changes, but the side panel
    // must not jump because of a tab in the background. Only alpha's Ready turns the panel.
    app_->panes.active_tab = 0;
    b.send(SessionEvent::Sftp{SftpEvent::Ready{"/home/ana"}});
    drain_tab_events(*app_);
    EXPECT_EQ(app_->sidebar.side_panel, SidePanelView::Sessions);
    EXPECT_TRUE(app_->panes.tabs[1].sftp.availability.ready());
    a.send(SessionEvent::Sftp{SftpEvent::Ready{"/root"}});
    drain_tab_events(*app_);
    EXPECT_EQ(app_->sidebar.side_panel, SidePanelView::Files);
}

TEST_F(TabsTest, OutputWhileScrolledBackReturnsToTheLiveScreenUnlessDragging) {
    TabEnd end;
    app_->panes.tabs.push_back(make_tab(1, "web", &end));
    Tab& tab = app_->panes.tabs[0];
    std::string lines;
    // More lines than the screen is high, so there is history to scroll into; without it scroll_to
    // could not move to 20 and the ASSERT below would fail.
    for (int i = 0; i < 100; ++i) lines += "line " + std::to_string(i) + "\r\n";
    end.send(SessionEvent::Output{std::vector<std::uint8_t>(lines.begin(), lines.end())});
    drain_tab_events(*app_);
    ASSERT_TRUE(term::scroll_to(tab.terminal, 20));
    tab.terminal.selection = term::Selection{{5, 0}, {6, 3}};
    end.send(SessionEvent::Output{std::vector<std::uint8_t>{'x'}});
    drain_tab_events(*app_);
    EXPECT_EQ(tab.terminal.scroll_offset, 0u);
    EXPECT_FALSE(tab.terminal.selection.has_value());

    ASSERT_TRUE(term::scroll_to(tab.terminal, 20));
    tab.terminal.selection = term::Selection{{5, 0}, {6, 3}};
    // Marks the drag as still going on. The line feed then pushes one line from the bottom of the
    // screen into the history, so the offset has to grow from 20 to 21 for the same lines to stay
    // under the pointer. Setting it to 0, as above, would pull the text away from the selection.
    tab.terminal.selecting = true;
    end.send(SessionEvent::Output{std::vector<std::uint8_t>{'\r', '\n'}});
    drain_tab_events(*app_);
    EXPECT_EQ(tab.terminal.scroll_offset, 21u) << "the view keeps its lines during a drag";
    EXPECT_TRUE(tab.terminal.selection.has_value());
}

// ---- Output under the frame's budget ---------------------------------------

// Output that costs the terminal a lot for its size, as a hostile server
// sends it: repeats, screen fills, clears and text, cut into the chunks the
// session reads.
std::vector<SessionEvent::Output> costly_output(std::size_t total) {
    static const char* const pieces[] = {"x\x1b[65535b", "\x1b#8", "\x1b[44m\x1b[2J\x1b[m", "line of text\r\n",
                                         "\xe6\xbc\xa2\x1b[999b", "\x1b[2;9r\x1b[5;1H\x1b[40L\x1b[r"};
    std::string bytes;
    // Adds whole pieces until the size is reached, so the result may be a little longer than
    // asked: one round of the six pieces is 67 bytes, and 262144 asked for gives 262151. Callers
    // therefore add up the sizes of the chunks and do not rely on the number they passed.
    for (std::size_t i = 0; bytes.size() < total; ++i) bytes += pieces[i % std::size(pieces)];
    std::vector<SessionEvent::Output> chunks;
    // Cuts at fixed positions without regard to content, so a chunk may end inside an escape
    // sequence or a multi-byte character and the terminal must carry its state over to the next
    // one. The last chunk is whatever remains: 262151 bytes make eight full chunks and one of 7
    // bytes.
    for (std::size_t at = 0; at < bytes.size(); at += 32 * 1024) {
        const std::string_view chunk = std::string_view(bytes).substr(at, 32 * 1024);
        chunks.push_back({std::vector<std::uint8_t>(chunk.begin(), chunk.end())});
    }
    return chunks;
}

// A drain clock in which feeding costs `per_byte` for every byte the
// terminals took in, as their backlogs count it: each frame's feeding can
// be read off the backlogs, whatever the machine.
struct FeedClock {
    // Shared pointers, so the counts can still be read after a tab has closed and dropped its
    // link. The tests add the same bytes here, to total and to the backlogs; if total were smaller
    // than what is pending, the subtraction in fed() would wrap around.
    std::vector<std::shared_ptr<OutputBacklog>> backlogs;
    std::size_t total = 0;  // what the backlogs held at the start
    std::chrono::nanoseconds per_byte{1000};

    // Derived from what is still pending, so it needs no hook in the terminal. With 5000 in total
    // and 3800 pending, 1200 bytes have been fed.
    std::size_t fed() const {
        std::size_t pending = 0;
        for (const auto& b : backlogs) pending += b->pending();
        return total - pending;
    }
    // The lambda keeps a pointer to this FeedClock, so the clock must outlive the budget and stay
    // where it is. The time moves only when bytes are fed: at the default cost, 1500 fed bytes
    // read as 1.5 ms, and a slow machine changes nothing.
    DrainBudget budget() const {
        DrainBudget b;
        b.now = [this] { return std::chrono::steady_clock::time_point{} + per_byte * fed(); };
        return b;
    }
};

// What the terminal shows, row by row, with its cursor and scrollback.
std::vector<std::string> screen_text(const term::Screen& s) {
    // Compares text and cursor only; colours and other attributes are not part of the result.
    std::vector<std::string> out;
    for (std::uint64_t i = 0; i < s.line_count(); ++i) out.push_back(s.line(i).text(0, s.cols()));
    out.push_back("cursor " + std::to_string(s.cursor().row) + "," + std::to_string(s.cursor().col));
    return out;
}

// Sends a large batch, a Status, a short tail and then one of three endings, and drains it frame
// by frame. This checks that a frame feeds a bounded amount, that order is kept although output is
// held back, and that slicing does not change the final screen.
TEST_F(TabsTest, CostlyOutputIsFedABudgetAFrameAndWhatFollowsWaitsForIt) {
    // How the session ends after its output.
    enum class End { Closed, Error, Vanished };
    for (End how : {End::Closed, End::Error, End::Vanished}) {
        app_->panes.tabs.clear();
        TabEnd end;
        app_->panes.tabs.push_back(make_tab(1, "web", &end));
        Tab& tab = app_->panes.tabs[0];
        end.send(SessionEvent::Connected{});
        // Connected is taken in before the batch is sent, so the loop below can use the Connected
        // state as the sign that the later Status has not yet been applied.
        drain_tab_events(*app_);

        const auto chunks = costly_output(256 * 1024);
        std::string all;
        for (const auto& c : chunks) all.append(c.bytes.begin(), c.bytes.end());
        const std::string tail = "\x1b[m\r\nthe end";
        all += tail;
        FeedClock clock;
        clock.backlogs.push_back(tab.link->output_backlog);
        clock.total = all.size();
        // Counts the tail as well as the chunks, to match clock.total. If the two differed, fed()
        // would be off from the start and the loop's comparisons with all.size() would mean
        // nothing.
        tab.link->output_backlog->add(all.size());
        for (const auto& c : chunks) end.send(SessionEvent::Output{c});
        end.send(SessionEvent::Status{"after the output"});
        end.send(SessionEvent::Output{std::vector<std::uint8_t>(tail.begin(), tail.end())});
        if (how == End::Closed) end.send(SessionEvent::Closed{0u});
        if (how == End::Error) end.send(SessionEvent::Error{"Connection lost"});
        if (how == End::Vanished) end.vanish();

        const DrainBudget budget = clock.budget();
        // The most that one frame may feed. The time can only be looked at between slices, so a
        // frame may start one more slice just before its time is up. At 1 µs a byte, each
        // millisecond of feeding time allows 1000 bytes, plus that one slice.
        const std::size_t most = static_cast<std::size_t>(budget.feeding / clock.per_byte) + budget.max_slice;
        // The bytes sent ahead of the Status, which therefore must not show until this many have
        // been fed.
        const std::size_t big = all.size() - tail.size();
        int frames = 0;
        for (bool more = true; more; ++frames) {
            // Stops the test if the drain keeps reporting work without finishing, instead of
            // letting it hang.
            ASSERT_LT(frames, 10000);
            const std::size_t before = clock.fed();
            more = drain_tab_events(*app_, budget);
            const std::size_t fed = clock.fed() - before;
            EXPECT_LE(fed, most) << "frame " << frames;
            // A frame that leaves work behind must have fed something, otherwise the output would
            // never come to an end. The last frame is exempt, as it may have only the closing
            // event left to apply.
            if (more) {
                EXPECT_GT(fed, 0u) << "frame " << frames;
            }
            // The status after the output, and the end after the rest, only
            // once what came before is in.
            if (clock.fed() < big) {
                EXPECT_TRUE(tab.state.is<TabState::Connected>()) << "frame " << frames;
            }
            if (clock.fed() < all.size()) {
                EXPECT_FALSE(tab.state.is<TabState::Closed>()) << "frame " << frames;
            }
        }
        // Guards the test itself: if the whole batch fitted into one or two frames, the checks on
        // order inside the loop would hardly have run.
        EXPECT_GT(frames, 10) << "the batch took several frames";
        EXPECT_EQ(clock.fed(), all.size());
        EXPECT_EQ(tab.link.has_value(), false);
        EXPECT_EQ(closed_text(tab), how == End::Closed   ? "Session closed."
                                    : how == End::Error  ? "Connection lost"
                                                         : "The session stopped because of an internal error.");
        // Fed in slices, the screen is the one the whole batch gives.
        term::Screen whole(tab.terminal.screen.rows(), tab.terminal.screen.cols(), term::kScrollbackLines);
        // The reference screen has the same size and scrollback limit as the tab's and takes the
        // bytes in one call. With another limit the two would drop different old lines and the
        // comparison would fail for the wrong reason.
        whole.feed(all);
        EXPECT_EQ(screen_text(tab.terminal.screen), screen_text(whole));
    }
}

TEST_F(TabsTest, HeldOutputStillHoldsTheSessionBack) {
    TabEnd end;
    app_->panes.tabs.push_back(make_tab(1, "web", &end));
    Tab& tab = app_->panes.tabs[0];
    // Has to exceed kOutputBacklogLimit by more than one frame can feed, as the check below
    // expects the backlog to be still at the limit after a drain.
    const auto chunks = costly_output(3 * 1024 * 1024);
    std::size_t total = 0;
    for (const auto& c : chunks) total += c.bytes.size();
    tab.link->output_backlog->add(total);
    for (const auto& c : chunks) end.send(SessionEvent::Output{c});
    FeedClock clock;
    clock.backlogs.push_back(tab.link->output_backlog);
    clock.total = total;
    // Five times the default cost, so a millisecond of feeding time covers just 200 bytes and a
    // single frame hardly dents the 3 MiB.
    clock.per_byte = std::chrono::microseconds(5);
    EXPECT_TRUE(drain_tab_events(*app_, clock.budget()));
    // Taken from the channel, not yet taken in: the task still waits.
    EXPECT_GE(tab.link->output_backlog->pending(), kOutputBacklogLimit);
    EXPECT_EQ(tab.link->output_backlog->pending(), total - clock.fed());
}

TEST_F(TabsTest, TabsWithEndlessOutputTakeTurns) {
    TabEnd a, b;
    app_->panes.tabs.push_back(make_tab(1, "alpha", &a));
    app_->panes.tabs.push_back(make_tab(2, "beta", &b));
    FeedClock clock;
    // One slice is more than a frame's time: each frame feeds one tab.
    clock.per_byte = std::chrono::microseconds(10);
    // The pointers into the tabs vector stay valid because both tabs were added before. Backlogs
    // are recorded in tab order, so index 0 is alpha and index 1 is beta.
    for (const auto& [end, tab] : {std::pair{&a, &app_->panes.tabs[0]}, std::pair{&b, &app_->panes.tabs[1]}}) {
        // Both tabs get output of the same length, which is what makes clock.total / 2 each tab's
        // share further down.
        for (const auto& c : costly_output(512 * 1024)) {
            tab->link->output_backlog->add(c.bytes.size());
            clock.total += c.bytes.size();
            end->send(SessionEvent::Output{c});
        }
        clock.backlogs.push_back(tab->link->output_backlog);
    }
    std::size_t fed_alpha = 0, fed_beta = 0;
    for (int frame = 0; frame < 6; ++frame) {
        EXPECT_TRUE(drain_tab_events(*app_, clock.budget()));
        // What alpha has taken in so far: its half of the total less what is still pending. The
        // figure is cumulative, so the check below compares it with the value of the frame before
        // to see whether this frame fed the tab.
        const std::size_t alpha = clock.total / 2 - clock.backlogs[0]->pending();
        const std::size_t beta = clock.total / 2 - clock.backlogs[1]->pending();
        // In each frame at least one of the two must get further. That both get a turn is checked
        // only after the six frames, so the order of the turns is left open.
        EXPECT_TRUE(alpha > fed_alpha || beta > fed_beta) << "frame " << frame;
        fed_alpha = alpha;
        fed_beta = beta;
    }
    EXPECT_GT(fed_alpha, 0u);
    EXPECT_GT(fed_beta, 0u) << "the second tab was not kept waiting";
}

TEST_F(TabsTest, ARepaintIsAskedForWhileOutputIsLeft) {
    TabEnd end;
    app_->panes.tabs.push_back(make_tab(1, "web", &end));
    Tab& tab = app_->panes.tabs[0];
    std::size_t total = 0;
    for (const auto& c : costly_output(128 * 1024)) {
        total += c.bytes.size();
        end.send(SessionEvent::Output{c});
    }
    tab.link->output_backlog->add(total);
    FeedClock clock;
    clock.backlogs.push_back(tab.link->output_backlog);
    clock.total = total;
    // Clears repaints asked for during the setup, however far ahead, so that the first frame's
    // check sees only what the drain asks for.
    gui_.state().take_due(std::chrono::steady_clock::time_point::max());
    int frames = 0;
    while (clock.fed() < total) {
        ASSERT_LT(++frames, 1000);
        drain_tab_events(*app_, gui_.ctx(), clock.budget());
        // Looks an hour ahead, so a repaint asked for with a short delay counts as well as an
        // immediate one. The call also takes the request away, leaving nothing over for the next
        // frame's check.
        const bool asked = gui_.state().take_due(std::chrono::steady_clock::now() + 1h);
        // Checked in both directions: without a request the remaining output would sit until the
        // next input, and a request with nothing left would keep an idle window drawing.
        EXPECT_EQ(asked, clock.fed() < total) << "frame " << frames;
    }
    EXPECT_GT(frames, 1);
    drain_tab_events(*app_, gui_.ctx(), clock.budget());
    EXPECT_FALSE(gui_.state().take_due(std::chrono::steady_clock::now() + 1h)) << "nothing left, no frame asked for";
}

// ---- Close requests ------------------------------------------------------

TEST_F(TabsTest, CloseRequestsKeepTheRightTabActive) {
    struct Case {
        const char* name;
        std::size_t tabs;
        std::size_t active;
        std::optional<std::pair<std::size_t, std::uint64_t>> split;  // owner index, partner id
        std::size_t close;
        // Works only from the owner to its partner. Closing tab 3, the partner, with this set
        // leaves its owner, tab 1, open, since tab 3 has no partner id of its own.
        bool with_partner;
        std::vector<std::uint64_t> left;
        std::size_t active_after;
    };
    // The active index has to follow the tab it stood for. With three tabs and index 2 active,
    // removing index 0 moves it to 1, still tab 3. Closing the active middle tab leaves the index
    // at 1, which is now tab 3; closing the active last tab brings it back from 2 to 1, and with
    // no tabs left it is 0.
    const std::vector<Case> cases = {
        {"last active tab", 3, 2, {}, 2, false, {1, 2}, 1},
        {"middle active tab", 3, 1, {}, 1, false, {1, 3}, 1},
        {"not the active tab", 3, 2, {}, 0, false, {2, 3}, 1},
        {"the only tab", 1, 0, {}, 0, false, {}, 0},
        {"owner with partner", 3, 0, {{0, 3}}, 0, true, {2}, 0},
        {"partner alone through the tab bar", 3, 0, {{0, 3}}, 2, true, {1, 2}, 0},
        {"owner's pane only", 3, 0, {{0, 3}}, 0, false, {2, 3}, 0},
        {"index past the end", 2, 1, {}, 5, false, {1, 2}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app_->panes.tabs.clear();
        for (std::size_t i = 0; i < c.tabs; ++i) app_->panes.tabs.push_back(make_tab(i + 1, "t"));
        app_->panes.active_tab = c.active;
        if (c.split) app_->panes.tabs[c.split->first].split_partner = c.split->second;
        app_->requests.push(CloseRequest{c.close, c.with_partner});
        apply_frame_requests(*app_, gui_.ctx());
        EXPECT_EQ(ids(), c.left);
        EXPECT_EQ(app_->panes.active_tab, c.active_after);
        // The request is used up even when its index was past the end; left in place it would be
        // applied again in the next frame, perhaps to a tab that has since taken that index.
        EXPECT_EQ(app_->requests.find<CloseRequest>(), nullptr);
        for (auto& t : app_->panes.tabs)
            EXPECT_FALSE(t.split_partner.has_value()) << "partner ids of removed tabs are cleared";
    }
}

// Removing the owner together with its partner must end both sessions, with one Close for each.
// The commands are read after the tabs are gone, so they had to be sent before the links were
// dropped.
TEST_F(TabsTest, ClosingSendsCloseToTabsThatStillHaveTheirSession) {
    TabEnd a, b;
    app_->panes.tabs.push_back(make_tab(1, "a", &a));
    app_->panes.tabs.push_back(make_tab(2, "b", &b));
    app_->panes.tabs[0].split_partner = 2;
    app_->requests.push(CloseRequest{0, true});
    apply_frame_requests(*app_, gui_.ctx());
    for (TabEnd* end : {&a, &b}) {
        auto commands = end->taken();
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<SessionCommand::Close>(commands[0].value));
        EXPECT_EQ(end->commands->try_recv(), std::nullopt);
    }
    EXPECT_TRUE(app_->panes.tabs.empty());
}

TEST_F(TabsTest, APaneCloseRecordedAfterTheTabBarsWins) {
    for (std::size_t i = 0; i < 3; ++i) app_->panes.tabs.push_back(make_tab(i + 1, "t"));
    app_->panes.tabs[0].split_partner = 2;
    app_->requests.push(CloseRequest{0, true});   // the tab bar, earlier in the frame
    // The later request of the same type replaces the earlier one. Had the first one counted, tab
    // 2 would have gone with its owner and only tab 3 would be left.
    app_->requests.push(CloseRequest{0, false});  // the pane's Close
    apply_frame_requests(*app_, gui_.ctx());
    EXPECT_EQ(ids(), (std::vector<std::uint64_t>{2, 3})) << "only the pane's own tab closes";
}

// ---- Split requests ------------------------------------------------------

TEST_F(TabsTest, SplitWithAndUnsplit) {
    for (std::size_t i = 0; i < 3; ++i) app_->panes.tabs.push_back(make_tab(i + 1, "t"));
    app_->panes.active_tab = 2;
    // The request names tabs by id and not by index: id 1 is at index 0 and gets id 3 as its
    // partner. Ids stay correct when tabs are closed between the menu and the request.
    apply_split_request(*app_, SplitRequest{SplitRequest::SplitWith{1, 3}}, gui_.ctx());
    EXPECT_EQ(app_->panes.tabs[0].split_partner, std::optional<std::uint64_t>(3));
    EXPECT_EQ(app_->panes.active_tab, 0u) << "the tab whose menu was used becomes active";
    app_->panes.active_tab = 1;
    // Unlike SplitWith this leaves the active tab alone, which is why the index was moved to 1
    // first.
    apply_split_request(*app_, SplitRequest{SplitRequest::Unsplit{1}}, gui_.ctx());
    EXPECT_FALSE(app_->panes.tabs[0].split_partner.has_value());
    EXPECT_EQ(app_->panes.active_tab, 1u);
    // Unknown ids do nothing.
    apply_split_request(*app_, SplitRequest{SplitRequest::SplitWith{9, 1}}, gui_.ctx());
    apply_split_request(*app_, SplitRequest{SplitRequest::Unsplit{9}}, gui_.ctx());
    for (auto& t : app_->panes.tabs) EXPECT_FALSE(t.split_partner.has_value());
}

TEST_F(TabsTest, SplitNewOpensTheSessionAsTheRightPane) {
    app_->panes.tabs.push_back(make_tab(1, "t"));
    // The counter holds the last id given out and is raised before use. The tab above was made by
    // hand with id 1, so without this line the new tab would also get id 1 and the split could not
    // tell them apart.
    app_->panes.next_tab_id = 1;
    Session s = saved("s1", "web");
    apply_split_request(*app_, SplitRequest{SplitRequest::SplitNew{clone_session(s), 1}}, gui_.ctx());
    ASSERT_EQ(app_->panes.tabs.size(), 2u);
    EXPECT_EQ(app_->panes.tabs[1].id, 2u);
    EXPECT_EQ(app_->panes.tabs[0].split_partner, std::optional<std::uint64_t>(2));
    EXPECT_EQ(app_->panes.active_tab, 1u);
    // A tab that already has a partner keeps it; the new tab still opens.
    apply_split_request(*app_, SplitRequest{SplitRequest::SplitNew{clone_session(s), 1}}, gui_.ctx());
    ASSERT_EQ(app_->panes.tabs.size(), 3u);
    EXPECT_EQ(app_->panes.tabs[0].split_partner, std::optional<std::uint64_t>(2));
    EXPECT_EQ(app_->panes.active_tab, 2u);
}

// ---- Opening tabs --------------------------------------------------------

TEST_F(TabsTest, ANewTabStartsConnectingWithItsOpeningValues) {
    for (UiLanguage lang : {UiLanguage::English, UiLanguage::Indonesian}) {
        set_ui_language(lang);
        app_->panes.tabs.clear();
        Session s = saved("s1", "web");
        s.group = "Prod";
        // The tab id is 0 because NewTab has no existing tab to refer to; Split and Replace name
        // one.
        connect_session(*app_, clone_session(s), ConnectMode::NewTab, 0, gui_.ctx());
        ASSERT_EQ(app_->panes.tabs.size(), 1u);
        const Tab& tab = app_->panes.tabs[0];
        EXPECT_EQ(tab.title, session_label(s));
        EXPECT_EQ(tab.session.id, "s1");
        EXPECT_EQ(connecting_text(tab), lang == UiLanguage::English ? "Connecting…" : "Menghubungi…");
        EXPECT_TRUE(tab.link.has_value());
        EXPECT_FALSE(tab.host_key_prompt.has_value());
        EXPECT_FALSE(tab.split_partner.has_value());
        EXPECT_EQ(tab.split_ratio, 0.5f);
        // Columns come first, then rows, as the two screen checks below confirm. The grid sent to
        // the session, the terminal's grid and the screen must start out equal.
        EXPECT_EQ(tab.sent_grid, (GridSize{100, 30}));
        EXPECT_EQ(tab.terminal.grid, (term::Grid{100, 30}));
        EXPECT_EQ(tab.terminal.screen.rows(), 30);
        EXPECT_EQ(tab.terminal.screen.cols(), 100);
        EXPECT_TRUE(tab.sftp.availability.opening());
        EXPECT_EQ(app_->panes.active_tab, 0u);
    }
}

TEST_F(TabsTest, TheOpeningFontSizeIsRoundedAndClamped) {
    // Halves round up: 12.5 gives 13, where rounding to the even number would give 12. The result
    // is kept between 8 and 32, so 40 becomes 32 and 2 becomes 8, and a session without a size
    // gets 13.
    const std::vector<std::pair<std::optional<double>, float>> cases = {
        {std::nullopt, 13}, {13.5, 14}, {12.5, 13}, {13.6, 14}, {40, 32}, {2, 8}, {8, 8}, {32, 32}};
    for (auto [stored, expected] : cases) {
        app_->panes.tabs.clear();
        Session s = saved("f", "font", stored);
        connect_session(*app_, clone_session(s), ConnectMode::NewTab, 0, gui_.ctx());
        ASSERT_EQ(app_->panes.tabs.size(), 1u);
        EXPECT_EQ(app_->panes.tabs[0].terminal.font_size, expected) << (stored ? *stored : -1);
        // The stored size starts equal to the one shown, so merely opening a tab does not count as
        // a change to be saved, even when the saved value was rounded or clamped.
        EXPECT_EQ(app_->panes.tabs[0].stored_font_size, expected);
    }
}

// Follows the id counter. Three tabs take 1 to 3; the reconnect draws 4 but keeps showing 1, so
// that the split partner ids stay true; the next tab gets 5. The reconnect for id 42 finds no tab
// and opens one with 6.
TEST_F(TabsTest, IdsCountUpAndAReconnectKeepsPlaceIdAndSplit) {
    Session s = saved("s1", "web");
    for (int i = 0; i < 3; ++i) connect_session(*app_, clone_session(s), ConnectMode::NewTab, 0, gui_.ctx());
    EXPECT_EQ(ids(), (std::vector<std::uint64_t>{1, 2, 3}));
    app_->panes.tabs[0].split_partner = 3;
    app_->panes.tabs[0].split_ratio = 0.3f;
    app_->panes.tabs[0].terminal.font_size = 20;
    app_->panes.active_tab = 2;

    app_->requests.push(ReconnectRequest{1, clone_session(s)});
    apply_frame_requests(*app_, gui_.ctx());
    EXPECT_EQ(ids(), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(app_->panes.tabs[0].split_partner, std::optional<std::uint64_t>(3));
    EXPECT_EQ(app_->panes.tabs[0].split_ratio, 0.3f);
    EXPECT_EQ(app_->panes.tabs[0].terminal.font_size, 13.0f) << "the terminal starts afresh";
    EXPECT_EQ(app_->panes.active_tab, 0u);
    EXPECT_EQ(app_->panes.next_tab_id, 4u) << "the reconnect drew an id it does not show";

    connect_session(*app_, clone_session(s), ConnectMode::NewTab, 0, gui_.ctx());
    EXPECT_EQ(app_->panes.tabs.back().id, 5u);

    // A reconnect of a tab closed meanwhile opens a new tab at the end.
    app_->requests.push(ReconnectRequest{42, clone_session(s)});
    apply_frame_requests(*app_, gui_.ctx());
    EXPECT_EQ(app_->panes.tabs.back().id, 6u);
    EXPECT_EQ(app_->panes.active_tab, app_->panes.tabs.size() - 1);
}

TEST_F(TabsTest, AReconnectTellsTheOldSessionToClose) {
    TabEnd end;
    app_->panes.tabs.push_back(make_tab(7, "old", &end));
    app_->panes.next_tab_id = 7;
    Session s = saved("s1", "web");
    // Replacing the tab must also end the session behind it, otherwise the old connection would
    // live on with no tab to show it. The Close arrives on the old link, while the tab keeps id 7
    // and takes the new session's title.
    connect_session(*app_, clone_session(s), ConnectMode::Replace, 7, gui_.ctx());
    auto commands = end.taken();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<SessionCommand::Close>(commands[0].value));
    EXPECT_EQ(ids(), (std::vector<std::uint64_t>{7}));
    EXPECT_EQ(app_->panes.tabs[0].title, "web");
}

TEST_F(TabsTest, APasswordSessionWithoutAStoredPasswordWaitsForThePrompt) {
    Session a = saved("a", "first");
    // Changed on the copy only. The store still says agent auth, so the prompt below shows that
    // the session passed in decides and not the stored one.
    a.auth = AuthMethod::Password;
    Session b = saved("b", "second");
    b.auth = AuthMethod::Password;
    app_->panes.tabs.push_back(make_tab(1, "t"));
    // Nothing opens yet, so the prompt has to remember the mode and the tab to split as well as
    // the session, to carry out the same request once the password is entered.
    connect_session(*app_, clone_session(a), ConnectMode::Split, 1, gui_.ctx());
    ASSERT_TRUE(app_->dialogs.pending_connect.has_value());
    EXPECT_EQ(app_->dialogs.pending_connect->session.id, "a");
    EXPECT_EQ(app_->dialogs.pending_connect->mode, ConnectMode::Split);
    EXPECT_EQ(app_->dialogs.pending_connect->tab_id, 1u);
    EXPECT_TRUE(app_->dialogs.pending_connect->remember);
    EXPECT_TRUE(app_->dialogs.pending_connect->password.empty());
    EXPECT_EQ(app_->panes.tabs.size(), 1u) << "no tab before the password";
    // The second request replaces the first.
    connect_session(*app_, clone_session(b), ConnectMode::NewTab, 0, gui_.ctx());
    EXPECT_EQ(app_->dialogs.pending_connect->session.id, "b");
    EXPECT_EQ(app_->dialogs.pending_connect->mode, ConnectMode::NewTab);
    // Key and agent sessions open at once without a password.
    Session k = saved("k", "key");
    k.auth = AuthMethod::Key;
    // The missing key file does not keep the tab from opening, since the tab is counted right
    // after the call.
    k.key_path = "/nonexistent/id_ed25519";
    connect_session(*app_, clone_session(k), ConnectMode::NewTab, 0, gui_.ctx());
    EXPECT_EQ(app_->panes.tabs.size(), 2u);
}

TEST_F(TabsTest, ATabWhoseServerIsNotThereEndsWithTheConnectError) {
    Session s = saved("s1", "web");
    connect_session(*app_, clone_session(s), ConnectMode::NewTab, 0, gui_.ctx());
    auto deadline = std::chrono::steady_clock::now() + 20s;
    // A real attempt on the worker threads, so the result is polled for. The link disappears when
    // the tab has ended; the 20 seconds are only an upper limit for a slow machine, well above the
    // 2 second connect deadline of the fixture.
    while (app_->panes.tabs[0].link && std::chrono::steady_clock::now() < deadline) {
        drain_tab_events(*app_);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(closed_text(app_->panes.tabs[0]), "Connection refused");
}

TEST_F(TabsTest, AnRdpSessionGoesToTheLauncherAndOpensNoTab) {
    // A recording gio in place of the system's, and a Keychain entry that must not be read.
    fs::create_directories(home_ / "bin");
    test::write_recording_program(home_ / "bin" / "gio", home_ / "gio.log");
    // In front of the rest of PATH, so the recording program is found before a real gio and no
    // remote desktop client starts.
    env_.prepend_path((home_ / "bin").string());
    // Files that the launch puts into the temporary folder end up in the test's home and are
    // removed with it.
    env_.set("TMPDIR", home_.path().string());
    Session s = test_session("rdp-1", "desk");
    s.protocol = Protocol::Rdp;
    s.port = 3389;
    app_->requests.push(ConnectRequest{clone_session(s)});
    apply_frame_requests(*app_, gui_.ctx());
    EXPECT_TRUE(app_->panes.tabs.empty());
    EXPECT_FALSE(app_->dialogs.pending_connect.has_value()) << "RDP never asks for a password here";
    auto calls = test::recorded_calls(home_ / "gio.log");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0][0], "open");
    EXPECT_EQ(app_->status.status_kind, StatusKind::Success) << app_->status.status_text;
    // Still 0: the request did not even draw a tab id.
    EXPECT_EQ(app_->panes.next_tab_id, 0u);
}

TEST_F(TabsTest, TheTabBodysReconnectWinsOverTheToolbars) {
    Session s = saved("s1", "web");
    for (int i = 0; i < 2; ++i) connect_session(*app_, clone_session(s), ConnectMode::NewTab, 0, gui_.ctx());
    app_->requests.push(ReconnectRequest{1, clone_session(s)});  // the toolbar, earlier
    app_->requests.push(ReconnectRequest{2, clone_session(s)});  // the tab body
    ASSERT_NE(app_->requests.find<ReconnectRequest>(), nullptr);
    EXPECT_EQ(app_->requests.find<ReconnectRequest>()->tab_id, 2u);
    apply_frame_requests(*app_, gui_.ctx());
    // Opening the second tab had already made index 1 active. Had the first request been carried
    // out, index 0 would be active now, as a reconnect activates the tab it replaces.
    EXPECT_EQ(app_->panes.active_tab, 1u) << "the replaced tab is the active one";
    EXPECT_EQ(app_->requests.find<ReconnectRequest>(), nullptr);
}

// ---- Font-size store -----------------------------------------------------

TEST_F(TabsTest, AChangedFontSizeGoesIntoTheSavedSessionOnce) {
    Session s = saved("s1", "web", 15.0);
    connect_session(*app_, clone_session(s), ConnectMode::NewTab, 0, gui_.ctx());
    Tab& tab = app_->panes.tabs[0];
    // Nothing has changed yet, so this must leave the file as saved() wrote it.
    persist_tab_font_size(*app_);
    EXPECT_EQ(test::read_file(sessions_).find("\"font_size\": 15.0") != std::string::npos, true);

    // A new size has to reach four places: the tab's stored size, which ends the difference that
    // triggers the save, the tab's own session, which a reconnect could use, the store in memory
    // and the file.
    tab.terminal.font_size = 18;
    persist_tab_font_size(*app_);
    EXPECT_EQ(tab.stored_font_size, 18.0f);
    EXPECT_EQ(tab.session.font_size, std::optional<double>(18.0));
    EXPECT_EQ(app_->store.sessions[0].font_size, std::optional<double>(18.0));
    EXPECT_NE(test::read_file(sessions_).find("\"font_size\": 18.0"), std::string::npos);

    // Back to 13: the key leaves the file.
    tab.terminal.font_size = 13;
    persist_tab_font_size(*app_);
    EXPECT_FALSE(tab.session.font_size.has_value());
    // The shortened search text matches 18.0 and 15.0 as well as 13.0, so it shows that the key is
    // gone and was not rewritten with the default.
    EXPECT_EQ(test::read_file(sessions_).find("font_size\": 1"), std::string::npos) << test::read_file(sessions_);
}

// This session never goes through saved(), so the store has no entry to update. The size is kept
// in the tab's session, no file is created, and the missing entry is not reported as an error.
TEST_F(TabsTest, AnUnsavedSessionKeepsItsFontSizeInTheTab) {
    Session s = test_session("quick", "quick");
    s.auth = AuthMethod::Agent;
    s.port = static_cast<std::uint16_t>(refusing_.port());
    connect_session(*app_, clone_session(s), ConnectMode::NewTab, 0, gui_.ctx());
    app_->panes.tabs[0].terminal.font_size = 20;
    persist_tab_font_size(*app_);
    EXPECT_EQ(app_->panes.tabs[0].session.font_size, std::optional<double>(20.0));
    EXPECT_FALSE(fs::exists(sessions_));
    EXPECT_EQ(app_->status.status_kind, StatusKind::Neutral);
}

TEST_F(TabsTest, AFontSizeThatCannotBeWrittenReportsOnce) {
    Session s = saved("s1", "web");
    connect_session(*app_, clone_session(s), ConnectMode::NewTab, 0, gui_.ctx());
    // sessions.json cannot be replaced (root ignores modes, so a folder
    // takes its place).
    fs::remove(sessions_);
    // A folder with something in it cannot be replaced by a file, so the write fails for every
    // user, root included.
    fs::create_directories(sessions_ / "in-the-way");
    app_->panes.tabs[0].terminal.font_size = 16;
    persist_tab_font_size(*app_);
    EXPECT_EQ(app_->status.status_kind, StatusKind::Error);
    // rfind from position 0 tests whether the text starts with this prefix. What follows is the
    // system's reason, which differs between platforms.
    EXPECT_EQ(app_->status.status_text.rfind("Font size not saved: writing sessions.json: ", 0), 0u)
        << app_->status.status_text;
    // Overwrites the error, so that a second report would be visible. The failed size must count
    // as dealt with, or the function, called again with the same size, would try and report once
    // more.
    set_status(*app_, "later", StatusKind::Neutral);
    persist_tab_font_size(*app_);
    EXPECT_EQ(app_->status.status_text, "later") << "no retry every frame";
}

// ---- Dialogs and dropped files ---------------------------------------------

TEST_F(TabsTest, EveryDialogKeepsTheKeyboardFromTheTerminal) {
    EXPECT_FALSE(dialog_open(*app_));
    // Opens one dialog at a time and closes it again before the next, so a dialog that dialog_open
    // overlooked cannot be hidden by another that is still open.
    auto check = [&](const char* what, auto set, auto unset) {
        set();
        EXPECT_TRUE(dialog_open(*app_)) << what;
        unset();
        EXPECT_FALSE(dialog_open(*app_)) << what;
    };
    check("editor", [&] { app_->dialogs.editor.emplace(); }, [&] { app_->dialogs.editor.reset(); });
    check("password", [&] { app_->dialogs.pending_connect.emplace(); }, [&] { app_->dialogs.pending_connect.reset(); });
    check("about", [&] { app_->dialogs.show_about = true; }, [&] { app_->dialogs.show_about = false; });
    check("import", [&] { app_->dialogs.import_dialog.emplace(); }, [&] { app_->dialogs.import_dialog.reset(); });
    check("export", [&] { app_->dialogs.export_dialog.emplace(); }, [&] { app_->dialogs.export_dialog.reset(); });
    check("folder", [&] { app_->dialogs.folder_dialog.emplace(); }, [&] { app_->dialogs.folder_dialog.reset(); });
    app_->panes.tabs.push_back(make_tab(1, "t"));
    app_->panes.tabs.push_back(make_tab(2, "t"));
    // The question sits in the second tab, so the tabs have to be searched and not just the first
    // one. The receiver is gone when the lambda returns, and the prompt still counts as open until
    // it is reset.
    check("host key", [&] {
        auto [reply, rx] = make_oneshot<HostKeyDecision>();
        app_->panes.tabs[1].host_key_prompt = HostKeyPrompt{"h:22", "ssh-ed25519", "SHA256:x", std::move(reply), false};
    }, [&] { app_->panes.tabs[1].host_key_prompt.reset(); });
}

TEST_F(TabsTest, DroppedFilesLiveForOneFrameAndTurnToFilesOnlyWhenReady) {
    TabEnd end;
    app_->panes.tabs.push_back(make_tab(1, "t", &end));
    gui_.state().dropped = {"/tmp/a.txt", "/tmp/b c.txt"};
    take_dropped_files(*app_, gui_.ctx());
    EXPECT_EQ(app_->sidebar.dropped_files, (std::vector<fs::path>{"/tmp/a.txt", "/tmp/b c.txt"}));
    EXPECT_EQ(app_->sidebar.side_panel, SidePanelView::Sessions) << "Files is not ready";
    // Stands for the next frame, in which nothing new was dropped: the list must be emptied, or
    // the same files would be handled again.
    take_dropped_files(*app_, gui_.ctx());
    EXPECT_TRUE(app_->sidebar.dropped_files.empty());

    end.send(SessionEvent::Sftp{SftpEvent::Ready{"/"}});
    drain_tab_events(*app_);
    // The Ready event has already turned the panel to Files, as this tab is the active one.
    // Without going back to Sessions the last check would pass even if the drop did nothing.
    app_->sidebar.side_panel = SidePanelView::Sessions;
    gui_.state().dropped = {"/tmp/a.txt"};
    take_dropped_files(*app_, gui_.ctx());
    EXPECT_EQ(app_->sidebar.side_panel, SidePanelView::Files);
}

}  // namespace
}  // namespace qv
