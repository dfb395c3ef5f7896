#pragma once
// The TCP connect scanner behind the network and port scanner windows.
//
// A scan is one task on the runtime; it starts one probe per address and
// port, at most kScanPermits at a time (a counting semaphore: the scan waits
// for a free permit before it starts the next probe, so a large scan never
// has more connection attempts or task records than that). A probe starts
// its connection attempt in the scan task itself: an answer that is there
// at once (loopback, the local network) is taken on the spot; an attempt
// still under way goes on as a task of its own, on a strand of its own,
// until its answer or its time-out. A scan of quick answers steps aside
// every kProbesPerTurn probes, so the tabs on the same worker keep their
// turn. Scan and probes report only through the shared ScanProgress,
// which the window reads every frame; they never touch the application.
//
// Stop: the scan starts no further probe once `stop` is set, and when it
// was set by the end of the start loop, aborts the probe tasks still
// running (through their strands, so the abort reaches each on its own
// thread); an aborted probe records nothing and is not counted in `done`.
// A stop set later has no effect: the last probes end by their time-out.
//
// Repaints: one per open port found and one at the end; the window's
// progress bar refreshes itself while the scan runs.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/address_v4.hpp>

#include "core/async_semaphore.h"
#include "core/runtime.h"

namespace qv {

inline constexpr std::size_t kScanPermits = 256;
// Probes answered at once between two turns of other work on the runtime.
inline constexpr std::size_t kProbesPerTurn = 8;
inline constexpr std::chrono::milliseconds kNetworkProbeTimeout{600};
inline constexpr std::chrono::milliseconds kPortProbeTimeout{800};

struct ScanTarget {
    // Probed in the order given.
    struct Addresses {
        std::vector<asio::ip::address_v4> list;
    };
    // A host name, or an address text that is not a plain IPv4 address
    // (an IPv6 literal is used as it is); the scan resolves it itself.
    struct Host {
        std::string text;
    };
    std::variant<Addresses, Host> value;
};

// Every address that answered, IPv4 before IPv6, then by number; the ports
// found open, ascending (empty: the address only refused).
using ScanResults = std::map<asio::ip::address, std::vector<std::uint16_t>>;

// Shared by the window that started the scan, the scan task and its probes.
struct ScanProgress {
    explicit ScanProgress(std::uint64_t planned) : total(planned) {}

    const std::uint64_t total;             // addresses (1 for a host) times ports
    std::atomic<std::uint64_t> done{0};    // probes that reached an outcome
    std::atomic<bool> finished{false};     // the scan task's very last step
    std::atomic<bool> stop{false};         // set by Stop or by closing the window

    ScanResults results_copy() const;
    std::optional<std::string> error_copy() const;

    mutable std::mutex results_mutex;
    ScanResults results;
    mutable std::mutex error_mutex;
    std::optional<std::string> error;  // the host could not be resolved
};

// Asks the window for a frame; callable from any thread.
using Repaint = std::function<void()>;

// Creates the record and starts run_scan on the runtime; returns at once.
std::shared_ptr<ScanProgress> start_scan(Runtime& runtime, Repaint repaint, ScanTarget target,
                                         std::vector<std::uint16_t> ports, std::chrono::milliseconds timeout);

// The scan task: resolves a host target, starts the probes, winds down.
asio::awaitable<void> run_scan(ScanTarget target, std::vector<std::uint16_t> ports, std::chrono::milliseconds timeout,
                               std::shared_ptr<ScanProgress> progress, Repaint repaint);

// done / total, 1 for a total of 0, at most 1.
float scan_fraction(const ScanProgress& progress);

}  // namespace qv
