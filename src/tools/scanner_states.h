#pragma once
// The states of the network and port scanner windows and what their
// buttons do, apart from the drawing.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime.h"
#include "core/text.h"
#include "tools/scan.h"

namespace qv {

struct NetworkScannerState {
    std::string addresses;               // the Addresses field
    std::string probe_ports;             // the Probe ports field
    std::optional<std::string> error;    // the last input error
    std::shared_ptr<ScanProgress> scan;  // the running or last scan; null before the first
};

struct PortScannerState {
    std::string host;                    // the Host field
    std::string ports;                   // the Port field; refilled with "1-1024" while empty
    std::optional<std::string> error;    // the last port-list error
    std::shared_ptr<ScanProgress> scan;  // the running or last scan; null before the first
};

struct PortPreset {
    Bilingual label;
    std::string_view ports;
};

// "Common", "1-1024", "All", in button order.
std::span<const PortPreset> port_presets();

inline constexpr std::string_view kDefaultScanPorts = "1-1024";

// A scan exists and has not finished: the button reads "Stop".
bool scan_running(const std::shared_ptr<ScanProgress>& scan);

// "Scan" of the network scanner: the range and the ports are read; an
// error goes to `error` and starts nothing; otherwise a new scan replaces
// the last one.
void start_network_scan(NetworkScannerState& state, Runtime& runtime, Repaint repaint);

// What the port scanner probes: a strict IPv4 address as it is, anything
// else (a name, an IPv6 literal) for the scan to resolve; blanks trimmed.
ScanTarget port_scan_target(std::string_view host);

// "Scan" is offered only for a host that is not blank.
bool can_start_port_scan(const PortScannerState& state);

// "Scan" of the port scanner, like start_network_scan.
void start_port_scan(PortScannerState& state, Runtime& runtime, Repaint repaint);

// Before every frame of the port scanner window.
void refill_empty_ports(PortScannerState& state);

// "Stop": the scan winds down by itself.
void stop_scan(const std::shared_ptr<ScanProgress>& scan);

// A closed window: its scan is told to stop, then the state goes.
template <class State>
void close_scanner(std::optional<State>& state) {
    if (state) stop_scan(state->scan);
    state.reset();
}

// "22 ssh, 80 http, 2222" (a named port with its name); "-" for none.
std::string open_ports_text(const std::vector<std::uint16_t>& ports);

// The open ports of every answering address, in map order.
std::vector<std::uint16_t> collect_open_ports(const ScanProgress& scan);

}  // namespace qv
