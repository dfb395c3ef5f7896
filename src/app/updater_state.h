#pragma once
// The application's side of the update check: its channels to the update
// thread, what the last answer said, and the prompt and Updates window.

#include <optional>
#include <string>
#include <vector>

#include "app/update_thread.h"
#include "app/update_types.h"
#include "core/event_channel.h"

namespace qv {

struct UpdaterState {
    // Until create_app connects them: a channel nobody sends on.
    EventReceiver<UpdateEvent> update_events = make_event_channel<UpdateEvent>().second;
    EventSender<UpdateRequest> update_requests;
    bool update_thread_started = false;

    UpdateState update_state = UpdateNone{};
    std::vector<Notes> change_log;
    std::optional<std::string> update_note;
    bool show_updates = false;
    bool update_checking = false;
    bool update_prompt_dismissed = false;
};

}  // namespace qv
