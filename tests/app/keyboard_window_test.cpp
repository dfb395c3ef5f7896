// Keys and clicks in the real window on Xvfb, as a user sends them: typed
// keys reach the shell of the sshd fixture after clicks in the tree and in
// the fields of the top bar, and only there (a raw `cat` on the server
// writes down every byte it gets); and a click with no mouse move after it
// shows its whole effect without another event.

#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "app/editor/editor_windows.h"
#include "app/editor/session_editor.h"
#include "app/new_session_menu.h"
#include "app/sidebar/side_panel.h"
#include "app/toolbar.h"
#include "app_test_util.h"
#include "core/language.h"
#include "driven_app.h"
#include "secret_service.h"
#include "session/keychain.h"
#include "sshd.h"
#include "terminal/view/terminal_view.h"
#include "xvfb.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::centre_of;
using test::DrivenApp;

const fs::path kScreenshots = QV_BINARY_DIR "/screenshots";

class WindowInput : public test::OnScreen {
protected:
    void start_display(const fs::path& home) { OnScreen::start_display(home, kScreenshots); }
    void xdotool(const std::vector<std::string>& args) { test::xdotool(x_, args); }
    static std::string coord(float v) { return std::to_string(static_cast<int>(v)); }
    // The move and the click in one go, as a quick user or a tablet sends them.
    void click(const std::string& window, ImVec2 p, int times = 1) {
        xdotool({"mousemove", "--window", window, coord(p.x), coord(p.y), "click", "--repeat", std::to_string(times),
                 "--delay", "80", "1"});
    }
    void type(const std::string& text) { xdotool({"type", "--delay", "25", text}); }
    void key(const std::string& name) { xdotool({"key", name}); }
};

class KeysInWindow : public WindowInput, public ::testing::Test {
protected:
    static void SetUpTestSuite() { keyring_ = std::make_unique<test::SecretServiceFixture>(); }
    static void TearDownTestSuite() { keyring_.reset(); }

    void SetUp() override {
        set_ui_language(UiLanguage::English);
        start_display(home_.path());
        env_.set("DBUS_SESSION_BUS_ADDRESS", keyring_->bus_address());
        // The server's user writes here.
        ::chmod(drop_.path().c_str(), 0777);
        session_.id = "keys";
        session_.name = "fixture";
        session_.host = sshd_.host();
        session_.port = static_cast<std::uint16_t>(sshd_.port());
        session_.username = sshd_.user();
        session_.auth = AuthMethod::Password;
        ASSERT_TRUE(store_session_password(session_.id, sshd_.password()));
    }

