/*
 * Fills an ImGui style in two steps, colours first and then borders, rounding and spacing. Colour
 * entries not assigned here keep the values of ImGui's light theme. One overload writes to
 * whichever style it is given, and the other passes it the current context's style.
 */
#include "app/theme.h"

namespace qv {

void apply_light_theme(ImGuiStyle& style) {
    using namespace colours;
    // Has to run before the assignments, since it would overwrite them.
    ImGui::StyleColorsLight(&style);
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = rgb_vec(kText);
    c[ImGuiCol_WindowBg] = rgb_vec(kWindow);
    c[ImGuiCol_PopupBg] = rgb_vec(kWindow);
    // Alpha 0 leaves child windows without a fill, so what lies behind them shows through.
    c[ImGuiCol_ChildBg] = rgb_vec(kPanel, 0);
    c[ImGuiCol_Border] = rgb_vec(kBorder);
    c[ImGuiCol_BorderShadow] = rgb_vec(colours::kBlack, 0);
    c[ImGuiCol_Separator] = rgb_vec(kBorder);
    c[ImGuiCol_SeparatorHovered] = rgb_vec(kAccent);
    c[ImGuiCol_SeparatorActive] = rgb_vec(kAccent);
    c[ImGuiCol_TableRowBgAlt] = rgb_vec(kFaint);
    c[ImGuiCol_TableBorderLight] = rgb_vec(kBorder);
    c[ImGuiCol_TableBorderStrong] = rgb_vec(kBorder);
    c[ImGuiCol_TextSelectedBg] = rgb_vec(kSelection);
    // All three header states share the selection colour, so a selected row does not change when
    // hovered or pressed.
    c[ImGuiCol_Header] = rgb_vec(kSelection);
    c[ImGuiCol_HeaderHovered] = rgb_vec(kSelection);
    c[ImGuiCol_HeaderActive] = rgb_vec(kSelection);
    c[ImGuiCol_NavHighlight] = rgb_vec(kAccent);
    c[ImGuiCol_Button] = rgb_vec(kButton);
    c[ImGuiCol_ButtonHovered] = rgb_vec(kSelection);
    c[ImGuiCol_ButtonActive] = rgb_vec(kSelection);
    c[ImGuiCol_FrameBg] = rgb_vec(kFrame);
    c[ImGuiCol_FrameBgHovered] = rgb_vec(kFrameHovered);
    c[ImGuiCol_FrameBgActive] = rgb_vec(kFramePressed);
    c[ImGuiCol_CheckMark] = rgb_vec(kText);
    c[ImGuiCol_SliderGrab] = rgb_vec(kFramePressed);
    c[ImGuiCol_SliderGrabActive] = rgb_vec(kAccent);
    c[ImGuiCol_TitleBg] = rgb_vec(kPanel);
    c[ImGuiCol_TitleBgActive] = rgb_vec(kPanel);
    c[ImGuiCol_TitleBgCollapsed] = rgb_vec(kPanel);
    c[ImGuiCol_MenuBarBg] = rgb_vec(kPanel);
    // Alpha 40 of 255 darkens what is behind a modal by about 16 %.
    c[ImGuiCol_ModalWindowDimBg] = rgb_vec(colours::kBlack, 40);

    // These are absolute sizes, so any scaling applied to these fields earlier is lost when the
    // theme is applied again.
    style.WindowBorderSize = 1.0f;
    style.PopupBorderSize = 1.0f;
    style.ChildBorderSize = 1.0f;
    style.FrameBorderSize = 1.0f;
    style.FrameRounding = 3.0f;
    style.GrabRounding = 3.0f;
    style.WindowRounding = 6.0f;
    style.PopupRounding = 6.0f;
    style.ItemSpacing = ImVec2(6.0f, 4.0f);
    style.FramePadding = ImVec2(8.0f, 4.0f);
    style.IndentSpacing = 16.0f;
}

// GetStyle needs a current ImGui context, so one must be created first.
void apply_light_theme() { apply_light_theme(ImGui::GetStyle()); }

}  // namespace qv
