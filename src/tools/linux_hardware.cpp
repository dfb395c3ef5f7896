#include "tools/linux_hardware.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/text.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "platform/file_read.h"
#include "tools/system_lists.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Files under /sys and /proc are small; a cap keeps a strange one harmless.
constexpr std::size_t kMaxFileBytes = 1 << 20;

std::optional<std::string> read_small_file(const fs::path& path) {
    auto text = read_regular_file(path, kMaxFileBytes);
    if (!text) return std::nullopt;
    return decode_utf8_lossy(*text);
}

// The file's text trimmed; none when missing or blank.
std::optional<std::string> read_value(const fs::path& path) {
    auto text = read_small_file(path);
    if (!text) return std::nullopt;
    std::string value(trim_white_space(*text));
    if (value.empty()) return std::nullopt;
    return value;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string gigabytes(double bytes) { return fmt::format("{:.1f} GB", bytes / 1e9); }

struct Record {
    std::string title;
    std::vector<std::pair<std::string, std::string>> fields;
};

struct Section {
    std::string title;
    std::vector<Record> records;
};

void field(Record& r, std::string_view label, std::optional<std::string> value) {
    if (value && !value->empty()) r.fields.emplace_back(std::string(label), std::move(*value));
}

std::string render(const std::vector<Section>& sections) {
    std::string out;
    for (const Section& s : sections) {
        if (s.records.empty()) continue;
        out += s.title + ":\n\n";
        for (const Record& r : s.records) {
            out += "    " + r.title + ":\n\n";
            for (const auto& [label, value] : r.fields) out += "      " + label + ": " + value + "\n";
            out += "\n";
        }
    }
    return out;
}

Section overview(const HardwareSources& src) {
    Record r{std::string(tr("Hardware Overview", "Ringkasan Perangkat Keras")), {}};
    const fs::path dmi = src.sys / "class/dmi/id";
    field(r, tr("Model Name", "Nama Model"), read_value(dmi / "product_name"));
    field(r, tr("Model Version", "Versi Model"), read_value(dmi / "product_version"));
    field(r, tr("Manufacturer", "Pabrikan"), read_value(dmi / "sys_vendor"));
    field(r, tr("Board", "Papan Induk"), read_value(dmi / "board_name"));

    if (auto cpuinfo = read_small_file(src.proc / "cpuinfo")) {
        std::optional<std::string> model;
        std::size_t processors = 0;
        for (std::string_view line : lines_of(*cpuinfo)) {
            std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            std::string_view key = trim_white_space(line.substr(0, colon));
            std::string_view value = trim_white_space(line.substr(colon + 1));
            if (key == "processor") ++processors;
            if (!model && (key == "model name" || key == "Model" || key == "cpu model") && !value.empty()) {
                model = std::string(value);
            }
        }
        field(r, tr("Processor Name", "Nama Prosesor"), model);
        if (processors > 0) field(r, tr("Processors", "Prosesor"), std::to_string(processors));
    }
    if (auto meminfo = read_small_file(src.proc / "meminfo")) {
        for (std::string_view line : lines_of(*meminfo)) {
            if (!line.starts_with("MemTotal:")) continue;
            std::string_view rest = trim_white_space(line.substr(9));
            unsigned long long kib = 0;
            std::size_t i = 0;
            for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && kib < (1ULL << 50); ++i) {
                kib = kib * 10 + static_cast<unsigned>(rest[i] - '0');
            }
            if (i > 0) field(r, tr("Memory", "Memori"), gigabytes(static_cast<double>(kib) * 1024.0));
        }
    }
    field(r, tr("Firmware Version", "Versi Firmware"), read_value(dmi / "bios_version"));
    field(r, tr("Kernel", "Kernel"), read_value(src.proc / "sys/kernel/osrelease"));
    Section s{std::string(tr("Hardware", "Perangkat Keras")), {}};
    if (!r.fields.empty()) s.records.push_back(std::move(r));
    return s;
}

