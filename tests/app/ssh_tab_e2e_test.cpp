// An SSH tab end to end in the real window on Xvfb: a saved session connects
// to the sshd fixture, the host-key question is answered with a click, the
// password comes from the Secret Service, keys typed into the window reach
// the shell, the pane's size reaches the PTY, "exit 3" closes the tab and
// Reconnect connects again without asking about the key.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include "app/app.h"
#include "app/startup.h"
#include "app_test_util.h"
#include "driven_app.h"
#include "core/language.h"
#include "secret_service.h"
#include "session/keychain.h"
#include "session/paths.h"
#include "sshd.h"
#include "xvfb.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using test::DrivenApp;
using test::screen_text;
using test::window_named;
using namespace std::chrono_literals;

// QV_BINARY_DIR has to be a string literal macro: the compiler joins it with the text beside it
// into one path.
const fs::path kScreenshots = QV_BINARY_DIR "/screenshots";

// Each test gets its own X server, sshd and home folder, while the Secret Service is shared by the
// suite. SetUp points the environment at them and prepares one password session; run() puts that
// session in the app's library and starts the script, which drives the window through xdotool and
// reads the app through wait_for and on_main.
class SshTabEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // The closed tab's text is compared word for word in English further down.
        set_ui_language(UiLanguage::English);
        fs::create_directories(kScreenshots);
        env_.set("DISPLAY", x_.display());
        // With this variable set, the window could open on a Wayland desktop instead of the Xvfb
        // display that xdotool drives.
        env_.unset("WAYLAND_DISPLAY");
        // A fresh home holds no known_hosts, so the first connect has to ask about the key.
        env_.set("HOME", home_.path().string());
        // The bus address must be in place before the password is stored below, as that is
        // libsecret's first use in the test.
        env_.set("DBUS_SESSION_BUS_ADDRESS", keyring_->bus_address());
        session_.id = "e2e-session";
        session_.name = "fixture";
        session_.host = sshd_.host();
        session_.port = static_cast<std::uint16_t>(sshd_.port());
        session_.username = sshd_.user();
        session_.auth = AuthMethod::Password;
        // Stored under the session's id, which is how the connect finds it later. A failure here
        // ends SetUp, and GoogleTest then skips the test body.
        ASSERT_TRUE(store_session_password(session_.id, sshd_.password()));
        sessions_ = home_ / "library" / "sessions.json";
        fs::create_directories(sessions_.parent_path());
    }

    // Runs the window on this thread and the script on another.
    void run(const std::function<void(DrivenApp&, GuiContext, const std::string& window)>& script) {
        // The setup callback stores a copy of this session, so scripts find it as
        // store.sessions[0].
        Session saved = clone_session(session_);
        auto ran = test::run_driven(
            x_, AppOptions{.workers = 2, .start_update_thread = false, .sessions_path = sessions_},
            [&](App& app) { EXPECT_TRUE(upsert_session(app.store, clone_session(saved))); }, script);
        ASSERT_TRUE(ran) << ran.error().display();
    }

    // The check may run many times before it holds, so one with a side effect should do it on the
    // pass that returns true.
    bool wait_for(DrivenApp& app, GuiContext ctx, const std::function<bool(App&)>& check,
                  std::chrono::milliseconds timeout = 30s) {
        return test::wait_on_main(app, ctx, check, timeout);
    }

    void xdotool(const std::vector<std::string>& args) { test::xdotool(x_, args); }
    // Coordinates are pixels from the window's top left corner, and fractions are cut off: 361.5
    // becomes 361.
    void click_at(const std::string& window, ImVec2 p) {
        xdotool({"mousemove", "--window", window, std::to_string(static_cast<int>(p.x)),
                 std::to_string(static_cast<int>(p.y))});
        // Leaves time for a frame to see the pointer over the button before the press arrives.
        std::this_thread::sleep_for(100ms);
        xdotool({"click", "1"});
    }
    // The keys go to whatever holds the keyboard focus, so the terminal must have it. Return is
    // sent as a key of its own, after the text.
    void type(const std::string& window, const std::string& text) {
        xdotool({"type", "--delay", "20", text});
        xdotool({"key", "Return"});
        (void)window;
    }

    // Looks at the first tab alone, and takes a state that is neither Connecting nor Closed as
    // connected. The result is a string of its own, so it can be used after the call has left the
    // app.
    static std::string state_text(App& app) {
        if (app.panes.tabs.empty()) return "(no tab)";
        const Tab& t = app.panes.tabs[0];
        if (auto* c = t.state.get_if<TabState::Connecting>()) return "connecting: " + c->text;
        if (auto* c = t.state.get_if<TabState::Closed>()) return "closed: " + c->text;
        return "connected";
    }

    test::XvfbFixture x_;
    test::SshdFixture sshd_;
    // One Secret Service for the suite: libsecret keeps the first bus it meets.
    static void SetUpTestSuite() { keyring_ = std::make_unique<test::SecretServiceFixture>(); }
    // Ends the service after the suite's last test rather than during static destruction after
    // main.
    static void TearDownTestSuite() { keyring_.reset(); }
    // Null until SetUpTestSuite has run; SetUp dereferences it, and GoogleTest runs the two in
    // that order.
    static inline std::unique_ptr<test::SecretServiceFixture> keyring_;
    test::TempDir home_{"qv-e2e"};
    // Declared after the servers and the home folder, so it is destroyed first, while the things
    // its variables name still exist.
    test::ScopedEnv env_;
    Session session_;
    fs::path sessions_;
};

