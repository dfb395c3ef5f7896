// Long names, long messages and narrow panels in the real window on Xvfb,
// photographed in both languages (screenshots/ in the build folder): a tab
// with a 300-character title, the password prompt and the host-key question
// for such names, a long status message beside a long library path, the
// empty library's hint in the narrowest side panel, and a port typed after
// a single click on its drag value.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/editor/editor_windows.h"
#include "app/editor/session_editor.h"
#include "app_test_util.h"
#include "core/language.h"
#include "driven_app.h"
#include "long_names.h"
#include "tab_harness.h"
#include "xvfb.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DrivenApp;

const fs::path kScreenshots = QV_BINARY_DIR "/screenshots";

const std::string kLongHost = test::repeated(test::kAsciiNameUnit, 300);
const std::string kLongUser = test::repeated("deploy-automation-", 40);

using test::ShotCase;

class LayoutShots : public test::OnScreen, public ::testing::TestWithParam<ShotCase> {
protected:
    void SetUp() override {
        start_display(home_.path(), kScreenshots);
        env_.unset("DBUS_SESSION_BUS_ADDRESS");
        set_ui_language(GetParam().language);
        sessions_ = home_ / "Library" / "Application Support" / "Quorvane" / "profiles" /
                    "a-rather-long-folder-name-for-the-whole-team-library" / "sessions.json";
        fs::create_directories(sessions_.parent_path());
    }
    void TearDown() override { set_ui_language(UiLanguage::English); }

    AppOptions options() const { return AppOptions{.workers = 1, .start_update_thread = false, .sessions_path = sessions_}; }
    std::string name(const std::string& scene) const { return scene + "-" + GetParam().tag; }

    void xdotool(const std::vector<std::string>& args) { test::xdotool(x_, args); }
    // A picture once two further frames have been drawn and shown.
    void shot(DrivenApp& app, GuiContext ctx, const std::string& window, const std::string& scene) {
        for (int i = 0; i < 3; ++i) app.on_main(ctx, [](App&) {});
        const fs::path png = kScreenshots / (name(scene) + ".png");
        x_.screenshot(png, window);
        EXPECT_GT(test::image_stats(png).distinct_colours, 8u) << png;
    }

    test::TempDir home_{"qv-layout-shots"};
    fs::path sessions_;
};

