// The scan engine on the real runtime against listeners on 127.0.0.x:
// open, refused and silent ports (a listener whose backlog is full drops
// new connection attempts), Stop, host names and the windows' buttons.

#include "tools/scan.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <asio/post.hpp>

#include "core/language.h"
#include "core/unicode.h"
#include "tools/scan_input.h"
#include "tools/scanner_states.h"
#include "scan_listeners.h"

namespace qv {
namespace {

using test::Listener;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Ports = std::vector<std::uint16_t>;

asio::ip::address_v4 v4(const char* text) { return asio::ip::make_address_v4(text); }

// Connection attempts of this network namespace still waiting for an answer
// (SYN_SENT) towards that address and port, from the kernel's table (which
// shows the address in network byte order as one hex number).
int attempts_waiting_for(asio::ip::address_v4 address, std::uint16_t port) {
    char want[16];
    std::snprintf(want, sizeof want, "%08X", htonl(address.to_uint()));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the header
    // By local address and port: a table that changes while it is read can
    // list a socket twice.
    std::set<std::string> sockets;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const auto colon = remote.find(':');
        if (colon == std::string::npos) continue;
        if (remote.substr(0, colon) == want && std::stoul(remote.substr(colon + 1), nullptr, 16) == port &&
            state == "02") {
            sockets.insert(local);
        }
    }
    return static_cast<int>(sockets.size());
}

ScanTarget addresses_of(std::vector<asio::ip::address_v4> list) { return ScanTarget{ScanTarget::Addresses{std::move(list)}}; }

bool wait_finished(const ScanProgress& scan, std::chrono::milliseconds limit) {
    for (auto end = Clock::now() + limit; Clock::now() < end;) {
        if (scan.finished.load()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return scan.finished.load();
}

class ScanEngine : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = Runtime::start(2);
        ASSERT_TRUE(started.has_value());
        runtime_ = std::move(*started);
    }
    Repaint counting() {
        return [this] { ++repaints_; };
    }

    std::unique_ptr<Runtime> runtime_;
    std::atomic<int> repaints_{0};
};

TEST_F(ScanEngine, ListsEveryAnsweringAddressWithItsOpenPortsAscending) {
    Listener a("127.0.0.2", 0);
    const std::uint16_t p = a.port();
    Listener b("127.0.0.5", p);
    Listener c("127.0.0.5", 0);
    auto closed = std::make_unique<Listener>("127.0.0.5", 0);
    const std::uint16_t refused = closed->port();
    closed.reset();

    auto range = parse_address_range("127.0.0.1-8");
    ASSERT_TRUE(range.has_value());
    const Ports ports{c.port(), p, refused};
    auto sorted = ports;
    std::sort(sorted.begin(), sorted.end());
    auto scan = start_scan(*runtime_, counting(), addresses_of(*range), sorted, 800ms);
    EXPECT_EQ(scan->total, 8u * 3u);
    ASSERT_TRUE(wait_finished(*scan, 10s));
    EXPECT_EQ(scan->done.load(), scan->total);
    EXPECT_FALSE(scan->error_copy().has_value());

    const ScanResults results = scan->results_copy();
    ASSERT_EQ(results.size(), 8u);  // every loopback address at least refuses
    std::vector<std::string> order;
    for (const auto& [address, open] : results) order.push_back(address.to_string());
    EXPECT_EQ(order, (std::vector<std::string>{"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5",
                                               "127.0.0.6", "127.0.0.7", "127.0.0.8"}));
    Ports both{p, c.port()};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(results.at(asio::ip::address(v4("127.0.0.2"))), Ports{p});
    EXPECT_EQ(results.at(asio::ip::address(v4("127.0.0.5"))), both);
    EXPECT_EQ(results.at(asio::ip::address(v4("127.0.0.7"))), Ports{});
    // One repaint per open port found and one at the end; refusals ask none.
    EXPECT_EQ(repaints_.load(), 3 + 1);
    EXPECT_EQ(open_ports_text(results.at(asio::ip::address(v4("127.0.0.7")))), "-");
    EXPECT_FLOAT_EQ(scan_fraction(*scan), 1.0f);
}

TEST_F(ScanEngine, PrefixRangeScansWithoutNetworkAndBroadcast) {
    Listener a("127.0.0.6", 0);
    Listener edge("127.0.0.7", a.port());  // the broadcast address of the /29: never probed
    auto range = parse_address_range("127.0.0.0/29");
    ASSERT_TRUE(range.has_value());
    auto scan = start_scan(*runtime_, counting(), addresses_of(*range), {a.port()}, 800ms);
    ASSERT_TRUE(wait_finished(*scan, 10s));
    const ScanResults results = scan->results_copy();
    EXPECT_EQ(results.size(), 6u);
    EXPECT_EQ(results.count(asio::ip::address(v4("127.0.0.0"))), 0u);
    EXPECT_EQ(results.count(asio::ip::address(v4("127.0.0.7"))), 0u);
    EXPECT_EQ(results.at(asio::ip::address(v4("127.0.0.6"))), Ports{a.port()});
}

TEST_F(ScanEngine, SilentPortTimesOutCountedButNotListed) {
    Listener full("127.0.0.9", 0, 0);
    full.fill_backlog("127.0.0.9");
    const auto start = Clock::now();
    auto scan = start_scan(*runtime_, counting(), addresses_of({v4("127.0.0.9")}), {full.port()}, 400ms);
    ASSERT_TRUE(wait_finished(*scan, 10s));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 400ms);
    EXPECT_LT(took, 3s);
    EXPECT_EQ(scan->done.load(), 1u);
    EXPECT_TRUE(scan->results_copy().empty());
    EXPECT_EQ(repaints_.load(), 1);  // the end only
}

