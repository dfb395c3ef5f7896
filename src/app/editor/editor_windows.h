#pragma once
// The session editor window and the folder dialog, each drawn while its
// state is present in the App and acting right after it is drawn.

#include <string>
#include <vector>

#include "app/editor/editor_view.h"
#include "platform/window/window.h"

namespace qv {

struct App;

// While app.dialogs.editor is present; `folders` are the library's folder paths.
void show_session_editor_window(App& app, const GuiContext& ctx, const std::vector<std::string>& folders);

// While app.dialogs.folder_dialog is present.
void show_folder_dialog_window(App& app, const GuiContext& ctx);

// The same, returning where the window put its parts (empty when closed).
SessionEditorLayout session_editor_window(App& app, const std::vector<std::string>& folders);
FolderDialogLayout folder_dialog_window(App& app);

// What each window reported the last time it was asked to draw (main
// thread only; empty when it was asked while closed).
const SessionEditorLayout& last_session_editor_layout();
const FolderDialogLayout& last_folder_dialog_layout();

}  // namespace qv
