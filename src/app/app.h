#pragma once
// The one application state of a run, made when the main window opens and
// changed only on the main thread, by the per-frame update and what it
// calls. Background work reaches it only through the channels and slots it
// holds.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/dialogs_state.h"
#include "app/frame_requests.h"
#include "app/panes_state.h"
#include "app/sidebar/sidebar_state.h"
#include "app/status_line.h"
#include "app/toolbar_state.h"
#include "app/tools/tools_state.h"
#include "app/updater_state.h"
#include "core/runtime.h"
#include "platform/window/window.h"
#include "session/store.h"
#include "ssh/session_task.h"

namespace qv {

// The parts' states, each owned by the part that draws it; what several
// parts share (the runtime, the library, the frame's requests) sits here.
struct App {
    // Background machinery.
    std::unique_ptr<Runtime> runtime;
    // The sessions' time limits; tests shorten them.
    std::optional<SessionTiming> session_timing;

    SessionStore store;
    PanesState panes;
    SidebarState sidebar;
    ToolbarState toolbar;
    StatusLine status;
    DialogsState dialogs;
    UpdaterState updater;
    ToolsState tools;

    // Changes asked for while the frame is drawn, applied after its last window.
    FrameRequests requests;
};

// Replaces the status text and kind; the last one set in a frame stays.
void set_status(App& app, std::string text, StatusKind kind);
void set_status_ok(App& app, std::string text);

// "N saved sessions" / "N sesi tersimpan".
std::string saved_sessions_text(std::size_t count);

struct AppOptions {
    int workers = 2;
    bool start_update_thread = true;
    // Without a value: load_session_store() from the data folder.
    std::optional<std::filesystem::path> sessions_path;
    // Where the update checks go; without a value the fixed hosts. Tests
    // point it at a local server.
    std::optional<UpdateService> update_service = std::nullopt;
};

// The options of this process: QUORVANE_NO_UPDATE (present with any value)
// disables the update thread; QUORVANE_UPDATE_HOST (an https:// origin, not
// empty) sends the checks there instead of to the fixed hosts, trusting only
// the CA file named by QUORVANE_UPDATE_CA when that is set too (tests).
AppOptions app_options_from_environment();

// Light theme, runtime, store, first status line, update channels and
// thread. A runtime or thread that cannot start is an internal error.
std::unique_ptr<App> create_app(const GuiContext& ctx, const AppOptions& options);

// One frame of the main window.
void update_frame(App& app, GuiContext& ctx);
// Between frames: the tabs' events applied, and the terminals the last
// frame painted painted again in its draw data where their output moved on;
// whether any was, and where the picture changed.
InPlaceUpdate update_terminals_in_place(App& app, GuiContext& ctx);

// The window shell's view of an App.
class AppWindow final : public WindowApp {
public:
    explicit AppWindow(std::unique_ptr<App> app) : app_(std::move(app)) {}
    void frame(GuiContext& ctx) override { update_frame(*app_, ctx); }
    InPlaceUpdate update_in_place(GuiContext& ctx) override { return update_terminals_in_place(*app_, ctx); }
    App& app() { return *app_; }

private:
    std::unique_ptr<App> app_;
};

// The creator handed to the window shell: create_app with the options of
// this process.
AppCreator app_creator();

// The program: language, panic reporting, renderer attempts, and the report
// when none works. Returns the exit status (0, also after that report).
int app_main();

}  // namespace qv
