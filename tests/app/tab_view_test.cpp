// The tab body and the central area in headless ImGui frames: what reaches
// the session (one Input and one Resize at most per frame), the closed tab's
// Reconnect, split geometry, focus by press and the pane's Close.

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <cmath>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/central.h"
#include "app/requests.h"
#include "app/help_menu.h"
#include <imgui_internal.h>
#include "app/tab_body.h"
#include "app/theme.h"
#include "terminal/terminal_state.h"
#include "app_test_util.h"
#include "core/language.h"
#include "tab_harness.h"

namespace qv {
namespace {
using test::make_tab;
using test::TabEnd;

// Feeds an App made-up tabs and simulated mouse and key input, then looks at what comes out:
// commands at the tab's TabEnd, recorded requests, layout values or ImGui's draw data. Tests of
// the central area go through central_frame, which draws that panel alone and then carries out its
// requests. Tests that involve menus, the side panel or the complete layout call update_frame
// instead. Tabs are pushed directly into the App, so no server is needed, and a test sets the
// state it wants by hand.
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
        // A copy, because find returns a pointer into the request queue, which is not to be relied
        // on once the requests have been carried out.
        std::optional<CloseRequest> close;
    };
    // One frame of the central area over the given rectangle, and the end
    // of the frame that carries out its requests.
    Asked central_frame(bool dialog_open = false, PanelRect area = {{20, 100}, {1020, 700}}) {
        // The default area spans x 20 to 1020 and y 100 to 700, so it is 1000 wide, and a position
        // inside it becomes a screen x by adding 20.
        Asked asked;
        gui_.frame([&] {
            PanelRect inner = begin_panel("##central", area, PanelFrame{});
            show_central_panel(*app_, gui_.ctx(), inner, dialog_open);
            end_panel();
        });
        // Count and close are read before apply_frame_requests, since that call acts on the queue.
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
    // Three events in one frame must leave as a single Input, with Enter encoded as a carriage
    // return: "ls\r".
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
    // The emulator's grid and the size told to the session have to agree, or the shell would wrap
    // lines at another column than the one drawn.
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
    // This first frame lets the tab settle on its size. Whatever it sends is thrown away below, so
    // the next frame's commands can be compared with none.
    central_frame(true);
    (void)end.taken();
    app_->panes.frame_input = {term::InputEvent::typed("x")};
    central_frame(true);
    EXPECT_TRUE(end.taken().empty());
}

TEST_F(TabView, WithoutALinkNothingIsSentButTheGridIsKept) {
    app_->panes.tabs.push_back(make_tab(1, "web"));
    app_->panes.tabs[0].state.value = TabState::Connected{};
    // Called without a TabEnd, make_tab also lets the channel's far ends go; dropping the link
    // leaves the tab with nowhere to send, and the frame must cope with that.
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
    // The layout is rewritten on every draw because the button's place is known only after one;
    // the first frame supplies the rectangle that the click aims at. The typed "x" is offered each
    // time, so a key wrongly passed on would show up in `end`.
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

// The separator takes 6 of the width and the ratio splits the rest: for 1000 that leaves 994, half
// is 497, and the right pane starts at 497 + 6 = 503. A ratio of 0.2 gives 198.8, rounded to 199;
// a width of 106 leaves 100, so 50.
TEST_F(TabView, SplitGeometryFollowsTheRatio) {
    SplitGeometry g = split_geometry(1000, 0.5f);
    EXPECT_EQ(g.left_width, 497);
    EXPECT_EQ(g.separator_left, 497);
    EXPECT_EQ(g.right_left, 503);
    EXPECT_EQ(split_geometry(1000, 0.2f).left_width, 199);  // 198.8 rounds up
    EXPECT_EQ(split_geometry(106, 0.5f).left_width, 50);
}

// Ids start at 1 but active_tab is an index from 0. Tab 0 names id 3, which is index 2, so with 2
// active the owner is 0. Index 1 is in no split and owns itself. Index 9 is clamped to 2, which
// again leads to 0.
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
    // Moving, pressing and releasing each get their own frame: ImGui has to see the pointer in
    // place before the button goes down, and the release makes the next call a new press.
    auto press_at = [&](float x) {
        gui_.mouse_at(ImVec2(x, y));
        central_frame();
        ImGui::GetIO().MouseDown[0] = true;
        central_frame();
        ImGui::GetIO().MouseDown[0] = false;
        central_frame();
    };
    const SplitGeometry g = split_geometry(1000, 0.5f);
    // With the split at 497 and 503 these presses fall at x 573 in the right pane, 520 in the
    // middle of the separator, and 517 exactly on the left pane's edge, which counts as inside it.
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
    // From x 520 the pointer goes left 20 pixels a frame to -280, far beyond the limit, so the
    // ratio must be held at 0.2 and not follow it.
    for (int i = 1; i <= 40; ++i) {
        gui_.mouse_at(ImVec2(x - 20.0f * static_cast<float>(i), 650));
        central_frame();
    }
    EXPECT_FLOAT_EQ(app_->panes.tabs[0].split_ratio, 0.2f);
    // The button is still down, so this is the same drag turning round; it runs to x 2120 and must
    // be held at 0.8.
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
    // The header's height is not assumed: clicks are tried down the right edge every 2 pixels
    // until one records a close. Only the release frame's result is examined, as an ImGui button
    // fires when the mouse is let go. The loop must stop at the first hit, because central_frame
    // has already carried the close out.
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
    // ImGui keeps a window's record after the popup closes, so finding it by name is not enough;
    // Active tells whether it was drawn in the latest frame.
    auto help_open = [] {
        ImGuiWindow* popup = ImGui::FindWindowByName("##help_popup");
        return popup != nullptr && popup->Active;
    };
    // The click above uses fixed coordinates. If the toolbar's layout shifts, the test stops here
    // instead of passing the Escape checks with no menu open.
    ASSERT_TRUE(help_open());
    (void)end.taken();
    // Escape takes two routes: the terminal's input queue gets the key here, and press_escape
    // gives it to ImGui, which closes the popup. With the menu open, the queued key must be
    // dropped.
    app_->panes.terminal_input.push(term::InputEvent::key_press(term::Key::Escape, {}));
    gui_.press_escape(draw);
    EXPECT_FALSE(help_open());
    // Only Input is ruled out; a Resize may still go out in these frames.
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
    // Grabbing at 258, 2 pixels inside the edge at 260, fixes an offset that the drag keeps: the
    // width is the pointer's x plus 2, held between 190 and 640.
    gui_.mouse_at(ImVec2(258, y));
    gui_.frame(draw);
    ImGui::GetIO().MouseDown[0] = true;
    gui_.frame(draw);
    // The last step is x 118, which would give 120, so the width rests at 190.
    for (float x = 258; x > 100; x -= 20) {
        gui_.mouse_at(ImVec2(x, y));
        gui_.frame(draw);
    }
    EXPECT_EQ(app_->sidebar.side_panel_width, 190.0f);
    // Back towards the edge: nothing moves until the pointer is there again.
    gui_.mouse_at(ImVec2(150, y));
    gui_.frame(draw);
    EXPECT_EQ(app_->sidebar.side_panel_width, 190.0f);
    // 300 plus the grab offset of 2 gives 302, which shows the edge did not jump to the pointer.
    gui_.mouse_at(ImVec2(300, y));
    gui_.frame(draw);
    EXPECT_EQ(app_->sidebar.side_panel_width, 302.0f);
    // The last step is x 875, which would give 877, so the width rests at 640.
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

// The opaque fills of the last frame's central area and its panes: the
// panel's own and the terminals' backgrounds, as triangles.
struct Fills {
    PanelRect area;
    std::vector<std::array<ImVec2, 3>> triangles;
    double painted = 0;  // their area summed, pixels filled twice counted twice

    // A point is inside when it lies on the same side of all three edges, whichever way the
    // triangle winds. For (0,0), (10,0), (0,10) the point (2,2) gives 20, 60, 20 and is in;
    // (10,10) gives 100, -100, 100 and is out. Zero counts as inside, so points on the diagonal
    // shared by a rectangle's two triangles are covered.
    bool covers(ImVec2 p) const {
        auto side = [](ImVec2 a, ImVec2 b, ImVec2 c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); };
        for (const auto& t : triangles) {
            const float d0 = side(t[0], t[1], p), d1 = side(t[1], t[2], p), d2 = side(t[2], t[0], p);
            if ((d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0)) return true;
        }
        return false;
    }
};

// Reads the draw data of the frame rendered last, so it must be called after a frame and before
// the next. Without a central window the result is empty, with an area of zero.
Fills central_fills() {
    Fills fills;
    ImGuiWindow* central = ImGui::FindWindowByName("##central");
    if (central == nullptr) return fills;
    fills.area = PanelRect{central->Pos, ImVec2(central->Pos.x + central->Size.x, central->Pos.y + central->Size.y)};
    const ImU32 panel = rgb(colours::kPanel);
    const ImU32 terminal = IM_COL32(term::kDefaultBackground.r, term::kDefaultBackground.g, term::kDefaultBackground.b, 255);
    ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data && l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        // ImGui names a child window's draw list after its parent, so matching the start of the
        // name takes in the panes as well as the panel.
        if (std::string_view(list->_OwnerName ? list->_OwnerName : "").rfind("##central", 0) != 0) continue;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                // Indices are relative to the command's own vertex offset, so both offsets must be
                // added before a triangle can be looked up.
                const ImDrawIdx* ix = list->IdxBuffer.Data + cmd.IdxOffset + i;
                const ImDrawVert* v = list->VtxBuffer.Data + cmd.VtxOffset;
                const ImU32 col = v[ix[0]].col;
                if (col != panel && col != terminal) continue;
                // Anti-aliased edges fade to a transparent vertex, so their corners differ in
                // colour; counting them would inflate the painted sum.
                if (v[ix[1]].col != col || v[ix[2]].col != col) continue;  // a fringe, not a fill
                const std::array<ImVec2, 3> t{v[ix[0]].pos, v[ix[1]].pos, v[ix[2]].pos};
                // Half the cross product of two edges, made positive for either winding. A 10 by
                // 10 rectangle is two triangles of 50, so filling it twice adds up to 200.
                fills.painted += std::abs((t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[1].y - t[0].y) * (t[2].x - t[0].x)) * 0.5;
                fills.triangles.push_back(t);
            }
        }
    }
    return fills;
}

