// The local tools' windows over the real main window on Xvfb, photographed in
// both languages (screenshots/ in the build folder), and Ctrl+S typed into
// the text editor.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "../platform/scoped_env.h"
#include "app/app.h"
#include "app/startup.h"
#include "app/tools/local_tool_ui.h"
#include "app/tools/local_tool_windows.h"
#include "child_process.h"
#include "core/language.h"
#include "driven_app.h"
#include "xvfb.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives the text editor, folder comparison, ASCII table and tunnel windows of a running app on a
// virtual X display, once per language, and saves a picture of each state. The script changes or
// reads app state only through `on_main` and `wait_on_main`, while mouse and key input comes from
// outside through xdotool. Each input is therefore followed by a wait for its effect before the
// next step. The steps share one app, so a window is closed again before the next one is
// photographed.
const fs::path kScreenshots = QV_BINARY_DIR "/screenshots";

using ToolsApp = test::DrivenApp;

using test::ShotCase;

class LocalToolShots : public ::testing::TestWithParam<ShotCase> {
protected:
    void SetUp() override {
        fs::create_directories(kScreenshots);
        // Points the app at the virtual display; a desktop's own Wayland session could otherwise
        // be chosen for the window. HOME moves to the temporary folder, so what the app looks up
        // under HOME does not come from the real user.
        env_.set("DISPLAY", x_.display());
        env_.unset("WAYLAND_DISPLAY");
        env_.set("HOME", home_.path().string());
        env_.unset("DBUS_SESSION_BUS_ADDRESS");
        set_ui_language(GetParam().language);
    }
    // The language outlives a single test, so it is put back for tests that run later in the same
    // process.
    void TearDown() override { set_ui_language(UiLanguage::English); }