TEST_F(ScanEngine, AtMostTwoHundredFiftySixAttemptsAtOnce) {
    Listener full("127.0.0.13", 0, 0);
    full.fill_backlog("127.0.0.13");
    const int fillers = attempts_waiting_for(v4("127.0.0.13"), full.port());
    // One silent port on the same address, listed 300 times.
    std::vector<asio::ip::address_v4> list(300, v4("127.0.0.13"));
    auto scan = start_scan(*runtime_, counting(), addresses_of(list), {full.port()}, 1000ms);
    int most = 0;
    for (auto end = Clock::now() + 700ms; Clock::now() < end;) {
        most = std::max(most, attempts_waiting_for(v4("127.0.0.13"), full.port()) - fillers);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(most, 256);
    EXPECT_EQ(scan->done.load(), 0u);
    // The rest start as the first ones time out.
    ASSERT_TRUE(wait_finished(*scan, 10s));
    EXPECT_EQ(scan->done.load(), 300u);
}

TEST_F(ScanEngine, StopDuringTheStartLoopAbortsRunningProbesWithoutCountingThem) {
    // The first probe hangs on a full backlog (its time-out far away); many
    // quick answers of another address follow (each one appends the port to
    // its list again), and Stop comes while they are still being started.
    Listener full("127.0.0.10", 0, 0);
    full.fill_backlog("127.0.0.10");
    Listener answering("127.0.0.20", full.port(), 4096);
    std::vector<asio::ip::address_v4> list{v4("127.0.0.10")};
    list.insert(list.end(), 30000, v4("127.0.0.20"));
    auto scan = start_scan(*runtime_, counting(), addresses_of(list), {full.port()}, 60s);
    for (auto end = Clock::now() + 10s; scan->done.load() < 300 && Clock::now() < end;) std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(scan->finished.load());
    const auto stopped = Clock::now();
    stop_scan(scan);
    ASSERT_TRUE(wait_finished(*scan, 5s)) << "the hanging probe was not aborted";
    EXPECT_LT(Clock::now() - stopped, 5s);
    const std::uint64_t done = scan->done.load();
    // No probe started after the Stop but those already granted a permit.
    EXPECT_LT(done, 5000u);
    // Every counted probe was an answer; the aborted one left nothing.
    const ScanResults results = scan->results_copy();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.begin()->first, asio::ip::address(v4("127.0.0.20")));
    EXPECT_EQ(results.begin()->second.size(), done);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(scan->done.load(), done);  // nothing counted after the end
}

TEST_F(ScanEngine, StopAfterTheStartLoopLetsTheLastProbesRunOut) {
    Listener full("127.0.0.11", 0, 0);
    full.fill_backlog("127.0.0.11");
    auto scan = start_scan(*runtime_, counting(), addresses_of({v4("127.0.0.11")}), {full.port()}, 700ms);
    std::this_thread::sleep_for(150ms);  // the one probe has long been started
    stop_scan(scan);
    ASSERT_TRUE(wait_finished(*scan, 10s));
    EXPECT_EQ(scan->done.load(), 1u);  // ran to its time-out and was counted
}

TEST_F(ScanEngine, StopBeforeTheFirstProbeStartsNone) {
    auto scan = std::make_shared<ScanProgress>(3);
    scan->stop = true;
    runtime_->spawn(run_scan(addresses_of({v4("127.0.0.1")}), {1, 2, 3}, 500ms, scan, counting()));
    ASSERT_TRUE(wait_finished(*scan, 5s));
    EXPECT_EQ(scan->done.load(), 0u);
    EXPECT_TRUE(scan->results_copy().empty());
    EXPECT_FLOAT_EQ(scan_fraction(*scan), 0.0f);
}

