#pragma once
// The application's side of the update check, without drawing: the reports
// of the update thread applied to the App's update members each frame, and
// the manual check of the Help menu.

#include <vector>

#include "app/update_types.h"

namespace qv {

struct App;

// Takes every report waiting in update_events, in arrival order, without
// waiting, and applies each. Texts are made in the language of the moment.
void drain_update_messages(App& app);

// One report: Available sets the state and the notes; UpToDate and a Failed
// of a manual check (or while one is awaited) end the check with a note in
// the Updates window; any other Failed goes to the status line.
void apply_update_event(App& app, UpdateEvent event);

// The check is over; the new state and its notes replace the old ones.
void set_update_state(App& app, UpdateState state, std::vector<Notes> notes);

// "Check for updates…": the Updates window opens in its checking state and
// the update thread gets one request. Without an update thread (it was
// turned off) the window gets the failure note at once instead of waiting
// for an answer that never comes.
void start_manual_update_check(App& app);

}  // namespace qv
