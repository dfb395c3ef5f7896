// The text editor window: file bar, status, the close question and the text
// area, with the host's title, save and close rules.

#include <GLFW/glfw3.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "app/app.h"
#include "app/theme.h"
#include "app/tools/local_tool_ui.h"
#include "app/tools/local_tool_windows.h"
#include "app/tools/tool_window.h"
#include "app/ui.h"
#include "core/text.h"
#include "core/utf8.h"
#include "platform/dialogs.h"
#include "platform/window/fonts.h"
#include "tools/text_editor.h"

namespace qv {
namespace {

constexpr float kTextFontSize = 13.0f;
constexpr float kMinTextRows = 24.0f;

#ifdef __APPLE__
constexpr int kCommandModifier = GLFW_MOD_SUPER;
#else
constexpr int kCommandModifier = GLFW_MOD_CONTROL;
#endif

std::string button_label(std::string_view text) { return std::string(text); }

// The frame's keys hold a press of S with the command modifier alone. The
// toolkit of this version names no letter keys, so the GLFW codes are read.
bool save_keys_pressed(const std::vector<KeyboardEvent>& keys) {
    constexpr int kChordMods = GLFW_MOD_CONTROL | GLFW_MOD_SUPER | GLFW_MOD_ALT | GLFW_MOD_SHIFT;
    return std::any_of(keys.begin(), keys.end(), [](const KeyboardEvent& k) {
        return k.kind == KeyboardEvent::Kind::Key && k.key == GLFW_KEY_S && k.action == GLFW_PRESS &&
               (k.mods & kChordMods) == kCommandModifier;
    });
}

// The field held the text that was just replaced; it lets go so that its
// own copy does not come back.
void let_go_of_text_field() { ImGui::ClearActiveID(); }

void show_editor_file_bar(TextEditorState& state, const std::string& shown_name, bool& save_requested) {
    if (ImGui::Button(button_label(tr("New", "Baru")).c_str()) && new_text_document(state)) let_go_of_text_field();
    ImGui::SameLine();
    if (ImGui::Button(button_label(tr("Open…", "Buka…")).c_str())) {
        if (auto chosen = open_file_dialog(OpenDialogOptions{})) {
            open_text_file(state, *chosen);
            let_go_of_text_field();
        }
    }
    ImGui::SameLine();
    if (ImGui::Button(button_label(tr("Save", "Simpan")).c_str())) save_requested = true;
    local_tool_rects().editor_save = tool_item_rect();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("Ctrl+S", "Ctrl+S")).c_str());
    ImGui::SameLine();
    if (ImGui::Button(button_label(tr("Save as…", "Simpan sebagai…")).c_str())) {
        SaveDialogOptions options;
        options.file_name = shown_name;
        if (auto chosen = save_file_dialog(options)) save_text_file(state, *chosen);
    }
    if (state.path) {
        ImGui::SameLine();
        ScopedBakedFont font(11.5f, false);
        ImGui::AlignTextToFramePadding();
        coloured_text(decode_utf8_lossy(state.path->native()), rgb(colours::kMuted));
    }
}

void show_editor_status(const TextEditorState& state) {
    if (!state.status) return;
    coloured_text(state.status->text, rgb(state.status->ok ? colours::kGreen : colours::kRed));
}

void show_unsaved_confirm(TextEditorState& state, bool& close_confirmed) {
    local_tool_rects().editor_discard.reset();
    if (!state.confirm_close) return;
    ImGui::AlignTextToFramePadding();
    coloured_text(tr("Unsaved changes. Close anyway?", "Ada perubahan yang belum disimpan. Tetap tutup?"),
                  rgb(colours::kRed));
    ImGui::SameLine();
    if (ImGui::Button(button_label(tr("Discard", "Buang")).c_str())) close_confirmed = true;
    local_tool_rects().editor_discard = tool_item_rect();
    ImGui::SameLine();
    if (ImGui::Button(button_label(tr("Cancel", "Batal")).c_str())) state.confirm_close = false;
}

