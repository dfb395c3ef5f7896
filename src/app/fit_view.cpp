#include "app/fit_view.h"

#include <imgui.h>

#include <algorithm>

#include "app/ui.h"

namespace qv {
namespace {

constexpr float kTooltipMaxWidth = 560.0f;

}  // namespace

TextWidth current_font_width() {
    return [](std::string_view text) { return text_size(text).x; };
}

void full_text_tooltip(std::string_view text) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float room = vp->WorkSize.x - 4.0f * ImGui::GetStyle().WindowPadding.x;
    const float wrap = std::max(40.0f, std::min({kTooltipMaxWidth, room, text_size(text).x + 1.0f}));
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    text_unformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

}  // namespace qv
