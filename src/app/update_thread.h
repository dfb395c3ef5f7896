#pragma once
// The update thread "pembaruan" and the two channels between it and the
// application state.

#include <chrono>

#include "core/event_channel.h"
#include "app/update_types.h"
#include "core/event_channel.h"
#include "platform/window/window.h"

namespace qv {

// How long the thread waits for a request before its next automatic check.
inline constexpr std::chrono::seconds kUpdateInterval{21600};

struct UpdateLink {
    EventReceiver<UpdateEvent> events;
    EventSender<UpdateRequest> requests;
    bool thread_started = false;
};

// The thread's body: waits for requests until the request channel closes.
// The checks themselves come with the updater.
void run_update_thread(EventSender<UpdateEvent> events, EventReceiver<UpdateRequest> requests, GuiContext ctx);

// Makes both channels and, unless disabled, starts the detached thread
// "pembaruan" on run_update_thread; when disabled the thread's ends are
// dropped at once. A thread that cannot start is an internal error.
UpdateLink start_update_thread(const GuiContext& ctx, bool disabled);

}  // namespace qv
