#pragma once
// The left side panel's body: the rail, then the session tree, the Files
// panel of the active tab or the Tools page.

#include <vector>

#include "app/files_panel.h"
#include "app/icons.h"
#include "app/sidebar/session_tree.h"
#include "app/tools/tools_page.h"
#include "app/ui.h"
#include "platform/window/window.h"

namespace qv {

struct App;

// Draws inside `inner` (the panel less its margins); the tree's requests go
// onto app.requests.
void show_side_panel(App& app, const GuiContext& ctx, const PanelRect& inner);

// Where the panel's parts were drawn.
struct SidePanelLayout {
    RailLayout rail;
    PanelRect search;
    PanelRect tree_area;   // the tree's scroll area
    PanelRect empty_area;  // below the tree: drops to the top level, the top-level menu
    SessionListLayout list;  // rows, and the entries of the menus open in the frame
    FilesPanelLayout files;  // the Files view's rows
    ToolsPageLayout tools;   // the Tools view's bands and rows
};

// show_side_panel, telling where it drew.
SidePanelLayout draw_side_panel(App& app, const GuiContext& ctx, const PanelRect& inner);

// The layout of the last show_side_panel of this process (main thread only),
// for finding the rows of the real window on screen.
const SidePanelLayout& last_side_panel_layout();

}  // namespace qv
