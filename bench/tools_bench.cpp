// The port scan against nmap: TCP connect probes of ports 1 to 10000 on
// 127.0.0.1 with a few listeners, ours on the runtime against
// `nmap -sT -p1-10000 -T4 127.0.0.1` in the same run, both finding the same
// open ports. Then the scans' share of the runtime: the echo round trip of
// one byte in an SSH tab on the same two threads (the sshd fixture, `cat` in
// a raw PTY), p99 while port scans run back to back against the same with
// no scan.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "compare.h"
#include "core/runtime.h"
#include "session/paths.h"
#include "ssh/known_hosts.h"
#include "ssh/session_task.h"
#include "sshd.h"
#include "tools/scan.h"
#include "tools/scan_input.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Each side keeps its fastest round, so one disturbed run does not decide the comparison.
constexpr int kRounds = 5;
// With 400 samples p99 reads index 395 of the sorted list, so four slower echoes lie above the
// reported value.
constexpr int kEchoes = 400;
// Every port here must lie within 1 to 10000: main demands that each one turns up in a scan of
// that range.
const std::vector<std::uint16_t> kListening{22, 80, 443, 2222, 5432, 8080, 9999};

// std::exit does not unwind the stack, so destructors of locals, such as ~EchoTab with its wait,
// do not run on this path.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "tools_bench: %s\n", what.c_str());
    std::exit(1);
}

// Returns a descriptor the caller closes. Nothing calls accept: the kernel completes the handshake
// by itself, which is all a connect probe needs, and finished connections wait in the backlog.
int listen_on(std::uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // Lets bind succeed while connections of an earlier run on the same port are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 || listen(fd, 4096) != 0) {
        die("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    return fd;
}

std::vector<std::uint16_t> ports_1_to_10000() { return *qv::parse_port_list("1-10000"); }

// Seconds from start_scan to the finished flag; the open ports found.
double ours(qv::Runtime& runtime, std::set<std::uint16_t>& open) {
    const auto start = Clock::now();
    auto scan = qv::start_scan(runtime, {}, qv::ScanTarget{qv::ScanTarget::Addresses{{asio::ip::make_address_v4("127.0.0.1")}}},
                               ports_1_to_10000(), qv::kPortProbeTimeout);
    while (!scan->finished.load()) std::this_thread::sleep_for(100us);
    // The clock stops before the results are copied. The polling above can add about one 100 us
    // sleep to the time.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // A finished scan must also account for every probe; otherwise a scan that gave up early would
    // look fast.
    if (scan->done.load() != scan->total) die("our scan left probes without an outcome");
    open.clear();
    for (const auto& [address, ports] : scan->results_copy()) open.insert(ports.begin(), ports.end());
    return seconds;
}

// Seconds of the nmap run, start to exit; the open ports it reported.
double nmap(const fs::path& scratch, std::set<std::uint16_t>& open) {
    qv::test::ChildOptions options;
    options.stdout_file = scratch / "nmap.out";
    options.stderr_file = scratch / "nmap.err";
    options.stdin_text = "";
    // The time covers starting the process and its exit as well as the scan.
    const auto start = Clock::now();
    auto child = qv::test::ChildProcess::start({"nmap", "-sT", "-p1-10000", "-T4", "127.0.0.1", "-oG", "-"}, options);
    const int status = child.wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0) die("nmap failed: " + qv::test::read_file(scratch / "nmap.err"));
    const std::string out = qv::test::read_file(scratch / "nmap.out");
    open.clear();
    // Grepable output lists a port as 22/open/tcp, from which the group takes 22; closed and
    // filtered ports do not match. Being static, the pattern is compiled once for all rounds.
    static const std::regex port_re(R"((\d+)/open/tcp)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), port_re); it != std::sregex_iterator(); ++it) {
        open.insert(static_cast<std::uint16_t>(std::stoi((*it)[1])));
    }
    return seconds;
}

