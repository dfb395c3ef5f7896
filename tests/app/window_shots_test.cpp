// The main window photographed on Xvfb in both languages: one tab, two split
// panes, a tab menu and the Help menu open, the import and the export window.
// The pictures stay under the build folder's screenshots/ to be looked at.

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <thread>

#include "app/app.h"
#include "app/help_menu.h"
#include "app_test_util.h"
#include "core/language.h"
#include "driven_app.h"
#include "import/windows.h"
#include "tab_harness.h"
#include "xvfb.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DrivenApp;

// The update window's pictures go to the same folder. Names here start with "window-" so that
// neither set overwrites the other.
const fs::path kScreenshots = QV_BINARY_DIR "/screenshots";

using test::ShotCase;

// Gives each language its own display and home directory. The helpers below are called from the
// driver callback and pass through the main thread to stay in step with the frames.
class WindowShots : public ::testing::TestWithParam<ShotCase> {
protected:
    void SetUp() override {
        fs::create_directories(kScreenshots);
        // Set before any window is opened, since the window finds its display through these
        // variables. Removing WAYLAND_DISPLAY leaves Xvfb as the place to open.
        env_.set("DISPLAY", x_.display());
        env_.unset("WAYLAND_DISPLAY");
        env_.set("HOME", home_.path().string());
        env_.unset("DBUS_SESSION_BUS_ADDRESS");
        set_ui_language(GetParam().language);
    }
    // Puts back the process-wide language for whichever test runs next.
    void TearDown() override { set_ui_language(UiLanguage::English); }

    void xdotool(const std::vector<std::string>& args) { test::xdotool(x_, args); }
    void click(DrivenApp& app, GuiContext ctx, const std::string& window, ImVec2 p, int button = 1) {
        // Window coordinates, cut to whole pixels.
        xdotool({"mousemove", "--window", window, std::to_string(static_cast<int>(p.x)),
                 std::to_string(static_cast<int>(p.y))});
        // ImGui reacts to a press on what the pointer is already over, so frames must see the move
        // before the button goes down. The second wait lets the caller examine the result straight
        // away.
        test::wait_for_input_frames(app, ctx);
        xdotool({"click", std::to_string(button)});
        test::wait_for_input_frames(app, ctx);
    }
    // A picture of the window once the frames have settled.
    test::ImageStats shot(DrivenApp& app, GuiContext ctx, const std::string& window, const std::string& name) {
        // Each empty call makes a round trip through the main thread. The pause after them gives
        // the X server time to show the last frame.
        for (int i = 0; i < 4; ++i) app.on_main(ctx, [](App&) {});
        std::this_thread::sleep_for(200ms);
        const fs::path png = kScreenshots / (name + "-" + GetParam().tag + ".png");
        x_.screenshot(png, window);
        return test::image_stats(png);
    }

    test::XvfbFixture x_;
    test::TempDir home_{"qv-shots"};
    test::ScopedEnv env_;
};

