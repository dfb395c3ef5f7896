/*
 * Builds the application state from its options and holds the status line's setters. Creation runs
 * in a fixed order: the runtime, the store, whose size gives the first status text, the update
 * link, whose channel ends move into the state, and last the direct keys, which receive the filled
 * state. The creator for the window shell reads the environment when it is called, not when it is
 * made.
 */
#include "app/app.h"

#include <utility>

#include "app/direct_keys.h"
#include "app/theme.h"
#include "core/text.h"
#include "platform/paths.h"

namespace qv {

void set_status(App& app, std::string text, StatusKind kind) {
    app.status.status_text = std::move(text);
    app.status.status_kind = kind;
}

void set_status_ok(App& app, std::string text) { set_status(app, std::move(text), StatusKind::Success); }

std::string saved_sessions_text(std::size_t count) {
    return std::to_string(count) + std::string(tr(" saved sessions", " sesi tersimpan"));
}

AppOptions app_options_from_environment() {
    AppOptions o;
    o.start_update_thread = !env_present("QUORVANE_NO_UPDATE");
    // An empty host counts as unset. The CA file is looked up only inside this branch, so
    // QUORVANE_UPDATE_CA alone changes nothing.
    if (auto host = env_var("QUORVANE_UPDATE_HOST"); host && !host->empty()) {
        std::optional<std::filesystem::path> ca;
        if (auto file = env_var("QUORVANE_UPDATE_CA"); file && !file->empty()) ca = *file;
        o.update_service = update_service_at(*host, std::move(ca));
    }
    return o;
}

std::unique_ptr<App> create_app(const GuiContext& ctx, const AppOptions& options) {
    auto app = std::make_unique<App>();
    apply_light_theme();

    auto runtime = Runtime::start(options.workers);
    if (!runtime) panic("membangun runtime asio: " + runtime.error().display());
    app->runtime = std::move(*runtime);

    app->store = options.sessions_path ? load_session_store(*options.sessions_path) : load_session_store();
    set_status(*app, saved_sessions_text(app->store.sessions.size()), StatusKind::Neutral);

    // Called even with updates switched off, the option being passed inverted, so the updater's
    // fields are filled from the link either way.
    UpdateLink link = start_update_thread(ctx, !options.start_update_thread,
                                          options.update_service.value_or(default_update_service()));
    app->updater.update_events = std::move(link.events);
    app->updater.update_requests = std::move(link.requests);
    app->updater.update_thread_started = link.thread_started;
    install_direct_keys(*app, ctx);

    return app;
}

AppCreator app_creator() {
    return [](GuiContext& ctx) -> std::unique_ptr<WindowApp> {
        return std::make_unique<AppWindow>(create_app(ctx, app_options_from_environment()));
    };
}

}  // namespace qv