TEST_P(LayoutShots, LongNamesMessagesNarrowPanelsAndDragValues) {
    test::TabEnd long_end, short_end;
    const std::string message =
        GetParam().language == UiLanguage::English
            ? "Could not save the session: writing sessions.json: No space left on device, and the rest of a long "
              "message that the system reported goes on until it no longer fits beside the library path"
            : "Gagal menyimpan sesi: menulis sessions.json: No space left on device, dan sisa pesan panjang dari "
              "sistem berlanjut sampai tidak muat lagi di samping jalur pustaka";
    auto prepare = [&](App& app) {
        app.panes.tabs.push_back(test::make_tab(1, kLongHost, &long_end));
        app.panes.tabs.push_back(test::make_tab(2, "db-primary", &short_end));
        app.panes.next_tab_id = 2;
        app.sidebar.side_panel_width = kSidePanelMinWidth;
        set_status(app, message, StatusKind::Error);
    };
    auto ran = test::run_driven(x_, options(), prepare, [&](DrivenApp& app, GuiContext ctx, const std::string& window) {
        long_end.send(SessionEvent::Connected{});
        short_end.send(SessionEvent::Connected{});
        ASSERT_TRUE(test::wait_on_main(app, ctx, [](App& a) {
            return a.panes.tabs.size() == 2 && a.panes.tabs[0].state.is<TabState::Connected>() &&
                   a.panes.tabs[1].state.is<TabState::Connected>();
        }));
        // The tab bar, the status line and the empty library's hint.
        shot(app, ctx, window, "layout-tabs-status-hint");

        // The password prompt for a long user and host.
        app.on_main(ctx, [](App& a) {
            Session s = test::test_session("id-long", "");
            s.host = kLongHost;
            s.username = kLongUser;
            a.dialogs.pending_connect = PendingConnect{ConnectMode::NewTab, 0, s, std::string(), true};
        });
        shot(app, ctx, window, "layout-password");
        app.on_main(ctx, [](App& a) { a.dialogs.pending_connect.reset(); });

        // The host-key question of the tab with the long title.
        OneShotReceiver<HostKeyDecision> answer = app.on_main(ctx, [](App& a) {
            auto [reply, rx] = make_oneshot<HostKeyDecision>();
            a.panes.tabs[0].host_key_prompt = HostKeyPrompt{kLongHost + ":22", "ssh-ed25519",
                                                      "SHA256:Zm9vYmFyYmF6cXV4cXV1eHF1dXpxdXV6cXV1enF1dXo",
                                                      std::move(reply), false};
            return std::move(rx);
        });
        shot(app, ctx, window, "layout-host-key");
        app.on_main(ctx, [](App& a) { a.panes.tabs[0].host_key_prompt.reset(); });

        // One click on the port, then digits: the value takes them.
        app.on_main(ctx, [](App& a) { a.dialogs.editor = new_session_editor(Protocol::Ssh); });
        app.on_main(ctx, [](App&) {});
        const PanelRect port = app.on_main(ctx, [](App&) { return last_session_editor_layout().port; });
        ASSERT_GT(port.width(), 0.0f);
        xdotool({"mousemove", "--window", window, std::to_string(static_cast<int>(test::centre_of(port).x)),
                 std::to_string(static_cast<int>(test::centre_of(port).y))});
        ASSERT_TRUE(test::wait_on_main(app, ctx, [&](App&) {
            return ImGui::IsMouseHoveringRect(port.min, port.max, false);
        }, 10s));
        xdotool({"click", "1"});
        const bool typing = test::wait_on_main(app, ctx, [](App&) {
            ImGuiContext& g = *ImGui::GetCurrentContext();
            return g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId;
        }, 5s);
        EXPECT_TRUE(typing) << "a single click did not open the number for typing";
        test::hold_key(x_, app, ctx, "ctrl+a");
        xdotool({"type", "--delay", "15", "2222"});
        EXPECT_TRUE(test::wait_on_main(
            app, ctx, [](App& a) { return a.dialogs.editor && a.dialogs.editor->draft.port == 2222; }, 5s));
        shot(app, ctx, window, "layout-drag-typed");
        test::hold_key(x_, app, ctx, "Return");
        EXPECT_TRUE(test::wait_on_main(app, ctx, [](App&) { return ImGui::GetActiveID() == 0; }, 5s));
        EXPECT_EQ(app.on_main(ctx, [](App& a) { return a.dialogs.editor ? a.dialogs.editor->draft.port : 0; }), 2222);
        shot(app, ctx, window, "layout-drag-entered");
        app.on_main(ctx, [](App& a) { a.dialogs.editor.reset(); });

        // Two panes: the long title beside its pane's Close, and a long
        // reason in the right pane once its session failed.
        app.on_main(ctx, [](App& a) { a.panes.tabs[0].split_partner = 2; });
        std::string reason = "Could not connect:";
        for (int i = 0; i < 4; ++i) reason += " the server at db-primary.example.com closed the connection";
        short_end.send(SessionEvent::Error{reason});
        ASSERT_TRUE(test::wait_on_main(app, ctx, [](App& a) { return a.panes.tabs[1].state.is<TabState::Closed>(); }));
        shot(app, ctx, window, "layout-split-closed");
    });
    ASSERT_TRUE(ran) << ran.error().display();
}

INSTANTIATE_TEST_SUITE_P(Languages, LayoutShots,
                         ::testing::Values(ShotCase{UiLanguage::English, "en"}, ShotCase{UiLanguage::Indonesian, "id"}),
                         [](const auto& test) { return std::string(test.param.tag); });

}  // namespace
}  // namespace qv