// Turns text into the raw bytes of a session's output. Escape sequences pass through unchanged,
// but a literal would end at its first zero byte.
std::vector<std::uint8_t> bytes(std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

// One run goes through all the scenes in order, each starting from what the last left behind, so
// every scene closes its menu or window before the next one opens.
TEST_P(WindowShots, TabsSplitsMenusAndTheImportAndExportWindows) {
    // Declared outside the run because the tabs are given pointers to them, so they must outlive
    // the App.
    test::TabEnd web, db;
    const fs::path sessions = home_ / "lib" / "sessions.json";
    fs::create_directories(sessions.parent_path());
    auto prepare = [&](App& app) {
        for (const char* name : {"web-1", "db-primary", "build agent"}) {
            Session s = test::test_session(std::string("id-") + name, name);
            s.group = "Production";
            ASSERT_TRUE(upsert_session(app.store, s));
        }
        // The ids are 1 and 2 while the positions in the list are 0 and 1. The split below uses
        // the id.
        app.panes.tabs.push_back(test::make_tab(1, "web-1", &web));
        app.panes.tabs.push_back(test::make_tab(2, "db-primary", &db));
        app.panes.next_tab_id = 2;
    };
    auto ran = test::run_driven(
        x_, AppOptions{.workers = 1, .start_update_thread = false, .sessions_path = sessions}, prepare,
        [&](DrivenApp& app, GuiContext ctx, const std::string& window) {
            // Both sessions report the connection before any output. The escape codes colour the
            // prompt, the directory and the archive, so the picture has more than plain text in
            // it.
            web.send(SessionEvent::Connected{});
            web.send(SessionEvent::Output{bytes("\x1b[1;32mana@web-1\x1b[0m:\x1b[1;34m~\x1b[0m$ ls\r\n"
                                                "\x1b[34mbin\x1b[0m  notes.txt  \x1b[31mbackup.tar.gz\x1b[0m\r\n"
                                                "\x1b[1;32mana@web-1\x1b[0m:\x1b[1;34m~\x1b[0m$ ")});
            db.send(SessionEvent::Connected{});
            db.send(SessionEvent::Output{bytes("postgres=# select 1;\r\n ?column? \r\n----------\r\n        1\r\n")});
            // The second tab's messages are sent last, so its state is the one to wait for. A
            // failure here leaves the driver callback, not the whole test.
            ASSERT_TRUE(test::wait_on_main(app, ctx, [](App& a) {
                return a.panes.tabs.size() == 2 && a.panes.tabs[1].state.is<TabState::Connected>();
            }));

            auto one = shot(app, ctx, window, "window-one-tab");
            // A blank or barely drawn window has only a few colours, while smoothed text and
            // coloured output give far more than 20.
            EXPECT_GT(one.distinct_colours, 20u);

            // 2 is the partner's tab id, db-primary, and not a position: the list ends at position
            // 1.
            app.on_main(ctx, [](App& a) { a.panes.tabs[0].split_partner = 2; });
            auto split = shot(app, ctx, window, "window-split");
            EXPECT_GT(split.distinct_colours, 20u);

            (void)web.taken();
            // The first tab's menu (secondary click on its button).
            click(app, ctx, window, ImVec2(300, 108), 3);
            // With both flags set the empty name is ignored and any open popup at any level
            // counts, so the test needs no knowledge of the menu's id.
            EXPECT_TRUE(app.on_main(ctx, [](App&) {
                return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
            })) << "the tab menu did not open";
            shot(app, ctx, window, "window-tab-menu");
            test::hold_key(x_, app, ctx, "Escape");
            EXPECT_FALSE(app.on_main(ctx, [](App&) {
                return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
            })) << "Escape left the tab menu open";
            // The terminal's commands were emptied just before the menu was opened, so an Input
            // found here must come from the clicks or the Escape. The key should close the menu
            // and go no further.
            for (auto& c : web.taken()) {
                EXPECT_FALSE(std::holds_alternative<SessionCommand::Input>(c.value))
                    << "the Escape that closed the menu reached the shell";
            }

            // The Help menu.
            auto help = app.on_main(ctx, [](App&) { return last_help_button(); });
            ASSERT_TRUE(help.has_value());
            click(app, ctx, window, test::centre_of(*help));
            shot(app, ctx, window, "window-help-menu");
            // A second click on the same button closes the menu, and moving the pointer away keeps
            // the button from looking hovered in the next picture.
            click(app, ctx, window, test::centre_of(*help));
            xdotool({"mousemove", "--window", window, "900", "650"});

            // The window is opened by filling in its state on the main thread, so no real import
            // source is needed.
            app.on_main(ctx, [](App& a) {
                ImportResult result;
                for (const char* name : {"staging", "backup"}) {
                    ImportItem item;
                    item.session = test::test_session(std::string("new-") + name, name);
                    item.selected = true;
                    result.items.push_back(item);
                }
                // Item 1 is "backup", which gives the picture one row with a note and one without.
                result.items[1].note = "ProxyJump ignored";
                // The third row repeats a session already in the store, next to the two new ones.
                // It relies on prepare having stored at least one.
                result.items.push_back(ImportItem{a.store.sessions[0], std::nullopt, true, false, ImportSource::OpenSsh});
                a.dialogs.import_dialog = result;
            });
            shot(app, ctx, window, "window-import");
            app.on_main(ctx, [](App& a) {
                // The import window is cleared in the same call that opens the export window, so
                // no frame shows both.
                a.dialogs.import_dialog.reset();
                a.dialogs.export_dialog = export_entries_for(a.store);
            });
            shot(app, ctx, window, "window-export");
            app.on_main(ctx, [](App& a) { a.dialogs.export_dialog.reset(); });
        });
    ASSERT_TRUE(ran) << ran.error().display();
}

// The tag ends up in the test's name as well as in the picture's file name, so the two values must
// differ.
INSTANTIATE_TEST_SUITE_P(Languages, WindowShots,
                         ::testing::Values(ShotCase{UiLanguage::English, "en"}, ShotCase{UiLanguage::Indonesian, "id"}),
                         [](const auto& test) { return std::string(test.param.tag); });

}  // namespace
}  // namespace qv
