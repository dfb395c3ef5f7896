/*
 * Lays out and paints the status line along the bottom of the window. The right end is placed
 * first, from the version leftwards, because only then is it known how much room the message and
 * the path have to share. Widths are measured in whichever font is active, so each measurement and
 * its drawing must happen under the same font. The outer function adds the panel, fill and
 * margins; the inner one draws the row and returns the rectangles it used, which also serve for
 * the tooltip test.
 */
#include "app/status.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/product.h"
#include "app/fit_view.h"
#include "app/theme.h"

namespace qv {
namespace {

constexpr float kStatusFont = 11.5f;
constexpr float kRightFont = 11.0f;
constexpr float kMarginX = 8.0f, kMarginY = 4.0f;
constexpr float kMinHeight = 20.0f;
constexpr float kSeparatorSpacing = 6.0f;

// When no font of that size is available, the height of the current font stands in.
float font_height(const GuiContext& ctx, float size) {
    ImFont* f = font_of_size(ctx, size);
    return f != nullptr ? f->FontSize : ImGui::GetFontSize();
}

// Draws a text with its top-left corner at pos and returns its rectangle.
PanelRect draw_text_at(ImDrawList* list, ImVec2 pos, std::string_view text, ImU32 colour) {
    // Measured in the current font, so the caller must already hold the ScopedFont the text is
    // meant to use.
    ImVec2 size = text_size(text);
    list->AddText(pos, colour, text.data(), text.data() + text.size());
    return PanelRect{pos, ImVec2(pos.x + size.x, pos.y + size.y)};
}

}  // namespace

StatusColours status_colours(StatusKind kind) {
    switch (kind) {
        case StatusKind::Success: return {rgb(colours::kGreen), rgb(colours::kGreenFill)};
        case StatusKind::Error: return {rgb(colours::kRed), rgb(colours::kRedFill)};
        case StatusKind::Neutral: break;
    }
    // Neutral ends here, and so does a value outside the enum.
    return {rgb(colours::kMuted), rgb(colours::kPanel)};
}

std::string version_label() { return "v" + std::string(kVersion); }

float status_bar_height(const GuiContext& ctx) {
    float content = std::max(font_height(ctx, kStatusFont), font_height(ctx, kRightFont));
    // With a tallest font of 13 points the bar is 13 + 2 * 4 = 21 high; with 11 the sum is 19 and
    // the minimum of 20 applies.
    return std::max(kMinHeight, content + 2 * kMarginY);
}

StatusRowFit fit_status_row(std::string_view text, std::string_view path, float room, const TextWidth& text_width,
                            const TextWidth& path_width) {
    // A very narrow bar can leave a negative room; it counts as none.
    room = std::max(0.0f, room);
    const float tw = text_width(text);
    const float pw = path_width(path);
    if (tw + pw <= room) return StatusRowFit{{std::string(text), false}, {std::string(path), false}};
    const float half = room * 0.5f;
    float text_room = half;
    float path_room = half;
    // Example with room 200, so half is 100: a message of 150 and a path of 80 get 120 and 80; a
    // message of 60 and a path of 180 get 60 and 140; two of 150 get 100 each. Both cannot be
    // under half here, since they would have fitted together above.
    if (pw <= half) {
        path_room = pw;
        text_room = room - pw;
    } else if (tw <= half) {
        text_room = tw;
        path_room = room - tw;
    }
    StatusRowFit fit{fit_end(text, text_room, text_width), fit_start(path, path_room, path_width)};
    return fit;
}

StatusBarLayout show_status_bar(const GuiContext& ctx, const PanelRect& row, std::string_view text,
                                StatusKind kind, std::string_view sessions_path) {
    StatusBarLayout layout;
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 start = row.min;
    const ImVec2 region(row.width(), row.height());
    const float row_height = std::max({font_height(ctx, kStatusFont), font_height(ctx, kRightFont), region.y});
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const ImU32 muted = rgb(colours::kMuted);

    // The right end, laid out from right to left.
    float right = start.x + region.x;
    // Declared outside the block because the message is drawn later, under the other font, from
    // the same fit.
    StatusRowFit fit;
    {
        ScopedFont font(ctx, kRightFont);
        const std::string version = version_label();
        ImVec2 vsize = text_size(version);
        float y = start.y + (row_height - vsize.y) * 0.5f;
        layout.version = draw_text_at(list, ImVec2(right - vsize.x, y), version, muted);
        right = layout.version.min.x - spacing;

        layout.separator = PanelRect{ImVec2(right - kSeparatorSpacing, start.y),
                                     ImVec2(right, start.y + row_height)};
        // Half a pixel past a whole coordinate centres the one-point line on a pixel: a `right` of
        // 900.3 gives 897.5.
        float line_x = std::floor(right - kSeparatorSpacing * 0.5f) + 0.5f;
        list->AddLine(ImVec2(line_x, start.y), ImVec2(line_x, start.y + row_height), rgb(colours::kBorder), 1.0f);
        right = layout.separator.min.x - spacing;

        // The message and the path share what is left.
        const TextWidth path_width = current_font_width();
        // The path's font is active here, so the message's own font is pushed for each
        // measurement; otherwise it would be cut to the width it has at 11 points instead of 11.5.
        const TextWidth text_width = [&ctx](std::string_view t) {
            ScopedFont status_font(ctx, kStatusFont);
            return text_size(t).x;
        };
        // `right` already excludes the gap before the separator; the extra `spacing` is the gap
        // between message and path.
        fit = fit_status_row(text, sessions_path, right - start.x - spacing, text_width, path_width);

        ImVec2 psize = text_size(fit.path.text);
        y = start.y + (row_height - psize.y) * 0.5f;
        layout.path = draw_text_at(list, ImVec2(right - psize.x, y), fit.path.text, muted);
        right = layout.path.min.x - spacing;
    }

    // The status text on the left, clipped where the right end begins.
    {
        ScopedFont font(ctx, kStatusFont);
        ImVec2 tsize = text_size(fit.text.text);
        float y = start.y + (row_height - tsize.y) * 0.5f;
        // The `max` keeps the clip rectangle from turning inside out when the right end has run
        // past the row's start.
        ImGui::PushClipRect(ImVec2(start.x, start.y), ImVec2(std::max(start.x, right), start.y + row_height), true);
        layout.text = draw_text_at(list, ImVec2(start.x, y), fit.text.text, status_colours(kind).text);
        ImGui::PopClipRect();
    }
    layout.shown_text = fit.text.text;
    layout.shown_path = fit.path.text;
    // Drawing through the list does not advance ImGui's layout; this item claims the row's space.
    ImGui::Dummy(ImVec2(region.x, row_height));

    // Whatever was cut is shown whole beside the pointer.
    const bool over_text = fit.text.cut && ImGui::IsMouseHoveringRect(layout.text.min, layout.text.max, false);
    const bool over_path = fit.path.cut && ImGui::IsMouseHoveringRect(layout.path.min, layout.path.max, false);
    // The rectangle tests look at the pointer alone; the window test keeps the tooltip away when
    // another window lies on top.
    if ((over_text || over_path) && ImGui::IsWindowHovered()) {
        full_text_tooltip(over_text ? text : sessions_path);
        layout.tooltip = true;
    }
    return layout;
}

StatusBarLayout show_status_row(const GuiContext& ctx, const PanelRect& rect, std::string_view text,
                                StatusKind kind, std::string_view sessions_path) {
    PanelFrame frame;
    // The same margin that status_bar_height adds above and below the text; change them together.
    frame.margin_left = frame.margin_right = kMarginX;
    frame.margin_top = frame.margin_bottom = kMarginY;
    frame.fill = status_colours(kind).background;
    PanelRect inner = begin_panel("##status_row", rect, frame);
    StatusBarLayout layout = show_status_bar(ctx, inner, text, kind, sessions_path);
    end_panel();
    return layout;
}

}  // namespace qv
