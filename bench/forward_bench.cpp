// Tunnel throughput: a 200 MB stream from a local server read through our
// Local forward and through our SOCKS forward, against OpenSSH's `ssh -L`
// and `ssh -D` on the same sshd and key; then 64 connections at once
// through one Local forward, each of which must complete.
//
// The same stream takes 0.40 to 0.90 s from one round to the next here:
// sshd is the limit, busy the whole stream whichever client it serves, and
// its CPU per byte moves with where the processes land. So each route
// streams twelve times, each round over fresh connections (a busy sshd
// child tends to stay where it started), in orders that form two balanced
// Latin squares (each route comes first twice and follows every other
// twice); the compare lines take each route's median, and the best rounds
// and sshd's busy share are printed beside.
//
// Our session holds a terminal beside its forwards, as in the program, so
// the peers compared hold one too (`ssh -tt -L ... sleep`): a connection
// with a session channel costs sshd more per forwarded byte. The figures
// of `ssh -N`, with nothing but the forward, are printed beside them.
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "child_process.h"
#include "loopback_server.h"
#include "compare.h"
#include "forward/forward.h"
#include "session/paths.h"
#include "ssh/known_hosts.h"
#include "ssh/session_task.h"
#include "sshd.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kStreamSize = 200u * 1000 * 1000;
constexpr std::size_t kParallelSize = 2u * 1000 * 1000;
constexpr int kParallel = 64;
constexpr int kRounds = 12;

// Row `round` of a Williams square of order `n` (even): 0, 1, n-1, 2,
// n-2, ... shifted by the row's number. Over n rows each index follows
// every other exactly once.
std::size_t balanced_order(std::size_t round, std::size_t k, std::size_t n) {
    const std::size_t step = k == 0 ? 0 : k % 2 == 1 ? (k + 1) / 2 : n - k / 2;
    return (step + round) % n;
}


[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "forward_bench: %s\n", what.c_str());
    std::exit(1);
}

int connect_local(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) die("cannot connect");
    return fd;
}

bool send_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool read_exact(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::recv(fd, p, size, 0);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::size_t drain(int fd) {
    static thread_local std::vector<char> buf(256 * 1024);
    std::size_t total = 0;
    for (;;) {
        ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) return total;
        total += static_cast<std::size_t>(n);
    }
}

// On 127.0.0.1: after one byte from the client, sends the number of bytes
// that byte selects ('b' the big stream, else the small one) and closes.
// Waiting for that byte keeps port probes from starting a stream.
class Source {
public:
    Source()
        : chunk_(1 << 20, 'x'),
          server_(
              [this](int c) {
                  char which = 0;
                  if (!read_exact(c, &which, 1)) return;
                  std::size_t left = which == 'b' ? kStreamSize : kParallelSize;
                  while (left > 0) {
                      const std::size_t n = std::min(left, chunk_.size());
                      if (!send_all(c, chunk_.data(), n)) break;
                      left -= n;
                  }
              },
              256) {}
    int port() const { return server_.port(); }

private:
    std::string chunk_;
    qv::test::LoopbackServer server_;
};

// One stream through a forward; the bytes that arrived.
std::size_t fetch(int port, bool socks, int target, char which) {
    int fd = connect_local(port);
    if (socks) {
        const unsigned char hello[] = {5, 1, 0};
        const unsigned char request[] = {5, 1, 0, 1, 127, 0, 0, 1, static_cast<unsigned char>(target >> 8),
                                         static_cast<unsigned char>(target & 0xFF)};
        unsigned char answer[10];
        if (!send_all(fd, hello, sizeof hello) || !read_exact(fd, answer, 2) ||
            !send_all(fd, request, sizeof request) || !read_exact(fd, answer, 10) || answer[1] != 0)
            die("SOCKS handshake failed");
    }
    if (!send_all(fd, &which, 1)) die("cannot ask the source");
    const std::size_t got = drain(fd);
    ::close(fd);
    return got;
}

double timed_fetch(int port, bool socks, int target) {
    const auto start = Clock::now();
    const std::size_t got = fetch(port, socks, target, 'b');
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (got != kStreamSize) die("a stream arrived cut: " + std::to_string(got) + " bytes");
    return seconds;
}

