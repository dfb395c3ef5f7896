// The Tools page and the three system lists in the real window on Xvfb, in
// both languages, with the machine's real processes, hardware and ports;
// one process really ended through its row. The pictures stay under the
// build folder's screenshots/ to be looked at.

#include <gtest/gtest.h>
#include <imgui.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "../app/app_test_util.h"
#include "../app/driven_app.h"
#include "app/app.h"
#include "app/sidebar/side_panel.h"
#include "app/tools/list_window.h"
#include "core/language.h"
#include "xvfb.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DrivenApp;

const fs::path kScreenshots = QV_BINARY_DIR "/screenshots";

using test::centre_of;

using test::ShotCase;

// The test runs once per ShotCase: its language sets the interface text and its tag goes into the
// picture names. Members are destroyed in reverse order, so env_ goes before the temporary home
// and the X server that its values point to.
class ToolsShots : public ::testing::TestWithParam<ShotCase> {
protected:
    void SetUp() override {
        fs::create_directories(kScreenshots);
        // The app is to open on the fixture's own X server. With WAYLAND_DISPLAY still set, a
        // windowing library could choose the desktop's Wayland session, where xdotool and the
        // screenshots would not find the window.
        env_.set("DISPLAY", x_.display());
        env_.unset("WAYLAND_DISPLAY");
        env_.set("HOME", home_.path().string());
        env_.unset("DBUS_SESSION_BUS_ADDRESS");
        set_ui_language(GetParam().language);
    }
    // The language is set for the whole process, so without this the tests after the Indonesian
    // run would inherit it.
    void TearDown() override { set_ui_language(UiLanguage::English); }

    void move_to(const std::string& window, ImVec2 p) {
        // Coordinates count from the window's corner, not the screen's, and lose their fraction.
        test::xdotool(x_, {"mousemove", "--window", window, std::to_string(static_cast<int>(p.x)),
                           std::to_string(static_cast<int>(p.y))});
    }
    // A click, held long enough for a frame to see the press.
    void click(const std::string& window, ImVec2 p) {
        // The pointer arrives well before the press, so a frame can notice what lies under it
        // first.
        move_to(window, p);
        std::this_thread::sleep_for(150ms);
        test::xdotool(x_, {"mousedown", "1"});
        std::this_thread::sleep_for(150ms);
        test::xdotool(x_, {"mouseup", "1"});
    }
    void shot(DrivenApp& app, GuiContext ctx, const std::string& window, const std::string& name) {
        // Empty round trips through the app's main thread, then a pause, give the window time to
        // draw what the last step changed.
        for (int i = 0; i < 4; ++i) app.on_main(ctx, [](App&) {});
        std::this_thread::sleep_for(200ms);
        // "tools-page" with the tag "en" becomes tools-page-en.png; without the tag the second
        // language would overwrite the first.
        const fs::path png = kScreenshots / (name + "-" + GetParam().tag + ".png");
        x_.screenshot(png, window);
        // A blank or barely drawn window has few colours. EXPECT lets the later pictures still be
        // taken.
        EXPECT_GT(test::image_stats(png).distinct_colours, 20u) << png;
    }
    // Reads the layout that the last drawn frame left behind, so callers run it on the main
    // thread. An absent row gives a default rectangle rather than an error.
    static PanelRect row_of(ToolKind kind) {
        for (const auto& [k, rect] : last_side_panel_layout().tools.rows) {
            if (k == kind) return rect;
        }
        return {};
    }
    // Opens a list by clicking its row and waits for its first table.
    void open_list(DrivenApp& app, GuiContext ctx, const std::string& window, ToolKind kind,
                   std::optional<ListToolState> ToolsState::*member) {
        // The member pointer names the optional in ToolsState that belongs to this kind, so one
        // helper serves all three lists.
        click(window, centre_of(app.on_main(ctx, [&](App&) { return row_of(kind); })));
        // The tool's state appears first and its table later. The second wait dereferences the
        // optional, so it has to come after this one.
        ASSERT_TRUE(test::wait_on_main(app, ctx, [&](App& a) { return (a.tools.*member).has_value(); }))
            << "the click opened no window";
        ASSERT_TRUE(test::wait_on_main(app, ctx, [&](App& a) { return (a.tools.*member)->table.has_value(); }))
            << "no table arrived";
    }

    test::XvfbFixture x_;
    test::TempDir home_{"qv-tools-shots"};
    test::ScopedEnv env_;
};