// An SSH tab on the runtime: `cat` in a raw PTY echoes every byte typed.
class EchoTab {
public:
    // Returns only when the tab is connected and its output has gone quiet. The task's end
    // callback holds this, so the object must stay at its address until that callback has run.
    EchoTab(qv::Runtime& runtime, const qv::test::SshdFixture& sshd) : channels_(qv::make_session_channels([] {})) {
        qv::Session session;
        session.host = sshd.host();
        session.port = static_cast<std::uint16_t>(sshd.port());
        session.username = sshd.user();
        session.auth = qv::AuthMethod::Key;
        session.key_path = sshd.client_key_path(qv::test::KeyType::Ed25519).string();
        // The task takes over its ends of the channels; from here on only channels_.link is used
        // on this side.
        qv::SessionTask task{
            .sink = std::move(channels_.sink),
            .session = session,
            .password = std::nullopt,
            .commands = std::move(channels_.commands),
            .sftp_commands = std::move(channels_.sftp_commands),
        };
        qv::spawn_ssh_session_task(runtime.executor(), std::move(task), [this] { ended_ = true; });
        if (!wait_for([](const qv::SessionEvent& e) { return e.get_if<qv::SessionEvent::Connected>() != nullptr; }, 30s)) {
            die("the SSH tab did not connect");
        }
        // Raw mode without echo hands single bytes through at once, with no newline needed, and
        // leaves cat as the one that sends them back.
        type("stty raw -echo; exec cat\n");
        type("ready\n");
        if (!wait_for_text("ready", 10s)) die("cat did not start");
        // Leftover output must be gone before the first measurement: the x in an echoed "exec"
        // would pass for the reply to a typed x.
        settle();
    }
    // The link goes first, as that is what tells the task to end; the wait then keeps ended_ alive
    // until the callback has written it.
    ~EchoTab() {
        { auto dropped = std::move(channels_.link); }  // the tab lets go
        while (!ended_) std::this_thread::sleep_for(1ms);
    }

    // Milliseconds from sending one byte to its echo.
    double round_trip() {
        // One byte is in flight at a time, and a match empties seen_, so the x found belongs to
        // this call.
        const auto start = Clock::now();
        type("x");
        if (!wait_for_text("x", 10s)) die("no echo");
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

private:
    void type(const std::string& text) {
        channels_.link.commands.send(qv::SessionCommand::Input{{text.begin(), text.end()}});
    }
    // Hands each event to match until one is accepted. Events that do not match are consumed and
    // cannot be waited for later, and an Error event ends the program. The limit is tested between
    // receives, so it can be overrun by about 10 ms.
    template <class F>
    bool wait_for(F match, std::chrono::milliseconds limit) {
        for (auto end = Clock::now() + limit; Clock::now() < end;) {
            auto got = channels_.link.events.recv_for(10ms);
            if (auto* e = std::get_if<qv::SessionEvent>(&got)) {
                if (auto* err = e->get_if<qv::SessionEvent::Error>()) die("SSH tab: " + err->text);
                if (match(*e)) return true;
            }
        }
        return false;
    }
    // Output may arrive in pieces, so the search runs over everything gathered since the last
    // match: "rea" followed by "dy" still finds "ready". A match also discards whatever came after
    // the text.
    bool wait_for_text(const std::string& text, std::chrono::milliseconds limit) {
        return wait_for(
            [&](const qv::SessionEvent& e) {
                auto* out = e.get_if<qv::SessionEvent::Output>();
                if (!out) return false;
                seen_.append(out->bytes.begin(), out->bytes.end());
                const bool found = seen_.find(text) != std::string::npos;
                if (found) seen_.clear();
                return found;
            },
            limit);
    }
    // Returns after the first 200 ms without an event; each event that arrives starts the wait
    // anew.
    void settle() {
        while (!std::holds_alternative<qv::EventReceiver<qv::SessionEvent>::Timeout>(channels_.link.events.recv_for(200ms))) {
        }
        seen_.clear();
    }

    qv::SessionChannels channels_;
    // Atomic because the task's end callback sets it while the destructor polls it from another
    // thread.
    std::atomic<bool> ended_{false};
    std::string seen_;
};

// Takes a copy because it sorts. The samples must not be empty, or size() - 1 would wrap around.
// The index is rounded down: 0.99 * 399 = 395.01 gives 395.
double p99(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[static_cast<std::size_t>(0.99 * static_cast<double>(samples.size() - 1))];
}

std::vector<double> echoes(EchoTab& tab) {
    std::vector<double> samples;
    for (int i = 0; i < kEchoes; ++i) {
        samples.push_back(tab.round_trip());
        std::this_thread::sleep_for(2ms);  // a typist, not a flood
    }
    return samples;
}

}  // namespace

