// The session sidebar in the real window on Xvfb: a tree with nested
// folders, badges and an open context menu photographed in both languages
// (screenshots/ in the build folder), and a saved SSH session connected to
// the sshd fixture by a double click on its row.

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <thread>

#include "app/app.h"
#include "app/sidebar/side_panel.h"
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
using test::centre_of;
using test::DrivenApp;

// The build defines QV_BINARY_DIR as a quoted string, which the compiler joins with the literal
// after it.
const fs::path kScreenshots = QV_BINARY_DIR "/screenshots";

Session saved(std::string id, std::string name, std::string group, Protocol protocol = Protocol::Ssh) {
    Session s;
    s.id = std::move(id);
    s.name = std::move(name);
    s.group = std::move(group);
    s.protocol = protocol;
    s.host = protocol == Protocol::Ssh ? "10.0.0.5" : "10.0.0.9";
    s.port = protocol == Protocol::Ssh ? 22 : 3389;
    s.username = "ana";
    return s;
}

// Drives the real window with xdotool.
class SidebarWindow : public test::OnScreen, protected test::DrivenWindow {
protected:
    void start_display(const fs::path& home) { OnScreen::start_display(home, kScreenshots); }
    void xdotool(const std::vector<std::string>& args) { test::xdotool(x_, args); }
    // The point is relative to the window, like the rectangles in the layout. xdotool gets whole
    // pixels, so 150.5 becomes 150, which is harmless for the centre of a row.
    void move_to(const std::string& window, ImVec2 p) {
        xdotool({"mousemove", "--window", window, std::to_string(static_cast<int>(p.x)),
                 std::to_string(static_cast<int>(p.y))});
        settle();
    }
    // Buttons are numbered as in X: 1 is left and 3 is right, unlike ImGui's 0 and 1. With `times`
    // at 2 the clicks follow each other after 90 ms, well inside ImGui's usual double-click time
    // of 300 ms.
    void click(const std::string& window, ImVec2 p, int button = 1, int times = 1) {
        move_to(window, p);
        xdotool({"click", "--repeat", std::to_string(times), "--delay", "90", std::to_string(button)});
        settle();
    }
    // The layout is read on the app's main thread, which also draws it, and comes back as a copy
    // the test can keep. The empty calls go first so that it is not read right behind the last
    // input. Call this again after each click, since the copy does not follow the window.
    static SidePanelLayout layout(DrivenApp& app, GuiContext ctx) {
        for (int i = 0; i < 3; ++i) app.on_main(ctx, [](App&) {});
        return app.on_main(ctx, [](App&) { return last_side_panel_layout(); });
    }
};

// The two labels are those the menu must show in this language. The tag ends up in the test name
// and in the names of the pictures, so two cases must not share one.
struct ShotCase {
    UiLanguage language;
    const char* tag;
    const char* move_to;
    const char* connect;
};
// Names the case in test names instead of its raw bytes.
void PrintTo(const ShotCase& c, std::ostream* os) { *os << c.tag; }

class SidebarShots : public SidebarWindow, public ::testing::TestWithParam<ShotCase> {
protected:
    void SetUp() override {
        start_display(home_.path());
        env_.unset("DBUS_SESSION_BUS_ADDRESS");
        set_ui_language(GetParam().language);
    }
    void TearDown() override { set_ui_language(UiLanguage::English); }
    test::TempDir home_{"qv-sidebar-shots"};
};

TEST_P(SidebarShots, NestedFoldersBadgesAndAContextMenu) {
    const fs::path sessions = home_ / "lib" / "sessions.json";
    auto prepare = [](App& app) {
        // The odd name has a percent sign and "##", which would be cut or formatted if it were
        // used as a label. The list holds constant elements, so the loop takes copies it may then
        // move into the store.
        for (Session s : {saved("w1", "web-1", "Production/Jakarta"), saved("db", "db-primary", "Production/Jakarta"),
                          saved("fs", "file server", "Production/Bandung", Protocol::Rdp),
                          saved("st", "stage-web", "Staging"), saved("jh", "jump-host", ""),
                          saved("od", "Office desktop", "", Protocol::Rdp), saved("pc", "100% ##odd name", "")}) {
            EXPECT_TRUE(upsert_session(app.store, std::move(s)));
        }
        app.store.folders.push_back("Archive");
    };
    // The last function is the test itself, run against the open window. An ASSERT in it ends that
    // function and marks the test as failed, but the code after run_driven still runs.
    auto ran = test::run_driven(
        x_, AppOptions{.workers = 1, .start_update_thread = false, .sessions_path = sessions}, prepare,
        [&](DrivenApp& app, GuiContext ctx, const std::string& window) {
            drive(app, ctx);
            SidePanelLayout l = layout(app, ctx);
            ASSERT_NE(l.list.folder("Production"), nullptr);
            ASSERT_NE(l.list.folder("Archive"), nullptr);
            ASSERT_NE(l.list.session("pc"), nullptr);
            click(window, centre_of(l.list.folder("Production")->rect));
            // Opening a folder gives its children rows and pushes down what lies below, so
            // positions from before the click are out of date. Jakarta can be found only after
            // Production is open.
            l = layout(app, ctx);
            ASSERT_NE(l.list.folder("Production/Jakarta"), nullptr);
            click(window, centre_of(l.list.folder("Production/Jakarta")->rect));
            l = layout(app, ctx);
            ASSERT_NE(l.list.folder("Production/Bandung"), nullptr);
            click(window, centre_of(l.list.folder("Production/Bandung")->rect));
            l = layout(app, ctx);
            ASSERT_NE(l.list.session("w1"), nullptr);
            ASSERT_NE(l.list.session("fs"), nullptr);
            EXPECT_GT(l.list.session("w1")->rect.min.x, l.list.folder("Production")->rect.min.x);
            const fs::path tree = kScreenshots / (std::string("sidebar-tree-") + GetParam().tag + ".png");
            x_.screenshot(tree, window);
            // A blank or barely drawn window has few colours; more than 20 means that something
            // was really painted. The look itself is left to whoever opens the picture.
            EXPECT_GT(test::image_stats(tree).distinct_colours, 20u);

            // The session menu with its Move-to list open.
            click(window, centre_of(l.list.session("w1")->rect), 3);
            l = layout(app, ctx);
            // This pointer leads into `l`, so it has to be used before the next layout is assigned
            // to it, as the hover below does.
            const MenuItemRect* move = l.list.menu_item(GetParam().move_to);
            ASSERT_NE(move, nullptr);
            EXPECT_NE(l.list.menu_item(GetParam().connect), nullptr);
            move_to(window, centre_of(move->rect));
            l = layout(app, ctx);
            const MenuItemRect* own = l.list.menu_item("Production/Jakarta");
            ASSERT_NE(own, nullptr) << "the Move-to list did not open";
            // w1 is already in this folder, so its entry is shown but cannot be chosen.
            EXPECT_FALSE(own->enabled);
            const fs::path menu = kScreenshots / (std::string("sidebar-menu-") + GetParam().tag + ".png");
            x_.screenshot(menu, window);
            EXPECT_GT(test::image_stats(menu).distinct_colours, 20u);
            test::hold_key(x_, app, ctx, "Escape");
        });
    ASSERT_TRUE(ran) << ran.error().display();
}

