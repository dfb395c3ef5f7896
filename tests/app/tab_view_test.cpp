// The tab body and the central area in headless ImGui frames: what reaches
// the session (one Input and one Resize at most per frame), the closed tab's
// Reconnect, split geometry, focus by press and the pane's Close.

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/central.h"
#include "app/requests.h"
#include "app/help_menu.h"
#include <imgui_internal.h>
#include "app/tab_body.h"
#include "app_test_util.h"
#include "core/language.h"
#include "tab_harness.h"

namespace qv {
namespace {
using test::make_tab;
using test::TabEnd;

class TabView : public ::testing::Test {
protected:
    void SetUp() override {
        set_ui_language(UiLanguage::English);
        env_.set("HOME", home_.path().string());
        env_.unset("DBUS_SESSION_BUS_ADDRESS");
        app_ = create_app(gui_.ctx(), AppOptions{.workers = 1, .start_update_thread = false,
                                                 .sessions_path = home_ / "sessions.json"});
    }

    // What one frame of the central area asked for.
    struct Asked {
        std::size_t count = 0;
        std::optional<CloseRequest> close;
    };
    // One frame of the central area over the given rectangle, and the end
    // of the frame that carries out its requests.
    Asked central_frame(bool dialog_open = false, PanelRect area = {{20, 100}, {1020, 700}}) {
        Asked asked;
        gui_.frame([&] {
            PanelRect inner = begin_panel("##central", area, PanelFrame{});
            show_central_panel(*app_, gui_.ctx(), inner, dialog_open);
            end_panel();
        });
        asked.count = app_->requests.size();
        if (const CloseRequest* close = app_->requests.find<CloseRequest>()) asked.close = *close;
        apply_frame_requests(*app_, gui_.ctx());
        return asked;
    }

    test::TempDir home_{"qv-tab-view"};
    test::ScopedEnv env_;
    test::HeadlessGui gui_;
    std::unique_ptr<App> app_;
};

TEST_F(TabView, TypedTextGoesOutAsOneInputAndAChangedGridAsOneResize) {
    TabEnd end;
    app_->panes.tabs.push_back(make_tab(1, "web", &end));
    app_->panes.tabs[0].state.value = TabState::Connected{};
    app_->panes.frame_input = {term::InputEvent::typed("l"), term::InputEvent::typed("s"),
                         term::InputEvent::key_press(term::Key::Enter, {})};
    central_frame();
    auto commands = end.taken();
    ASSERT_EQ(commands.size(), 2u);
    auto* input = std::get_if<SessionCommand::Input>(&commands[0].value);
    ASSERT_NE(input, nullptr) << "Input comes first";
    EXPECT_EQ(std::string(input->bytes.begin(), input->bytes.end()), "ls\r");
    auto* resize = std::get_if<SessionCommand::Resize>(&commands[1].value);
    ASSERT_NE(resize, nullptr);
    const GridSize sent = app_->panes.tabs[0].sent_grid;
    EXPECT_EQ(resize->cols, sent.cols);
    EXPECT_EQ(resize->rows, sent.rows);
    EXPECT_NE(sent, (GridSize{100, 30}));
    EXPECT_EQ(app_->panes.tabs[0].terminal.grid, (term::Grid{sent.cols, sent.rows}));

    // The same size next frame: nothing (the frame drops the keys it showed).
    app_->panes.frame_input.clear();
    central_frame();
    EXPECT_TRUE(end.taken().empty());
    // A smaller area: one Resize.
    central_frame(false, PanelRect{{20, 100}, {620, 500}});
    commands = end.taken();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<SessionCommand::Resize>(commands[0].value));
}

TEST_F(TabView, WhileADialogIsOpenTheTerminalTakesNoKeys) {
    TabEnd end;
    app_->panes.tabs.push_back(make_tab(1, "web", &end));
    app_->panes.tabs[0].state.value = TabState::Connected{};
    central_frame(true);
    (void)end.taken();
    app_->panes.frame_input = {term::InputEvent::typed("x")};
    central_frame(true);
    EXPECT_TRUE(end.taken().empty());
}

TEST_F(TabView, WithoutALinkNothingIsSentButTheGridIsKept) {
    app_->panes.tabs.push_back(make_tab(1, "web"));
    app_->panes.tabs[0].state.value = TabState::Connected{};
    app_->panes.tabs[0].link.reset();
    app_->panes.frame_input = {term::InputEvent::typed("x")};
    central_frame();
    EXPECT_NE(app_->panes.tabs[0].sent_grid, (GridSize{100, 30})) << "the size is taken over even without a link";
}

TEST_F(TabView, AClosedTabShowsItsReasonAndRecordsAReconnectOnly) {
    TabEnd end;
    app_->panes.tabs.push_back(make_tab(4, "web", &end));
    app_->panes.tabs[0].state.value = TabState::Closed{"Session closed (code 3)."};
    FrameRequests requests;
    TabBodyLayout layout;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("body");
        std::vector<term::InputEvent> events{term::InputEvent::typed("x")};
        layout = show_tab_body(gui_.ctx(), app_->panes.tabs[0], true, events, requests);
        ImGui::End();
    };
    gui_.frame(draw);
    ASSERT_TRUE(layout.reconnect.has_value());
    EXPECT_TRUE(requests.empty());
    gui_.click(test::centre_of(*layout.reconnect), draw);
    const ReconnectRequest* reconnect = requests.find<ReconnectRequest>();
    ASSERT_NE(reconnect, nullptr);
    EXPECT_EQ(requests.size(), 1u) << "a closed tab sends nothing";
    EXPECT_EQ(reconnect->tab_id, 4u);
    EXPECT_EQ(reconnect->session.id, app_->panes.tabs[0].session.id);
    EXPECT_TRUE(end.taken().empty()) << "a closed tab sends nothing";
}