// "ROWS COLS" as stty prints it, last occurrence on the screen.
std::optional<std::pair<int, int>> stty_size(const std::string& screen, int after_line = 0) {
    // The whole line must be two numbers with one blank between, so the echoed command "$ stty
    // size" does not match. Built once, as compiling a regex is slow.
    static const std::regex line(R"(^(\d+) (\d+)$)");
    std::optional<std::pair<int, int>> found;
    int n = 0;
    std::size_t start = 0;
    while (start < screen.size()) {
        std::size_t end = screen.find('\n', start);
        // A last line without a line feed ends at the end of the text; start then passes the size
        // and the loop stops.
        if (end == std::string::npos) end = screen.size();
        std::string text = screen.substr(start, end - start);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        std::smatch m;
        // Later matches overwrite earlier ones. With "$ stty size", "28 96" and "$" the result is
        // {28, 96}, rows first. Lines count from 0, so after_line 2 would skip the first two.
        if (n >= after_line && std::regex_match(text, m, line)) found = {std::stoi(m[1]), std::stoi(m[2])};
        ++n;
        start = end + 1;
    }
    return found;
}

// Each step needs the one before it, so the waits use ASSERT: a failed one returns from the script
// at once. The text streamed after a wait is evaluated when it fails and shows what the tab was
// doing.
TEST_F(SshTabEndToEnd, ConnectTrustTypeResizeExitAndReconnect) {
    run([&](DrivenApp& app, GuiContext ctx, const std::string& window) {
        // The library's Connect: a new tab at the end of the frame.
        app.on_main(ctx, [&](App& a) { a.requests.push(ConnectRequest{clone_session(a.store.sessions[0])}); });

        // The host-key question; its first button trusts and saves.
        ImVec2 trust{-1, -1};
        // The tab can hold the prompt before its window has been drawn; the check then returns
        // false and tries again.
        ASSERT_TRUE(wait_for(app, ctx, [&](App& a) {
            if (a.panes.tabs.empty() || !a.panes.tabs[0].host_key_prompt) return false;
            ImGuiWindow* w = window_named("###host_key");
            if (w == nullptr) return false;
            const ImGuiStyle& style = ImGui::GetStyle();
            // Aims 12 pixels inside the content's left edge and at the middle of the bottom row.
            // For a window at y 200 with height 180, padding 8 and frame height 21, that is 200 +
            // 180 - 8 - 10.5 = 361.5.
            trust = ImVec2(w->Pos.x + style.WindowPadding.x + 12,
                           w->Pos.y + w->Size.y - style.WindowPadding.y - ImGui::GetFrameHeight() * 0.5f);
            return true;
        })) << app.on_main(ctx, state_text);
        x_.screenshot(kScreenshots / "ssh-tab-host-key.png", window);
        click_at(window, trust);
        // No password was typed, so reaching Connected shows that the stored one was found.
        ASSERT_TRUE(wait_for(app, ctx, [](App& a) {
            return !a.panes.tabs.empty() && a.panes.tabs[0].state.is<TabState::Connected>();
        })) << app.on_main(ctx, state_text);
        EXPECT_TRUE(data_dir() && fs::exists(*data_dir() / "known_hosts"));

        // Keys typed into the window reach the shell; the PTY has the pane's size.
        type(window, "stty size");
        std::optional<std::pair<int, int>> size;
        term::Grid grid;
        ASSERT_TRUE(wait_for(app, ctx, [&](App& a) {
            size = stty_size(screen_text(a));
            // Taken in the same check as the size, so the two values compared below belong to one
            // moment.
            grid = a.panes.tabs[0].terminal.grid;
            return size.has_value();
        })) << app.on_main(ctx, screen_text);
        EXPECT_EQ(size->first, grid.rows);
        EXPECT_EQ(size->second, grid.cols);
        // A grid stuck at its opening size would also agree with the PTY and pass the two
        // comparisons above.
        EXPECT_NE(grid, (term::Grid{100, 30})) << "the pane's grid, not the opening size";

        // A larger window: a larger grid, and the shell sees it.
        xdotool({"windowsize", window, "1270", "790"});
        term::Grid bigger;
        ASSERT_TRUE(wait_for(app, ctx, [&](App& a) {
            bigger = a.panes.tabs[0].terminal.grid;
            return bigger.cols > grid.cols && bigger.rows > grid.rows;
        }));
        type(window, "clear; stty size");
        ASSERT_TRUE(wait_for(app, ctx, [&](App& a) {
            size = stty_size(screen_text(a));
            // The earlier answer had fewer columns than the grid has now, so it cannot pass for
            // the new one.
            return size && size->second == a.panes.tabs[0].terminal.grid.cols;
        })) << app.on_main(ctx, screen_text);
        EXPECT_EQ(size->first, bigger.rows);
        EXPECT_EQ(size->second, bigger.cols);
        // The doubled backslash leaves \e for the shell, whose $'...' quoting turns it into the
        // escape character: 31 is red text, 42 a green background and 0 resets.
        type(window, "echo colours: $'\\e[31mred\\e[0m' $'\\e[42mgreen\\e[0m'");
        // No check looks for the coloured words, so the pause gives the shell time to print them
        // before the picture.
        std::this_thread::sleep_for(500ms);
        x_.screenshot(kScreenshots / "ssh-tab-connected.png", window);

        // The shell's exit status shows in the tab.
        type(window, "exit 3");
        ASSERT_TRUE(wait_for(app, ctx, [](App& a) { return a.panes.tabs[0].state.is<TabState::Closed>(); }));
        EXPECT_EQ(app.on_main(ctx, state_text), "closed: Session closed (code 3).");

        // Reconnect in the same place; the key is known now, so no question.
        ImVec2 reconnect{-1, -1};
        ASSERT_TRUE(wait_for(app, ctx, [&](App& a) {
            ImGuiWindow* pane = window_named("pane##" + std::to_string(a.panes.tabs[0].id));
            if (pane == nullptr) return false;
            const ImGuiStyle& style = ImGui::GetStyle();
            // Walks down the pane's layout to the middle of the button. With spacing 4, text
            // height 13 and frame height 21, that is 12 + 4 + 13 + 4 + 8 + 4 + 10.5 = 55.5 below
            // the pane's top.
            const float y = pane->Pos.y + 12 + style.ItemSpacing.y + ImGui::GetTextLineHeight() + style.ItemSpacing.y +
                            8 + style.ItemSpacing.y + ImGui::GetFrameHeight() * 0.5f;
            reconnect = ImVec2(pane->Pos.x + 20, y);
            return true;
        }));
        const std::uint64_t id = app.on_main(ctx, [](App& a) { return a.panes.tabs[0].id; });
        click_at(window, reconnect);
        // Set inside the check and read afterwards by the script's thread, hence atomic.
        std::atomic<bool> asked{false};
        // The tab was Closed before the click, so Connected can come only from the new session.
        // Each pass also looks for a prompt on the way there.
        ASSERT_TRUE(wait_for(app, ctx, [&](App& a) {
            if (!a.panes.tabs.empty() && a.panes.tabs[0].host_key_prompt) asked = true;
            return a.panes.tabs.size() == 1 && a.panes.tabs[0].state.is<TabState::Connected>();
        })) << app.on_main(ctx, state_text);
        EXPECT_FALSE(asked) << "the saved key was asked about again";
        EXPECT_EQ(app.on_main(ctx, [](App& a) { return a.panes.tabs[0].id; }), id)
            << "the reconnect keeps the tab's id";
        // The echoed command holds the sum, not its result, so "again-42" can come only from the
        // shell's output.
        type(window, "echo again-$((6*7))");
        EXPECT_TRUE(wait_for(app, ctx, [](App& a) { return screen_text(a).find("again-42") != std::string::npos; }))
            << app.on_main(ctx, screen_text);
    });
}

