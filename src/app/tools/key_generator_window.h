#pragma once
// The SSH key generator window, with its window frame and close rule.

namespace qv {

struct App;
class GuiContext;

// Draws only while app.key_generator_tool is present.
void show_key_generator_window(App& app, const GuiContext& ctx);

}  // namespace qv
