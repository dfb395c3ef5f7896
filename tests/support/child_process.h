#pragma once
// Children that tests start (servers, daemons, the program itself). Each runs
// in its own process group and dies with the test process, so nothing is left
// running after a test, even one that crashed.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv::test {

struct ChildOptions {
    std::map<std::string, std::string> env;   // set in the child on top of ours
    std::vector<std::string> unset_env;       // removed in the child
    std::optional<std::string> stdin_text;    // written to the child's stdin, then closed
    std::filesystem::path stdout_file;        // empty: inherit
    std::filesystem::path stderr_file;        // empty: inherit
    std::filesystem::path working_dir;        // empty: ours
};

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& o) noexcept;
    ChildProcess& operator=(ChildProcess&& o) noexcept;
    ~ChildProcess();

    // Throws std::runtime_error when the program cannot be started.
    static ChildProcess start(const std::vector<std::string>& argv, const ChildOptions& opts = {});

    pid_t pid() const { return pid_; }
    bool running();
    // Waits for the exit; returns the exit status, or 128 + signal.
    int wait();
    std::optional<int> wait_for(std::chrono::milliseconds timeout);
    // SIGTERM to the group, then SIGKILL after the grace time.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program to its end with captured output (argument list, no shell).
RunResult run(const std::vector<std::string>& argv, const ChildOptions& opts = {},
              std::chrono::milliseconds timeout = std::chrono::seconds(60));

// A folder removed with everything in it when the object ends.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "qv-test");
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void write_file(const std::filesystem::path& p, const std::string& text, unsigned mode = 0644);
std::string read_file(const std::filesystem::path& p);

// A TCP socket listening on 127.0.0.1 on a port the system chose; throws
// std::runtime_error when that fails. The caller closes fd.
struct LoopbackListener {
    int fd = -1;
    int port = 0;
};
LoopbackListener listen_loopback(int backlog = 128);

// A TCP port on 127.0.0.1 that nothing listens on right now, picked at
// random below the kernel's ephemeral range.
int free_tcp_port();
// A TCP port on 127.0.0.1 that refuses connections for as long as this
// lives: bound but not listening, so no test running beside can take it.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};
// True once something accepts connections on 127.0.0.1:port.
bool wait_for_tcp(int port, std::chrono::milliseconds timeout);
// Full path of a program found on PATH, in /usr/sbin or /sbin; empty when absent.
std::string find_program(const std::string& name);

}  // namespace qv::test