// Subfolders of a folder, sorted by name; none when it cannot be read.
std::vector<fs::path> entries(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

Section graphics(const HardwareSources& src) {
    Section s{std::string(tr("Graphics/Displays", "Grafis/Layar")), {}};
    // "00:02.0 VGA compatible controller: Intel Corporation UHD Graphics 620 (rev 07)"
    if (auto out = run_command_capture("lspci", {})) {
        for (std::string_view line : lines_of(*out)) {
            std::size_t space = line.find(' ');
            std::size_t colon = line.find(": ", space == std::string_view::npos ? 0 : space);
            if (space == std::string_view::npos || colon == std::string_view::npos) continue;
            std::string_view kind = line.substr(space + 1, colon - space - 1);
            if (kind != "VGA compatible controller" && kind != "3D controller" && kind != "Display controller") {
                continue;
            }
            Record r{std::string(trim_white_space(line.substr(colon + 2))), {}};
            field(r, tr("Type", "Jenis"), std::string(kind));
            field(r, tr("Bus", "Bus"), "PCI " + std::string(line.substr(0, space)));
            s.records.push_back(std::move(r));
        }
        return s;
    }
    for (const fs::path& card : entries(src.sys / "class/drm")) {
        const std::string name = card.filename().string();
        if (!name.starts_with("card") || name.find('-') != std::string::npos) continue;
        auto vendor = read_value(card / "device/vendor");
        auto device = read_value(card / "device/device");
        if (!vendor && !device) continue;
        Record r{trf("Display controller {}", "Pengontrol layar {}", name), {}};
        field(r, tr("Vendor ID", "ID Vendor"), vendor);
        field(r, tr("Device ID", "ID Perangkat"), device);
        s.records.push_back(std::move(r));
    }
    return s;
}

Section usb(const HardwareSources& src) {
    Section s{std::string(tr("USB", "USB")), {}};
    // "Bus 001 Device 002: ID 8087:0024 Intel Corp. Integrated Rate Matching Hub"
    if (auto out = run_command_capture("lsusb", {})) {
        for (std::string_view line : lines_of(*out)) {
            std::size_t id = line.find(": ID ");
            if (!line.starts_with("Bus ") || id == std::string_view::npos) continue;
            std::string_view rest = line.substr(id + 5);
            std::size_t space = rest.find(' ');
            std::string_view ids = rest.substr(0, space);
            std::string_view name = space == std::string_view::npos ? std::string_view() : trim_white_space(rest.substr(space));
            std::size_t colon = ids.find(':');
            Record r{name.empty() ? std::string(tr("USB device", "Perangkat USB")) : std::string(name), {}};
            if (colon != std::string_view::npos) {
                field(r, tr("Vendor ID", "ID Vendor"), "0x" + std::string(ids.substr(0, colon)));
                field(r, tr("Product ID", "ID Produk"), "0x" + std::string(ids.substr(colon + 1)));
            }
            field(r, tr("Location", "Lokasi"), std::string(line.substr(0, id)));
            s.records.push_back(std::move(r));
        }
        return s;
    }
    for (const fs::path& dev : entries(src.sys / "bus/usb/devices")) {
        auto vendor = read_value(dev / "idVendor");
        auto product_id = read_value(dev / "idProduct");
        if (!vendor || !product_id) continue;
        auto product = read_value(dev / "product");
        Record r{product ? *product : std::string(tr("USB device", "Perangkat USB")), {}};
        field(r, tr("Vendor ID", "ID Vendor"), "0x" + *vendor);
        field(r, tr("Product ID", "ID Produk"), "0x" + *product_id);
        field(r, tr("Manufacturer", "Pabrikan"), read_value(dev / "manufacturer"));
        auto bus = read_value(dev / "busnum");
        auto num = read_value(dev / "devnum");
        if (bus && num) field(r, tr("Location", "Lokasi"), fmt::format("Bus {:0>3} Device {:0>3}", *bus, *num));
        s.records.push_back(std::move(r));
    }
    return s;
}

// /proc/mounts writes " ", "\t", "\n" and "\\" as octal escapes.
std::string unescape_mount_field(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            std::string_view oct = text.substr(i + 1, 3);
            if (std::all_of(oct.begin(), oct.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>((oct[0] - '0') * 64 + (oct[1] - '0') * 8 + (oct[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

Section storage(const HardwareSources& src) {
    Section s{std::string(tr("Storage", "Penyimpanan")), {}};
    if (auto mounts = read_small_file(src.proc / "self/mounts")) {
        std::set<std::string> devices;
        for (std::string_view line : lines_of(*mounts)) {
            std::istringstream in{std::string(line)};
            std::string device, mount_point, type;
            if (!(in >> device >> mount_point >> type)) continue;
            if (!device.starts_with("/dev/") || !devices.insert(device).second) continue;
            mount_point = unescape_mount_field(mount_point);
            Record r{fs::path(device).filename().string(), {}};
            field(r, tr("Mount Point", "Titik Kait"), mount_point);
            field(r, tr("File System", "Sistem Berkas"), type);
            struct statvfs st {};
            if (::statvfs(mount_point.c_str(), &st) == 0) {
                const double unit = static_cast<double>(st.f_frsize);
                field(r, tr("Capacity", "Kapasitas"), gigabytes(unit * static_cast<double>(st.f_blocks)));
                field(r, tr("Free", "Kosong"), gigabytes(unit * static_cast<double>(st.f_bavail)));
            }
            field(r, tr("Device Name", "Nama Perangkat"), device);
            s.records.push_back(std::move(r));
        }
    }
    for (const fs::path& block : entries(src.sys / "block")) {
        const std::string name = block.filename().string();
        if (name.starts_with("loop") || name.starts_with("ram")) continue;
        Record r{name, {}};
        field(r, tr("Model", "Model"), read_value(block / "device/model"));
        if (auto sectors = read_value(block / "size")) {
            char* end = nullptr;
            const double count = std::strtod(sectors->c_str(), &end);
            // An unused zram or an empty card reader has nothing to show.
            if (end == sectors->c_str() || count <= 0) continue;
            field(r, tr("Size", "Ukuran"), gigabytes(count * 512.0));
        }
        if (auto removable = read_value(block / "removable")) {
            field(r, tr("Removable Media", "Media Lepas-Pasang"),
                  std::string(*removable == "1" ? tr("Yes", "Ya") : tr("No", "Tidak")));
        }
        if (!r.fields.empty()) s.records.push_back(std::move(r));
    }
    return s;
}

}  // namespace

std::string linux_hardware_report(const HardwareSources& sources) {
    return render({overview(sources), graphics(sources), usb(sources), storage(sources)});
}

}  // namespace qv
