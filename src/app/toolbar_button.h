#pragma once
// The toolbar's buttons: a glyph over a short label, a tinted frame while
// the pointer is on them.

#include <imgui.h>

#include <functional>
#include <string_view>

#include "app/ui.h"

namespace qv {

struct ToolbarButtonResponse {
    bool clicked = false;
    bool hovered = false;
    PanelRect rect;
};

// Paints a glyph that no font gives into its square (19 x 19 points at the
// glyph's centre), in the button's colour.
using GlyphPainter = std::function<void(ImDrawList* list, const PanelRect& box, ImU32 colour)>;

// An exact max(label width + 16, 64) x 58 point button at the cursor: the
// glyph at 19 points in the colour, centred 20 points below the top; the
// label at 10.5 points, centred 14 points above the bottom; the tooltip on
// hover. While hovered or held it gets a frame of the colour (alpha 26 fill,
// alpha 120 outline, radius 3).
// The tooltip stays hidden while `tooltip_allowed` is false (a popup of the
// button is open).
ToolbarButtonResponse toolbar_button(const GuiContext& ctx, std::string_view glyph, std::string_view label,
                                     std::string_view tooltip, ImU32 colour, bool tooltip_allowed = true);
// The same with a painted glyph.
ToolbarButtonResponse toolbar_button(const GuiContext& ctx, const GlyphPainter& glyph, std::string_view label,
                                     std::string_view tooltip, ImU32 colour, bool tooltip_allowed = true);

// A command that does not apply is hidden, not greyed out: while `shown` is
// false nothing is drawn and the result is false. Otherwise: clicked.
bool toolbar_button_if_enabled(const GuiContext& ctx, std::string_view glyph, std::string_view label,
                               std::string_view tooltip, bool shown, ImU32 colour);
bool toolbar_button_if_enabled(const GuiContext& ctx, const GlyphPainter& glyph, std::string_view label,
                               std::string_view tooltip, bool shown, ImU32 colour);

}  // namespace qv
