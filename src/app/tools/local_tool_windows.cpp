#include "app/tools/local_tool_windows.h"

#include "app/app.h"

namespace qv {

// Drawn once their tools exist.
void show_text_editor_window(App&, const GuiContext&) {}
void show_folder_compare_window(App&, const GuiContext&) {}
void show_ascii_table_window(App&) {}
void show_tunnels_window(App&, AppActions&) {}

}  // namespace qv