TEST_F(TabView, SplitGeometryFollowsTheRatio) {
    SplitGeometry g = split_geometry(1000, 0.5f);
    EXPECT_EQ(g.left_width, 497);
    EXPECT_EQ(g.separator_left, 497);
    EXPECT_EQ(g.right_left, 503);
    EXPECT_EQ(split_geometry(1000, 0.2f).left_width, 199);  // 198.8 rounds up
    EXPECT_EQ(split_geometry(106, 0.5f).left_width, 50);
}

TEST_F(TabView, TheOwnerIsTheTabThatNamesTheShownTab) {
    for (std::uint64_t i = 1; i <= 3; ++i) app_->panes.tabs.push_back(make_tab(i, "t"));
    app_->panes.tabs[0].split_partner = 3;
    app_->panes.active_tab = 2;
    EXPECT_EQ(split_owner_index(*app_), 0u) << "the active partner is shown on the right";
    app_->panes.active_tab = 1;
    EXPECT_EQ(split_owner_index(*app_), 1u);
    app_->panes.active_tab = 9;
    EXPECT_EQ(split_owner_index(*app_), 0u) << "past the end counts as the last tab";
}

TEST_F(TabView, APressFocusesItsPaneButNotOnTheSeparator) {
    for (std::uint64_t i = 1; i <= 2; ++i) {
        app_->panes.tabs.push_back(make_tab(i, "t"));
        app_->panes.tabs.back().state.value = TabState::Connected{};
    }
    app_->panes.tabs[0].split_partner = 2;
    app_->panes.active_tab = 0;
    central_frame();
    // Find the panes' top from the layout: below the tab bar and its line.
    const float y = 650;
    auto press_at = [&](float x) {
        gui_.mouse_at(ImVec2(x, y));
        central_frame();
        ImGui::GetIO().MouseDown[0] = true;
        central_frame();
        ImGui::GetIO().MouseDown[0] = false;
        central_frame();
    };
    const SplitGeometry g = split_geometry(1000, 0.5f);
    press_at(20 + g.right_left + 50);
    EXPECT_EQ(app_->panes.active_tab, 1u);
    press_at(20 + g.separator_left + 3);
    EXPECT_EQ(app_->panes.active_tab, 1u) << "a press on the separator changes nothing";
    press_at(20 + g.left_width);
    EXPECT_EQ(app_->panes.active_tab, 0u) << "the left pane's right edge belongs to it";
}

TEST_F(TabView, DraggingTheSeparatorStopsAtTheLimits) {
    for (std::uint64_t i = 1; i <= 2; ++i) app_->panes.tabs.push_back(make_tab(i, "t"));
    app_->panes.tabs[0].split_partner = 2;
    central_frame();
    const SplitGeometry g = split_geometry(1000, 0.5f);
    const float x = 20 + g.separator_left + 3;
    gui_.mouse_at(ImVec2(x, 650));
    central_frame();
    ImGui::GetIO().MouseDown[0] = true;
    central_frame();
    for (int i = 1; i <= 40; ++i) {
        gui_.mouse_at(ImVec2(x - 20.0f * static_cast<float>(i), 650));
        central_frame();
    }
    EXPECT_FLOAT_EQ(app_->panes.tabs[0].split_ratio, 0.2f);
    for (int i = 1; i <= 80; ++i) {
        gui_.mouse_at(ImVec2(x + 20.0f * static_cast<float>(i), 650));
        central_frame();
    }
    EXPECT_FLOAT_EQ(app_->panes.tabs[0].split_ratio, 0.8f);
    ImGui::GetIO().MouseDown[0] = false;
    central_frame();
    EXPECT_FLOAT_EQ(app_->panes.tabs[0].split_ratio, 0.8f) << "releasing keeps the last ratio";
}

