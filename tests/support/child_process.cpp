/*
 * Starts and ends the helper programs of the tests and supplies the temporary folders, files and
 * loopback ports they need. A child is forked into its own process group, reports a failed exec
 * through a pipe, and is reaped through waitpid, whose decoded status is kept because it can be
 * collected only once. Stopping signals the whole group, and the destructor does it too. run()
 * builds on this by sending the output to files in a temporary folder and reading them back.
 */
#include "child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace qv::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Follows the shell's convention: a child killed by SIGKILL (9) gives 128 + 9 = 137.
int decode_status(int st) {
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return -1;
}

// For the forked child only. _exit skips the exit handlers and stdio buffers copied from the test
// process. Nothing goes into the error pipe, so start() returns normally and the failure shows up
// as exit status 127.
[[noreturn]] void child_fail(const char* what) {
    dprintf(2, "child_process: %s: %s\n", what, strerror(errno));
    _exit(127);
}

}  // namespace

// Setting the source's pid to -1 leaves one owner; otherwise both destructors would signal the
// same group.
ChildProcess::ChildProcess(ChildProcess&& o) noexcept : pid_(o.pid_), status_(o.status_) { o.pid_ = -1; }

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
    if (this != &o) {
        // The child held so far is ended first, which can block for the grace time.
        stop();
        pid_ = o.pid_;
        status_ = o.status_;
        o.pid_ = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess() { stop(); }

ChildProcess ChildProcess::start(const std::vector<std::string>& argv, const ChildOptions& opts) {
    if (argv.empty()) throw std::runtime_error("empty argument list");
    // Prepared before fork: only async-signal-safe calls in the child.
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
        std::string kv(*e);
        auto name = kv.substr(0, kv.find('='));
        // Overridden names are dropped from the inherited list, so each appears once in the
        // child's environment, with the new value.
        bool drop = opts.env.count(name) > 0;
        for (const auto& u : opts.unset_env) drop = drop || u == name;
        if (!drop) envs.push_back(kv);
    }
    for (const auto& [k, v] : opts.env) envs.push_back(k + "=" + v);
    // These hold raw pointers into envs and argcopy, so neither vector may change between here and
    // execve.
    std::vector<char*> envp, args;
    for (auto& s : envs) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argcopy = argv;
    for (auto& s : argcopy) args.push_back(s.data());
    args.push_back(nullptr);
    std::string prog = argv[0];
    // execve does not search PATH, so a bare name is resolved here, while throwing is still
    // possible.
    if (prog.find('/') == std::string::npos) {
        auto found = find_program(prog);
        if (found.empty()) throw std::runtime_error("program not found: " + prog);
        prog = found;
    }

    int in_pipe[2] = {-1, -1};
    // Close-on-exec keeps the write end out of the started program, which would otherwise never
    // see the end of its input. The copy dup2 puts on descriptor 0 does not inherit the flag.
    if (opts.stdin_text && pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    int err_pipe[2];
    if (pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_t parent = getpid();

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The group id equals the child's pid, which is what lets stop() reach its descendants
        // with kill(-pid_).
        setpgid(0, 0);
        // Linux sends this signal when the thread that forked ends, not just the process, so
        // start() belongs on a thread that outlives the child.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, and then no signal would ever come; a
        // changed parent pid reveals that.
        if (getppid() != parent) _exit(127);
        // A blocked-signal mask survives both fork and exec; with SIGTERM blocked, stop() would
        // have to wait out its grace time.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (opts.stdin_text) {
            dup2(in_pipe[0], 0);
        } else {
            int devnull = open("/dev/null", O_RDONLY);
            if (devnull >= 0) dup2(devnull, 0);
        }
        if (!opts.stdout_file.empty()) {
            int fd = open(opts.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) child_fail("stdout file");
            dup2(fd, 1);
        }
        if (!opts.stderr_file.empty()) {
            int fd = open(opts.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) child_fail("stderr file");
            dup2(fd, 2);
        }
        if (!opts.working_dir.empty() && chdir(opts.working_dir.c_str()) != 0) child_fail("chdir");
        execve(prog.c_str(), args.data(), envp.data());
        // Reached only when execve failed. errno is saved before write can change it.
        int e = errno;
        (void)!write(err_pipe[1], &e, sizeof e);
        _exit(127);
    }
    // The parent's own write end must be closed before reading, or the read would never see the
    // end of the pipe.
    close(err_pipe[1]);
    int exec_errno = 0;
    // Blocks until the exec is decided: success closes the pipe and gives 0 bytes, failure
    // delivers the errno.
    ssize_t n = read(err_pipe[0], &exec_errno, sizeof exec_errno);
    close(err_pipe[0]);
    ChildProcess c;
    c.pid_ = pid;
    if (n == static_cast<ssize_t>(sizeof exec_errno)) {
        c.wait();
        throw std::runtime_error("cannot start " + prog + ": " + strerror(exec_errno));
    }
    if (opts.stdin_text) {
        close(in_pipe[0]);
        const std::string& text = *opts.stdin_text;
        size_t off = 0;
        // A child that exits without reading its input would otherwise kill the test process with
        // SIGPIPE; now write fails and the loop ends. The setting stays in force for the whole
        // process.
        signal(SIGPIPE, SIG_IGN);
        while (off < text.size()) {
            ssize_t w = write(in_pipe[1], text.data() + off, text.size() - off);
            if (w <= 0) break;
            off += static_cast<size_t>(w);
        }
        close(in_pipe[1]);
    }
    return c;
}

