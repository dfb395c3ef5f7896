// The whole program under Xvfb (OpenGL on Mesa's llvmpipe), against peers in
// the same run. Start-up and memory against the floor on this machine, a
// bare GLFW + Dear ImGui window (bare_window.cpp), five starts each:
//  - startup-first-frame: ms from exec to the first presented frame (both
//    print a marker then, asked by QUORVANE_FIRST_FRAME_MARK);
//  - idle-rss: resident memory 5 s after the first frame, ours with one SSH
//    tab open against the sshd fixture, idle;
//  - idle CPU: what either uses over 3 s of idling after that (no frames are
//    painted while nothing changes, so it stays at about zero).
// And a flood against OpenSSH's client:
//  - flood-cpu: CPU seconds the program uses while `yes | head -c 200000000`
//    runs in a tab over the sshd fixture, against `ssh -tt` running the same
//    command to /dev/null (both wall times are printed too).
// `bench_app PROGRAM` measures another build of the program; `bench_app
// PROGRAM flood` only its flood (a build without the first-frame marker).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "compare.h"
#include "connection_probe.h"
#include "program_driver.h"
#include "sshd.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kStarts = 5;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench_app: %s\n", what.c_str());
    std::exit(1);
}

long rss_kib(pid_t pid) {
    std::istringstream in(qv::test::read_proc("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// User and system CPU time of the process, in seconds.
double cpu_seconds(pid_t pid) {
    const std::string stat = qv::test::read_proc("/proc/" + std::to_string(pid) + "/stat");
    auto paren = stat.rfind(')');
    if (paren == std::string::npos) return 0;
    std::istringstream rest(stat.substr(paren + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; rest >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::stod(field);
        if (i == 15) break;
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Run {
    double first_frame_ms = 0;
    long rss_kib = 0;
    double idle_cpu_s = 0;
};

bool marker_seen(const fs::path& err) {
    std::ifstream in(err);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find("quorvane: first frame presented") != std::string::npos;
}

// One start: exec to the marker, then (with `open_tab`) a quick connect to
// the alias in the home's ~/.ssh/config, then memory and idle CPU.
Run start(qv::test::XvfbFixture& x, const std::vector<std::string>& argv, const fs::path& home,
          const std::string& title, const qv::test::SshdFixture* open_tab) {
    qv::test::ChildOptions options = qv::bench::program_options(x, home, "start");
    options.env["QUORVANE_FIRST_FRAME_MARK"] = "1";
    const auto t0 = Clock::now();
    auto child = qv::test::ChildProcess::start(argv, options);
    while (!marker_seen(options.stderr_file)) {
        if (Clock::now() - t0 > 60s || !child.running()) die(argv[0] + " showed no first frame");
        std::this_thread::sleep_for(200us);
    }
    const auto first = Clock::now();
    Run run;
    run.first_frame_ms = std::chrono::duration<double, std::milli>(first - t0).count();
    if (open_tab != nullptr) {
        auto id = x.wait_for_window("^" + title + "$", 20s);
        if (!id) die("no window named " + title);
        if (!qv::bench::open_bench_tab(x, *id, *open_tab)) die("the SSH tab did not connect");
    }
    std::this_thread::sleep_until(first + 5s);
    run.rss_kib = rss_kib(child.pid());
    const double cpu_before = cpu_seconds(child.pid());
    std::this_thread::sleep_for(3s);
    run.idle_cpu_s = cpu_seconds(child.pid()) - cpu_before;
    child.stop(5s);
    return run;
}

constexpr const char* kFloodCommand = "yes | head -c 200000000";

struct Flood {
    double cpu_s = 0, wall_s = 0;
};

// The program with one tab; the flood typed into it, then `exit`: the
// session's end (its server process gone) ends the measurement.
Flood flood_ours(qv::test::XvfbFixture& x, const fs::path& program, const fs::path& home,
                 const qv::test::SshdFixture& sshd) {
    auto child = qv::test::ChildProcess::start({program.string()}, qv::bench::program_options(x, home, "flood"));
    auto id = x.wait_for_window("^Quorvane$", 30s);
    if (!id) die("no program window");
    const auto before = qv::test::descendants(sshd.pid()).size();
    std::this_thread::sleep_for(300ms);
    if (!qv::bench::open_bench_tab(x, *id, sshd)) die("the SSH tab did not connect");
    std::this_thread::sleep_for(1500ms);  // the prompt
    qv::bench::xdotool(x, {"type", "--delay", "5", std::string(kFloodCommand) + "; exit"});
    const double cpu_before = cpu_seconds(child.pid());
    const auto t0 = Clock::now();
    qv::bench::xdotool(x, {"key", "Return"});
    const auto deadline = Clock::now() + 300s;
    while (qv::test::descendants(sshd.pid()).size() > before) {
        if (Clock::now() > deadline) die("the flood did not end");
        std::this_thread::sleep_for(5ms);
    }
    Flood f;
    f.wall_s = std::chrono::duration<double>(Clock::now() - t0).count();
    f.cpu_s = cpu_seconds(child.pid()) - cpu_before;
    child.stop(5s);
    return f;
}

double children_cpu_seconds() {
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

Flood flood_openssh(const qv::test::SshdFixture& sshd, const fs::path& scratch) {
    qv::test::ChildOptions options;
    options.stdout_file = "/dev/null";
    options.stderr_file = scratch / "ssh.err";
    options.stdin_text = "";
    const double cpu_before = children_cpu_seconds();
    const auto t0 = Clock::now();
    auto ssh = qv::test::ChildProcess::start(
        {"ssh", "-tt", "-F", "/dev/null", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o",
         "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-i",
         sshd.client_key_path(qv::test::KeyType::Ed25519).string(), "-p", std::to_string(sshd.port()),
         sshd.user() + "@" + sshd.host(), kFloodCommand},
        options);
    if (ssh.wait() != 0) die("OpenSSH failed: " + qv::test::read_file(scratch / "ssh.err"));
    Flood f;
    f.wall_s = std::chrono::duration<double>(Clock::now() - t0).count();
    f.cpu_s = children_cpu_seconds() - cpu_before;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path self = fs::canonical("/proc/self/exe").parent_path();
    const fs::path program = argc > 1 ? fs::path(argv[1]) : self.parent_path() / "src" / "quorvane";
    const fs::path bare = self / "bare_imgui_window";
    if (!fs::exists(program) || !fs::exists(bare)) die("build quorvane and bare_imgui_window first");

    qv::test::XvfbFixture x;
    qv::test::SshdFixture sshd;
    qv::test::TempDir homes("qv-bench-app");

    std::vector<double> ours_ms, peer_ms, ours_rss, peer_rss, ours_cpu, peer_cpu;
    const bool flood_only = argc > 2 && std::string(argv[2]) == "flood";
    for (int i = 0; i < kStarts && !flood_only; ++i) {
        // A fresh home each start: the known host, and the alias quick connect finds.
        const fs::path home = homes / ("ours" + std::to_string(i));
        qv::bench::write_home(home, sshd);
        Run o = start(x, {program.string()}, home, "Quorvane", &sshd);
        const fs::path bare_home = homes / ("bare" + std::to_string(i));
        fs::create_directories(bare_home);
        Run p = start(x, {bare.string()}, bare_home, "Bare window", nullptr);
        std::printf("start %d: ours %.0f ms %ld KiB idle CPU %.3f s; bare window %.0f ms %ld KiB idle CPU %.3f s\n",
                    i + 1, o.first_frame_ms, o.rss_kib, o.idle_cpu_s, p.first_frame_ms, p.rss_kib, p.idle_cpu_s);
        std::fflush(stdout);
        ours_ms.push_back(o.first_frame_ms);
        peer_ms.push_back(p.first_frame_ms);
        ours_rss.push_back(static_cast<double>(o.rss_kib) / 1024);
        peer_rss.push_back(static_cast<double>(p.rss_kib) / 1024);
        ours_cpu.push_back(o.idle_cpu_s);
        peer_cpu.push_back(p.idle_cpu_s);
    }
    using qv::bench::Better;
    using qv::bench::median;
    if (!flood_only) {
        qv::bench::print_compare("startup-first-frame", median(ours_ms), median(peer_ms), "ms", Better::Lower);
        qv::bench::print_compare("idle-rss", median(ours_rss), median(peer_rss), "MB", Better::Lower);
        std::printf("idle CPU over 3 s (median): ours %.3f s, bare window %.3f s\n", median(ours_cpu),
                    median(peer_cpu));
        std::fflush(stdout);
    }

    const fs::path flood_home = homes / "flood";
    qv::bench::write_home(flood_home, sshd);
    const Flood fo = flood_ours(x, program, flood_home, sshd);
    const Flood fp = flood_openssh(sshd, homes.path());
    std::printf("flood wall time: ours %.2f s, ssh -tt %.2f s\n", fo.wall_s, fp.wall_s);
    qv::bench::print_compare("flood-cpu", fo.cpu_s, fp.cpu_s, "s", Better::Lower);

    // Idle means no frames: more than a few milliseconds a second is a loop that paints.
    if (!flood_only && median(ours_cpu) > 0.1) {
        std::printf("bench_app: the program uses CPU while idle\n");
        return 1;
    }
    return 0;
}
