#include "app/text_field.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "app/theme.h"
#include "core/text.h"
#include "core/utf8.h"

namespace qv {
namespace {

PanelRect last_item_rect() { return PanelRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

// The text the active field holds: its edited copy, or what it started from
// when nothing has been typed yet.
std::string_view active_field_text(const ImGuiInputTextState& state) {
    if (state.TextAIsValid) return std::string_view(state.TextA.Data, static_cast<std::size_t>(state.CurLenA));
    if (state.InitialTextA.Size > 0) return std::string_view(state.InitialTextA.Data);
    return {};
}

void let_go_if_replaced(ImGuiID field_id, std::string_view shown) {
    const ImGuiInputTextState& state = ImGui::GetCurrentContext()->InputTextState;
    if (ImGui::GetActiveID() != field_id || state.ID != field_id) return;
    if (active_field_text(state) != shown) ImGui::ClearActiveID();
}

}  // namespace

bool drag_value(const char* id, int& value, int low, int high, float width, float speed) {
    // The toolkit reads this switch while it handles the item; it is set
    // for these fields only and put back.
    ImGuiIO& io = ImGui::GetIO();
    const bool click_to_type = io.ConfigDragClickToInputText;
    io.ConfigDragClickToInputText = true;
    int v = value;
    ImGui::SetNextItemWidth(width);
    const bool changed = ImGui::DragInt(id, &v, speed, low, high, "%d", ImGuiSliderFlags_AlwaysClamp);
    io.ConfigDragClickToInputText = click_to_type;
    if (!changed) return false;
    value = std::clamp(v, low, high);
    return true;
}

std::string_view kept_text_note() {
    return tr("This text has characters this field cannot edit; it is kept as it is.",
              "Teks ini berisi karakter yang tidak bisa diubah di kolom ini; teks disimpan apa adanya.");
}

TextField text_field(const char* id, std::string& text, const TextFieldOptions& options) {
    TextField field;
    field.kept = !fits_16_bit_text_field(text);
    // A kept text goes to the toolkit as a copy it can hold, never as itself.
    std::string copy = field.kept ? for_16_bit_text_field(text) : std::string();
    let_go_if_replaced(ImGui::GetID(id), field.kept ? copy : text);
    if (options.keep_keyboard && !ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();

    const std::string hint(options.hint);
    const bool reports_enter = (options.flags & ImGuiInputTextFlags_EnterReturnsTrue) != 0;
    if (!field.kept) {
        if (options.width > 0.0f) ImGui::SetNextItemWidth(options.width);
        const bool returned = ImGui::InputTextWithHint(id, hint.c_str(), &text, options.flags);
        field.edited = ImGui::IsItemEdited();
        field.entered = reports_enter && returned;
        field.box = last_item_rect();
        // The toolkit resizes the string only when the text grows: a shorter
        // text leaves its old length behind, filled with NULs.
        if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
        return field;
    }

    ImGui::BeginGroup();
    if (options.width > 0.0f) ImGui::SetNextItemWidth(options.width);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, rgb(colours::kNonInteractive));
    const bool returned = ImGui::InputTextWithHint(id, hint.c_str(), copy.data(), copy.size() + 1,
                                                   options.flags | ImGuiInputTextFlags_ReadOnly);
    ImGui::PopStyleColor();
    field.entered = reports_enter && returned;
    field.box = last_item_rect();
    coloured_text(kept_text_note(), rgb(colours::kWarning));
    field.note = last_item_rect();
    ImGui::EndGroup();
    return field;
}

}  // namespace qv