TEST_F(ScanEngine, MoreProbesThanPermitsAllReachTheirOutcome) {
    Listener open("127.0.0.12", 0);
    auto ports = parse_port_list("1-3000");
    ASSERT_TRUE(ports.has_value());
    ports->push_back(open.port());
    std::sort(ports->begin(), ports->end());
    ports->erase(std::unique(ports->begin(), ports->end()), ports->end());
    auto scan = start_scan(*runtime_, counting(), addresses_of({v4("127.0.0.12")}), *ports, 800ms);
    ASSERT_TRUE(wait_finished(*scan, 20s));
    EXPECT_EQ(scan->done.load(), ports->size());
    const auto results = scan->results_copy();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.begin()->second, Ports{open.port()});
}

TEST_F(ScanEngine, UnresolvableHostGivesTheTextAndTheReason) {
    const std::string host = "no-such-host.invalid";
    auto scan = start_scan(*runtime_, counting(), ScanTarget{ScanTarget::Host{host}}, {22, 80}, 800ms);
    EXPECT_EQ(scan->total, 2u);
    ASSERT_TRUE(wait_finished(*scan, 60s));
    auto error = scan->error_copy();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->rfind(host + ": ", 0), 0u) << *error;
    EXPECT_GT(error->size(), host.size() + 2);
    EXPECT_EQ(scan->done.load(), 0u);
    EXPECT_TRUE(scan->results_copy().empty());
    EXPECT_FLOAT_EQ(scan_fraction(*scan), 0.0f);
}

TEST_F(ScanEngine, Ipv6LiteralIsProbedAsIt) {
    Listener six("::1", 0, 64, AF_INET6);
    auto scan = start_scan(*runtime_, counting(), port_scan_target(" ::1 "), {six.port()}, 800ms);
    ASSERT_TRUE(wait_finished(*scan, 10s));
    const auto results = scan->results_copy();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.begin()->first, asio::ip::make_address("::1"));
    EXPECT_EQ(results.begin()->second, Ports{six.port()});
}

TEST_F(ScanEngine, NameIsProbedOnItsFirstAddressOnly) {
    Listener four("127.0.0.1", 0);
    auto scan = start_scan(*runtime_, counting(), port_scan_target("localhost"), {four.port()}, 800ms);
    ASSERT_TRUE(wait_finished(*scan, 30s));
    EXPECT_FALSE(scan->error_copy().has_value());
    EXPECT_EQ(scan->done.load(), 1u);
    const auto results = scan->results_copy();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results.begin()->first.is_loopback());
}

TEST(ScanTurns, AScanOfQuickAnswersLeavesOtherWorkItsTurn) {
    // One runtime thread: work posted while the scan runs must not wait for
    // its end, though no probe ever makes the scan wait.
    auto started = Runtime::start(1);
    ASSERT_TRUE(started.has_value());
    Runtime& runtime = **started;
    auto ports = parse_port_list("1-65535");
    ASSERT_TRUE(ports.has_value());
    auto scan = start_scan(runtime, {}, addresses_of({v4("127.0.0.21")}), *ports, 800ms);
    std::promise<std::uint64_t> seen;
    asio::post(runtime.executor(), [&] { seen.set_value(scan->done.load()); });
    const std::uint64_t done_then = seen.get_future().get();
    EXPECT_LT(done_then, scan->total / 2);
    stop_scan(scan);
    ASSERT_TRUE(wait_finished(*scan, 10s));
}

TEST(ScanResultsOrder, Ipv4BeforeIpv6ThenByNumber) {
    ScanResults results;
    for (const char* a : {"::1", "127.0.0.10", "10.0.0.2", "127.0.0.9", "::", "fe80::1"}) results[asio::ip::make_address(a)];
    std::vector<std::string> order;
    for (const auto& [address, open] : results) order.push_back(address.to_string());
    EXPECT_EQ(order, (std::vector<std::string>{"10.0.0.2", "127.0.0.9", "127.0.0.10", "::", "::1", "fe80::1"}));
}

TEST(PortScanTarget, StrictIpv4AsAddressAnythingElseResolved) {
    const std::pair<const char*, const char*> cases[] = {
        // text, the one address (nullptr: handed to the resolver as typed, trimmed)
        {"127.0.0.1", "127.0.0.1"},
        {"  127.0.0.3\t", "127.0.0.3"},
        {"127.0.0.256", nullptr},
        {"127.000.0.1", nullptr},
        {"0127.0.0.1", nullptr},
        {"127.0.0.1.", nullptr},
        {"::1", nullptr},
        {" server.lan ", nullptr},
    };
    for (const auto& [text, address] : cases) {
        SCOPED_TRACE(text);
        const ScanTarget target = port_scan_target(text);
        if (address) {
            auto* list = std::get_if<ScanTarget::Addresses>(&target.value);
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(list->list.size(), 1u);
            EXPECT_EQ(list->list[0].to_string(), address);
        } else {
            auto* host = std::get_if<ScanTarget::Host>(&target.value);
            ASSERT_NE(host, nullptr);
            EXPECT_EQ(host->text, std::string(trim_white_space(text)));
        }
    }
}


