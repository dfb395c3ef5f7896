// A typed key reaches the server before the program draws the frame that
// takes it: in the real window on Xvfb over the sshd fixture, a raw `cat` on
// the server writes down every byte, and the test looks at that file from
// the start of the frame that holds the key, before the app draws it. Keys
// the view takes itself (Ctrl+Shift+C) and the keys after them still arrive
// once each, in order.

#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "app/connect.h"
#include "app/direct_keys.h"
#include "app_test_util.h"
#include "core/language.h"
#include "driven_app.h"
#include "secret_service.h"
#include "session/keychain.h"
#include "sshd.h"
#include "xvfb.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DrivenApp;

const fs::path kScreenshots = QV_BINARY_DIR "/screenshots";

class DirectKeysInWindow : public test::OnScreen, public ::testing::Test {
protected:
    static void SetUpTestSuite() { keyring_ = std::make_unique<test::SecretServiceFixture>(); }
    static void TearDownTestSuite() { keyring_.reset(); }

    void SetUp() override {
        set_ui_language(UiLanguage::English);
        start_display(home_.path(), kScreenshots);
        env_.set("DBUS_SESSION_BUS_ADDRESS", keyring_->bus_address());
        ::chmod(drop_.path().c_str(), 0777);  // the server's user writes here
        session_.id = "direct";
        session_.name = "fixture";
        session_.host = sshd_.host();
        session_.port = static_cast<std::uint16_t>(sshd_.port());
        session_.username = sshd_.user();
        session_.auth = AuthMethod::Password;
        ASSERT_TRUE(store_session_password(session_.id, sshd_.password()));
    }

    void xdotool(const std::vector<std::string>& args) { test::xdotool(x_, args); }
    void type(const std::string& text) { xdotool({"type", "--delay", "25", text}); }
    void key(const std::string& name) { xdotool({"key", name}); }

    fs::path received_path() const { return drop_.path() / "received"; }
    std::string received() const {
        std::error_code ec;
        if (!fs::exists(received_path(), ec)) return "(no file)";
        return test::read_file(received_path());
    }
    // The server's `cat` has got exactly `expected` within the time.
    bool server_got(const std::string& expected, std::chrono::milliseconds timeout = 15s) const {
        for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
            if (received() == expected) return true;
            std::this_thread::sleep_for(5ms);
        }
        return received() == expected;
    }

    static inline std::unique_ptr<test::SecretServiceFixture> keyring_;
    test::SshdFixture sshd_;
    test::TempDir home_{"qv-direct"};
    test::TempDir drop_{"qv-direct-drop"};
    Session session_;
};

TEST_F(DirectKeysInWindow, AKeyReachesTheServerBeforeTheFrameThatTakesItIsDrawn) {
    auto ran = test::run_driven(
        x_, AppOptions{.workers = 2, .start_update_thread = false, .sessions_path = home_ / "lib" / "sessions.json"},
        nullptr, [&](DrivenApp& app, GuiContext ctx, const std::string& window) {
            app.on_main(ctx, [&](App& a) { connect_session(a, clone_session(session_), ConnectMode::NewTab, 0, ctx); });
            ASSERT_TRUE(test::accept_host_key_once(app, ctx)) << "no host-key question";
            ASSERT_TRUE(test::wait_on_main(app, ctx, [](App& a) {
                return a.panes.tabs.size() == 1 && a.panes.tabs[0].state.is<TabState::Connected>();
            }));
            type("stty raw -echo; cat > " + received_path().string());
            key("Return");
            ASSERT_TRUE(server_got("")) << "the shell never started cat: " << received();
            ASSERT_TRUE(test::wait_on_main(app, ctx, [](App& a) { return direct_keys_target(a).shell_holds_keyboard; }));

            // At the start of each frame whose input holds the typed q: has
            // the server got it already?
            std::atomic<int> frames_with_key{0}, already_there{0};
            app.before_frame([&](App&) {
                const ImGuiIO& io = ImGui::GetIO();
                if (std::find(io.InputQueueCharacters.begin(), io.InputQueueCharacters.end(), ImWchar('q')) ==
                    io.InputQueueCharacters.end())
                    return;
                // Counted after the check, which the test waits for.
                if (server_got("q", 3s)) ++already_there;
                ++frames_with_key;
            });
            key("q");
            for (auto end = std::chrono::steady_clock::now() + 20s;
                 frames_with_key == 0 && std::chrono::steady_clock::now() < end;) {
                std::this_thread::sleep_for(10ms);
            }
            app.before_frame(nullptr);
            EXPECT_EQ(frames_with_key, 1);
            EXPECT_EQ(already_there, 1) << "the key waited for its frame: " << received();
            EXPECT_TRUE(server_got("q")) << received();

            // Meta, the copy chord and the keys behind it: each byte once, in order.
            key("alt+b");
            key("ctrl+shift+c");
            type("xy");
            key("Return");
            EXPECT_TRUE(server_got("q\x1b" "bxy\r")) << received();
            x_.screenshot(kScreenshots / "direct-keys.png", window);
        });
    ASSERT_TRUE(ran) << ran.error().display();
}

// The echo of typed keys goes to the screen from the last frame's draw data
// before the window is laid out; output that comes long after the last key
// is left to the frame alone.
TEST_F(DirectKeysInWindow, AnEchoIsPaintedInPlaceAndOutputNobodyTypedForIsNot) {
    auto shows = [](const std::string& text) {
        return [text](App& a) { return test::screen_text(a).find(text) != std::string::npos; };
    };
    auto ran = test::run_driven(
        x_, AppOptions{.workers = 2, .start_update_thread = false, .sessions_path = home_ / "lib" / "sessions.json"},
        nullptr, [&](DrivenApp& app, GuiContext ctx, const std::string& window) {
            app.on_main(ctx, [&](App& a) { connect_session(a, clone_session(session_), ConnectMode::NewTab, 0, ctx); });
            ASSERT_TRUE(test::accept_host_key_once(app, ctx)) << "no host-key question";
            ASSERT_TRUE(test::wait_on_main(app, ctx, [](App& a) { return direct_keys_target(a).shell_holds_keyboard; }));

            const std::uint64_t before_typing = ctx.frames_presented_in_place();
            type("echo typed");
            ASSERT_TRUE(test::wait_on_main(app, ctx, shows("echo typed"))) << app.on_main(ctx, test::screen_text);
            EXPECT_GT(ctx.frames_presented_in_place(), before_typing);

            // A second after the Return the lines come, each a tenth apart.
            type("; sleep 1; for i in 1 2 3 4 5 6; do sleep 0.1; echo out$((i*11)); done");
            key("Return");
            ASSERT_TRUE(test::wait_on_main(app, ctx, shows("out11"))) << app.on_main(ctx, test::screen_text);
            const std::uint64_t in_place = ctx.frames_presented_in_place(), presented = ctx.frames_presented();
            ASSERT_TRUE(test::wait_on_main(app, ctx, shows("out66"))) << app.on_main(ctx, test::screen_text);
            EXPECT_EQ(ctx.frames_presented_in_place(), in_place);
            EXPECT_GT(ctx.frames_presented(), presented);
            x_.screenshot(kScreenshots / "echo-in-place.png", window);
        });
    ASSERT_TRUE(ran) << ran.error().display();
}

}  // namespace
}  // namespace qv
