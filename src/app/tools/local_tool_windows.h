#pragma once
// The windows of the local tools: text editor, folders diff, ASCII table and
// the SSH tunnels overview, each with its window frame and close rules.

namespace qv {

struct App;
class GuiContext;

// Each draws only while its state is present (or its flag is set).
void show_text_editor_window(App& app, const GuiContext& ctx);
void show_folder_compare_window(App& app, const GuiContext& ctx);
void show_ascii_table_window(App& app);
void show_tunnels_window(App& app);

}  // namespace qv
