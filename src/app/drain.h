#pragma once
// The first step of every frame: what each tab's background work reported
// since the last frame, applied to the tab and the application state.

#include <string>
#include <vector>

#include "app/status.h"

namespace qv {

struct App;
struct Tab;

struct TunnelNoticeLine {
    std::string text;
    StatusKind kind = StatusKind::Neutral;
};

// Takes and applies every tab's pending events, in tab order; then the side
// panel switches to Files when the active tab's SFTP became ready, and the
// tunnel notices go to the status line (the last one stays). Never waits.
void drain_tab_events(App& app);

// "The session stopped because of an internal error.": a tab whose task
// ended without its closing report.
std::string session_lost_text();

}  // namespace qv
