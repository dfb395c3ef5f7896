#include "app/update_thread.h"

#include <memory>
#include <utility>

#include "core/panic.h"

namespace qv {

void run_update_thread(EventSender<UpdateEvent> events, EventReceiver<UpdateRequest> requests, GuiContext ctx,
                       UpdateService service) {
    const Repaint repaint = [ctx] { ctx.request_repaint(); };
    run_update_loop(
        events, requests, repaint,
        [&](bool manual) { return check_for_update(manual, events, repaint, service); }, kUpdateInterval);
}

UpdateLink start_update_thread(const GuiContext& ctx, bool disabled, UpdateService service) {
    auto [event_tx, event_rx] = make_event_channel<UpdateEvent>();
    auto [request_tx, request_rx] = make_event_channel<UpdateRequest>();
    UpdateLink link{std::move(event_rx), std::move(request_tx), false};
    if (disabled) return link;  // the thread's ends go here

    // libcurl is loaded and set up by the thread's first request, not here
    // before the window's first frame.
    // std::function needs a copyable body; the ends travel in a shared box.
    struct Ends {
        EventSender<UpdateEvent> events;
        EventReceiver<UpdateRequest> requests;
        UpdateService service;
    };
    auto ends = std::make_shared<Ends>(Ends{std::move(event_tx), std::move(request_rx), std::move(service)});
    auto started = spawn_named_thread("pembaruan", [ends, ctx]() mutable {
        Ends mine = std::move(*ends);
        ends.reset();
        run_update_thread(std::move(mine.events), std::move(mine.requests), ctx, std::move(mine.service));
    });
    if (!started) panic("thread pembaruan: " + started.error().display());
    link.thread_started = true;
    return link;
}

}  // namespace qv