    std::string received() const {
        std::error_code ec;
        if (!fs::exists(received_path(), ec)) return "(no file)";
        return test::read_file(received_path());
    }
    fs::path received_path() const { return drop_.path() / "received"; }
    // What the server's `cat` got so far equals `expected`, once it has all arrived.
    bool server_got(const std::string& expected) const {
        for (auto end = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < end;) {
            if (received() == expected) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    static inline std::unique_ptr<test::SecretServiceFixture> keyring_;
    test::SshdFixture sshd_;
    test::TempDir home_{"qv-keys"};
    test::TempDir drop_{"qv-keys-drop"};
    test::RefusingPort refusing_;
    Session session_;
};

TEST_F(KeysInWindow, TypedKeysReachTheShellAfterClicksElsewhereAndNeverAlsoAField) {
    const fs::path sessions = home_ / "lib" / "sessions.json";
    auto ran = test::run_driven(
        x_, AppOptions{.workers = 2, .start_update_thread = false, .sessions_path = sessions},
        [&](App& app) { EXPECT_TRUE(upsert_session(app.store, clone_session(session_))); },
        [&](DrivenApp& app, GuiContext ctx, const std::string& window) {
            auto row = [&] {
                return app.on_main(ctx, [](App&) {
                    const TreeRow* r = last_side_panel_layout().list.session("keys");
                    return r ? std::optional<ImVec2>(centre_of(r->rect)) : std::nullopt;
                });
            };
            ASSERT_TRUE(test::wait_on_main(app, ctx, [](App&) {
                return last_side_panel_layout().list.session("keys") != nullptr;
            }));
            const ImVec2 session_row = *row();

            // A double click in the tree connects; the shell then gets the keys.
            click(window, session_row, 2);
            ASSERT_TRUE(test::accept_host_key_once(app, ctx)) << "no host-key question";
            ASSERT_TRUE(test::wait_on_main(app, ctx, [](App& a) {
                return a.panes.tabs.size() == 1 && a.panes.tabs[0].state.is<TabState::Connected>();
            }));
            type("stty raw -echo; cat > " + received_path().string());
            key("Return");
            ASSERT_TRUE(server_got("")) << "the shell never started cat: " << received();

            // Once SFTP is up the side panel shows Files; the rail's Sessions goes back to the tree.
            ASSERT_TRUE(
                test::wait_on_main(app, ctx, [](App& a) { return !a.panes.tabs[0].sftp.availability.opening(); }));
            click(window, app.on_main(ctx, [](App&) { return centre_of(last_side_panel_layout().rail.sessions); }));
            ASSERT_TRUE(test::wait_on_main(app, ctx, [](App& a) {
                return a.sidebar.side_panel == SidePanelView::Sessions && last_side_panel_layout().list.session("keys");
            }));
            const ImVec2 session_row_now = *row();

            // A click on the session in the tree, then typing with a Tab.
            click(window, session_row_now);
            type("cd /va");
            key("Tab");
            type("lib");
            EXPECT_TRUE(server_got("cd /va\tlib")) << received();
            EXPECT_EQ(app.on_main(ctx, [](App& a) { return a.sidebar.search_text; }), "")
                << "keys went into the search";
            EXPECT_EQ(app.on_main(ctx, [](App& a) { return a.toolbar.quick_connect_text; }), "");

            // The session search takes its keys and its Enter; then the shell
            // has them again, a Tab included.
            const ImVec2 search = app.on_main(ctx, [](App&) { return centre_of(last_side_panel_layout().search); });
            click(window, search);
            type("fix");
            key("Return");
            ASSERT_TRUE(test::wait_on_main(app, ctx, [](App& a) { return a.sidebar.search_text == "fix"; }));
            std::string expected = "cd /va\tlib";
            type("A");
            key("Tab");
            type("a");
            expected += "A\ta";
            EXPECT_TRUE(server_got(expected)) << received();
            EXPECT_EQ(app.on_main(ctx, [](App& a) { return a.sidebar.search_text; }), "fix");

            // Quick connect: its Enter opens the password question, and reaches no shell.
            const ImVec2 quick =
                app.on_main(ctx, [](App&) { return centre_of(last_toolbar_layout().quick_connect.field); });
            click(window, quick);
            type("nobody@127.0.0.1:" + std::to_string(refusing_.port()));
            key("Return");
            ASSERT_TRUE(test::wait_on_main(app, ctx, [](App& a) { return a.dialogs.pending_connect.has_value(); }))
                << app.on_main(ctx, [](App& a) { return a.status.status_text; });
            x_.screenshot(kScreenshots / "keys-quick-connect-password.png", window);
            // Closed by code, not by a key or a click: its field lets go of the
            // keyboard once the toolkit finds it gone, a frame later.
            app.on_main(ctx, [](App& a) { a.dialogs.pending_connect.reset(); });
            ASSERT_TRUE(test::wait_on_main(app, ctx, [](App&) { return !term::keyboard_held_elsewhere(); }));
            type("B");
            key("Tab");
            type("b");
            expected += "B\tb";
            EXPECT_TRUE(server_got(expected)) << received();
            EXPECT_EQ(app.on_main(ctx, [](App& a) { return a.toolbar.quick_connect_text; }), "");

            // Escape leaves quick connect; it reaches no shell either.
            click(window, quick);
            type("abc");
            key("Escape");
            type("C");
            key("Tab");
            type("c");
            expected += "C\tc";
            EXPECT_TRUE(server_got(expected)) << received();

            // Alt is Meta; Ctrl+Shift+C copies (nothing selected: nothing happens).
            key("alt+b");
            key("alt+period");
            key("alt+shift+f");
            key("ctrl+shift+c");
            type("D");
            expected += "\x1b" "b" "\x1b." "\x1b" "F" "D";
            EXPECT_TRUE(server_got(expected)) << received();
            x_.screenshot(kScreenshots / "keys-after-fields.png", window);
            EXPECT_EQ(app.on_main(ctx, [](App& a) { return a.panes.tabs.size(); }), 1u);
        });
    ASSERT_TRUE(ran) << ran.error().display();
}

class ClicksInWindow : public WindowInput, public ::testing::Test {
protected:
    void SetUp() override {
        set_ui_language(UiLanguage::English);
        start_display(home_.path());
        env_.unset("DBUS_SESSION_BUS_ADDRESS");
    }

    // Waits, without asking for frames, until the watcher has seen `done`.
    static bool seen(const std::atomic<bool>& done, std::chrono::milliseconds timeout = 5s) {
        for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
            if (done) return true;
            std::this_thread::sleep_for(20ms);
        }
        return done;
    }

    test::TempDir home_{"qv-clicks"};
};

TEST_F(ClicksInWindow, AClickWithNoMoveAfterItShowsItsWholeEffect) {
    const fs::path sessions = home_ / "lib" / "sessions.json";
    auto ran = test::run_driven(
        x_, AppOptions{.workers = 1, .start_update_thread = false, .sessions_path = sessions}, nullptr,
        [&](DrivenApp& app, GuiContext ctx, const std::string& window) {
            // The Tools rail: a frame drawn with the Tools view after the click.
            std::atomic<int> tools_frames{0};
            app.watch([&](App& a) {
                if (a.sidebar.side_panel == SidePanelView::Tools) ++tools_frames;
            });
            const ImVec2 tools = app.on_main(ctx, [](App&) { return centre_of(last_side_panel_layout().rail.tools); });
            test::quiet_for(app.frames, 300ms);  // idle before the click
            click(window, tools);
            std::atomic<bool> done{false};
            for (auto end = std::chrono::steady_clock::now() + 5s; !done && std::chrono::steady_clock::now() < end;) {
                done = tools_frames >= 2;
                std::this_thread::sleep_for(20ms);
            }
            EXPECT_TRUE(done) << "the Tools view was never drawn after the click";
            x_.screenshot(kScreenshots / "click-tools-rail.png", window);

            // The editor: open the tunnel section, add a tunnel, the pointer still.
            app.on_main(ctx, [](App& a) {
                a.sidebar.side_panel = SidePanelView::Sessions;
                open_new_session_draft(a.dialogs.editor, Protocol::Ssh);
            });
            ASSERT_TRUE(test::wait_on_main(app, ctx, [](App&) {
                return last_session_editor_layout().tunnels_header.width() > 0;
            }));
            const ImVec2 header =
                app.on_main(ctx, [](App&) { return centre_of(last_session_editor_layout().tunnels_header); });
            std::atomic<bool> add_shown{false};
            app.watch([&](App&) {
                const SessionEditorLayout& l = last_session_editor_layout();
                add_shown = l.tunnels_open && l.add_tunnel.max.y <= l.window.max.y;
            });
            click(window, header);
            ASSERT_TRUE(seen(add_shown)) << "the open section was not drawn whole";
            const ImVec2 add = app.on_main(ctx, [](App&) { return centre_of(last_session_editor_layout().add_tunnel); });
            std::atomic<bool> save_shown{false};
            app.watch([&](App& a) {
                const SessionEditorLayout& l = last_session_editor_layout();
                save_shown = a.dialogs.editor && a.dialogs.editor->draft.forwards.size() == 1 &&
                             l.save.max.y <= l.window.max.y && l.cancel.max.y <= l.window.max.y;
            });
            test::quiet_for(app.frames, 300ms);
            click(window, add);
            EXPECT_TRUE(seen(save_shown)) << "Save and Cancel stayed cut off after Add tunnel";
            x_.screenshot(kScreenshots / "click-add-tunnel.png", window);
            app.watch(nullptr);

            // And nothing more is drawn while nothing happens.
            std::this_thread::sleep_for(500ms);
            const int before = app.frames;
            std::this_thread::sleep_for(700ms);
            EXPECT_EQ(app.frames, before) << "the window kept drawing with nothing to show";
        });
    ASSERT_TRUE(ran) << ran.error().display();
}

}  // namespace
}  // namespace qv