// The central area's fill lies only where no terminal paints its own
// background, and together they still cover every pixel of the area.
TEST_F(TabView, TheCentralAreaIsFilledOnceWithATerminalOneOrTwoPanesOrNone) {
    struct Case {
        const char* name;
        int tabs;  // connected ones; -1: one still connecting
        bool split;
        bool closed_partner;
        float side_panel_width;
    };
    const Case cases[] = {
        {"no tab", 0, false, false, 260.0f},
        {"one terminal", 1, false, false, 260.0f},
        {"one terminal, a fractional side panel", 1, false, false, 271.37f},
        {"split terminals", 2, true, false, 260.0f},
        {"split, the partner closed", 2, true, true, 303.5f},
        {"connecting", -1, false, false, 260.0f},
    };
    std::deque<TabEnd> ends;  // outlive the tabs
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting each case from an empty list lets the ids begin at 1 again, so a split_partner
        // of 2 names the tab at index 1.
        app_->panes.tabs.clear();
        app_->sidebar.side_panel_width = c.side_panel_width;
        for (int i = 0; i < c.tabs; ++i) {
            // Each tab's far end is kept in `ends`, so its sink and receivers stay alive while the
            // frames run.
            app_->panes.tabs.push_back(make_tab(static_cast<std::uint64_t>(i + 1), "web", &ends.emplace_back()));
            app_->panes.tabs.back().state.value = TabState::Connected{};
        }
        if (c.tabs < 0) {
            app_->panes.tabs.push_back(make_tab(1, "web", &ends.emplace_back()));
            app_->panes.tabs.back().state.value = TabState::Connecting{"Connecting…"};
        }
        if (c.split) app_->panes.tabs[0].split_partner = 2;
        if (c.closed_partner) app_->panes.tabs[1].state.value = TabState::Closed{"The server closed the connection"};
        app_->panes.active_tab = 0;
        // Tabs, split and panel width have just changed, so a few frames pass for the layout to
        // settle; only the last one is measured.
        for (int i = 0; i < 3; ++i) gui_.frame([&] { update_frame(*app_, gui_.ctx()); });

        const Fills fills = central_fills();
        const double area = static_cast<double>(fills.area.width()) * fills.area.height();
        // Guards the checks below: with no central window the area would be zero and the loop for
        // holes would find none without probing anything.
        ASSERT_GT(area, 100000.0);
        // Twice-filled pixels: at most a pixel's band along a fractional edge.
        EXPECT_LT(fills.painted, area * 1.01);
        int holes = 0;
        // Probes pixel centres, every third pixel each way, so an area of 600 by 600 takes 200 by
        // 200 probes.
        for (float y = fills.area.min.y + 0.5f; y < fills.area.max.y; y += 3.0f)
            for (float x = fills.area.min.x + 0.5f; x < fills.area.max.x; x += 3.0f) holes += !fills.covers(ImVec2(x, y));
        EXPECT_EQ(holes, 0);
    }
}

// With an empty tab list the frame must record no request, yet still draw something, which the
// vertex count shows.
TEST_F(TabView, NoTabShowsOnlyTheHint) {
    EXPECT_EQ(central_frame().count, 0u);
    ImDrawData* data = ImGui::GetDrawData();
    ASSERT_NE(data, nullptr);
    EXPECT_GT(data->TotalVtxCount, 0);
}

}  // namespace
}  // namespace qv