// Also collects the exit: the first call that finds the child gone stores its status, which wait()
// and wait_for() then return.
bool ChildProcess::running() {
    if (pid_ < 0 || status_) return false;
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        status_ = decode_status(st);
        return false;
    }
    return r == 0;
}

int ChildProcess::wait() {
    if (status_) return *status_;
    if (pid_ < 0) return -1;
    int st = 0;
    while (waitpid(pid_, &st, 0) < 0) {
        // A signal handler can interrupt waitpid, which is no reason to give up.
        if (errno != EINTR) return -1;
    }
    status_ = decode_status(st);
    return *status_;
}

// Polls every 10 ms and looks at least once, even with a timeout of zero. An empty result means
// still running, or no child at all.
std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
    return status_;
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
    if (pid_ < 0) return;
    if (running()) {
        kill(-pid_, SIGTERM);
        // The pid is signalled as well as the group, which covers a child that moved to another
        // group.
        kill(pid_, SIGTERM);
        if (!wait_for(grace)) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            wait();
        }
    }
    // Whatever the child left in its group goes too.
    kill(-pid_, SIGKILL);
    // Makes a second stop() do nothing; status_ stays, so wait() still answers afterwards.
    pid_ = -1;
}

RunResult run(const std::vector<std::string>& argv, const ChildOptions& opts,
              std::chrono::milliseconds timeout) {
    TempDir dir("qv-run");
    ChildOptions o = opts;
    // Files, unlike pipes, never fill up and block a child that writes a lot. These paths replace
    // any the caller set.
    o.stdout_file = dir / "out";
    o.stderr_file = dir / "err";
    RunResult r;
    auto child = ChildProcess::start(argv, o);
    auto st = child.wait_for(timeout);
    if (!st) {
        child.stop(1s);
        // A timeout is reported as -1, and the output written until then is still returned.
        r.status = -1;
    } else {
        r.status = *st;
    }
    r.out = read_file(dir / "out");
    r.err = read_file(dir / "err");
    return r;
}

TempDir::TempDir(const std::string& prefix) {
    std::string tmpl = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp writes the chosen name over the X characters, hence the modifiable string.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void write_file(const fs::path& p, const std::string& text, unsigned mode) {
    {
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        if (!f) throw std::runtime_error("cannot write " + p.string());
        f << text;
    }
    // The stream is closed by now, so the text is on file. chmod sets the exact mode, which the
    // umask would otherwise narrow.
    chmod(p.c_str(), mode);
}

// A file that cannot be opened reads as an empty string, the same as an empty one.
std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

LoopbackListener listen_loopback(int backlog) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    // Port 0 lets the kernel choose, and getsockname reads the choice back. A backlog of 0 skips
    // listen, leaving the port bound but refusing connections.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || (backlog > 0 && listen(fd, backlog) != 0)) {
        close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    return {fd, ntohs(a.sin_port)};
}

int free_tcp_port() {
    // Below the kernel's ephemeral range (32768 up), picked at random: a port
    // the kernel handed out could be taken as the source port of another
    // test's connection before this test binds it, and tests run side by side.
    static std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pick(20000, 32767);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = pick(random);
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        // Bound but not listening: nothing accepts on it once it is closed.
        const bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        if (free) return port;
    }
    // Falls back to a port chosen by the kernel when no random pick could be bound.
    auto l = listen_loopback(0);
    close(l.fd);
    return l.port;
}

RefusingPort::RefusingPort() {
    auto l = listen_loopback(0);
    fd_ = l.fd;
    port_ = l.port;
}

RefusingPort::~RefusingPort() { close(fd_); }

bool wait_for_tcp(int port, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        // Each try uses a fresh socket, and a successful one is closed at once, so the server sees
        // one short connection.
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        if (ok) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

std::string find_program(const std::string& name) {
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    // Appended last, so a match on PATH wins over these folders.
    path += ":/usr/local/sbin:/usr/sbin:/sbin:/usr/bin:/bin";
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (dir.empty()) continue;
        fs::path p = fs::path(dir) / name;
        // Folders can pass the X_OK test too, hence the second check.
        if (access(p.c_str(), X_OK) == 0 && fs::is_regular_file(p)) return p.string();
    }
    return {};
}

}  // namespace qv::test
