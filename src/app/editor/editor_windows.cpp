/*
 * Wraps the editor and folder dialog bodies in ImGui windows and acts on the buttons they report.
 * A window exists while its state in app.dialogs is set: the body edits that state, and after the
 * window has ended the state is saved, applied or reset. Each call also stores the frame's layout
 * in a file-level variable, which the last_... functions expose.
 */
#include "app/editor/editor_windows.h"

#include <imgui.h>

#include <cfloat>

#include "app/app.h"
#include "app/editor/session_editor.h"

namespace qv {
namespace {

constexpr float kEditorWidth = 420.0f;

// Overwritten on each call of the window functions, with an empty layout when the dialog is closed
// or its body was not drawn.
SessionEditorLayout g_editor_layout;
FolderDialogLayout g_folder_layout;

// Placed at the centre the first time; after that where the user left it.
void centre_first_time() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + vp->WorkSize.x * 0.5f, vp->WorkPos.y + vp->WorkSize.y * 0.5f),
                            ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
}

// Valid only between Begin and End, where ImGui has a current window.
PanelRect current_window_rect() {
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    return PanelRect{pos, ImVec2(pos.x + size.x, pos.y + size.y)};
}

constexpr ImGuiWindowFlags kWindowFlags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize;

}  // namespace

SessionEditorLayout session_editor_window(App& app, const std::vector<std::string>& folders) {
    SessionEditorLayout layout;
    if (app.dialogs.editor) {
        bool open = true;
        EditorButtons pressed;
        centre_first_time();
        // At least the default width; wider when the tunnel grid needs it.
        ImGui::SetNextWindowSizeConstraints(ImVec2(kEditorWidth, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
        const std::string title = session_editor_title(*app.dialogs.editor);
        if (ImGui::Begin(title.c_str(), &open, kWindowFlags)) {
            layout = show_session_editor(*app.dialogs.editor, folders, pressed);
            layout.window = current_window_rect();
        }
        // End is due even when Begin returns false; in that case the body is skipped and `layout`
        // stays empty.
        ImGui::End();
        // Handled after End, because the body draws from the state that reset() destroys. Save
        // wins over closing in the same frame, and an invalid draft is never passed to
        // save_session_editor. Cancel and the title bar's close button both drop the draft.
        if (pressed.save && is_session_draft_valid(app.dialogs.editor->draft)) {
            save_session_editor(app);
        } else if (pressed.cancel || !open) {
            app.dialogs.editor.reset();
        }
    }
    g_editor_layout = layout;
    return layout;
}

FolderDialogLayout folder_dialog_window(App& app) {
    FolderDialogLayout layout;
    if (app.dialogs.folder_dialog) {
        bool open = true;
        FolderDialogButtons pressed;
        centre_first_time();
        const std::string title = folder_dialog_title(*app.dialogs.folder_dialog);
        if (ImGui::Begin(title.c_str(), &open, kWindowFlags)) {
            layout = show_folder_dialog(*app.dialogs.folder_dialog, pressed);
            layout.window = current_window_rect();
        }
        ImGui::End();
        // This function does not close the dialog on OK; whether it stays open is up to
        // apply_folder_dialog.
        if (pressed.ok) {
            apply_folder_dialog(app);
        } else if (pressed.cancel || !open) {
            app.dialogs.folder_dialog.reset();
        }
    }
    g_folder_layout = layout;
    return layout;
}

void show_session_editor_window(App& app, const GuiContext&, const std::vector<std::string>& folders) {
    session_editor_window(app, folders);
}

void show_folder_dialog_window(App& app, const GuiContext&) { folder_dialog_window(app); }

// The references stay valid for the whole run, but the contents change with the next window call,
// so copy a layout to compare frames.
const SessionEditorLayout& last_session_editor_layout() { return g_editor_layout; }
const FolderDialogLayout& last_folder_dialog_layout() { return g_folder_layout; }

}  // namespace qv
