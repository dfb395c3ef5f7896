#pragma once
// What the benchmarks that run the whole program share: a home in which
// quick connect finds the sshd fixture as "qvbench", the program's
// environment, xdotool on the virtual display, and opening the tab.

#include <chrono>
#include <filesystem>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "connection_probe.h"
#include "session/paths.h"
#include "ssh/known_hosts.h"
#include "sshd.h"
#include "xvfb.h"

namespace qv::bench {

// The known host and the alias quick connect finds; HOME is set to it here
// too, so that the known_hosts path is the program's.
inline void write_home(const std::filesystem::path& home, const test::SshdFixture& sshd) {
    std::filesystem::create_directories(home / ".ssh");
    setenv("HOME", home.c_str(), 1);
    std::filesystem::create_directories(known_hosts_path().parent_path());
    test::write_file(known_hosts_path(), sshd.known_hosts_line(test::KeyType::Ed25519) + "\n");
    test::write_file(home / ".ssh" / "config",
                     "Host qvbench\n  HostName 127.0.0.1\n  Port " + std::to_string(sshd.port()) + "\n  User " +
                         sshd.user() + "\n  IdentityFile " + sshd.client_key_path(test::KeyType::Ed25519).string() +
                         "\n");
}

// The program on the display with `home`, in English, without its update
// check; its output goes to `log`-stderr.txt and `log`-stdout.txt there.
inline test::ChildOptions program_options(const test::XvfbFixture& x, const std::filesystem::path& home,
                                          const std::string& log) {
    test::ChildOptions options;
    options.env = x.env();
    options.env["HOME"] = home.string();
    options.env["QUORVANE_NO_UPDATE"] = "1";
    options.env["LANG"] = "C.UTF-8";
    options.unset_env = {"WAYLAND_DISPLAY", "QUORVANE_RENDERER", "LANGUAGE", "LC_ALL", "LC_MESSAGES"};
    options.stderr_file = home / (log + "-stderr.txt");
    options.stdout_file = home / (log + "-stdout.txt");
    return options;
}

inline void xdotool(const test::XvfbFixture& x, const std::vector<std::string>& args) { (void)x.xdotool(args); }

// Quick connect to "qvbench" in the program's window; true once sshd serves
// one more connection, false when none came within 20 s.
inline bool open_bench_tab(const test::XvfbFixture& x, const std::string& window, const test::SshdFixture& sshd) {
    using namespace std::chrono_literals;
    const auto before = test::descendants(sshd.pid()).size();
    xdotool(x, {"mousemove", "--window", window, "525", "48", "click", "1"});
    std::this_thread::sleep_for(200ms);
    xdotool(x, {"type", "--delay", "20", "qvbench"});
    xdotool(x, {"key", "Return"});
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (test::descendants(sshd.pid()).size() <= before) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

}  // namespace qv::bench
