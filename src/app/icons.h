#pragma once
// The program's vector icons, painted from filled shapes and strokes at any
// size (no image files), the small buttons that show them, and the rail at
// the top of the side panel.

#include <imgui.h>

#include <cstdint>
#include <string_view>

#include "app/app.h"
#include "app/ui.h"

namespace qv {

enum class IconKind : std::uint8_t {
    Sessions = 0,
    Files = 1,
    Up = 2,
    Reload = 3,
    NewFolder = 4,
    Upload = 5,
    Download = 6,
    Tools = 7,
};

// Paints the icon into the rectangle. A disabled icon keeps its colours at
// 0.35 of their alpha (opaque becomes 89).
void paint_icon(ImDrawList* painter, const PanelRect& rect, IconKind kind, bool enabled);

// Toolbar glyphs that no font in the atlas can give (beyond U+FFFF, or
// missing from DejaVu), painted in one colour into the glyph's square.
enum class GlyphIcon : std::uint8_t {
    HeavyPlus,    // ➕
    Desktop,      // 🖥
    CircleArrow,  // ⟳
    OpenFolder,   // 📂
    Inbox,        // 📥
    Outbox,       // 📤
};
void paint_glyph_icon(ImDrawList* painter, const PanelRect& box, GlyphIcon glyph, ImU32 colour);

struct IconButtonResponse {
    bool clicked = false;  // primary click or keyboard activation
    bool hovered = false;
    PanelRect rect;
};

// A 28 x 26 point button with the icon in an 18 x 18 square at its centre.
// Disabled, it only reacts to hovering (its tooltip still shows). Its id
// comes from the kind; PushID around it to have two of a kind.
IconButtonResponse icon_button(IconKind kind, std::string_view tooltip, bool enabled);

// A rail button: the icon in a 16 x 16 square 8 points from the left, the
// label at 12.5 points from left + 29; (label width + 38) x 24 points.
IconButtonResponse rail_button(const GuiContext& ctx, IconKind kind, std::string_view label, bool selected,
                               bool enabled);

struct RailLayout {
    PanelRect sessions, files, tools;
};

// The side panel's rail: Sessions, Files (enabled when files_available) and
// Tools; a click switches side_panel. Wraps onto a new row when the panel
// is too narrow.
RailLayout show_side_panel_tabs(const GuiContext& ctx, SidePanelView& side_panel, bool files_available);
// The same with the labels in the current font.
void show_side_panel_tabs(SidePanelView& side_panel, bool files_available);

}  // namespace qv
