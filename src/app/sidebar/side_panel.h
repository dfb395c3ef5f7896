#pragma once
// The left side panel's body: the rail, then the session tree, the Files
// panel of the active tab or the Tools page.

#include "app/ui.h"
#include "platform/window/window.h"

namespace qv {

struct App;

// Draws inside `inner` (the panel less its margins) and applies the tree's
// actions before it returns.
void show_side_panel(App& app, const GuiContext& ctx, const PanelRect& inner);

}  // namespace qv
