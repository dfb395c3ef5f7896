/*
 * Lays out and draws the tabs' area for one frame, reading the tabs from App and queueing closes
 * on app.requests so that indices hold while drawing. A split is stored as a partner's id on one
 * tab, its owner; the owner is found from the active tab and the id turned back into an index in
 * each frame. The order matters: tab bar, separator, which may change the ratio, mouse press,
 * which may change the active tab, then the panes. A rectangle painted whole is passed on only if
 * its child window was really painted.
 */
#include "app/central.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/fit_view.h"
#include "app/tab_bar.h"
#include "app/tab_body.h"
#include "app/theme.h"
#include "core/text.h"

namespace qv {
namespace {

constexpr float kSeparatorWidth = 6.0f;

// An id that matches no open tab gives nullopt, and the caller then draws a single pane.
std::optional<std::size_t> index_of_id(const App& app, std::uint64_t id) {
    for (std::size_t i = 0; i < app.panes.tabs.size(); ++i)
        if (app.panes.tabs[i].id == id) return i;
    return std::nullopt;
}

void show_empty_hint(const GuiContext& ctx, const PanelRect& inner) {
    ScopedFont font(ctx, 13.0f);
    const std::string_view hint = tr("Double-click a session to connect.\nSSH and RDP open as tabs here.",
                                     "Klik dua kali sebuah sesi untuk menyambung.\nSSH dan RDP terbuka sebagai tab di sini.");
    // Centred line by line, the block in the middle of the area.
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // The block counts as two lines, matching the hint's one line break. In an area 400 high with
    // lines of 17, it starts (400 - 34) * 0.5 = 183 below the top.
    const float top = inner.min.y + (inner.height() - line * 2.0f) * 0.5f;
    std::size_t start = 0;
    // After the last line, end + 1 lies past the size and ends the loop. The limit of two keeps to
    // the height reckoned above, so a third line in a translation would not be drawn.
    for (int i = 0; start <= hint.size() && i < 2; ++i) {
        std::size_t end = hint.find('\n', start);
        if (end == std::string_view::npos) end = hint.size();
        std::string_view part = hint.substr(start, end - start);
        ImVec2 size = text_size(part);
        ImGui::SetCursorScreenPos(ImVec2(inner.min.x + (inner.width() - size.x) * 0.5f, top + line * static_cast<float>(i)));
        coloured_text(part, rgb(colours::kMuted));
        start = end + 1;
    }
}

bool pane_close_button() {
    // Both panes of a split use this same label. The ids do not clash because each button sits in
    // its own child window, which seeds them.
    bool clicked = ImGui::SmallButton(std::string(tr("Close", "Tutup")).append("##pane_close").c_str());
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", std::string(tr("Close this pane; the other stays", "Tutup panel ini; panel lainnya tetap")).c_str());
    return clicked;
}

// The title on the left, Close at the right end; true when Close was clicked.
bool show_pane_header(const GuiContext& ctx, bool is_active, const Tab& tab, float width, float& bottom) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float button_height = ImGui::GetFontSize();  // a small button has no vertical padding
    float title_height = 0;
    const std::string label = std::string(tr("Close", "Tutup"));
    // Reckoned as a small button lays itself out: the text plus horizontal padding on both sides.
    // It is measured before the title's font is set, because the button is drawn outside that
    // scope.
    const float button_width = text_size(label).x + style.FramePadding.x * 2.0f;
    {
        ScopedFont font(ctx, 11.5f);
        title_height = ImGui::GetTextLineHeight();
        const float row = std::max(title_height, button_height);
        // The lower of title and button is centred in a row as high as the other: a title of 12
        // beside a button of 14 moves down by 1.
        ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (row - title_height) * 0.5f));
        const ImU32 colour = rgb(is_active ? colours::kText : colours::kMuted);
        // A long title stops short of Close, whole in a tooltip.
        const FittedText title =
            fit_end(tab.title, width - button_width - style.ItemSpacing.x - 1.0f, current_font_width());
        strong_text(title.text, colour);
        if (title.cut && ImGui::IsItemHovered()) full_text_tooltip(tab.title);
    }
    const float row = std::max(title_height, button_height);
    ImGui::SetCursorScreenPos(ImVec2(start.x + width - button_width, start.y + (row - button_height) * 0.5f));
    bool clicked = pane_close_button();
    bottom = start.y + row;
    ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
    return clicked;
}