std::string_view read_only_note() {
    return tr("This file has characters this editor cannot edit (a NUL, or one beyond U+FFFF); it is open read-only "
              "and kept as it is.",
              "Berkas ini berisi karakter yang tidak bisa diubah di editor ini (NUL, atau di atas U+FFFF); berkas "
              "dibuka hanya-baca dan disimpan apa adanya.");
}

void show_editor_text(const GuiContext& ctx, TextEditorState& state, bool& save_requested) {
    if (state.read_only) {
        ImGui::PushTextWrapPos(0.0f);
        coloured_text(read_only_note(), rgb(colours::kWarning));
        ImGui::PopTextWrapPos();
    }
    if (ImGui::BeginChild("##editor-scroll", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_HorizontalScrollbar)) {
        const Fonts* fonts = ctx.fonts();
        ImFont* mono = fonts != nullptr ? fonts->mono_for(kTextFontSize) : nullptr;
        if (mono != nullptr) ImGui::PushFont(mono);
        const float rows = ImGui::GetTextLineHeight() * kMinTextRows + ImGui::GetStyle().FramePadding.y * 2.0f;
        const ImVec2 size(-FLT_MIN, std::max(ImGui::GetContentRegionAvail().y, rows));
        bool focused = false;
        if (state.read_only) {
            // The toolkit gets a copy it can hold; the text stays as read.
            ImGui::InputTextMultiline("##editor-text", state.read_only_view.data(), state.read_only_view.size() + 1,
                                      size, ImGuiInputTextFlags_ReadOnly);
            focused = ImGui::IsItemActive();
        } else {
            ImGui::InputTextMultiline("##editor-text", &state.text, size, ImGuiInputTextFlags_AllowTabInput);
            focused = ImGui::IsItemActive();
            // The toolkit resizes the string only when the text grows; a
            // shorter text leaves NULs behind.
            if (ImGui::IsItemEdited()) {
                if (const std::size_t nul = state.text.find('\0'); nul != std::string::npos) state.text.resize(nul);
            }
        }
        local_tool_rects().editor_text = tool_item_rect();
        if (mono != nullptr) ImGui::PopFont();
        if (focused && save_keys_pressed(ctx.frame_keyboard())) save_requested = true;
    }
    ImGui::EndChild();
}

void show_text_editor_body(const GuiContext& ctx, TextEditorState& state, const std::string& shown_name,
                           bool& save_requested, bool& close_confirmed) {
    show_editor_file_bar(state, shown_name, save_requested);
    show_editor_status(state);
    show_unsaved_confirm(state, close_confirmed);
    ImGui::Separator();
    show_editor_text(ctx, state, save_requested);
}

}  // namespace

void show_text_editor_window(App& app, const GuiContext& ctx) {
    note_tool_gui_context(ctx);
    if (!app.tools.text_editor_tool) return;
    TextEditorState& state = *app.tools.text_editor_tool;
    const std::string shown_name = shown_file_name(state);
    bool open = true;
    bool save_requested = false;
    bool close_confirmed = false;
    if (begin_tool_window(ToolKind::TextEditor, title_for_toolkit(text_editor_title(state)), {720.0f, 520.0f},
                          &open)) {
        show_text_editor_body(ctx, state, shown_name, save_requested, close_confirmed);
    }
    end_tool_window();

    if (close_confirmed) {
        app.tools.text_editor_tool.reset();
        return;
    }
    if (save_requested) {
        if (state.path) {
            save_text_file(state, *state.path);
        } else {
            SaveDialogOptions options;
            options.file_name = shown_name;
            if (auto chosen = save_file_dialog(options)) save_text_file(state, *chosen);
        }
    }
    if (!open) {
        if (has_unsaved_changes(state)) {
            state.confirm_close = true;
        } else {
            app.tools.text_editor_tool.reset();
        }
    }
}

}  // namespace qv
