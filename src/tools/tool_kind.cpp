#include "tools/tool_kind.h"

#include "platform/platform_names.h"

namespace qv {
namespace {

constexpr ToolKind kSystem[] = {ToolKind::RunningProcesses, ToolKind::HardwareDevices, ToolKind::OpenTerminal};
constexpr ToolKind kOffice[] = {ToolKind::TextEditor, ToolKind::FoldersDiff, ToolKind::AsciiTable};
constexpr ToolKind kNetwork[] = {ToolKind::SshTunnels, ToolKind::KeyGenerator, ToolKind::OpenPorts,
                                 ToolKind::NetworkScanner, ToolKind::PortScanner};

constexpr ToolGroup kGroups[] = {
    {{"System", "Sistem"}, kSystem, {0x1B, 0x6E, 0xC2}},
    {{"Office", "Office"}, kOffice, {0xD9, 0x72, 0x06}},
    {{"Network", "Jaringan"}, kNetwork, {0x1A, 0x8F, 0x53}},
};

struct ToolTexts {
    Bilingual title;
    Bilingual description;
};

// By id. Three descriptions name the system's own things and come from the
// platform layer.
ToolTexts texts(ToolKind kind) {
    switch (kind) {
        case ToolKind::RunningProcesses:
            return {{"List running processes", "Daftar proses berjalan"},
                    {"Programs running on this PC; end one if it hangs",
                     "Program yang berjalan di PC ini; akhiri yang macet"}};
        case ToolKind::HardwareDevices:
            return {{"List hardware devices", "Daftar perangkat keras"}, hardware_tool_description()};
        case ToolKind::OpenTerminal:
            return {{"Open Terminal", "Buka Terminal"}, terminal_tool_description()};
        case ToolKind::TextEditor:
            return {{"Text editor", "Editor teks"}, {"Edit a text file on this PC", "Sunting berkas teks di PC ini"}};
        case ToolKind::FoldersDiff:
            return {{"Folders diff", "Bandingkan folder"},
                    {"Compare two folders: missing and changed files",
                     "Bandingkan dua folder: berkas yang hilang dan berubah"}};
        case ToolKind::AsciiTable:
            return {{"ASCII table", "Tabel ASCII"}, {"Character codes 0-127", "Kode karakter 0-127"}};
        case ToolKind::SshTunnels:
            return {{"SSH tunnels (port forwarding)", "SSH tunnel (port forwarding)"},
                    {"Sessions with tunnels; add or change them", "Sesi yang punya tunnel; tambah atau ubah"}};
        case ToolKind::KeyGenerator:
            return {{"SSH key generator", "Pembuat SSH key"},
                    {"New Ed25519 or RSA key pair, OpenSSH format", "Pasangan key Ed25519 atau RSA baru, format OpenSSH"}};
        case ToolKind::OpenPorts:
            return {{"List open network ports", "Daftar port jaringan terbuka"},
                    {"Ports programs on this PC listen on", "Port yang didengarkan program di PC ini"}};
        case ToolKind::NetworkScanner:
            return {{"Network scanner", "Network scanner"},
                    {"Find machines on the local network", "Cari mesin di jaringan lokal"}};
        case ToolKind::PortScanner:
            return {{"Ports scanner", "Port scanner"},
                    {"Which TCP ports a host answers on", "Port TCP mana yang dijawab sebuah host"}};
    }
    return {};
}

}  // namespace

std::string_view tool_title(ToolKind kind) { return texts(kind).title.get(); }
std::string_view tool_description(ToolKind kind) { return texts(kind).description.get(); }

std::span<const ToolGroup> tool_groups() { return kGroups; }

Rgb tool_icon_colour(ToolKind kind) {
    for (const ToolGroup& group : kGroups) {
        for (ToolKind k : group.tools) {
            if (k == kind) return group.icon;
        }
    }
    return kGroups[2].icon;
}

}  // namespace qv
