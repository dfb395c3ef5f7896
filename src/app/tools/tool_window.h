#pragma once
// The frame every tool window shares: a floating window with a title bar
// and a close button, movable and resizable, whose identity is its tool's
// (so it keeps its place and size when its title changes).

#include <string_view>

#include "tools/tool_kind.h"

namespace qv {

struct ToolWindowSize {
    float width = 0;
    float height = 0;
};

// Begins the window; `open` goes false when its close button is clicked.
// True when the body is to be drawn. Always pair with end_tool_window().
// `default_size` applies when the window is first shown in the run. The
// toolkit shows a title only up to a "##" in it.
bool begin_tool_window(ToolKind kind, std::string_view title, ToolWindowSize default_size, bool* open);
void end_tool_window();

}  // namespace qv
