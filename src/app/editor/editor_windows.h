#pragma once
// The session editor window and the folder dialog, each drawn while its
// state is present in the App and acting right after it is drawn.

#include <string>
#include <vector>

#include "platform/window/window.h"

namespace qv {

struct App;

// While app.editor is present; `folders` are the library's folder paths.
void show_session_editor_window(App& app, const GuiContext& ctx, const std::vector<std::string>& folders);

// While app.folder_dialog is present.
void show_folder_dialog_window(App& app, const GuiContext& ctx);

}  // namespace qv