// CPU time (ns) of the tasks of `pid` whose name starts with `prefix`, and,
// with `children`, of every process below it; `switches`, when given, adds
// the times those tasks were put on a CPU.
std::uint64_t cpu_ns(pid_t pid, const std::string& prefix = "", bool children = false,
                     std::uint64_t* switches = nullptr) {
    namespace fs = std::filesystem;
    std::uint64_t total = 0;
    std::error_code ec;
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind(prefix, 0) != 0) continue;
        std::ifstream stat(task.path() / "schedstat");
        std::uint64_t ns = 0, wait_ns = 0, slices = 0;
        if (stat >> ns >> wait_ns >> slices) {
            total += ns;
            if (switches) *switches += slices;
        }
        if (!children) continue;
        std::ifstream kids(task.path() / "children");
        for (pid_t kid = 0; kids >> kid;) total += cpu_ns(kid, "", true, switches);
    }
    return total;
}

// Who does the work of a stream: our runtime's threads or OpenSSH's
// client, and the sshd that serves either.
struct CpuUse {
    double client = 0, sshd = 0;  // seconds
    std::uint64_t client_switches = 0;  // times the client's tasks were put on a CPU
};

struct CpuWatch {
    pid_t client_pid;
    std::string client_prefix;
    pid_t sshd_pid;

    CpuUse now() const {
        CpuUse use;
        use.client = static_cast<double>(cpu_ns(client_pid, client_prefix, false, &use.client_switches)) / 1e9;
        use.sshd = static_cast<double>(cpu_ns(sshd_pid, "", true)) / 1e9;
        return use;
    }
};

double timed_fetch(int port, bool socks, int target, const CpuWatch& watch, CpuUse& cpu) {
    const CpuUse before = watch.now();
    const double seconds = timed_fetch(port, socks, target);
    const CpuUse after = watch.now();
    cpu.client = after.client - before.client;
    cpu.sshd = after.sshd - before.sshd;
    cpu.client_switches = after.client_switches - before.client_switches;
    return seconds;
}

// Our session with both forwards, open for the whole run.
class OurTunnels {
public:
    OurTunnels(const qv::test::SshdFixture& sshd, int local_port, int socks_port, int target)
        : guard_(asio::make_work_guard(io_)) {
        // What one session gets in the program: one runtime worker, a thread
        // of its own serving its own io_context (the runtime's other worker
        // serves other sessions). Named like it, so profiles tell it apart.
        thread_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "qv-worker-1");
            io_.run();
        });
        auto channels = qv::make_session_channels([] {});
        qv::Session session;
        session.host = sshd.host();
        session.port = static_cast<std::uint16_t>(sshd.port());
        session.username = sshd.user();
        session.auth = qv::AuthMethod::Key;
        session.key_path = sshd.client_key_path(qv::test::KeyType::Ed25519).string();
        session.forwards = {
            qv::Forward{qv::ForwardKind::Local, static_cast<std::uint16_t>(local_port), "127.0.0.1",
                        static_cast<std::uint16_t>(target)},
            qv::Forward{qv::ForwardKind::Dynamic, static_cast<std::uint16_t>(socks_port), "", 0},
        };
        qv::SessionTask task{
            .sink = std::move(channels.sink),
            .session = session,
            .password = std::nullopt,
            .commands = std::move(channels.commands),
            .sftp_commands = std::move(channels.sftp_commands),
        };
        task.start_tunnels = qv::tunnel_starter();
        link_.emplace(std::move(channels.link));
        qv::spawn_ssh_session_task(io_.get_executor(), std::move(task), [this] { ended_ = true; });
        const auto deadline = Clock::now() + 30s;
        for (;;) {
            for (auto& event : link_->events.drain()) {
                if (auto* n = event.get_if<qv::SessionEvent::TunnelNotice>()) {
                    if (!n->ok) die("tunnel: " + n->text);
                    return;
                }
                if (auto* e = event.get_if<qv::SessionEvent::Error>()) die("session: " + e->text);
            }
            if (Clock::now() > deadline) die("the tunnels did not open");
            std::this_thread::sleep_for(1ms);
        }
    }
    ~OurTunnels() {
        link_.reset();
        while (!ended_) std::this_thread::sleep_for(1ms);
        guard_.reset();
        thread_.join();
    }

private:
    asio::io_context io_{1};  // one thread runs it, as in core/runtime.cpp
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread thread_;
    std::optional<qv::SessionLink> link_;
    std::atomic<bool> ended_{false};
};

enum class PeerShape { Terminal, ForwardOnly };

