// Closing SSH tabs in the application as its frame does (the close and
// reconnect requests carried out at the end of a frame) leaves no SSH
// connection behind: neither the server's session processes nor our sockets.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/app.h"
#include "app/connect.h"
#include "app/drain.h"
#include "app/requests.h"
#include "app_test_util.h"
#include "connection_probe.h"
#include "core/language.h"
#include "loopback_server.h"
#include "ssh/known_hosts.h"
#include "sshd.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long a connection may outlive the close of its last tab.
constexpr auto kReleaseLimit = 1s;

// Runs a real App against a live sshd, with the test standing in for the frame loop. A test opens
// tabs with connect_session, pumps frames_until so session events reach the tabs, pushes requests
// and calls end_frame, which carries them out. It then compares the sockets to the server's port
// and the children of its process with what should remain. Teardown goes on after end_frame
// returns, so those counts are polled up to a limit instead of being read once.
class TabCloseReleaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_ui_language(UiLanguage::English);
        env_.set("HOME", home_.path().string());
        env_.unset("DBUS_SESSION_BUS_ADDRESS");  // key logins need no stored password
        // The session list lives in the temporary home, and HOME is redirected before the App is
        // created, so whatever derives a path from it lands there too.
        const fs::path sessions = home_ / "lib" / "sessions.json";
        fs::create_directories(sessions.parent_path());
        app_ = create_app(gui_.ctx(), AppOptions{.workers = 2, .start_update_thread = false, .sessions_path = sessions});
        fs::create_directories(known_hosts_path().parent_path());
        // The server's Ed25519 key is recorded before any test connects, so the host is already
        // known when a login checks it.
        test::write_file(known_hosts_path(), sshd_.known_hosts_line(test::KeyType::Ed25519) + "\n");
    }
    void TearDown() override { app_.reset(); }

    // Every call yields the same id, so two tabs opened from it share a session id; the tests tell
    // tabs apart by index or by the tab's own id.
    Session session(std::vector<Forward> forwards = {}) const {
        Session s;
        s.id = "release";
        s.name = "fixture";
        s.host = sshd_.host();
        s.port = static_cast<std::uint16_t>(sshd_.port());
        s.username = sshd_.user();
        s.auth = AuthMethod::Key;
        s.key_path = sshd_.client_key_path(test::KeyType::Ed25519).string();
        s.forwards = std::move(forwards);
        return s;
    }

    // Runs frames' event drains until `done` holds.
    bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
        return test::eventually(
            [&] {
                // Draining comes first in each poll, so `done` judges the state that the latest
                // events produced.
                drain_tab_events(*app_);
                return done();
            },
            timeout);
    }
    bool connected(std::size_t index) {
        // The size is tested before the index is used: a tab that is not there yet reads as not
        // connected.
        return frames_until(
            [&] { return app_->panes.tabs.size() > index && app_->panes.tabs[index].state.is<TabState::Connected>(); });
    }
    // The end of the frame: the recorded requests are carried out.
    void end_frame() { apply_frame_requests(*app_, gui_.ctx()); }

    // An empty string means nothing is left. Comparing with "" makes a failure print what
    // remained.
    std::string leftovers(std::chrono::milliseconds limit = kReleaseLimit) {
        return test::leftovers_after(sshd_.pid(), sshd_.port(), limit);
    }

    // Members are destroyed in reverse order, so the App has to stay declared last: it then goes
    // before the GUI context, the environment, the home directory and the server it uses.
    test::SshdFixture sshd_;
    test::TempDir home_{"qv-tab-release"};
    test::ScopedEnv env_;
    test::HeadlessGui gui_;
    std::unique_ptr<App> app_;
};

