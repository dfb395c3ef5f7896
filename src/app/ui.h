#pragma once
// Small drawing helpers of the application shell: fonts by size, coloured
// text, and panels carved out of the main window.

#include <imgui.h>

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/window/window.h"

namespace qv {

// The interface font sizes the shell draws with besides the default one;
// every window bakes them into its atlas (WindowOptions::ui_font_sizes).
std::vector<float> shell_font_sizes();

// The running window's interface font of that size; null without fonts
// (headless frames), which then draw with the current font.
ImFont* font_of_size(const GuiContext& ctx, float size);

class ScopedFont {
public:
    ScopedFont(const GuiContext& ctx, float size);
    ~ScopedFont();
    ScopedFont(const ScopedFont&) = delete;
    ScopedFont& operator=(const ScopedFont&) = delete;
    // The line height of the font in use.
    float height() const;

private:
    bool pushed_ = false;
};

// User or system text is never a format string: it goes through here.
void text_unformatted(std::string_view text);
void coloured_text(std::string_view text, ImU32 colour);
// Strong text: no bold face is baked, so the text is drawn once more one
// pixel to the right of where the line put it. A `wrap_width` breaks the
// second copy where the first breaks (at the wrap position the caller pushed).
void strong_text(std::string_view text, ImU32 colour, float wrap_width = 0.0f);

// The toolkit has no spinner: an arc of three quarters turning once a
// second, in a square `size` points high (0: a text line), `inset` points
// inside its edge. Asks for the frame that turns it on.
void spinner(const GuiContext& ctx, float size = 0.0f, float inset = 2.0f);
ImVec2 text_size(std::string_view text);

// A rectangle of the main window.
struct PanelRect {
    ImVec2 min, max;
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    bool contains(ImVec2 p) const { return p.x >= min.x && p.y >= min.y && p.x < max.x && p.y < max.y; }
};

// Takes panels from the edges of a rectangle, the way panels are added:
// earlier panels take their space first.
class PanelLayout {
public:
    explicit PanelLayout(PanelRect area) : free_(area) {}
    // The main window's whole inner area.
    static PanelLayout main_viewport();
    PanelRect take_top(float height);
    PanelRect take_bottom(float height);
    PanelRect take_left(float width);
    PanelRect rest() const { return free_; }

private:
    PanelRect free_;
};

struct PanelFrame {
    float margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
    std::optional<ImU32> fill;
    std::optional<ImU32> border;  // 1 point
    // The fill goes down only around what the content paints whole itself
    // (a terminal), told at end_panel: software GL pays for every pixel
    // drawn, and a pixel filled twice is paid twice.
    bool fill_around_covered = false;
};

// A fixed, undecorated window over the rectangle; the cursor starts inside
// the margins, and drawing is clipped to them. Returns the inner rectangle.
// Always pair with end_panel.
PanelRect begin_panel(const char* id, const PanelRect& rect, const PanelFrame& frame);
void end_panel();
// Ends a panel begun with `frame`; with fill_around_covered, its fill lies
// under the content everywhere but in `covered`, the rectangles the content
// painted opaque.
void end_panel(const PanelFrame& frame, std::span<const PanelRect> covered);

// `whole` less the `holes`, as rectangles that do not overlap; edges they
// share are the same numbers, so each pixel falls into one of them at most.
std::vector<PanelRect> rect_pieces_around(const PanelRect& whole, std::span<const PanelRect> holes);

}  // namespace qv