qv::test::ChildProcess openssh(const qv::test::SshdFixture& sshd, const std::vector<std::string>& forward_args,
                               int port, PeerShape shape) {
    qv::test::ChildOptions options;
    options.stdout_file = "/dev/null";
    options.stderr_file = "/dev/null";
    const bool terminal = shape == PeerShape::Terminal;
    std::vector<std::string> argv = {"ssh", terminal ? "-tt" : "-N", "-F", "/dev/null", "-o", "BatchMode=yes",
                                     "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                                     "-o", "LogLevel=ERROR", "-i",
                                     sshd.client_key_path(qv::test::KeyType::Ed25519).string(), "-p",
                                     std::to_string(sshd.port())};
    argv.insert(argv.end(), forward_args.begin(), forward_args.end());
    argv.push_back(sshd.user() + "@" + sshd.host());
    if (terminal) {
        argv.push_back("sleep 3600");  // a terminal that stays open, as a shell would
        options.stdin_text = "";       // and never the bench's own terminal
    }
    auto ssh = qv::test::ChildProcess::start(argv, options);
    if (!qv::test::wait_for_tcp(port, 30s)) die("OpenSSH's forward did not open");
    return ssh;
}

// " name 1.23 s" for a round's line.
std::string fmt_route(const std::string& name, const char* format, double value) {
    char number[32];
    std::snprintf(number, sizeof number, format, value);
    return " " + name + " " + number;
}

// Every way a stream goes, each over a connection of its own: ours, then
// OpenSSH with a terminal, then OpenSSH with the forward alone; Local, then
// SOCKS. Our two share our one session, as in the program.
class Routes {
public:
    struct Route {
        std::string name;
        bool socks;
        int port;
        CpuWatch watch;
    };

    Routes(const qv::test::SshdFixture& sshd, int target)
        : our_local_(qv::test::free_tcp_port()),
          our_socks_(qv::test::free_tcp_port()),
          ours_(sshd, our_local_, our_socks_, target) {
        const CpuWatch watch_ours{getpid(), "qv-worker-", sshd.pid()};
        using enum PeerShape;
        routes_.push_back({"ours-local", false, our_local_, watch_ours});
        add_peer(sshd, target, "ssh-L", false, Terminal);
        add_peer(sshd, target, "ssh-N-L", false, ForwardOnly);
        routes_.push_back({"ours-socks", true, our_socks_, watch_ours});
        add_peer(sshd, target, "ssh-D", true, Terminal);
        add_peer(sshd, target, "ssh-N-D", true, ForwardOnly);
    }
    const std::vector<Route>& list() const { return routes_; }

private:
    void add_peer(const qv::test::SshdFixture& sshd, int target, std::string name, bool socks, PeerShape shape) {
        const int port = qv::test::free_tcp_port();
        const std::string at = std::to_string(port);
        const std::vector<std::string> args =
            socks ? std::vector<std::string>{"-D", "127.0.0.1:" + at}
                  : std::vector<std::string>{"-L", at + ":127.0.0.1:" + std::to_string(target)};
        peers_.push_back(openssh(sshd, args, port, shape));
        routes_.push_back({std::move(name), socks, port, CpuWatch{peers_.back().pid(), "", sshd.pid()}});
    }

    int our_local_, our_socks_;
    OurTunnels ours_;
    std::vector<qv::test::ChildProcess> peers_;  // each stops when it goes
    std::vector<Route> routes_;
};

}  // namespace

