/*
 * Wraps ImGui calls for the import and export windows. Text is passed as a begin and end pointer,
 * so it is neither read as a format string nor required to be null-terminated. Every style or wrap
 * setting pushed here is popped in the same function, and the rectangle helpers report on whatever
 * item or window is current when they are called.
 */
#include "import/view/view_util.h"

#include <algorithm>
#include <string>

namespace qv::import_detail {

WidgetBox last_item(bool enabled, std::string_view text) {
    return WidgetBox{ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled, std::string(text)};
}

WidgetBox window_box(std::string_view title) {
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    return WidgetBox{pos, ImVec2(pos.x + size.x, pos.y + size.y), true, std::string(title)};
}

bool button(std::string_view caption, const char* id) {
    // ImGui derives the ID only from the part from "###" on, so "Import 2" and "Import 3" remain
    // the same button while the count changes.
    const std::string label = std::string(caption) + "###" + id;
    return ImGui::Button(label.c_str());
}

void plain_text(std::string_view text, ImU32 colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

void wrapped_text(std::string_view text) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
}

void wrapped_text(std::string_view text, ImU32 colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    wrapped_text(text);
    ImGui::PopStyleColor();
}

void strong_text(std::string_view text, ImU32 colour) {
    plain_text(text, colour);
    // Relies on plain_text having just submitted the text as the last item. The second copy goes
    // straight to the draw list, so it takes no layout space and leaves that item current for
    // click checks.
    const ImVec2 at = ImGui::GetItemRectMin();
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + 1.0f, at.y), colour, text.data(), text.data() + text.size());
}

float wrapped_text_height(std::string_view text, float width) {
    // ImGui does not wrap at a width of zero or less, so the width is kept at 1 or more.
    return ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, std::max(width, 1.0f)).y;
}

// A child height of 0 would make ImGui fill the remaining space, so an empty list gets 1 instead.
// Content of 500 gives 340 and scrolls.
float list_height(float content) { return std::clamp(content, 1.0f, 340.0f); }

void begin_centred_window(std::string_view title, const char* id, float width, bool* open) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The pivot of 0.5 places the window's middle, not its corner, at the viewport's centre.
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Height 0: fitted to the content in every frame.
    ImGui::SetNextWindowSize(ImVec2(width, 0.0f), ImGuiCond_Always);
    const std::string label = std::string(title) + "###" + id;
    // The result is ignored because ImGui requires a matching End in either case; callers draw the
    // body and then call it.
    ImGui::Begin(label.c_str(), open,
                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings);
}

}  // namespace qv::import_detail
