#pragma once
// The tabs and their panes: the open tabs in bar order, which one is shown,
// the ids handed out, and the keys on their way to the active terminal.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/tab.h"
#include "terminal/input.h"

namespace qv {

struct PanesState {
    std::vector<Tab> tabs;
    std::size_t active_tab = 0;
    std::uint64_t next_tab_id = 0;

    // The window's key and character events in order (each frame's share
    // from the window; tests push into it), and this frame's share.
    term::TerminalInputQueue terminal_input;
    std::vector<term::InputEvent> frame_input;
};

}  // namespace qv
