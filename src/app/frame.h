#pragma once
// Steps of the per-frame update that tests reach one by one.

namespace qv {

struct App;
class GuiContext;

// The files dropped on the window in this frame replace the last frame's;
// with the active tab's Files ready, the side panel turns to Files.
void take_dropped_files(App& app, const GuiContext& ctx);

// A window or dialog that keeps the keyboard from the terminal is open.
bool dialog_open(const App& app);

}  // namespace qv
