#pragma once
// The update thread "pembaruan" and the two channels between it and the
// application state.

#include "app/update_types.h"
#include "core/event_channel.h"
#include "platform/window/window.h"
#include "updater/update_check.h"

namespace qv {

struct UpdateLink {
    EventReceiver<UpdateEvent> events;
    EventSender<UpdateRequest> requests;
    bool thread_started = false;
};

// The thread's body: an automatic check against `service` at once, then
// every six hours and on each request, until the request channel closes.
// Every report is followed by a repaint of the window.
void run_update_thread(EventSender<UpdateEvent> events, EventReceiver<UpdateRequest> requests, GuiContext ctx,
                       UpdateService service);

// Makes both channels and, unless disabled, starts the detached thread
// "pembaruan" on run_update_thread; when disabled the thread's ends are
// dropped at once. A thread that cannot start is an internal error.
UpdateLink start_update_thread(const GuiContext& ctx, bool disabled, UpdateService service);

}  // namespace qv
