#pragma once
// The hardware list's text where there is no system_profiler: the same kind
// of indented records (a section, its devices, their "Label: value" lines),
// made from /sys, /proc and, when they are installed, lspci and lsusb.

#include <filesystem>
#include <string>

namespace qv {

struct HardwareSources {
    std::filesystem::path sys = "/sys";
    std::filesystem::path proc = "/proc";
};

// Sections with nothing found are left out; it never fails. The labels are
// in the current interface language.
std::string linux_hardware_report(const HardwareSources& sources = {});

}  // namespace qv
