#pragma once
// The first step of every frame: what each tab's background work reported
// since the last frame, applied to the tab and the application state.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/status.h"

namespace qv {

struct App;
struct Tab;
class GuiContext;

struct TunnelNoticeLine {
    std::string text;
    StatusKind kind = StatusKind::Neutral;
};

// How long a frame may spend feeding output to the terminals. Output costs
// whatever the server makes it cost, so the drain looks at the clock between
// slices, and a slice is sized from what the one before cost.
struct DrainBudget {
    std::chrono::nanoseconds feeding = std::chrono::milliseconds(8);  // in total, all tabs
    std::size_t first_slice = 4 * 1024;  // bytes; every frame starts small
    std::size_t min_slice = 1024;
    std::size_t max_slice = 64 * 1024;
    // The clock; empty: std::chrono::steady_clock.
    std::function<std::chrono::steady_clock::time_point()> now;
};

// Takes every tab's pending events and applies them in order, in tab order,
// feeding output until the frame's budget is spent: the rest of a tab's
// output, and every event after it, waits for the next frame. A tab whose
// output waited a whole frame goes first in the next. Then the side panel
// switches to Files when the active tab's SFTP became ready, and the tunnel
// notices go to the status line (the last one stays). Never waits. True
// when output is left for a later frame.
bool drain_tab_events(App& app, const DrainBudget& budget = {});

// The same; while output is left, asks for another frame.
void drain_tab_events(App& app, const GuiContext& ctx, const DrainBudget& budget = {});

// "The session stopped because of an internal error.": a tab whose task
// ended without its closing report.
std::string session_lost_text();

}  // namespace qv