int main() {
    qv::test::TempDir home("qv-bench-home");
    setenv("HOME", home.path().c_str(), 1);
    // QV_FORWARD_SSHD_CONFIG: one more sshd_config line, e.g. "Ciphers
    // aes128-gcm@openssh.com" to compare both clients at another cipher.
    qv::test::SshdOptions sshd_options;
    if (const char* line = std::getenv("QV_FORWARD_SSHD_CONFIG")) sshd_options.extra_config.push_back(line);
    qv::test::SshdFixture sshd(sshd_options);
    std::filesystem::create_directories(qv::known_hosts_path().parent_path());
    qv::test::write_file(qv::known_hosts_path(), sshd.known_hosts_line(qv::test::KeyType::Ed25519) + "\n");
    Source source;
    const int target = source.port();

    const double gb = static_cast<double>(kStreamSize) / 1e9;

    // QV_FORWARD_PROFILE=<a route's name> streams through that one forward
    // only (QV_FORWARD_PROFILE_STREAMS times, 10 unless set), for a
    // profiler watching the processes.
    if (const char* only = std::getenv("QV_FORWARD_PROFILE")) {
        const std::string kind = only;
        const char* count = std::getenv("QV_FORWARD_PROFILE_STREAMS");
        const int streams = count ? std::atoi(count) : 10;
        const Routes routes(sshd, target);
        const auto& list = routes.list();
        auto it = std::find_if(list.begin(), list.end(), [&](const Routes::Route& r) { return r.name == kind; });
        if (it == list.end())
            die("QV_FORWARD_PROFILE is one of ours-local, ssh-L, ssh-N-L, ours-socks, ssh-D, ssh-N-D");
        std::printf("profile %s: bench pid %d, forwarding pid %d\n", kind.c_str(), getpid(),
                    it->watch.client_pid);
        std::fflush(stdout);
        double total = 0;
        CpuUse sum;
        for (int i = 0; i < streams; ++i) {
            CpuUse cpu;
            total += timed_fetch(it->port, it->socks, target, it->watch, cpu);
            sum.client += cpu.client;
            sum.sshd += cpu.sshd;
            sum.client_switches += cpu.client_switches;
        }
        std::printf("profile %s: %d streams, %.1f MB/s; per GB: client %.2f s CPU in %.0f runs, sshd %.2f s CPU\n",
                    kind.c_str(), streams, streams * static_cast<double>(kStreamSize) / 1e6 / total,
                    sum.client / (streams * gb), static_cast<double>(sum.client_switches) / (streams * gb),
                    sum.sshd / (streams * gb));
        return 0;
    }

    // Each round opens every connection afresh: a connection's sshd child
    // tends to stay on the CPU it started on, so where it landed would
    // otherwise count for every round of the run.
    constexpr std::size_t kRoutes = 6;
    std::vector<std::string> names;
    // sshd's CPU seconds per second of each stream: how near the one core
    // sshd can use the forwarding client keeps it.
    std::vector<std::vector<double>> seconds(kRoutes), sshd_busy(kRoutes);
    for (int round = 0; round < kRounds; ++round) {
        const Routes routes(sshd, target);
        const auto& list = routes.list();
        if (list.size() != kRoutes) die("a route is missing");
        if (names.empty())
            for (const auto& r : list) names.push_back(r.name);
        // Each stream's time, the forwarding process's CPU per GB, and that
        // of the sshd serving it.
        std::string times, cpus;
        for (std::size_t k = 0; k < kRoutes; ++k) {
            const std::size_t i = balanced_order(static_cast<std::size_t>(round), k, kRoutes);
            CpuUse cpu;
            const double t = timed_fetch(list[i].port, list[i].socks, target, list[i].watch, cpu);
            seconds[i].push_back(t);
            sshd_busy[i].push_back(cpu.sshd / t);
            times += fmt_route(list[i].name, "%.2f s", t);
            cpus += fmt_route(list[i].name, "%.2f s", cpu.client / gb) + fmt_route("sshd", "%.2f", cpu.sshd / gb);
        }
        std::printf("round %d:%s\nround %d CPU per GB:%s\n", round + 1, times.c_str(), round + 1, cpus.c_str());
    }
    const double mb = static_cast<double>(kStreamSize) / 1e6;
    std::vector<double> median, best;
    for (const auto& t : seconds) {
        median.push_back(mb / qv::bench::median(t));
        best.push_back(mb / *std::min_element(t.begin(), t.end()));
    }
    qv::bench::print_compare("forward-local", median[0], median[1], "MB/s", qv::bench::Better::Higher);
    qv::bench::print_compare("forward-socks", median[3], median[4], "MB/s", qv::bench::Better::Higher);
    std::printf("best rounds: local ours %.1f MB/s, peer %.1f MB/s, ratio %.2f; socks ours %.1f MB/s, peer %.1f MB/s, "
                "ratio %.2f\n",
                best[0], best[1], best[0] / best[1], best[3], best[4], best[3] / best[4]);
    std::printf("without a terminal on the peer's connection (ssh -N), medians: local ours %.1f MB/s, peer %.1f MB/s, "
                "ratio %.2f; socks ours %.1f MB/s, peer %.1f MB/s, ratio %.2f\n",
                median[0], median[2], median[0] / median[2], median[3], median[5], median[3] / median[5]);
    std::string busy;
    for (std::size_t i = 0; i < kRoutes; ++i)
        busy += (i == 0 ? "" : ",") + fmt_route(names[i], "%.3f", qv::bench::median(sshd_busy[i]));
    std::printf("sshd's CPU per second of stream, medians:%s\n", busy.c_str());

    const int parallel_port = qv::test::free_tcp_port();
    OurTunnels ours(sshd, parallel_port, qv::test::free_tcp_port(), target);
    std::atomic<int> complete{0};
    std::vector<std::thread> clients;
    const auto start = Clock::now();
    for (int i = 0; i < kParallel; ++i)
        clients.emplace_back([&] {
            if (fetch(parallel_port, false, target, 's') == kParallelSize) complete++;
        });
    for (auto& c : clients) c.join();
    std::printf("parallel: %d of %d connections through one forward complete in %.2f s\n", complete.load(), kParallel,
                std::chrono::duration<double>(Clock::now() - start).count());
    return complete.load() == kParallel ? 0 : 1;
}
