#pragma once
// The window of one system list: a filter bar with Refresh and the row
// count, the notes and messages, and the grid of the loaded table.

#include <string>
#include <vector>

#include "app/ui.h"
#include "platform/window/window.h"
#include "tools/list_tool.h"

namespace qv {

// The interface's wake-up for workers: a repaint request.
Wake wake_of(const GuiContext& ctx);

// Where the body put its parts, for callers that want to know.
struct ListWindowLayout {
    PanelRect filter, refresh;
    std::optional<PanelRect> end_process, cancel;
    std::vector<PanelRect> headers;     // one per column
    std::vector<PanelRect> end_buttons;  // one per row laid out
    std::vector<std::string> end_pids;   // the PID each of them ends
    std::size_t rows_laid_out = 0;
};

// The host's step for one open list window in a frame: takes the finished
// outcomes, draws the window and applies what it asked for. False once its
// close button was clicked; the host then drops the state.
bool list_window_frame(ListToolState& state, const GuiContext& ctx, ListWindowLayout* layout = nullptr);

// The layout of that list's window in its last frame of this process (main
// thread only), for finding its parts on screen.
const ListWindowLayout& last_list_window_layout(ToolKind list_kind);

// The body, recording the frame's requests.
void show_list_tool_window(const GuiContext& ctx, ListToolState& state, ListFrameRequests& requests,
                           ListWindowLayout* layout = nullptr);

}  // namespace qv
