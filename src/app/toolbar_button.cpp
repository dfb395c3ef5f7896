/*
 * Builds the toolbar's buttons from an invisible ImGui button with everything visible painted over
 * it. Both toolbar_button overloads wrap their glyph, text or painter, in a function that draws
 * around a centre point and hand it to toolbar_button_with, which measures, tests the pointer,
 * paints and shows the tooltip.
 */
#include "app/toolbar_button.h"

#include <algorithm>
#include <string>

#include "app/theme.h"

namespace qv {
namespace {

constexpr float kGlyphSize = 19.0f;
constexpr float kLabelSize = 10.5f;

// Measures with the current font, so the caller must have pushed the one it wants. AddText takes
// the top left corner: a 40 x 12 text centred on (100, 50) starts at (80, 44).
void centred_text(ImDrawList* list, ImVec2 centre, std::string_view text, ImU32 colour) {
    ImVec2 size = text_size(text);
    list->AddText(ImVec2(centre.x - size.x * 0.5f, centre.y - size.y * 0.5f), colour, text.data(),
                  text.data() + text.size());
}

// The button itself; paint_glyph draws the glyph centred on the point.
ToolbarButtonResponse toolbar_button_with(const GuiContext& ctx,
                                          const std::function<void(ImDrawList*, ImVec2)>& paint_glyph,
                                          std::string_view label, std::string_view tooltip, ImU32 colour,
                                          bool tooltip_allowed) {
    float label_width = 0;
    {
        // The same font size as when the label is drawn below, or the width would not fit it.
        ScopedFont font(ctx, kLabelSize);
        label_width = text_size(label).x;
    }
    // A label 40 points wide gives 56, raised to 64; one of 70 gives 86.
    const ImVec2 size(std::max(label_width + 16.0f, 64.0f), 58.0f);
    // Read first, because the button moves the cursor.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // The buttons share one inner id, so the label tells them apart; two with the same label under
    // the same parent id would clash.
    ImGui::PushID(label.data(), label.data() + label.size());
    ToolbarButtonResponse r;
    r.clicked = ImGui::InvisibleButton("##toolbar_button", size);
    ImGui::PopID();
    r.hovered = ImGui::IsItemHovered();
    // Stays true while the mouse button is down, even after the pointer has left, which keeps the
    // frame visible.
    const bool held = ImGui::IsItemActive();
    r.rect = PanelRect{min, ImVec2(min.x + size.x, min.y + size.y)};

    // A button scrolled or clipped away skips the painting but still returns a full response.
    if (ImGui::IsItemVisible()) {
        ImDrawList* list = ImGui::GetWindowDrawList();
        if (r.hovered || held) {
            list->AddRectFilled(r.rect.min, r.rect.max, with_alpha(colour, 26), 3.0f);
            list->AddRect(r.rect.min, r.rect.max, with_alpha(colour, 120), 3.0f, 0, 1.0f);
        }
        const float cx = min.x + size.x * 0.5f;
        paint_glyph(list, ImVec2(cx, min.y + 20.0f));
        {
            ScopedFont font(ctx, kLabelSize);
            centred_text(list, ImVec2(cx, r.rect.max.y - 14.0f), label, rgb(colours::kText));
        }
    }
    if (r.hovered && tooltip_allowed && !tooltip.empty()) {
        ImGui::BeginTooltip();
        text_unformatted(tooltip);
        ImGui::EndTooltip();
    }
    return r;
}

}  // namespace

ToolbarButtonResponse toolbar_button(const GuiContext& ctx, std::string_view glyph, std::string_view label,
                                     std::string_view tooltip, ImU32 colour, bool tooltip_allowed) {
    // Capturing by reference is enough, as the function is called before toolbar_button_with
    // returns.
    auto paint = [&](ImDrawList* list, ImVec2 centre) {
        ScopedFont font(ctx, kGlyphSize);
        centred_text(list, centre, glyph, colour);
    };
    return toolbar_button_with(ctx, paint, label, tooltip, colour, tooltip_allowed);
}

ToolbarButtonResponse toolbar_button(const GuiContext& ctx, const GlyphPainter& glyph, std::string_view label,
                                     std::string_view tooltip, ImU32 colour, bool tooltip_allowed) {
    auto paint = [&](ImDrawList* list, ImVec2 centre) {
        // Half is 9.5, so a centre of (100, 50) gives the box (90.5, 40.5) to (109.5, 59.5).
        const float half = kGlyphSize * 0.5f;
        glyph(list, PanelRect{ImVec2(centre.x - half, centre.y - half), ImVec2(centre.x + half, centre.y + half)},
              colour);
    };
    return toolbar_button_with(ctx, paint, label, tooltip, colour, tooltip_allowed);
}

bool toolbar_button_if_enabled(const GuiContext& ctx, std::string_view glyph, std::string_view label,
                               std::string_view tooltip, bool shown, ImU32 colour) {
    // The && stops before the call when hidden, so no item is submitted and the cursor stays where
    // it was.
    return shown && toolbar_button(ctx, glyph, label, tooltip, colour).clicked;
}

bool toolbar_button_if_enabled(const GuiContext& ctx, const GlyphPainter& glyph, std::string_view label,
                               std::string_view tooltip, bool shown, ImU32 colour) {
    return shown && toolbar_button(ctx, glyph, label, tooltip, colour).clicked;
}

}  // namespace qv
