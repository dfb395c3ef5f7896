#include "app/editor/editor_windows.h"

#include "app/app.h"

namespace qv {

void show_session_editor_window(App&, const GuiContext&, const std::vector<std::string>&) {}

void show_folder_dialog_window(App&, const GuiContext&) {}

}  // namespace qv
