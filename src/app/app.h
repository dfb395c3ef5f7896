#pragma once
// The one application state of a run, made when the main window opens and
// changed only on the main thread, by the per-frame update and what it
// calls. Background work reaches it only through the channels and slots it
// holds.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime.h"
#include "import/candidates.h"
#include "app/status.h"
#include "app/subsystem_states.h"
#include "app/tab.h"
#include "app/update_thread.h"
#include "app/update_types.h"
#include "platform/window/window.h"
#include "session/export.h"
#include "session/session.h"
#include "session/store.h"
#include "ssh/session_task.h"
#include "terminal/input.h"
#include "terminal/terminal_view.h"

namespace qv {

enum class SidePanelView : std::uint8_t { Sessions = 0, Files = 1, Tools = 2 };

inline constexpr float kSidePanelMinWidth = 190.0f;
inline constexpr float kSidePanelMaxWidth = 640.0f;

// Replace that tab by a new connection of the session.
struct ReconnectRequest {
    std::uint64_t tab_id = 0;
    Session session;
};

// Close that tab, and with with_partner also its split partner.
struct CloseRequest {
    std::size_t tab_index = 0;
    bool with_partner = false;
};

// A connect of a password-authenticated session waiting for the password prompt.
struct PendingConnect {
    ConnectMode mode = ConnectMode::NewTab;
    std::uint64_t tab_id = 0;
    Session session;
    std::string password;
    bool remember = true;
};

struct App {
    // Background machinery.
    std::unique_ptr<Runtime> runtime;
    // Until create_app connects them: a channel nobody sends on.
    EventReceiver<UpdateEvent> update_events = make_event_channel<UpdateEvent>().second;
    EventSender<UpdateRequest> update_requests;
    bool update_thread_started = false;
    // The sessions' time limits; tests shorten them.
    std::optional<SessionTiming> session_timing;

    // The window's key and character events in order (each frame's share
    // from the window; tests push into it), and this frame's share.
    term::TerminalInputQueue terminal_input;
    std::vector<term::InputEvent> frame_input;

    // Library and tabs.
    SessionStore store;
    std::vector<Tab> tabs;
    std::size_t active_tab = 0;
    std::uint64_t next_tab_id = 0;
    std::optional<PendingConnect> pending_connect;

    // Texts and status.
    std::string status_text;
    StatusKind status_kind = StatusKind::Neutral;
    std::string search_text;
    std::string quick_connect_text;
    std::vector<std::filesystem::path> dropped_files;
    bool files_hovering = false;
    SidePanelView side_panel = SidePanelView::Sessions;
    float side_panel_width = 260.0f;
    float side_panel_grab = 0.0f;  // where on its edge a drag took hold

    // Windows and dialogs.
    std::optional<SessionEditor> editor;
    std::optional<FolderDialog> folder_dialog;
    std::optional<ImportResult> import_dialog;
    std::optional<std::vector<ExportEntry>> export_dialog;
    bool show_about = false;
    std::optional<Texture> about_icon;

    // Requests carried out at the end of a frame.
    std::optional<Session> connect_request;
    std::optional<ReconnectRequest> reconnect_request;
    std::optional<CloseRequest> close_request;

    // Updates.
    UpdateState update_state = UpdateNone{};
    std::vector<Notes> change_log;
    std::optional<std::string> update_note;
    bool show_updates = false;
    bool update_checking = false;
    bool update_prompt_dismissed = false;

    // Tools.
    std::optional<ListToolState> processes_tool;
    std::optional<ListToolState> hardware_tool;
    std::optional<ListToolState> open_ports_tool;
    std::optional<TextEditorState> text_editor_tool;
    std::optional<FolderCompareState> folders_diff_tool;
    std::optional<KeyGeneratorState> key_generator_tool;
    std::optional<NetworkScannerState> network_scanner_tool;
    std::optional<PortScannerState> port_scanner_tool;
    OpenTerminalSlot open_terminal_run;  // null: none running
    bool show_ascii_table = false;
    bool show_ssh_tunnels = false;
    std::vector<ToolMessage> tool_messages;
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

// The window shell's view of an App.
class AppWindow final : public WindowApp {
public:
    explicit AppWindow(std::unique_ptr<App> app) : app_(std::move(app)) {}
    void frame(GuiContext& ctx) override { update_frame(*app_, ctx); }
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
