#pragma once
// The tools' host in the application: opening a tool from the Tools page,
// and drawing every open tool window once per frame with what they ask of
// the application and the status line.

#include "app/tools/app_action.h"
#include "platform/window/window.h"
#include "tools/tool_kind.h"

namespace qv {

struct App;

// What a click on a tool's row does: opens its window with a fresh state
// unless it is open already (nothing reloads), sets the flag of the ASCII
// table and the tunnels overview, or starts the terminal app unless a start
// is still under way.
void open_tool(App& app, ToolKind kind, const GuiContext& ctx);

// Once per frame, after every other window: the Open Terminal outcome, then
// the open tool windows in their fixed order. What they ask of the
// application (AppAction) and their lines for the status line (ToolMessage)
// go onto app.requests.
void show_tool_windows(App& app, const GuiContext& ctx);

// Edit opens the saved session in the editor, Connect pushes a copy as the
// frame's ConnectRequest, NewSessionToHost opens a new draft for the host;
// an Edit or Connect of a session no longer saved is skipped.
void apply_app_action(App& app, AppAction action);

}  // namespace qv