TEST_P(ToolsShots, TheToolsPageAndTheSystemLists) {
    // The lists show whatever the machine holds. The listener and the sleeping child are the two
    // entries the test can look for by value.
    test::LoopbackListener listener = test::listen_loopback();
    test::ChildProcess victim = test::ChildProcess::start({"sleep", "300"});
    const std::string victim_pid = std::to_string(victim.pid());
    AppOptions options;
    options.workers = 1;
    options.start_update_thread = false;
    options.sessions_path = home_ / "lib" / "sessions.json";
    // The first callback picks the Tools page; the second is the script, which reaches app state
    // only through on_main and wait_on_main. An ASSERT inside the script leaves just that lambda,
    // and the lines after run_driven still run.
    auto ran = test::run_driven(
        x_, options, [](App& app) { app.sidebar.side_panel = SidePanelView::Tools; },
        [&](DrivenApp& app, GuiContext ctx, const std::string& window) {
            // Row positions exist only once the page has been drawn, so nothing may call row_of
            // before this.
            ASSERT_TRUE(test::wait_on_main(app, ctx, [](App&) {
                return last_side_panel_layout().tools.rows.size() == kToolCount;
            }));
            // Only a hover: the picture shows the page with the pointer on a row and no list
            // opened.
            move_to(window, centre_of(app.on_main(ctx, [](App&) { return row_of(ToolKind::NetworkScanner); })));
            shot(app, ctx, window, "tools-page");

            open_list(app, ctx, window, ToolKind::HardwareDevices, &ToolsState::hardware_tool);
            shot(app, ctx, window, "tools-hardware");
            // Dropping the state closes the list, so it cannot cover the rows or the next picture.
            app.on_main(ctx, [](App& a) { a.tools.hardware_tool.reset(); });

            open_list(app, ctx, window, ToolKind::OpenPorts, &ToolsState::open_ports_tool);
            const bool listed = app.on_main(ctx, [&](App& a) {
                for (const ListRow& r : a.tools.open_ports_tool->table->rows) {
                    // Cell 1 is the local address and cell 2 the port as text. The size test comes
                    // first and guards both indexes.
                    if (r.size() == 5 && r[1] == "127.0.0.1" && r[2] == std::to_string(listener.port)) return true;
                }
                return false;
            });
            EXPECT_TRUE(listed) << "the test's own listener is not in the list";
            shot(app, ctx, window, "tools-open-ports");
            app.on_main(ctx, [](App& a) { a.tools.open_ports_tool.reset(); });

            open_list(app, ctx, window, ToolKind::RunningProcesses, &ToolsState::processes_tool);
            // Sorted by memory, largest first: two clicks on its header.
            for (int i = 0; i < 2; ++i) {
                // The header is looked up again for each click, since sorting may have moved it.
                PanelRect header = app.on_main(ctx, [](App&) {
                    const auto& l = last_list_window_layout(ToolKind::RunningProcesses);
                    return l.headers.size() == 3 ? l.headers[2] : PanelRect{};
                });
                click(window, centre_of(header));
                // The first click must give ListSort{2, true}, the second ListSort{2, false}.
                // Waiting in between keeps the second click from arriving before the first has
                // counted.
                const bool ascending = i == 0;
                ASSERT_TRUE(test::wait_on_main(app, ctx, [&](App& a) {
                    return a.tools.processes_tool->sort == ListSort{2, ascending};
                }));
            }
            shot(app, ctx, window, "tools-processes");

            // End the sleeping child through its row.
            app.on_main(ctx, [](App& a) { a.tools.processes_tool->filter = "sleep"; });
            // Kept outside the lambda so that each poll can compare with the one before. The first
            // sighting normally differs from the default rectangle, so it takes a second look at
            // the same place to pass.
            PanelRect end_button;
            // The columns fit the filtered rows a frame later: wait until the button stays put.
            ASSERT_TRUE(test::wait_on_main(app, ctx, [&](App&) {
                const PanelRect before = end_button;
                const auto& l = last_list_window_layout(ToolKind::RunningProcesses);
                for (std::size_t i = 0; i < l.end_pids.size(); ++i) {
                    // end_pids and end_buttons share their indexes. Matching the pid matters
                    // because the machine may run other processes named sleep, and the click must
                    // end only this child.
                    if (l.end_pids[i] == victim_pid) {
                        end_button = l.end_buttons[i];
                        return end_button.min.x == before.min.x && end_button.min.y == before.min.y;
                    }
                }
                return false;
            })) << "no row for the sleeping child";
            click(window, centre_of(end_button));
            // The state can name the process before a frame has drawn the confirming button.
            // Waiting for both makes it valid to dereference end_process below.
            ASSERT_TRUE(test::wait_on_main(app, ctx, [&](App& a) {
                return a.tools.processes_tool->confirm && a.tools.processes_tool->confirm->pid == victim_pid &&
                       last_list_window_layout(ToolKind::RunningProcesses).end_process.has_value();
            }));
            shot(app, ctx, window, "tools-end-confirm");
            click(window, centre_of(*app.on_main(
                              ctx, [](App&) { return last_list_window_layout(ToolKind::RunningProcesses).end_process; })));
            // A status alone is not enough: the list may still be reloading, and the last picture
            // should show it settled.
            ASSERT_TRUE(test::wait_on_main(app, ctx, [](App& a) {
                return a.tools.processes_tool->status.has_value() && !a.tools.processes_tool->load_job;
            }));
            EXPECT_TRUE(app.on_main(ctx, [](App& a) { return a.tools.processes_tool->status->ok; }));
            // Death by signal is reported the shell's way: 128 + 15 = 143. This checks the process
            // itself, not just the message in the window.
            EXPECT_EQ(victim.wait_for(10s), 128 + SIGTERM);
            shot(app, ctx, window, "tools-end-done");
        });
    ::close(listener.fd);
    ASSERT_TRUE(ran) << ran.error().display();
}

// The tag becomes the end of the test's name, such as TheToolsPageAndTheSystemLists/en.
INSTANTIATE_TEST_SUITE_P(Languages, ToolsShots,
                         ::testing::Values(ShotCase{UiLanguage::English, "en"}, ShotCase{UiLanguage::Indonesian, "id"}),
                         [](const auto& test) { return std::string(test.param.tag); });

}  // namespace
}  // namespace qv