// Returns a blocking socket that the caller must close, or -1 if the connection fails. The result
// may go straight to round_trip, which turns a negative descriptor into false.
int connect_local(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `text` and reads it back through an echoing far side.
bool round_trip(int fd, const std::string& text) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error; without it SIGPIPE would end
    // the whole test process. A short send counts as failure.
    if (fd < 0 || ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return false;
    std::string got;
    char buf[256];
    // TCP keeps no message boundaries: the 7 bytes of "carried" may arrive as 3 and then 4, so
    // reading goes on until all are there. A 0 from recv means the peer closed, and returning then
    // avoids an endless loop.
    while (got.size() < text.size()) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got == text;
}

// Two clients go through the tunnel to the echo server, one finished and one still open when the
// tab closes, so the release is tested against both a past and a live forwarded connection.
TEST_F(TabCloseReleaseTest, TheTabsCloseMarkReleasesATabWhoseTunnelCarriedAConnection) {
    test::LoopbackServer echo([](int fd) {
        char buf[4096];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
            if (::send(fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) return;
    });
    const int port = test::free_tcp_port();
    connect_session(*app_, session({Forward{ForwardKind::Local, static_cast<std::uint16_t>(port), "127.0.0.1",
                                            static_cast<std::uint16_t>(echo.port())}}),
                    ConnectMode::NewTab, 0, gui_.ctx());
    ASSERT_TRUE(connected(0)) << app_->status.status_text;
    // The listener is awaited separately from the login, since a client that connects before it
    // listens is refused. The text is matched in English, which SetUp selects.
    ASSERT_TRUE(frames_until([&] { return app_->status.status_text.find("Tunnels open") != std::string::npos; }))
        << app_->status.status_text;
    int done = connect_local(port);
    ASSERT_TRUE(round_trip(done, "carried"));
    ::close(done);
    int open_client = connect_local(port);
    ASSERT_TRUE(round_trip(open_client, "still open"));

    app_->requests.push(CloseRequest{0, true});  // the tab's ×
    end_frame();
    EXPECT_TRUE(app_->panes.tabs.empty());
    // Checked while open_client is still open, so closing our end cannot be what lets the tunnel
    // go.
    EXPECT_EQ(leftovers(), "");
    ::close(open_client);
}

TEST_F(TabCloseReleaseTest, APanesCloseAndTheToolbarsCloseReleaseTheirTabs) {
    connect_session(*app_, session(), ConnectMode::NewTab, 0, gui_.ctx());
    ASSERT_TRUE(connected(0));
    // Split takes the id of the tab to share with; the new tab lands at index 1 and becomes tab
    // 0's partner.
    connect_session(*app_, session(), ConnectMode::Split, app_->panes.tabs[0].id, gui_.ctx());
    ASSERT_TRUE(connected(1));
    ASSERT_TRUE(app_->panes.tabs[0].split_partner.has_value());
    // Both connections must be seen first, or the later count of one would not show that a
    // connection went away.
    ASSERT_TRUE(test::eventually([&] { return test::connections_to(sshd_.port()) == 2; }, 5s));

    // The right pane's Close: only that tab goes.
    app_->requests.push(CloseRequest{1, false});
    end_frame();
    ASSERT_EQ(app_->panes.tabs.size(), 1u);
    EXPECT_TRUE(test::eventually(
        [&] { return test::connections_to(sshd_.port()) == 1 && test::children_of(sshd_.pid()) == 1; },
        kReleaseLimit))
        << test::connections_to(sshd_.port()) << " of ours, " << test::children_of(sshd_.pid()) << " on the server";

    // The toolbar's Close of the active tab.
    app_->panes.active_tab = 0;
    app_->requests.push(CloseRequest{app_->panes.active_tab, false});
    end_frame();
    EXPECT_TRUE(app_->panes.tabs.empty());
    EXPECT_EQ(leftovers(), "");
}

TEST_F(TabCloseReleaseTest, AReconnectReleasesTheConnectionItReplaces) {
    connect_session(*app_, session(), ConnectMode::NewTab, 0, gui_.ctx());
    ASSERT_TRUE(connected(0));
    app_->requests.push(ReconnectRequest{app_->panes.tabs[0].id, session()});
    end_frame();
    ASSERT_TRUE(connected(0));
    // Two would mean the replaced connection stayed, zero that the new one is missing; exactly one
    // on each side is right.
    EXPECT_TRUE(test::eventually(
        [&] { return test::connections_to(sshd_.port()) == 1 && test::children_of(sshd_.pid()) == 1; },
        kReleaseLimit))
        << test::connections_to(sshd_.port()) << " of ours, " << test::children_of(sshd_.pid()) << " on the server";
    app_->requests.push(CloseRequest{0, true});
    end_frame();
    EXPECT_EQ(leftovers(), "");
}

// No events are drained between connecting and closing, so the tab goes before it can show a
// finished login. The limit is 1 s plus 10 s here, as the login may first run to its end.
TEST_F(TabCloseReleaseTest, ATabClosedWhileConnectingIsReleasedOnceItsSessionNoticed) {
    connect_session(*app_, session(), ConnectMode::NewTab, 0, gui_.ctx());
    app_->requests.push(CloseRequest{0, true});
    end_frame();
    ASSERT_TRUE(app_->panes.tabs.empty());
    // The session logs in and starts its shell before it notices (it has no
    // tab to tell): it must not stay.
    EXPECT_EQ(leftovers(kReleaseLimit + 10s), "");
}

}  // namespace
}  // namespace qv