// True when the child is painted in this frame, so that what it paints
// whole may stand in for the panel's fill.
bool begin_pane_child(const char* kind, std::uint64_t id, const PanelRect& rect) {
    ImGui::SetCursorScreenPos(rect.min);
    // Built from the tab's id and not its index, so a pane keeps its ImGui state when other tabs
    // come or go.
    const std::string child_id = std::string(kind) + "##" + std::to_string(id);
    // BeginChild reads the padding as it opens the child, so it can be popped straight after and
    // does not reach windows opened inside.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // ImGui takes a size of 0 as the remaining space and a negative one as a distance from the far
    // edge, so a collapsed pane is held at one point.
    ImGui::BeginChild(child_id.c_str(), ImVec2(std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar();
    // The caller owes an EndChild whichever value comes back.
    return !ImGui::GetCurrentWindowRead()->Hidden;
}

// Draws one half of a split, with a header that the single pane does not have. The result is empty
// when the body reports no opaque area or the child is hidden.
std::optional<PanelRect> show_pane(App& app, const GuiContext& ctx, std::size_t index, std::size_t active_index,
                                   bool dialog_open, const PanelRect& rect) {
    Tab& tab = app.panes.tabs[index];
    const bool painted = begin_pane_child("pane", tab.id, rect);
    const bool is_active = index == active_index;
    float bottom = 0;
    const bool close = show_pane_header(ctx, is_active, tab, rect.width(), bottom);
    if (is_active) {
        ImGui::GetWindowDrawList()->AddLine(ImVec2(rect.min.x, bottom + 2.0f), ImVec2(rect.max.x, bottom + 2.0f),
                                            rgb(colours::kAccent), 2.0f);
    }
    ImGui::SetCursorScreenPos(ImVec2(rect.min.x, bottom));
    ImGui::Dummy(ImVec2(0, 3));
    // Queued and not done here: tab refers into the tab list, and its body and perhaps the other
    // pane are still to be drawn by index.
    if (close) app.requests.push(CloseRequest{index, false});
    const bool keys = is_active && !dialog_open;
    const TabBodyLayout body = show_tab_body(ctx, tab, keys, app.panes.frame_input, app.requests);
    ImGui::EndChild();
    return painted ? body.opaque : std::nullopt;
}

}  // namespace

// An active_tab past the end counts as the last tab. With ids 5, 8 and 9, where 5 has partner 8,
// showing 5 or 8 gives index 0 and showing 9 gives 2. With no tabs the 0 is not a usable index, so
// callers check for that first.
std::size_t split_owner_index(const App& app) {
    if (app.panes.tabs.empty()) return 0;
    const std::size_t shown = std::min(app.panes.active_tab, app.panes.tabs.size() - 1);
    const std::uint64_t shown_id = app.panes.tabs[shown].id;
    for (std::size_t i = 0; i < app.panes.tabs.size(); ++i)
        if (app.panes.tabs[i].split_partner == shown_id) return i;
    return shown;
}

SplitGeometry split_geometry(float width, float ratio) {
    SplitGeometry g;
    // Rounding starts the separator and the right pane at whole offsets. A width of 806 at ratio
    // 0.5 gives 400 on the left, the separator at 400 and the right pane at 406.
    g.left_width = std::round((width - kSeparatorWidth) * ratio);
    g.separator_left = g.left_width;
    g.right_left = g.left_width + kSeparatorWidth;
    return g;
}

std::vector<PanelRect> show_central_panel(App& app, const GuiContext& ctx, const PanelRect& inner, bool dialog_open) {
    std::vector<PanelRect> opaque;
    if (app.panes.tabs.empty()) {
        show_empty_hint(ctx, inner);
        return opaque;
    }
    ImGui::SetCursorScreenPos(inner.min);
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::SetCursorScreenPos(ImVec2(inner.min.x, ImGui::GetCursorScreenPos().y));
    show_tab_bar(app, ctx, split_owner_index(app));
    // The line under the tab bar, 6 points of space on each side.
    {
        float y = ImGui::GetCursorScreenPos().y + 6.0f;
        ImGui::GetWindowDrawList()->AddLine(ImVec2(inner.min.x, y), ImVec2(inner.max.x, y),
                                            ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
        ImGui::SetCursorScreenPos(ImVec2(inner.min.x, y + 7.0f));
    }
    if (app.panes.tabs.empty()) return opaque;  // the tab bar only pushes requests, but stay safe

    const PanelRect area{ImVec2(inner.min.x, ImGui::GetCursorScreenPos().y), inner.max};
    const std::size_t owner = split_owner_index(app);
    std::optional<std::size_t> partner;
    if (app.panes.tabs[owner].split_partner) partner = index_of_id(app, *app.panes.tabs[owner].split_partner);

    if (!partner) {
        const std::size_t shown = std::min(app.panes.active_tab, app.panes.tabs.size() - 1);
        Tab& tab = app.panes.tabs[shown];
        const bool painted = begin_pane_child("pane", tab.id, area);
        const TabBodyLayout body = show_tab_body(ctx, tab, !dialog_open, app.panes.frame_input, app.requests);
        ImGui::EndChild();
        if (painted && body.opaque) opaque.push_back(*body.opaque);
        return opaque;
    }

    Tab& owner_tab = app.panes.tabs[owner];
    const float width = area.width();
    const float height = area.height();
    // Fixed before the drag is read, so separator and panes agree within this frame and a drag
    // shows from the next one.
    SplitGeometry g = split_geometry(width, owner_tab.split_ratio);

    // The separator: dragged, it moves the ratio of the owner.
    const PanelRect separator{ImVec2(area.min.x + g.separator_left, area.min.y),
                              ImVec2(area.min.x + g.separator_left + kSeparatorWidth, area.min.y + height)};
    ImGui::SetCursorScreenPos(separator.min);
    const std::string separator_id = "##split" + std::to_string(owner_tab.id);
    // InvisibleButton does not accept a size of zero, hence the lower bound on the height.
    ImGui::InvisibleButton(separator_id.c_str(), ImVec2(kSeparatorWidth, std::max(height, 1.0f)));
    // Active counts as well as hovered, since a quick drag can leave the narrow strip while the
    // button is held.
    const bool hot = ImGui::IsItemHovered() || ImGui::IsItemActive();
    if (hot) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (ImGui::IsItemActive()) {
        const float dx = ImGui::GetIO().MouseDelta.x;
        // The movement counts as a share of the area: 40 points over a width of 800 add 0.05. The
        // clamp leaves either pane at least a fifth of the space beside the separator, and the
        // inner max keeps the divisor above zero.
        owner_tab.split_ratio = std::clamp(owner_tab.split_ratio + dx / std::max(width, 1.0f), 0.2f, 0.8f);
    }
    // Only the middle 2 of the 6 points are filled; the whole strip takes the mouse.
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(separator.min.x + 2.0f, separator.min.y),
                                              ImVec2(separator.max.x - 2.0f, separator.max.y),
                                              rgb(hot ? colours::kAccent : colours::kBorder));

    const PanelRect left{area.min, ImVec2(area.min.x + g.left_width, area.min.y + height)};
    const PanelRect right{ImVec2(area.min.x + g.right_left, area.min.y), area.max};

    // A press inside a pane makes its tab active before either pane draws.
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // The panes are child windows, so they must count as hovered too. Another window lying over
    // the area makes the test false, and a press there does not switch panes. The second flag
    // keeps the test valid when an item already holds the mouse.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::IsMousePosValid(&mouse) &&
        ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
        auto inside = [&](const PanelRect& r) {
            return mouse.x >= r.min.x && mouse.x <= r.max.x && mouse.y >= r.min.y && mouse.y <= r.max.y;
        };
        if (inside(left)) {
            app.panes.active_tab = owner;
        } else if (inside(right)) {
            app.panes.active_tab = *partner;
        }
    }
    // The owner takes the left side whichever of the two is active.
    for (auto [index, rect] : {std::pair{owner, left}, std::pair{*partner, right}}) {
        if (auto painted = show_pane(app, ctx, index, app.panes.active_tab, dialog_open, rect)) opaque.push_back(*painted);
    }
    return opaque;
}

}  // namespace qv
