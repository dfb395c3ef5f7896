/*
 * Counts what is alive in /proc: processes below a given one, and this process's TCP sockets to a
 * loopback port. parents() takes a fresh snapshot of pid and parent pid, which descendants() and
 * children_of() search. sockets_to() matches the kernel's TCP table with our own descriptors, and
 * two counters report its result with and without duplicates. leftovers_after() waits on both
 * sides together.
 */
#include "connection_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

namespace qv::test {

namespace fs = std::filesystem;

namespace {

// Live processes and their parents.
std::map<pid_t, pid_t> parents() {
    std::map<pid_t, pid_t> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = read_proc(entry.path() / "stat");
        // The command name in parentheses may itself hold spaces and ')', so the fields are read
        // after the last one: "12 (a) b) S 7 1" leaves " S 7 1", which gives state S and parent 7.
        const auto paren = stat.rfind(')');
        if (paren == std::string::npos) continue;  // gone while we looked
        std::istringstream rest(stat.substr(paren + 1));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (state == "Z" || state == "X") continue;  // exited, only not reaped yet
        out[std::stoi(name)] = ppid;
    }
    return out;
}

// The socket inode behind each descriptor of ours that reaches 127.0.0.1:port.
std::vector<unsigned long> sockets_to(int port) {
    std::set<unsigned long> inodes;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the header
    char peer_wanted[32];
    // The table prints the address as a little-endian hex word and the port in plain hex, so port
    // 8080 is looked for as "0100007F:1F90".
    std::snprintf(peer_wanted, sizeof peer_wanted, "0100007F:%04X", static_cast<unsigned>(port));
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, peer, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        fields >> slot >> local >> peer >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        // Matching the peer column picks the client's end; the server's end has the port in the
        // local column. Inode 0 belongs to entries without a socket file, such as TIME-WAIT.
        if (peer == peer_wanted && local.starts_with("0100007F:") && inode != 0) inodes.insert(inode);
    }
    std::vector<unsigned long> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code link_ec;
        const std::string target = fs::read_symlink(entry.path(), link_ec).string();
        if (link_ec || !target.starts_with("socket:[")) continue;
        // Eight characters are "socket:["; stoul() stops at the closing bracket, so
        // "socket:[4711]" gives 4711.
        const unsigned long inode = std::stoul(target.substr(8));
        if (inodes.contains(inode)) out.push_back(inode);
    }
    return out;
}

}  // namespace

std::string read_proc(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

std::set<pid_t> descendants(pid_t root) {
    const auto all = parents();
    std::set<pid_t> found;
    // The map is in pid order, and a child can have a lower pid than its parent once pids wrap
    // around. Passes therefore repeat until one adds nothing.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, ppid] : all)
            if ((ppid == root || found.contains(ppid)) && found.insert(pid).second) grew = true;
    }
    return found;
}

int children_of(pid_t root) {
    int n = 0;
    for (const auto& [pid, ppid] : parents())
        if (ppid == root) ++n;
    return n;
}

int descriptors_to(int port) { return static_cast<int>(sockets_to(port).size()); }

int connections_to(int port) {
    const auto found = sockets_to(port);
    // Duplicated descriptors share an inode, so the set counts them once: inodes 7, 7 and 9 are
    // three descriptors but two connections.
    return static_cast<int>(std::set<unsigned long>(found.begin(), found.end()).size());
}

std::string leftovers_after(pid_t server_pid, int port, std::chrono::milliseconds limit) {
    if (eventually([&] { return descendants(server_pid).empty() && descriptors_to(port) == 0; }, limit)) return {};
    return std::to_string(descendants(server_pid).size()) + " server processes and " +
           std::to_string(descriptors_to(port)) + " of our descriptors (" + std::to_string(connections_to(port)) +
           " connections) are left";
}

}  // namespace qv::test