// The windows' buttons over their states, on the real runtime.
class ScannerButtons : public ScanEngine {};

TEST_F(ScannerButtons, NetworkScanReadsTheRangeThenThePortsAndStartsOnlyWhenBothAreGood) {
    NetworkScannerState state;
    state.addresses = "127.0.0.1-300";
    state.probe_ports = "22";
    start_network_scan(state, *runtime_, counting());
    EXPECT_EQ(state.error, "Not an address range: 127.0.0.1-300");
    EXPECT_FALSE(state.scan);

    state.addresses = "127.0.0.1-4";
    state.probe_ports = "22,0";
    start_network_scan(state, *runtime_, counting());
    EXPECT_EQ(state.error, "Not a port: 0");
    EXPECT_FALSE(state.scan);

    Listener open("127.0.0.3", 0);
    state.probe_ports = std::to_string(open.port());
    start_network_scan(state, *runtime_, counting());
    EXPECT_FALSE(state.error.has_value());
    ASSERT_TRUE(state.scan);
    EXPECT_EQ(state.scan->total, 4u);
    ASSERT_TRUE(wait_finished(*state.scan, 10s));
    EXPECT_FALSE(scan_running(state.scan));
    EXPECT_EQ(state.scan->results_copy().at(asio::ip::address(v4("127.0.0.3"))), Ports{open.port()});

    // A bad field later keeps the last scan's results and shows the error.
    const auto last = state.scan;
    state.probe_ports = "";
    start_network_scan(state, *runtime_, counting());
    EXPECT_EQ(state.error, "No ports given.");
    EXPECT_EQ(state.scan, last);
}

TEST_F(ScannerButtons, PortScanNeedsAHostAndReplacesTheLastScan) {
    PortScannerState state;
    refill_empty_ports(state);
    EXPECT_EQ(state.ports, "1-1024");
    state.ports = "8080";
    refill_empty_ports(state);
    EXPECT_EQ(state.ports, "8080");

    state.host = " \t ";
    EXPECT_FALSE(can_start_port_scan(state));
    start_port_scan(state, *runtime_, counting());
    EXPECT_FALSE(state.scan);

    Listener open("127.0.0.4", 0);
    state.host = " 127.0.0.4 ";
    state.ports = "; ,";
    EXPECT_TRUE(can_start_port_scan(state));
    start_port_scan(state, *runtime_, counting());
    EXPECT_EQ(state.error, "No ports given.");
    EXPECT_FALSE(state.scan);

    state.ports = std::to_string(open.port()) + ",2222";
    start_port_scan(state, *runtime_, counting());
    EXPECT_FALSE(state.error.has_value());
    ASSERT_TRUE(state.scan);
    ASSERT_TRUE(wait_finished(*state.scan, 10s));
    EXPECT_EQ(collect_open_ports(*state.scan), Ports{open.port()});
}

TEST_F(ScannerButtons, ClosingAWindowStopsItsScanAndDropsTheState) {
    std::optional<PortScannerState> window = PortScannerState{};
    window->host = "127.0.0.1";
    window->ports = "1-65535";
    start_port_scan(*window, *runtime_, counting());
    ASSERT_TRUE(window->scan);
    const std::shared_ptr<ScanProgress> scan = window->scan;
    close_scanner(window);
    EXPECT_FALSE(window.has_value());
    EXPECT_TRUE(scan->stop.load());
    ASSERT_TRUE(wait_finished(*scan, 10s));
    EXPECT_LT(scan->done.load(), scan->total);
}

TEST(OpenPortsText, NamesBesideNamedPorts) {
    EXPECT_EQ(open_ports_text({}), "-");
    EXPECT_EQ(open_ports_text({22, 2222, 3389, 5985, 5986}), "22 ssh, 2222, 3389 rdp, 5985 winrm, 5986 winrm");
}

TEST(PortPresets, ButtonsAndTheirLists) {
    const auto presets = port_presets();
    ASSERT_EQ(presets.size(), 3u);
    EXPECT_EQ(presets[0].label.en, "Common");
    EXPECT_EQ(presets[0].label.id, "Umum");
    EXPECT_EQ(parse_port_list(presets[0].ports)->size(), 24u);
    EXPECT_EQ(presets[1].ports, "1-1024");
    EXPECT_EQ(presets[2].label.id, "Semua");
    EXPECT_EQ(presets[2].ports, "1-65535");
}

}  // namespace
}  // namespace qv
