#pragma once
// The central area: a hint with no tab open; otherwise the tab bar, a line,
// and one pane with the active tab's body or two split panes with a
// draggable separator between them.

#include <cstddef>
#include <optional>
#include <vector>

#include "app/ui.h"
#include "platform/window/window.h"

namespace qv {

struct App;

// The tab whose body fills the left pane (or the single pane): the first
// tab whose split partner is the shown tab, else the shown tab itself.
std::size_t split_owner_index(const App& app);

// Where the split panes go in a rectangle of that width: the left pane's
// width and the separator's left edge (both from the left of the area).
struct SplitGeometry {
    float left_width = 0;
    float separator_left = 0;
    float right_left = 0;
};
SplitGeometry split_geometry(float width, float ratio);

// The drawing of one frame; keys go to the active pane only while no dialog
// is open. Its changes go onto app.requests. Returns the rectangles the panes
// painted whole (their terminals), which the panel's fill can leave out.
std::vector<PanelRect> show_central_panel(App& app, const GuiContext& ctx, const PanelRect& inner, bool dialog_open);

}  // namespace qv
