#pragma once
// The tools area's windows: each tool's state while its window is open, the
// flags of the two windows without state, and a running Open Terminal.

#include <optional>

#include "app/subsystem_states.h"

namespace qv {

struct ToolsState {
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
};

}  // namespace qv
