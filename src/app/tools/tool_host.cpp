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
    if (app.open_terminal_run) return;
    OpenTerminalSlot slot = make_result_slot<Result<void>>();
    app.open_terminal_run = slot;
    if (auto started = start_detached_worker([slot, wake = wake_of(ctx)] { run_open_terminal(slot, wake); });
        !started) {
        slot->put(fail(worker_start_failed_text(started.error())));
    }
}

void take_open_terminal_outcome(App& app) {
    if (!app.open_terminal_run) return;
    std::optional<Result<void>> outcome = app.open_terminal_run->take();
    if (!outcome) return;
    app.open_terminal_run.reset();
    if (!*outcome) {
        app.tool_messages.push_back(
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
            open_list(app.processes_tool, kind, ctx);
            break;
        case ToolKind::HardwareDevices:
            open_list(app.hardware_tool, kind, ctx);
            break;
        case ToolKind::OpenPorts:
            open_list(app.open_ports_tool, kind, ctx);
            break;
        case ToolKind::OpenTerminal:
            start_open_terminal(app, ctx);
            break;
        case ToolKind::TextEditor:
            if (!app.text_editor_tool) app.text_editor_tool.emplace();
            break;
        case ToolKind::FoldersDiff:
            if (!app.folders_diff_tool) app.folders_diff_tool.emplace();
            break;
        case ToolKind::AsciiTable:
            app.show_ascii_table = true;
            break;
        case ToolKind::SshTunnels:
            app.show_ssh_tunnels = true;
            break;
        case ToolKind::KeyGenerator:
            if (!app.key_generator_tool) {
                app.key_generator_tool.emplace();
                app.key_generator_tool->comment = default_key_comment();
            }
            break;
        case ToolKind::NetworkScanner:
            if (!app.network_scanner_tool) {
                app.network_scanner_tool.emplace();
                app.network_scanner_tool->addresses = default_scan_range();
                app.network_scanner_tool->probe_ports = "22,80,443,445,3389,5900,8080";
            }
            break;
        case ToolKind::PortScanner:
            if (!app.port_scanner_tool) app.port_scanner_tool.emplace();
            break;
    }
}

void show_tool_windows(App& app, const GuiContext& ctx) {
    take_open_terminal_outcome(app);

    AppActions actions;
    list_window(app.processes_tool, ctx);
    list_window(app.hardware_tool, ctx);
    list_window(app.open_ports_tool, ctx);
    show_text_editor_window(app, ctx);
    show_folder_compare_window(app, ctx);
    show_ascii_table_window(app);
    show_tunnels_window(app, actions);
    show_key_generator_window(app, ctx);
    show_network_scanner_window(app, ctx, actions);
    // Before every frame of the window, so an emptied field shows the default again.
    if (app.port_scanner_tool && app.port_scanner_tool->ports.empty()) app.port_scanner_tool->ports = "1-1024";
    show_port_scanner_window(app, ctx);

    apply_app_actions(app, std::move(actions));

    for (ToolMessage& message : app.tool_messages) {
        set_status(app, std::move(message.text), message.ok ? StatusKind::Success : StatusKind::Error);
    }
    app.tool_messages.clear();
}

void apply_app_actions(App& app, AppActions actions) {
    for (AppAction& action : actions) {
        std::visit(
            [&](auto& a) {
                using A = std::decay_t<decltype(a)>;
                if constexpr (std::is_same_v<A, AppAction::Edit>) {
                    if (auto editor = edit_session_editor_by_id(app.store, a.session_id)) app.editor = std::move(*editor);
                } else if constexpr (std::is_same_v<A, AppAction::Connect>) {
                    const auto& sessions = app.store.sessions;
                    auto it = std::find_if(sessions.begin(), sessions.end(),
                                           [&](const Session& s) { return s.id == a.session_id; });
                    if (it != sessions.end()) app.connect_request = clone_session(*it);
                } else {
                    app.editor = new_session_editor_to_host(std::move(a.host), a.port, a.protocol);
                }
            },
            action.value);
    }
}

}  // namespace qv
