#pragma once
// The toolbar's buttons: a glyph over a short label, a tinted frame while
// the pointer is on them.

#include <imgui.h>

#include <string_view>

#include "app/ui.h"

namespace qv {

struct ToolbarButtonResponse {
    bool clicked = false;
    bool hovered = false;
    PanelRect rect;
};

// An exact max(label width + 16, 64) x 58 point button at the cursor: the
// glyph at 19 points in the colour, centred 20 points below the top; the
// label at 10.5 points, centred 14 points above the bottom; the tooltip on
// hover. While hovered or held it gets a frame of the colour (alpha 26 fill,
// alpha 120 outline, radius 3).
// The tooltip stays hidden while `tooltip_allowed` is false (a popup of the
// button is open).
ToolbarButtonResponse toolbar_button(const GuiContext& ctx, std::string_view glyph, std::string_view label,
                                     std::string_view tooltip, ImU32 colour, bool tooltip_allowed = true);

}  // namespace qv