    void xdotool(const std::vector<std::string>& args) {
        auto r = x_.xdotool(args);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // Takes a position relative to the window's top left corner and cuts off fractions, so 10.9
    // becomes 10. It returns once xdotool has sent the click, which may be before the app has
    // handled it; callers wait for the effect themselves.
    void click(const std::string& window, ImVec2 p) {
        xdotool({"mousemove", "--window", window, std::to_string(static_cast<int>(p.x)),
                 std::to_string(static_cast<int>(p.y))});
        xdotool({"click", "1"});
    }
    // A picture of the window once the frames have settled.
    void shot(ToolsApp& app, GuiContext ctx, const std::string& window, const std::string& name) {
        // Each empty call waits for a round trip through the main thread, which gives earlier
        // changes time to be drawn.
        for (int i = 0; i < 4; ++i) app.on_main(ctx, [](App&) {});
        const fs::path png = kScreenshots / (name + "-" + GetParam().tag + ".png");
        x_.screenshot(png, window);
        const test::ImageStats stats = test::image_stats(png);
        // A blank or barely drawn window has few colours, so this catches an empty picture without
        // comparing it to a stored one.
        EXPECT_GT(stats.distinct_colours, 20u) << png;
    }

    Result<void> run(const std::function<void(App&)>& prepare,
                     const std::function<void(ToolsApp&, GuiContext, const std::string&)>& script) {
        const AppOptions options{.workers = 1, .start_update_thread = false, .sessions_path = home_ / "sessions.json"};
        return test::run_driven(x_, options, prepare, script);
    }

    // Members are destroyed in reverse order: `env_` goes first, while the home folder and the
    // display still exist.
    test::XvfbFixture x_;
    test::TempDir home_{"qv-tool-shots"};
    test::ScopedEnv env_;
};

// Host and port are the same for each entry, the Rdp one included; the script opens no connection
// to them.
Session saved(std::string id, std::string name, std::string user, std::vector<Forward> forwards,
              Protocol protocol = Protocol::Ssh) {
    Session s;
    s.id = std::move(id);
    s.name = std::move(name);
    s.protocol = protocol;
    s.host = "db.internal";
    s.port = 22;
    s.username = std::move(user);
    s.forwards = std::move(forwards);
    return s;
}

TEST_P(LocalToolShots, EachWindowAndCtrlSInTheEditor) {
    const fs::path file = home_ / "notes.conf";
    test::write_file(file, "# notes\r\nlisten = 127.0.0.1:8080\r\nworkers = 4\r\n");
    fs::create_directories(home_ / "left" / "docs");
    fs::create_directories(home_ / "right");
    test::write_file(home_ / "left" / "docs" / "a.md", "a");
    test::write_file(home_ / "left" / "same.txt", "same");
    test::write_file(home_ / "right" / "same.txt", "same");
    test::write_file(home_ / "left" / "changed.txt", "one");
    test::write_file(home_ / "right" / "changed.txt", "two");
    test::write_file(home_ / "right" / "new.txt", "new");

    auto prepare = [&](App& app) {
        app.store.sessions = {
            saved("s1", "db tunnel %s ##x", "ana", {Forward{ForwardKind::Local, 8080, "  db  ", 5432},
                                                    Forward{ForwardKind::Dynamic, 1080, "", 0}}),
            saved("s2", "web", "", {Forward{ForwardKind::Local, 9000, "web", 80}}),
            saved("s3", "no tunnels", "root", {}),
            saved("s4", "desk", "", {Forward{ForwardKind::Local, 1, "x", 2}}, Protocol::Rdp),
        };
    };
    // A failed ASSERT in the script returns from this lambda only. The test still counts as
    // failed, and `ran` reports separately whether the app itself could be run.
    auto ran = run(prepare, [&](ToolsApp& app, GuiContext ctx, const std::string& window) {
        // The text editor with a file open and a change.
        app.on_main(ctx, [&](App& a) {
            a.tools.text_editor_tool.emplace();
            open_text_file(*a.tools.text_editor_tool, file);
        });
        // The rectangle is an optional that must be filled before the next line dereferences it.
        ASSERT_TRUE(test::wait_on_main(app, ctx, [](App&) { return local_tool_rects().editor_text.has_value(); }));
        const PanelRect text_area = app.on_main(ctx, [](App&) { return *local_tool_rects().editor_text; });
        // The click must not land on the `workers` line: End and the typed suffix would then split
        // `workers = 4` from its CR LF, which is searched for unbroken below.
        click(window, ImVec2(text_area.min.x + 200, text_area.min.y + 60));
        xdotool({"key", "End"});
        xdotool({"type", "--delay", "30", " # tuned"});
        ASSERT_TRUE(test::wait_on_main(app, ctx, [](App& a) {
            return a.tools.text_editor_tool && a.tools.text_editor_tool->text.find(" # tuned") != std::string::npos;
        }));
        shot(app, ctx, window, "tool-text-editor");

        // Ctrl+S while the text area has the keyboard: saved with CR LF.
        test::hold_key(x_, app, ctx, "ctrl+s");
        ASSERT_TRUE(test::wait_on_main(app, ctx, [](App& a) {
            return !has_unsaved_changes(*a.tools.text_editor_tool);
        })) << "Ctrl+S did not save";
        const std::string saved_bytes = test::read_file(file);
        EXPECT_NE(saved_bytes.find(" # tuned"), std::string::npos) << saved_bytes;
        EXPECT_NE(saved_bytes.find("workers = 4\r\n"), std::string::npos) << saved_bytes;
        // Visits each LF in the file; the `i > 0` test keeps `i - 1` from wrapping when the file
        // starts with one.
        for (std::size_t i = saved_bytes.find('\n'); i != std::string::npos; i = saved_bytes.find('\n', i + 1))
            EXPECT_TRUE(i > 0 && saved_bytes[i - 1] == '\r') << "a line without CR LF at " << i;
        shot(app, ctx, window, "tool-text-editor-saved");

        // The same keys with the keyboard elsewhere do nothing.
        const ImVec2 title_bar = app.on_main(ctx, [](App&) {
            // The visible title changes with the language, but ImGui takes the window's identity
            // from `###` onwards, so the suffix finds it in both. The point lies 60% along the
            // title bar, away from its ends.
            for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
                if (w->Active && std::string_view(w->Name).ends_with("###tool-3"))
                    return ImVec2(w->Pos.x + w->Size.x * 0.6f, w->Pos.y + 8.0f);
            }
            return ImVec2(0, 0);
        });
        click(window, title_bar);
        ASSERT_TRUE(test::wait_on_main(app, ctx, [](App&) { return !ImGui::IsAnyItemActive(); }));
        // Changes the text directly, so there is something unsaved without giving the text area
        // the keyboard again.
        app.on_main(ctx, [](App& a) { a.tools.text_editor_tool->text += "more\n"; });
        const int before = app.frames.load();
        test::hold_key(x_, app, ctx, "ctrl+s");
        // Checking at once could pass before the keys were handled. With `before` at 100, the wait
        // ends at frame 103 or later.
        ASSERT_TRUE(test::wait_on_main(app, ctx, [&](App&) { return app.frames.load() > before + 2; }));
        EXPECT_TRUE(app.on_main(ctx, [](App& a) { return has_unsaved_changes(*a.tools.text_editor_tool); }))
            << "Ctrl+S saved without the text area's focus";

        // Closing with changes asks.
        app.on_main(ctx, [](App& a) { a.tools.text_editor_tool->confirm_close = true; });
        shot(app, ctx, window, "tool-text-editor-close-question");
        // A file the 16-bit field cannot hold: read-only, with its note.
        test::write_file(home_ / "emoji.txt", std::string("smile \xF0\x9F\x98\x80 and a NUL ") + '\0' + "\n");
        app.on_main(ctx, [&](App& a) {
            // Replaces the whole editor state, dropping the unsaved text and the close question.
            a.tools.text_editor_tool.emplace();
            open_text_file(*a.tools.text_editor_tool, home_ / "emoji.txt");
        });
        EXPECT_TRUE(app.on_main(ctx, [](App& a) { return a.tools.text_editor_tool->read_only; }));
        shot(app, ctx, window, "tool-text-editor-read-only");
        app.on_main(ctx, [](App& a) { a.tools.text_editor_tool.reset(); });

        // The folders diff after a compare.
        app.on_main(ctx, [&](App& a) {
            a.tools.folders_diff_tool.emplace();
            a.tools.folders_diff_tool->left = (home_ / "left").string();
            a.tools.folders_diff_tool->right = (home_ / "right").string();
            a.tools.folders_diff_tool->show_identical = true;
        });
        ASSERT_TRUE(test::wait_on_main(app, ctx, [](App&) { return local_tool_rects().compare.has_value(); }));
        const PanelRect compare = app.on_main(ctx, [](App&) { return *local_tool_rects().compare; });
        click(window, ImVec2((compare.min.x + compare.max.x) / 2, (compare.min.y + compare.max.y) / 2));
        // `rows` must be present and `job` gone, so the result is read only after the comparison
        // has finished.
        ASSERT_TRUE(test::wait_on_main(app, ctx, [](App& a) {
            return a.tools.folders_diff_tool && a.tools.folders_diff_tool->rows && !a.tools.folders_diff_tool->job;
        }));
        // The four file paths are `docs/a.md`, `same.txt`, `changed.txt` and `new.txt`; a name on
        // both sides counts once.
        EXPECT_EQ(app.on_main(ctx, [](App& a) { return a.tools.folders_diff_tool->rows->size(); }), 4u);
        shot(app, ctx, window, "tool-folders-diff");
        app.on_main(ctx, [](App& a) {
            a.tools.folders_diff_tool->right = "/no/such";
            // The error is set by hand, so this picture needs no second comparison.
            a.tools.folders_diff_tool->error = "/no/such/: No such file or directory";
        });
        shot(app, ctx, window, "tool-folders-diff-error");
        app.on_main(ctx, [](App& a) { a.tools.folders_diff_tool.reset(); });

        app.on_main(ctx, [](App& a) { a.tools.show_ascii_table = true; });
        shot(app, ctx, window, "tool-ascii-table");
        app.on_main(ctx, [](App& a) { a.tools.show_ascii_table = false; });

        app.on_main(ctx, [](App& a) { a.tools.show_ssh_tunnels = true; });
        shot(app, ctx, window, "tool-ssh-tunnels");
        ASSERT_TRUE(test::wait_on_main(app, ctx, [](App&) { return local_tool_rects().add_tunnel.has_value(); }));
        const PanelRect chooser = app.on_main(ctx, [](App&) { return *local_tool_rects().add_tunnel; });
        click(window, ImVec2((chooser.min.x + chooser.max.x) / 2, (chooser.min.y + chooser.max.y) / 2));
        // With these flags ImGui ignores the name and accepts a popup at any level, so the
        // chooser's own ID is not needed.
        ASSERT_TRUE(test::wait_on_main(app, ctx, [](App&) {
            return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
        }));
        shot(app, ctx, window, "tool-ssh-tunnels-chooser");
    });
    ASSERT_TRUE(ran) << ran.error().display();
}

// The tag becomes the end of the test's name, as in
// `Languages/LocalToolShots.EachWindowAndCtrlSInTheEditor/id`, and must stay unique. It also keeps
// the two languages' pictures apart.
INSTANTIATE_TEST_SUITE_P(Languages, LocalToolShots,
                         ::testing::Values(ShotCase{UiLanguage::English, "en"},
                                           ShotCase{UiLanguage::Indonesian, "id"}),
                         [](const auto& test) { return std::string(test.param.tag); });

}  // namespace
}  // namespace qv
