#pragma once
// The tab bar: one painted button per tab (a split's right pane is reached
// through its owner's button), the tab menu with the split commands, and
// the "➕" menu of new sessions at the end of the row.

#include <imgui.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/new_session_menu.h"
#include "app/frame_requests.h"
#include "app/tab.h"
#include "app/text_fit.h"
#include "app/ui.h"

namespace qv {

// The caption: "title | partner title" for the owner of a split whose
// partner exists, else the tab's own title.
std::string tab_button_text(const std::vector<Tab>& tabs, std::size_t index);

// True when some tab names this one as its split partner.
bool is_split_partner(const std::vector<Tab>& tabs, std::size_t index);

// The state dot's colour: Connecting #D97206, Connected #1A8F53, Closed #9AA2AB.
ImU32 tab_state_colour(const TabState& state);

// The tabs that can join tab `index` in a split, in tab order: SSH tabs
// other than it that have no partner and are nobody's partner.
std::vector<std::size_t> split_with_candidates(const std::vector<Tab>& tabs, std::size_t index);

// What a tab button adds around its caption: 24 points before it, 29 after.
inline constexpr float kTabButtonChrome = 53.0f;

// A tab button in a row `row_width` points wide: its caption and width
// (caption + 53). A caption that would push the button past the row is cut
// with "…" so that the close mark stays on the row; the full text then goes
// in a tooltip.
struct TabButtonFit {
    FittedText caption;
    float width = 0.0f;
};
TabButtonFit fit_tab_button(std::string_view text, float row_width, const TextWidth& text_width);

struct SplitWithMenuItems {
    PanelRect button;
    std::vector<PanelRect> entries;  // while the submenu is open
};

struct TabMenuItems {
    std::optional<PanelRect> unsplit, split_new;
    std::optional<SplitWithMenuItems> split_with;
};

// The body of tab `index`'s menu: "Unsplit" for a tab with a partner, else
// "Split: open this session again on the right" and the "Split with"
// submenu. A chosen entry pushes its SplitRequest and closes the menu.
TabMenuItems show_tab_menu(const std::vector<Tab>& tabs, std::size_t index,
                           FrameRequests& requests);
// The "Split with" submenu, disabled (not hidden) without a candidate.
SplitWithMenuItems show_split_with_menu(const std::vector<Tab>& tabs, std::size_t index,
                                        FrameRequests& requests);
// One entry per candidate, showing its title.
std::vector<PanelRect> show_split_with_list(const std::vector<Tab>& tabs, std::size_t index,
                                            const std::vector<std::size_t>& candidates,
                                            FrameRequests& requests);

struct TabButtonLayout {
    std::size_t tab_index = 0;
    PanelRect button, close;
    std::string caption;  // as drawn
    bool tooltip = false;  // the full caption shown beside the pointer
};

// Where the bar put its parts, and which menu is open.
struct TabBarLayout {
    std::vector<TabButtonLayout> buttons;
    PanelRect new_session_button;
    std::optional<std::size_t> menu_tab;  // the tab whose menu is open
    std::optional<TabMenuItems> menu;
    std::optional<NewSessionMenuItems> new_session_menu;  // while open
};

// The bar at the cursor, wrapping onto further rows. A click selects the tab
// at once; the close mark or a middle click pushes a CloseRequest with the
// partner; a secondary click opens the tab's menu. owner_index is the tab
// whose content fills the left (or only) pane.
TabBarLayout draw_tab_bar(App& app, const GuiContext& ctx, std::size_t owner_index);
void show_tab_bar(App& app, const GuiContext& ctx, std::size_t owner_index);

}  // namespace qv