TEST_F(TabView, APaneCloseRecordsOnlyThatPane) {
    for (std::uint64_t i = 1; i <= 2; ++i) app_->panes.tabs.push_back(make_tab(i, "t"));
    app_->panes.tabs[0].split_partner = 2;
    // The Close buttons stand at the right end of each pane's header row.
    std::optional<std::size_t> closed;
    for (float y = 100; y < 220 && !closed; y += 2) {
        gui_.mouse_at(ImVec2(1020 - 8, y));
        Asked r = central_frame();
        ImGui::GetIO().MouseDown[0] = true;
        r = central_frame();
        ImGui::GetIO().MouseDown[0] = false;
        r = central_frame();
        if (r.close) {
            EXPECT_FALSE(r.close->with_partner);
            closed = r.close->tab_index;
        }
    }
    ASSERT_TRUE(closed.has_value()) << "no Close button found in the right pane's header";
    EXPECT_EQ(*closed, 1u);
}

// Escape closes an open menu and does not reach the shell; the next one does.
TEST_F(TabView, EscapeClosesAnOpenMenuWithoutReachingTheTerminal) {
    TabEnd end;
    app_->panes.tabs.push_back(make_tab(1, "web", &end));
    app_->panes.tabs[0].state.value = TabState::Connected{};
    ASSERT_TRUE(upsert_session(app_->store, test::test_session("s", "saved")));
    auto draw = [&] { update_frame(*app_, gui_.ctx()); };
    gui_.frame(draw);
    gui_.click(ImVec2(583, 38), draw);  // Help, after Close, Reconnect and Export
    gui_.frame(draw);
    auto help_open = [] {
        ImGuiWindow* popup = ImGui::FindWindowByName("##help_popup");
        return popup != nullptr && popup->Active;
    };
    ASSERT_TRUE(help_open());
    (void)end.taken();
    app_->panes.terminal_input.push(term::InputEvent::key_press(term::Key::Escape, {}));
    gui_.press_escape(draw);
    EXPECT_FALSE(help_open());
    for (auto& c : end.taken()) EXPECT_FALSE(std::holds_alternative<SessionCommand::Input>(c.value));

    app_->panes.terminal_input.push(term::InputEvent::key_press(term::Key::Escape, {}));
    gui_.frame(draw);
    std::string sent;
    for (auto& c : end.taken())
        if (auto* in = std::get_if<SessionCommand::Input>(&c.value)) sent.append(in->bytes.begin(), in->bytes.end());
    EXPECT_EQ(sent, "\x1b");
}

// The side panel starts 260 wide and its edge drags between 190 and 640.
TEST_F(TabView, TheSidePanelEdgeDragsWithinItsLimits) {
    auto draw = [&] { update_frame(*app_, gui_.ctx()); };
    gui_.frame(draw);
    EXPECT_EQ(app_->sidebar.side_panel_width, 260.0f);
    ImGuiWindow* side = ImGui::FindWindowByName("##side_panel");
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->Size.x, 260.0f);
    const float y = 400;
    gui_.mouse_at(ImVec2(258, y));
    gui_.frame(draw);
    ImGui::GetIO().MouseDown[0] = true;
    gui_.frame(draw);
    for (float x = 258; x > 100; x -= 20) {
        gui_.mouse_at(ImVec2(x, y));
        gui_.frame(draw);
    }
    EXPECT_EQ(app_->sidebar.side_panel_width, 190.0f);
    // Back towards the edge: nothing moves until the pointer is there again.
    gui_.mouse_at(ImVec2(150, y));
    gui_.frame(draw);
    EXPECT_EQ(app_->sidebar.side_panel_width, 190.0f);
    gui_.mouse_at(ImVec2(300, y));
    gui_.frame(draw);
    EXPECT_EQ(app_->sidebar.side_panel_width, 302.0f);
    for (float x = 300; x < 900; x += 25) {
        gui_.mouse_at(ImVec2(x, y));
        gui_.frame(draw);
    }
    EXPECT_EQ(app_->sidebar.side_panel_width, 640.0f);
    ImGui::GetIO().MouseDown[0] = false;
    gui_.frame(draw);
    gui_.frame(draw);
    EXPECT_EQ(ImGui::FindWindowByName("##side_panel")->Size.x, 640.0f);
}

TEST_F(TabView, NoTabShowsOnlyTheHint) {
    EXPECT_EQ(central_frame().count, 0u);
    ImDrawData* data = ImGui::GetDrawData();
    ASSERT_NE(data, nullptr);
    EXPECT_GT(data->TotalVtxCount, 0);
}

}  // namespace
}  // namespace qv