int main() {
    auto started = qv::Runtime::start(2);
    if (!started) die(started.error().display());
    // A reference into started, which therefore has to outlive every scan and tab below.
    qv::Runtime& runtime = **started;
    qv::test::TempDir scratch("qv-bench-tools");

    // The listeners stay open across all rounds, so both scanners face the same ports.
    std::vector<int> listeners;
    for (std::uint16_t port : kListening) listeners.push_back(listen_on(port));
    const std::set<std::uint16_t> expected(kListening.begin(), kListening.end());

    double best_ours = 1e9, best_peer = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        std::set<std::uint16_t> ours_open, peer_open;
        const double o = ours(runtime, ours_open);
        const double p = nmap(scratch.path(), peer_open);
        // Other programs may have ports open too. That is accepted as long as both scanners see
        // them; the check after this one only asks that our own listeners are among them.
        if (ours_open != peer_open) die("ours and nmap found different open ports");
        if (!std::includes(ours_open.begin(), ours_open.end(), expected.begin(), expected.end())) {
            die("a listener was not found");
        }
        std::printf("round %d: ours %.3f s, nmap %.3f s, %zu open ports each\n", round + 1, o, p, ours_open.size());
        best_ours = std::min(best_ours, o);
        best_peer = std::min(best_peer, p);
    }
    qv::bench::print_compare("scan-ports", best_ours * 1000.0, best_peer * 1000.0, "ms", qv::bench::Better::Lower);
    for (int fd : listeners) close(fd);

    // The SSH tab on the scans' runtime.
    qv::test::TempDir home("qv-bench-home");
    // HOME changes before known_hosts_path is first called, so a path built from it lands in the
    // temporary directory. The host key is written there before the tab connects.
    setenv("HOME", home.path().c_str(), 1);
    qv::test::SshdFixture sshd;
    fs::create_directories(qv::known_hosts_path().parent_path());
    qv::test::write_file(qv::known_hosts_path(), sshd.known_hosts_line(qv::test::KeyType::Ed25519) + "\n");
    double quiet = 0, busy = 0;
    std::uint64_t probes = 0;
    {
        // The same tab serves both measurements, and this block ends it before sshd and the
        // runtime go away.
        EchoTab tab(runtime, sshd);
        quiet = p99(echoes(tab));
        // Whole-range scans of 127.0.0.1, one after the other, while typing.
        std::atomic<bool> typing{true};
        // The thread uses typing, probes and runtime by reference, so it is joined before the
        // block ends.
        std::thread scanner([&] {
            while (typing.load()) {
                auto scan = qv::start_scan(runtime, {}, qv::ScanTarget{qv::ScanTarget::Addresses{{asio::ip::make_address_v4("127.0.0.1")}}},
                                           *qv::parse_port_list("1-65535"), qv::kPortProbeTimeout);
                while (!scan->finished.load()) {
                    // Cuts the current scan short once the typing is over; the loop still waits
                    // for finished, so done is final when it is added.
                    if (!typing.load()) scan->stop = true;
                    std::this_thread::sleep_for(1ms);
                }
                probes += scan->done.load();
            }
        });
        // Gives the first scan time to get under way before echoes are timed.
        std::this_thread::sleep_for(100ms);
        const auto start = Clock::now();
        busy = p99(echoes(tab));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Must come before join, since the scanner loops for as long as this is true.
        typing = false;
        // probes is a plain integer: the scanner thread alone writes it, and it is read only after
        // this join.
        scanner.join();
        std::printf("echo p99: %.3f ms without a scan, %.3f ms during scans (%.0f probes/s alongside)\n", quiet, busy,
                    static_cast<double>(probes) / seconds);
    }
    qv::bench::print_compare("scan-tab-echo-p99", busy, quiet, "ms", qv::bench::Better::Lower);
    return 0;
}
