#pragma once
// The tools of the Tools page: their ids, titles, descriptions and groups.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/text.h"

namespace qv {

enum class ToolKind : std::uint8_t {
    RunningProcesses = 0,
    HardwareDevices = 1,
    OpenTerminal = 2,
    TextEditor = 3,
    FoldersDiff = 4,
    AsciiTable = 5,
    SshTunnels = 6,
    KeyGenerator = 7,
    OpenPorts = 8,
    NetworkScanner = 9,
    PortScanner = 10,
};

inline constexpr std::size_t kToolCount = 11;

constexpr std::uint8_t tool_id(ToolKind kind) { return static_cast<std::uint8_t>(kind); }

// In the current interface language.
std::string_view tool_title(ToolKind kind);
std::string_view tool_description(ToolKind kind);

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

struct ToolGroup {
    Bilingual title;
    std::span<const ToolKind> tools;  // in page order
    Rgb icon;
};

// System, Office, Network, in page order.
std::span<const ToolGroup> tool_groups();

// The colour of the tool's icon on the page: its group's.
Rgb tool_icon_colour(ToolKind kind);

}  // namespace qv
