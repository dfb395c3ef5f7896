/*
 * Draws the row of tab buttons, their context menus and the button for a new session, wrapping
 * onto further rows when the width runs out. A button reports what the pointer asked of it, and
 * the bar acts on that: selecting a tab takes effect at once, while closing and splitting are
 * pushed as requests, so the tab list keeps its order and size during the loop. A split pair
 * appears as one button under the owner's position, and the partner gets none. Menus are built
 * right after their tab's button, under an ID made from the tab's own id. Rectangles of what was
 * drawn are gathered along the way and returned.
 */
#include "app/tab_bar.h"

#include <imgui_internal.h>

#include <algorithm>
#include <string_view>

#include "app/fit_view.h"
#include "app/icons.h"
#include "app/theme.h"
#include "core/text.h"

namespace qv {
namespace {

constexpr float kTabFontSize = 13.0f;
constexpr float kTabHeight = 26.0f;
constexpr float kNewButtonSize = 26.0f;
constexpr float kSplitWithMaxWidth = 420.0f;

// The pointer leads into the vector and lasts only until that changes. Null means that no open tab
// has the id.
const Tab* tab_with_id(const std::vector<Tab>& tabs, std::uint64_t id) {
    for (const Tab& t : tabs) {
        if (t.id == id) return &t;
    }
    return nullptr;
}

// The `false` turns key repeat off, so holding Escape counts once.
bool escape_pressed() { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false); }

// Call it directly after the item it is about; the next item submitted replaces these values.
PanelRect last_item_rect() { return PanelRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

// The id after "###" keeps the entry's identity when the language changes.
bool menu_entry(std::string_view label, std::string_view id, PanelRect& rect) {
    std::string full(label);
    full += "###";
    full += id;
    const bool clicked = ImGui::Selectable(full.c_str(), false);
    // Filled on every call, clicked or not, so the layout knows the entry's place.
    rect = last_item_rect();
    return clicked;
}

void tooltip(std::string_view text) {
    ImGui::BeginTooltip();
    text_unformatted(text);
    ImGui::EndTooltip();
}

// Row placement: beside the item before while the next one fits, else on a
// new row that starts where the first one did. The row ends where drawing
// is clipped (a panel's margin), or at the window's edge.
class RowPlacer {
public:
    // Takes the cursor's position as the row's start, so it must be built before the first item of
    // the bar.
    RowPlacer()
        : left_(ImGui::GetCursorScreenPos().x),
          right_(std::min(left_ + ImGui::GetContentRegionAvail().x, ImGui::GetWindowDrawList()->GetClipRectMax().x)) {}
    float width() const { return right_ - left_; }
    void place(float width, float extra_gap = 0.0f) {
        // The first item never wraps, however wide it is: there is no earlier item to sit beside.
        if (first_) {
            first_ = false;
            return;
        }
        ImGui::SameLine(0.0f, ImGui::GetStyle().ItemSpacing.x + extra_gap);
        // Example with a row from 0 to 300, a gap of 8 and items 120 wide: the first covers 0 to
        // 120, the second 128 to 248, and the third would end at 376, so it opens a new row at 0.
        if (ImGui::GetCursorScreenPos().x + width > right_) {
            ImGui::NewLine();
            // NewLine goes back to the window's own line start, which need not be where this row
            // began.
            ImGui::SetCursorScreenPos(ImVec2(left_, ImGui::GetCursorScreenPos().y));
        }
    }

private:
    float left_, right_;
    bool first_ = true;
};

// What the pointer asked of one button in this frame. The caller carries it out, so the button
// itself changes no application state.
struct TabButtonOutcome {
    TabButtonLayout layout;
    bool close = false;
    bool select = false;
    bool open_menu = false;
};

TabButtonOutcome tab_button(const GuiContext& ctx, const std::vector<Tab>& tabs, std::size_t index, bool is_owner,
                            RowPlacer& row) {
    const Tab& tab = tabs[index];
    const std::string full_text = tab_button_text(tabs, index);
    ScopedFont font(ctx, kTabFontSize);
    // The font must already be pushed, since both the cut and the width are measured in it.
    // Limiting the caption to the row's width keeps a long title from making a button wider than
    // the row.
    const TabButtonFit fit = fit_tab_button(full_text, row.width(), current_font_width());
    const std::string& text = fit.caption.text;
    const ImVec2 text_extent = text_size(text);
    const ImVec2 size(fit.width, kTabHeight);
    // Placement may move the cursor to a new row, so it has to come before the position is read
    // below.
    row.place(size.x);

    TabButtonOutcome out;
    out.layout.tab_index = index;
    out.layout.caption = text;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const PanelRect rect{min, ImVec2(min.x + size.x, min.y + size.y)};
    const float cy = min.y + size.y * 0.5f;
    const ImVec2 close_centre(rect.max.x - 13.0f, cy);
    // An 18 by 18 square whose centre is 13 from the right edge: for a button ending at x = 240 it
    // spans 218 to 236.
    const PanelRect close_rect{ImVec2(close_centre.x - 9.0f, cy - 9.0f), ImVec2(close_centre.x + 9.0f, cy + 9.0f)};
    out.layout.button = rect;
    out.layout.close = close_rect;

    const std::string id = "tab" + std::to_string(tab.id);
    // Built from the tab's id, not its index, so a button keeps its ImGui state when tabs before
    // it close.
    ImGui::PushID(id.c_str());
    // The close area goes in first, so that it takes the pointer from the
    // button beneath it.
    const ImGuiID close_id = ImGui::GetID("##close");
    const ImRect close_bb(close_rect.min, close_rect.max);
    bool close_hovered = false;
    bool close_held = false;
    bool close_clicked = false;
    // ItemAdd does not move the cursor, so the large button below starts at the same corner and
    // overlaps this one. It returns false when the area is clipped, and the three flags then stay
    // false.
    if (ImGui::ItemAdd(close_bb, close_id)) {
        close_clicked = ImGui::ButtonBehavior(close_bb, close_id, &close_hovered, &close_held);
    }

    const bool pressed = ImGui::InvisibleButton(
        "##tab", size,
        ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight | ImGuiButtonFlags_MouseButtonMiddle);
    const bool hovered = ImGui::IsItemHovered();
    const bool visible = ImGui::IsItemVisible();
    const ImGuiIO& io = ImGui::GetIO();
    // The invisible button accepts three mouse buttons but reports a single press, on release. The
    // release flags tell which it was, with middle ahead of right and right ahead of left.
    const bool middle = pressed && io.MouseReleased[ImGuiMouseButton_Middle];
    const bool secondary = pressed && !middle && io.MouseReleased[ImGuiMouseButton_Right];
    const bool primary = pressed && !middle && !secondary;

    // Only painting is skipped for a clipped button; the clicks read above and the outcome below
    // still count.
    if (visible) {
        ImDrawList* list = ImGui::GetWindowDrawList();
        ImU32 fill = rgb(colours::kPanel);
        ImU32 border = rgb(colours::kBorder);
        // The owner's colours win over the hover tint.
        if (is_owner) {
            fill = rgb(colours::kSelection);
            border = rgb(colours::kAccent, 130);
        } else if (hovered || close_hovered) {
            fill = rgb(colours::kAccent, 14);
        }
        list->AddRectFilled(rect.min, rect.max, fill, 5.0f);
        list->AddRect(rect.min, rect.max, border, 5.0f, 0, 1.0f);

        const ImVec2 dot(min.x + 13.0f, cy);
        const ImU32 dot_colour = tab_state_colour(tab.state);
        // Connected is a filled dot and the other states a ring, so the state shows in the shape
        // as well as the colour.
        if (tab.state.is<TabState::Connected>()) {
            list->AddCircleFilled(dot, 3.5f, dot_colour);
        } else {
            list->AddCircle(dot, 3.0f, dot_colour, 0, 1.5f);
        }

        const ImU32 text_colour = is_owner ? rgb(colours::kText) : rgb(colours::kMuted);
        // Painted as raw text, so a "##" in a title appears as typed and is not taken for an ImGui
        // ID marker.
        list->AddText(ImVec2(min.x + 24.0f, cy - text_extent.y * 0.5f), text_colour, text.data(),
                      text.data() + text.size());

        ImU32 mark = rgb(colours::kMuted);
        if (close_hovered) {
            list->AddCircleFilled(close_centre, 8.0f, rgb(colours::kRed, 40));
            mark = rgb(colours::kRed);
        }
        const float d = 3.5f;
        list->AddLine(ImVec2(close_centre.x - d, cy - d), ImVec2(close_centre.x + d, cy + d), mark, 1.6f);
        list->AddLine(ImVec2(close_centre.x - d, cy + d), ImVec2(close_centre.x + d, cy - d), mark, 1.6f);
    }
    // One tooltip at most: the close hint takes precedence, and the full caption shows only if it
    // was cut.
    if (close_hovered) {
        tooltip(tr("Close tab (or middle-click the tab)", "Tutup tab (atau klik tengah pada tab)"));
    } else if (hovered && fit.caption.cut) {
        full_text_tooltip(full_text);
        out.layout.tooltip = true;
    }
    ImGui::PopID();

    // Closing goes before selecting, so one frame never reports both.
    if (close_clicked || middle) {
        out.close = true;
    } else if (primary) {
        out.select = true;
    }
    // A right click on a tab of another protocol does nothing, as the menu holds only split
    // commands.
    out.open_menu = secondary && tab.session.protocol == Protocol::Ssh;
    return out;
}

// Closes the open menu on Escape; call inside it.
void close_on_escape() {
    if (escape_pressed()) ImGui::CloseCurrentPopup();
}

}  // namespace

TabButtonFit fit_tab_button(std::string_view text, float row_width, const TextWidth& text_width) {
    TabButtonFit fit;
    fit.caption = fit_end(text, row_width - kTabButtonChrome, text_width);
    // Measured from the caption after cutting, so the button shrinks to what is shown. The chrome
    // taken off the row's width above is added back here.
    fit.width = text_width(fit.caption.text) + kTabButtonChrome;
    return fit;
}

std::string tab_button_text(const std::vector<Tab>& tabs, std::size_t index) {
    const Tab& tab = tabs[index];
    if (tab.split_partner) {
        // A split with "a" as owner and "b" as partner reads "a | b". If the partner's id is no
        // longer among the tabs, the owner's title stands alone.
        if (const Tab* partner = tab_with_id(tabs, *tab.split_partner)) return tab.title + " | " + partner->title;
    }
    return tab.title;
}

bool is_split_partner(const std::vector<Tab>& tabs, std::size_t index) {
    const std::uint64_t id = tabs[index].id;
    for (const Tab& t : tabs) {
        // An empty optional never equals an id, so tabs without a split drop out by themselves.
        if (t.split_partner == id) return true;
    }
    return false;
}

ImU32 tab_state_colour(const TabState& state) {
    if (state.is<TabState::Connected>()) return rgb(colours::kGreen);
    if (state.is<TabState::Closed>()) return rgb(colours::kDisabled);
    // What remains is Connecting.
    return rgb(colours::kOrange);
}

std::vector<std::size_t> split_with_candidates(const std::vector<Tab>& tabs, std::size_t index) {
    std::vector<std::size_t> out;
    for (std::size_t j = 0; j < tabs.size(); ++j) {
        // A tab can be in one split only, so owners and partners are both left out, as is the tab
        // itself. With tab 0 split with 1, tabs 2 and 4 on SSH and tab 3 on RDP, the candidates
        // for 2 are just {4}.
        if (j == index || tabs[j].split_partner || is_split_partner(tabs, j)) continue;
        if (tabs[j].session.protocol != Protocol::Ssh) continue;
        out.push_back(j);
    }
    return out;
}

std::vector<PanelRect> show_split_with_list(const std::vector<Tab>& tabs, std::size_t index,
                                            const std::vector<std::size_t>& candidates,
                                            FrameRequests& requests) {
    std::vector<PanelRect> entries;
    // A long title is cut, so the submenu stays on the window.
    const float widest = std::min(kSplitWithMaxWidth, ImGui::GetMainViewport()->WorkSize.x * 0.5f);
    for (std::size_t j : candidates) {
        const Tab& candidate = tabs[j];
        // The entries share one label, so the index is what keeps their IDs apart.
        ImGui::PushID(static_cast<int>(j));
        // The title is the user's text: painted, never a label.
        const FittedText shown = fit_end(candidate.title, widest, current_font_width());
        const ImVec2 extent = text_size(shown.text);
        // The label shows nothing because it begins with "##". The explicit width makes the
        // submenu wide enough for the title painted over it; the height of 0 leaves that to ImGui.
        const bool clicked = ImGui::Selectable("##split_with_candidate", false, 0, ImVec2(extent.x, 0.0f));
        const PanelRect rect = last_item_rect();
        ImGui::GetWindowDrawList()->AddText(rect.min, ImGui::GetColorU32(ImGuiCol_Text), shown.text.data(),
                                            shown.text.data() + shown.text.size());
        if (shown.cut && ImGui::IsItemHovered()) full_text_tooltip(candidate.title);
        ImGui::PopID();
        entries.push_back(rect);
        if (clicked) {
            // Carries ids rather than indexes, so it still names the same two tabs if positions
            // shift before it is handled.
            requests.push(SplitRequest{SplitRequest::SplitWith{tabs[index].id, candidate.id}});
            ImGui::CloseCurrentPopup();
        }
    }
    return entries;
}

SplitWithMenuItems show_split_with_menu(const std::vector<Tab>& tabs, std::size_t index,
                                        FrameRequests& requests) {
    SplitWithMenuItems items;
    const std::vector<std::size_t> candidates = split_with_candidates(tabs, index);
    const bool none = candidates.empty();
    // With no candidates the entry stays visible but greyed out. The same flag guards EndDisabled
    // below, and the two must stay paired.
    if (none) ImGui::BeginDisabled();
    const std::string label = std::string(tr("Split with", "Split dengan")) + "###split_with";
    const bool open = ImGui::BeginMenu(label.c_str(), !none);
    items.button = last_item_rect();
    if (open) {
        items.entries = show_split_with_list(tabs, index, candidates, requests);
        // EndMenu belongs only to a BeginMenu that returned true.
        ImGui::EndMenu();
    }
    if (none) ImGui::EndDisabled();
    return items;
}

TabMenuItems show_tab_menu(const std::vector<Tab>& tabs, std::size_t index,
                           FrameRequests& requests) {
    TabMenuItems items;
    const Tab& tab = tabs[index];
    PanelRect rect;
    // A tab that is already split gets one entry, to end the split; the entries that start one are
    // not offered.
    if (tab.split_partner) {
        if (menu_entry(tr("Unsplit", "Akhiri split"), "unsplit", rect)) {
            requests.push(SplitRequest{SplitRequest::Unsplit{tab.id}});
        }
        items.unsplit = rect;
        // Refers to the entry just drawn; an item put in between would take the hover test with
        // it.
        if (ImGui::IsItemHovered()) {
            tooltip(tr("The right pane becomes a tab of its own", "Panel kanan menjadi tab sendiri"));
        }
        return items;
    }
    if (menu_entry(tr("Split: open this session again on the right", "Split: buka sesi ini lagi di kanan"),
                   "split_new", rect)) {
        requests.push(SplitRequest{SplitRequest::SplitNew{clone_session(tab.session), tab.id}});
    }
    items.split_new = rect;
    items.split_with = show_split_with_menu(tabs, index, requests);
    return items;
}

TabBarLayout draw_tab_bar(App& app, const GuiContext& ctx, std::size_t owner_index) {
    TabBarLayout layout;
    RowPlacer row;
    for (std::size_t i = 0; i < app.panes.tabs.size(); ++i) {
        // `i` counts partners too, so positions in `layout.buttons` can differ from tab indexes.
        // With tab 1 as the partner of 0, the second button belongs to tab 2, which its
        // `tab_index` records.
        if (is_split_partner(app.panes.tabs, i)) continue;
        TabButtonOutcome out = tab_button(ctx, app.panes.tabs, i, i == owner_index, row);
        layout.buttons.push_back(out.layout);
        if (out.close) {
            // The request holds the index, not the id, so it is good only while the tabs keep
            // their positions.
            app.requests.push(CloseRequest{i, true});
        } else if (out.select) {
            app.panes.active_tab = i;
        }

        const std::string id = "tab" + std::to_string(app.panes.tabs[i].id);
        // OpenPopup and BeginPopup must run under the same ID, or the menu would never appear. It
        // also keeps the equally named menus of the tabs apart. The tab font has been released by
        // now, so the menu uses the surrounding one.
        ImGui::PushID(id.c_str());
        if (out.open_menu) ImGui::OpenPopup("##tab_menu");
        if (ImGui::BeginPopup("##tab_menu")) {
            layout.menu_tab = i;
            layout.menu = show_tab_menu(app.panes.tabs, i, app.requests);
            close_on_escape();
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }

    // Wraps like a tab button; with no tabs open it is the first item of the row.
    row.place(kNewButtonSize, 2.0f);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const PanelRect rect{min, ImVec2(min.x + kNewButtonSize, min.y + kNewButtonSize)};
    layout.new_session_button = rect;
    const bool clicked = ImGui::InvisibleButton("##new_session_button", ImVec2(kNewButtonSize, kNewButtonSize));
    const bool hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive();
    // Read ahead of OpenPopup, so it tells whether the menu was open before this frame's click. It
    // keeps the button looking pressed and holds back the tooltip.
    const bool open = ImGui::IsPopupOpen("##new_session_menu");
    if (ImGui::IsItemVisible()) {
        ImDrawList* list = ImGui::GetWindowDrawList();
        const ImU32 fill = ImGui::GetColorU32(held || open ? ImGuiCol_ButtonActive
                                                          : hovered ? ImGuiCol_ButtonHovered : ImGuiCol_Button);
        list->AddRectFilled(rect.min, rect.max, fill, ImGui::GetStyle().FrameRounding);
        // "➕" at the size of the interface font, painted: no font has it.
        const float half = 7.0f;
        const ImVec2 c((rect.min.x + rect.max.x) * 0.5f, (rect.min.y + rect.max.y) * 0.5f);
        paint_glyph_icon(list, PanelRect{ImVec2(c.x - half, c.y - half), ImVec2(c.x + half, c.y + half)},
                         GlyphIcon::HeavyPlus, rgb(colours::kText));
    }
    if (hovered && !open) tooltip(tr("New session", "Sesi baru"));
    if (clicked) ImGui::OpenPopup("##new_session_menu");
    // Applies to the next window begun, so it stands after the tooltip, itself a window, and
    // directly before the popup. The menu opens under the button's lower left corner.
    ImGui::SetNextWindowPos(ImVec2(rect.min.x, rect.max.y));
    if (ImGui::BeginPopup("##new_session_menu")) {
        layout.new_session_menu = show_new_session_menu(app.dialogs.editor);
        close_on_escape();
        ImGui::EndPopup();
    }
    return layout;
}

// The same bar for callers that have no use for the rectangles.
void show_tab_bar(App& app, const GuiContext& ctx, std::size_t owner_index) {
    (void)draw_tab_bar(app, ctx, owner_index);
}

}  // namespace qv
