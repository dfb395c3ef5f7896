#pragma once
// The body of one SSH tab inside a pane: a spinner while connecting, the
// live terminal while connected, the reason, "Reconnect" and the last
// screen once closed. The terminal's bytes, its grid changes and the
// Reconnect click go onto the frame's requests.

#include <optional>
#include <vector>

#include "app/frame_requests.h"
#include "app/tab.h"
#include "app/ui.h"
#include "platform/window/window.h"
#include "terminal/input.h"
#include "terminal/view/terminal_view.h"

namespace qv {

// The terminal view's needs, served by the window: fonts, repaints, clipboard.
term::TerminalViewEnv terminal_env(const GuiContext& ctx);

// Where the body put its button, for callers that want to know, and the
// rectangle its terminal painted whole.
struct TabBodyLayout {
    std::optional<PanelRect> reconnect;
    std::optional<PanelRect> opaque;
};

// `active`: the pane is the active one and no dialog is open; only then do
// `events` (this frame's keys and text) reach the terminal. Pushes at most
// one TabInputRequest and one TabResizeRequest.
TabBodyLayout show_tab_body(const GuiContext& ctx, Tab& tab, bool active, std::vector<term::InputEvent>& events,
                            FrameRequests& requests);

// A spinner and a label on one row.
void tab_body_label(const GuiContext& ctx, std::string_view text);

}  // namespace qv