// Resident memory of this process in KiB.
long resident_kib() {
    std::string status = test::read_file("/proc/self/status");
    auto at = status.find("VmRSS:");
    // Skips the six characters of the label; stol then passes over the blanks and stops at the
    // unit, so "VmRSS:   51200 kB" gives 51200. Without the label the result is -1.
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// A shell that prints without end: the window keeps drawing, the terminal
// keeps up and the memory stays put, since the session is held back while
// the tab has not taken in its output.
TEST_F(SshTabEndToEnd, AShellPrintingWithoutEndKeepsTheWindowResponsive) {
    run([&](DrivenApp& app, GuiContext ctx, const std::string& window) {
        ASSERT_TRUE(wait_for(app, ctx, [](App& a) {
            // The check returns true on its first pass, so the request is pushed once.
            a.requests.push(ConnectRequest{clone_session(a.store.sessions[0])});
            return true;
        }));
        ASSERT_TRUE(wait_for(app, ctx, [](App& a) {
            if (a.panes.tabs.empty() || !a.panes.tabs[0].host_key_prompt) return false;
            // Answers the question directly instead of with a click. Sending uses up the reply,
            // and the prompt is cleared after it, since clearing destroys the reply too.
            std::move(a.panes.tabs[0].host_key_prompt->reply).send(HostKeyDecision::ConnectOnce);
            a.panes.tabs[0].host_key_prompt.reset();
            return true;
        }));
        ASSERT_TRUE(wait_for(app, ctx, [](App& a) { return a.panes.tabs[0].state.is<TabState::Connected>(); }));
        type(window, "yes");
        ASSERT_TRUE(wait_for(app, ctx, [](App& a) { return screen_text(a).find("y\ny\ny\n") != std::string::npos; }));
        // The baseline is taken after a second of printing, so memory claimed when the output
        // begins does not count as growth.
        std::this_thread::sleep_for(1s);
        const long rss_before = resident_kib();
        const int frames_before = app.frames;
        const auto start = std::chrono::steady_clock::now();
        std::size_t most_waiting = 0;
        while (std::chrono::steady_clock::now() - start < 4s) {
            // Samples the backlog about ten times a second and keeps the highest value. A tab
            // without a link counts as zero, typed std::size_t because std::max needs both sides
            // alike.
            most_waiting = std::max(most_waiting, app.on_main(ctx, [](App& a) {
                return a.panes.tabs[0].link ? a.panes.tabs[0].link->output_backlog->pending() : std::size_t{0};
            }));
            std::this_thread::sleep_for(100ms);
        }
        // The loop runs a little past four seconds, so the rate uses the time measured.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const int frames = app.frames - frames_before;
        const long rss_after = resident_kib();
        std::printf("yes in a tab: %.1f frames per second, at most %zu bytes waiting, RSS %ld -> %ld KiB\n",
                    frames / seconds, most_waiting, rss_before, rss_after);
        // Twenty frames in four seconds is five a second, a low floor that leaves room for a slow
        // machine.
        EXPECT_GE(frames, 20) << "the window stopped drawing";
        // The slack above the limit is 8 * 64 * 1024 = 524288 bytes, or 512 KiB.
        EXPECT_LE(most_waiting, kOutputBacklogLimit + 8 * 64 * 1024);
        // Both values are in KiB, so the bound of 64 * 1024 is 64 MiB.
        EXPECT_LT(rss_after - rss_before, 64 * 1024) << "memory grew while the shell printed";
        // Ctrl+C still gets through.
        xdotool({"key", "ctrl+c"});
        type(window, "echo stopped-$((6*7))");
        EXPECT_TRUE(wait_for(app, ctx, [](App& a) { return screen_text(a).find("stopped-42") != std::string::npos; }))
            << app.on_main(ctx, screen_text);
    });
}

}  // namespace
}  // namespace qv
