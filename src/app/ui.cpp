#include "app/ui.h"

#include <algorithm>
#include <chrono>
#include <cmath>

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
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                       ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::Begin(id, nullptr, flags);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(4);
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

}  // namespace qv
