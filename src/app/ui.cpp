#include "app/ui.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "platform/window/fonts.h"

namespace qv {

std::vector<float> shell_font_sizes() { return {10.5f, 11.0f, 11.5f, 12.0f, 12.5f, 13.0f, 16.0f, 19.0f, 24.0f}; }

ImFont* font_of_size(const GuiContext& ctx, float size) {
    const Fonts* fonts = ctx.fonts();
    return fonts != nullptr ? fonts->ui_for(size) : nullptr;
}

ScopedFont::ScopedFont(const GuiContext& ctx, float size) {
    if (ImFont* f = font_of_size(ctx, size)) {
        ImGui::PushFont(f);
        pushed_ = true;
    }
}

ScopedFont::~ScopedFont() {
    if (pushed_) ImGui::PopFont();
}

float ScopedFont::height() const { return ImGui::GetFontSize(); }

void text_unformatted(std::string_view text) { ImGui::TextUnformatted(text.data(), text.data() + text.size()); }

void coloured_text(std::string_view text, ImU32 colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    text_unformatted(text);
    ImGui::PopStyleColor();
}

void strong_text(std::string_view text, ImU32 colour, float wrap_width) {
    coloured_text(text, colour);
    // The item's corner has the line's baseline offset, the cursor does not.
    const ImVec2 at = ImGui::GetItemRectMin();
    ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(at.x + 1.0f, at.y), colour,
                                        text.data(), text.data() + text.size(), wrap_width);
}

void spinner(const GuiContext& ctx, float size, float inset) {
    constexpr float kPi = 3.14159265f;
    if (size <= 0.0f) size = ImGui::GetTextLineHeight();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    if (!ImGui::IsItemVisible()) return;
    const ImVec2 centre(pos.x + size * 0.5f, pos.y + size * 0.5f);
    const float start = static_cast<float>(std::fmod(ImGui::GetTime(), 1.0)) * 2.0f * kPi;
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PathArcTo(centre, size * 0.5f - inset, start, start + 1.5f * kPi, 24);
    list->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
    ctx.request_repaint_after(std::chrono::milliseconds(33));  // about 30 steps a second
}

ImVec2 text_size(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()); }

PanelLayout PanelLayout::main_viewport() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    return PanelLayout(PanelRect{vp->WorkPos, ImVec2(vp->WorkPos.x + vp->WorkSize.x, vp->WorkPos.y + vp->WorkSize.y)});
}

PanelRect PanelLayout::take_top(float height) {
    height = std::clamp(height, 0.0f, free_.height());
    PanelRect r{free_.min, ImVec2(free_.max.x, free_.min.y + height)};
    free_.min.y += height;
    return r;
}

PanelRect PanelLayout::take_bottom(float height) {
    height = std::clamp(height, 0.0f, free_.height());
    PanelRect r{ImVec2(free_.min.x, free_.max.y - height), free_.max};
    free_.max.y -= height;
    return r;
}

PanelRect PanelLayout::take_left(float width) {
    width = std::clamp(width, 0.0f, free_.width());
    PanelRect r{free_.min, ImVec2(free_.min.x + width, free_.max.y)};
    free_.min.x += width;
    return r;
}

PanelRect begin_panel(const char* id, const PanelRect& rect, const PanelFrame& frame) {
    ImGui::SetNextWindowPos(rect.min);
    ImGui::SetNextWindowSize(ImVec2(rect.width(), rect.height()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, frame.fill.value_or(IM_COL32_BLACK_TRANS));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                             ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoScrollWithMouse;
    if (frame.fill_around_covered) flags |= ImGuiWindowFlags_NoBackground;
    ImGui::Begin(id, nullptr, flags);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(4);
    // The content draws into the second channel; the fill, known at the
    // end, goes into the first, under it.
    if (frame.fill_around_covered) {
        ImGui::GetWindowDrawList()->ChannelsSplit(2);
        ImGui::GetWindowDrawList()->ChannelsSetCurrent(1);
    }
    if (frame.border) {
        ImGui::GetWindowDrawList()->AddRect(rect.min, rect.max, *frame.border, 0.0f, 0, 1.0f);
    }
    PanelRect inner{ImVec2(rect.min.x + frame.margin_left, rect.min.y + frame.margin_top),
                    ImVec2(std::max(rect.min.x + frame.margin_left, rect.max.x - frame.margin_right),
                           std::max(rect.min.y + frame.margin_top, rect.max.y - frame.margin_bottom))};
    ImGui::SetCursorScreenPos(inner.min);
    ImGui::PushClipRect(inner.min, inner.max, true);
    return inner;
}

void end_panel() {
    ImGui::PopClipRect();
    ImGui::End();
}

namespace {

// The part of a rectangle its own fill surely paints. A fractional edge can
// lose a pixel to the renderer's whole-pixel scissor, so there the part
// stops one pixel short: the panel's fill then lies under that pixel too.
PanelRect surely_painted(const PanelRect& r) {
    auto axis = [](float lo, float hi) -> std::pair<float, float> {
        if (lo == std::floor(lo) && hi == std::floor(hi)) return {lo, hi};
        return {std::ceil(lo) + 1.0f, std::floor(hi) - 1.0f};
    };
    auto [x0, x1] = axis(r.min.x, r.max.x);
    auto [y0, y1] = axis(r.min.y, r.max.y);
    return PanelRect{ImVec2(x0, y0), ImVec2(x1, y1)};
}

}  // namespace

std::vector<PanelRect> rect_pieces_around(const PanelRect& whole, std::span<const PanelRect> holes) {
    std::vector<PanelRect> pieces{whole};
    std::vector<PanelRect> next;
    for (const PanelRect& hole : holes) {
        next.clear();
        for (const PanelRect& r : pieces) {
            const float x0 = std::max(r.min.x, hole.min.x), x1 = std::min(r.max.x, hole.max.x);
            const float y0 = std::max(r.min.y, hole.min.y), y1 = std::min(r.max.y, hole.max.y);
            if (x0 >= x1 || y0 >= y1) {
                next.push_back(r);
                continue;
            }
            if (r.min.y < y0) next.push_back(PanelRect{r.min, ImVec2(r.max.x, y0)});
            if (y1 < r.max.y) next.push_back(PanelRect{ImVec2(r.min.x, y1), r.max});
            if (r.min.x < x0) next.push_back(PanelRect{ImVec2(r.min.x, y0), ImVec2(x0, y1)});
            if (x1 < r.max.x) next.push_back(PanelRect{ImVec2(x1, y0), ImVec2(r.max.x, y1)});
        }
        pieces.swap(next);
    }
    return pieces;
}

void end_panel(const PanelFrame& frame, std::span<const PanelRect> covered) {
    ImGui::PopClipRect();
    if (frame.fill_around_covered) {
        ImDrawList* list = ImGui::GetWindowDrawList();
        list->ChannelsSetCurrent(0);
        if (frame.fill) {
            // Where the toolkit would have put the window's own background.
            const ImVec2 pos = ImGui::GetWindowPos();
            const ImVec2 size = ImGui::GetWindowSize();
            const PanelRect whole{pos, ImVec2(pos.x + size.x, pos.y + size.y)};
            std::vector<PanelRect> holes;
            holes.reserve(covered.size());
            for (const PanelRect& c : covered) holes.push_back(surely_painted(c));
            list->PushClipRect(whole.min, whole.max, false);
            for (const PanelRect& piece : rect_pieces_around(whole, holes))
                list->AddRectFilled(piece.min, piece.max, *frame.fill);
            list->PopClipRect();
        }
        list->ChannelsMerge();
    }
    ImGui::End();
}

}  // namespace qv
