#include "tools/scanner_states.h"

#include <fmt/format.h>

#include "core/unicode.h"
#include "tools/scan_input.h"

namespace qv {

namespace {

constexpr std::array<PortPreset, 3> kPresets{{
    {{"Common", "Umum"},
     "21,22,23,25,53,80,110,135,139,143,443,445,993,995,1433,3306,3389,5432,5900,5985,6379,8080,8443,27017"},
    {{"1-1024", "1-1024"}, "1-1024"},
    {{"All", "Semua"}, "1-65535"},
}};

}  // namespace

std::span<const PortPreset> port_presets() { return kPresets; }

bool scan_running(const std::shared_ptr<ScanProgress>& scan) { return scan && !scan->finished.load(); }

void start_network_scan(NetworkScannerState& state, Runtime& runtime, Repaint repaint) {
    auto addresses = parse_address_range(state.addresses);
    if (!addresses) {
        state.error = addresses.error().display();
        return;
    }
    auto ports = parse_port_list(state.probe_ports);
    if (!ports) {
        state.error = ports.error().display();
        return;
    }
    state.error.reset();
    state.scan = start_scan(runtime, std::move(repaint), ScanTarget{ScanTarget::Addresses{std::move(*addresses)}},
                            std::move(*ports), kNetworkProbeTimeout);
}

ScanTarget port_scan_target(std::string_view host) {
    const std::string_view trimmed = trim_white_space(host);
    if (auto address = parse_strict_ipv4(trimmed)) return ScanTarget{ScanTarget::Addresses{{*address}}};
    return ScanTarget{ScanTarget::Host{std::string(trimmed)}};
}

bool can_start_port_scan(const PortScannerState& state) { return !trim_white_space(state.host).empty(); }

void start_port_scan(PortScannerState& state, Runtime& runtime, Repaint repaint) {
    if (!can_start_port_scan(state)) return;
    auto ports = parse_port_list(state.ports);
    if (!ports) {
        state.error = ports.error().display();
        return;
    }
    state.error.reset();
    state.scan = start_scan(runtime, std::move(repaint), port_scan_target(state.host), std::move(*ports),
                            kPortProbeTimeout);
}

void refill_empty_ports(PortScannerState& state) {
    if (state.ports.empty()) state.ports = kDefaultScanPorts;
}

void stop_scan(const std::shared_ptr<ScanProgress>& scan) {
    if (scan) scan->stop.store(true);
}

std::string open_ports_text(const std::vector<std::uint16_t>& ports) {
    if (ports.empty()) return "-";
    std::string out;
    for (const std::uint16_t port : ports) {
        if (!out.empty()) out += ", ";
        const std::string_view name = service_name(port);
        out += name.empty() ? fmt::format("{}", port) : fmt::format("{} {}", port, name);
    }
    return out;
}

std::vector<std::uint16_t> collect_open_ports(const ScanProgress& scan) {
    std::vector<std::uint16_t> open;
    std::lock_guard lock(scan.results_mutex);
    for (const auto& [address, ports] : scan.results) open.insert(open.end(), ports.begin(), ports.end());
    return open;
}

}  // namespace qv
