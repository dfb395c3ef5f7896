#include "app/tools/tool_host.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "app/app.h"
#include "app/editor/session_editor.h"
#include "app/tools/key_generator_window.h"
#include "app/tools/list_window.h"
#include "app/tools/local_tool_windows.h"
#include "app/tools/scanner_windows.h"
#include "core/text.h"
#include "tools/system_lists.h"
#include "tools/tool_defaults.h"

namespace qv {
namespace {

void open_list(std::optional<ListToolState>& slot, ToolKind kind, const GuiContext& ctx) {
    if (!slot) slot = open_list_tool(kind, wake_of(ctx));
}

void start_open_terminal(App& app, const GuiContext& ctx) {
    if (app.tools.open_terminal_run) return;
    OpenTerminalSlot slot = make_result_slot<Result<void>>();
    app.tools.open_terminal_run = slot;
    if (auto started = start_detached_worker([slot, wake = wake_of(ctx)] { run_open_terminal(slot, wake); });
        !started) {
        slot->put(fail(worker_start_failed_text(started.error())));
    }
}

void take_open_terminal_outcome(App& app) {
    if (!app.tools.open_terminal_run) return;
    std::optional<Result<void>> outcome = app.tools.open_terminal_run->take();
    if (!outcome) return;
    app.tools.open_terminal_run.reset();
    if (!*outcome) {
        app.requests.push(
            ToolMessage{trf("Could not start it: {}", "Gagal membuka: {}", outcome->error().display()), false});
    }
}

void list_window(std::optional<ListToolState>& slot, const GuiContext& ctx) {
    if (slot && !list_window_frame(*slot, ctx)) slot.reset();
}

}  // namespace

void open_tool(App& app, ToolKind kind, const GuiContext& ctx) {
    switch (kind) {
        case ToolKind::RunningProcesses:
            open_list(app.tools.processes_tool, kind, ctx);
            break;
        case ToolKind::HardwareDevices:
            open_list(app.tools.hardware_tool, kind, ctx);
            break;
        case ToolKind::OpenPorts:
            open_list(app.tools.open_ports_tool, kind, ctx);
            break;
        case ToolKind::OpenTerminal:
            start_open_terminal(app, ctx);
            break;
        case ToolKind::TextEditor:
            if (!app.tools.text_editor_tool) app.tools.text_editor_tool.emplace();
            break;
        case ToolKind::FoldersDiff:
            if (!app.tools.folders_diff_tool) app.tools.folders_diff_tool.emplace();
            break;
        case ToolKind::AsciiTable:
            app.tools.show_ascii_table = true;
            break;
        case ToolKind::SshTunnels:
            app.tools.show_ssh_tunnels = true;
            break;
        case ToolKind::KeyGenerator:
            if (!app.tools.key_generator_tool) {
                app.tools.key_generator_tool.emplace();
                app.tools.key_generator_tool->comment = default_key_comment();
            }
            break;
        case ToolKind::NetworkScanner:
            if (!app.tools.network_scanner_tool) {
                app.tools.network_scanner_tool.emplace();
                app.tools.network_scanner_tool->addresses = default_scan_range();
                app.tools.network_scanner_tool->probe_ports = "22,80,443,445,3389,5900,8080";
            }
            break;
        case ToolKind::PortScanner:
            if (!app.tools.port_scanner_tool) app.tools.port_scanner_tool.emplace();
            break;
    }
}

void show_tool_windows(App& app, const GuiContext& ctx) {
    take_open_terminal_outcome(app);

    list_window(app.tools.processes_tool, ctx);
    list_window(app.tools.hardware_tool, ctx);
    list_window(app.tools.open_ports_tool, ctx);
    show_text_editor_window(app, ctx);
    show_folder_compare_window(app, ctx);
    show_ascii_table_window(app);
    show_tunnels_window(app);
    show_key_generator_window(app, ctx);
    show_network_scanner_window(app, ctx);
    // Before every frame of the window, so an emptied field shows the default again.
    if (app.tools.port_scanner_tool && app.tools.port_scanner_tool->ports.empty())
        app.tools.port_scanner_tool->ports = "1-1024";
    show_port_scanner_window(app, ctx);
}

void apply_app_action(App& app, AppAction action) {
    std::visit(
        [&](auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, AppAction::Edit>) {
                if (auto editor = edit_session_editor_by_id(app.store, a.session_id))
                    app.dialogs.editor = std::move(*editor);
            } else if constexpr (std::is_same_v<A, AppAction::Connect>) {
                const auto& sessions = app.store.sessions;
                auto it = std::find_if(sessions.begin(), sessions.end(),
                                       [&](const Session& s) { return s.id == a.session_id; });
                if (it != sessions.end()) app.requests.push(ConnectRequest{clone_session(*it)});
            } else {
                app.dialogs.editor = new_session_editor_to_host(std::move(a.host), a.port, a.protocol);
            }
        },
        action.value);
}

}  // namespace qv