INSTANTIATE_TEST_SUITE_P(Languages, SidebarShots,
                         ::testing::Values(ShotCase{UiLanguage::English, "en", "Move to", "Connect"},
                                           ShotCase{UiLanguage::Indonesian, "id", "Pindahkan ke", "Sambungkan"}),
                         [](const auto& test) { return std::string(test.param.tag); });

class SidebarConnect : public SidebarWindow, public ::testing::Test {
protected:
    // One Secret Service for the suite: libsecret keeps the first bus it meets.
    static void SetUpTestSuite() { keyring_ = std::make_unique<test::SecretServiceFixture>(); }
    static void TearDownTestSuite() { keyring_.reset(); }

    void SetUp() override {
        set_ui_language(UiLanguage::English);
        start_display(home_.path());
        // Has to be in place before the app starts and before the test stores its password, so
        // that both use the keyring of the suite.
        env_.set("DBUS_SESSION_BUS_ADDRESS", keyring_->bus_address());
    }

    // Static, because the suite's setup and teardown run without a test object. The SSH server and
    // the home below are made anew for each test.
    static inline std::unique_ptr<test::SecretServiceFixture> keyring_;
    test::SshdFixture sshd_;
    test::TempDir home_{"qv-sidebar-e2e"};
};

TEST_F(SidebarConnect, ADoubleClickOnASavedSessionConnectsItsTab) {
    Session s = saved("e2e", "fixture", "Lab");
    s.host = sshd_.host();
    s.port = static_cast<std::uint16_t>(sshd_.port());
    s.username = sshd_.user();
    s.auth = AuthMethod::Password;
    // Stored under the session's id, which is how the app finds it again when it connects. The
    // saved session itself says just that a password is used.
    ASSERT_TRUE(store_session_password(s.id, sshd_.password()));
    const fs::path sessions = home_ / "lib" / "sessions.json";
    auto ran = test::run_driven(
        x_, AppOptions{.workers = 1, .start_update_thread = false, .sessions_path = sessions},
        [&](App& app) {
            EXPECT_TRUE(upsert_session(app.store, clone_session(s)));
            app.sidebar.search_text = "fixture";  // opens Lab
        },
        [&](DrivenApp& app, GuiContext ctx, const std::string& window) {
            drive(app, ctx);
            SidePanelLayout l = layout(app, ctx);
            ASSERT_NE(l.list.session("e2e"), nullptr);
            // A point, not a pointer into the layout, so it can be used for both clicks below;
            // nothing in between moves the row.
            const ImVec2 row = centre_of(l.list.session("e2e")->rect);

            // One click selects nothing and connects nothing.
            click(window, row);
            // Past the double-click time, so the next click starts afresh.
            std::this_thread::sleep_for(500ms);
            EXPECT_EQ(app.on_main(ctx, [](App& a) { return a.panes.tabs.size(); }), 0u);

            click(window, row, 1, 2);
            // The server's key is new to this empty home, so the connection waits for an answer
            // before it goes on to the password.
            ASSERT_TRUE(test::accept_host_key_once(app, ctx)) << "no tab asked about the host key";
            ASSERT_TRUE(test::wait_on_main(app, ctx, [](App& a) {
                // The count is checked first, so tabs[0] is not touched while there is no tab.
                // Connecting takes time, hence the repeated look instead of a single one.
                return a.panes.tabs.size() == 1 && a.panes.tabs[0].state.is<TabState::Connected>();
            }));
            EXPECT_EQ(app.on_main(ctx, [](App& a) { return a.panes.tabs[0].session.id; }), "e2e");
            // A pending connection would mean that the app stopped to ask for the password instead
            // of taking it from the keyring.
            EXPECT_FALSE(app.on_main(ctx, [](App& a) { return a.dialogs.pending_connect.has_value(); }))
                << "the stored password was not used";
            x_.screenshot(kScreenshots / "sidebar-connected.png", window);
        });
    ASSERT_TRUE(ran) << ran.error().display();
}

}  // namespace
}  // namespace qv
