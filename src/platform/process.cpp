#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/fd.h"

extern char** environ;

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
    Fd read;
    Fd write;
};

// Both ends close-on-exec and above 2: a parent whose stdin is closed gets fd 0
// from pipe(), and a dup2 onto 0..2 in the child must never meet our own ends.
Result<Pipe> make_pipe() {
    int fds[2];
#ifdef __APPLE__
    if (pipe(fds) != 0) return fail(errno_error(errno, "creating a pipe"));
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#else
    if (pipe2(fds, O_CLOEXEC) != 0) return fail(errno_error(errno, "creating a pipe"));
#endif
    Pipe p{Fd(fds[0]), Fd(fds[1])};
    for (Fd* f : {&p.read, &p.write}) {
        if (f->get() > 2) continue;
        int moved = fcntl(f->get(), F_DUPFD_CLOEXEC, 3);
        if (moved < 0) return fail(errno_error(errno, "creating a pipe"));
        *f = Fd(moved);
    }
    return p;
}

void set_nonblocking(const Fd& fd) {
    if (!fd) return;
    int flags = fcntl(fd.get(), F_GETFL);
    if (flags >= 0) fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
}

struct SpawnSetup {
    int stdio[3] = {-1, -1, -1};  // -1: /dev/null
    bool own_session = false;     // else its own process group
    const std::map<std::string, std::string>* env = nullptr;
};

// posix_spawn rather than fork: the program has other threads, and glibc's
// posix_spawn (clone with CLONE_VFORK) does the child's work safely and
// returns exec's errno when the program cannot be started.
Result<pid_t> start(const std::vector<std::string>& argv, const SpawnSetup& setup) {
    if (argv.empty() || argv[0].empty()) return fail("cannot start a program: empty argument list");

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    std::vector<std::string> env_storage;
    std::vector<char*> envp;
    char** env = environ;
    if (setup.env && !setup.env->empty()) {
        for (char** e = environ; *e; ++e) {
            std::string_view kv(*e);
            if (!setup.env->contains(std::string(kv.substr(0, kv.find('='))))) env_storage.emplace_back(kv);
        }
        for (const auto& [k, v] : *setup.env) env_storage.push_back(k + "=" + v);
        for (auto& kv : env_storage) envp.push_back(kv.data());
        envp.push_back(nullptr);
        env = envp.data();
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    for (int i = 0; i < 3; ++i) {
        if (setup.stdio[i] >= 0) {
            posix_spawn_file_actions_adddup2(&actions, setup.stdio[i], i);
        } else {
            posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
        }
    }
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // Descriptors some library opened without close-on-exec stay with us.
#if defined(__APPLE__)
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    if (setup.own_session) {
#ifdef POSIX_SPAWN_SETSID
        flags |= POSIX_SPAWN_SETSID;
#else
        flags |= POSIX_SPAWN_SETPGROUP;
#endif
    } else {
        // Its own group, so a timeout can kill whatever it started as well.
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
    }
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // Signals we ignore (SIGPIPE) would stay ignored across exec.
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, flags);

    // A bare name is searched on our PATH, not on a PATH given in setup.env.
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, &attr, args.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail(errno_error(rc, "cannot start " + argv[0]));
    return pid;
}

// A write that cannot end the program with SIGPIPE: the signal is blocked in
// this thread for the write, and one that the write raised is taken back.
ssize_t write_without_sigpipe(int fd, const char* data, size_t size) {
    sigset_t pipe_only, old, pending;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
    sigpending(&pending);
    bool was_pending = sigismember(&pending, SIGPIPE);
    ssize_t w = ::write(fd, data, size);
    int saved = errno;
    if (w < 0 && saved == EPIPE && !was_pending) {
        sigpending(&pending);
        int sig = 0;
        if (sigismember(&pending, SIGPIPE)) sigwait(&pipe_only, &sig);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    return w;
}

// Reads what is there; closes the descriptor at end of file or on an error.
void read_available(Fd& fd, std::string& into) {
    char buf[16384];
    while (fd) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            fd.reset();
        }
    }
}

// Readable once the child has exited (Linux 5.3 and later).
Fd open_pidfd([[maybe_unused]] pid_t pid) {
#ifdef SYS_pidfd_open
    return Fd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
#else
    return Fd();
#endif
}

}  // namespace

Result<ProcessOutput> run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    auto out_pipe = make_pipe();
    if (!out_pipe) return fail(out_pipe.error());
    auto err_pipe = make_pipe();
    if (!err_pipe) return fail(err_pipe.error());
    Pipe in_pipe;
    if (options.stdin_text) {
        auto p = make_pipe();
        if (!p) return fail(p.error());
        in_pipe = std::move(*p);
    }

    SpawnSetup setup;
    setup.stdio[0] = in_pipe.read.get();
    setup.stdio[1] = out_pipe->write.get();
    setup.stdio[2] = err_pipe->write.get();
    setup.env = &options.env;
    auto started = start(argv, setup);
    if (!started) return fail(started.error());
    const pid_t pid = *started;

    // Without our copies of the child's ends, end of file comes when it closes its own.
    in_pipe.read.reset();
    out_pipe->write.reset();
    err_pipe->write.reset();
    Fd out = std::move(out_pipe->read);
    Fd err = std::move(err_pipe->read);
    Fd in = std::move(in_pipe.write);
    std::string_view to_write = options.stdin_text ? std::string_view(*options.stdin_text) : std::string_view();
    if (to_write.empty()) in.reset();
    set_nonblocking(out);
    set_nonblocking(err);
    set_nonblocking(in);
    Fd pidfd = open_pidfd(pid);

    std::optional<Clock::time_point> deadline;
    if (options.timeout) deadline = Clock::now() + *options.timeout;

    ProcessOutput result;
    bool exited = false;
    int status = 0;
    int wait_errno = 0;
    auto reap = [&](int flags) {
        int st = 0;
        pid_t r;
        do r = waitpid(pid, &st, flags);
        while (r < 0 && errno == EINTR);
        if (r == pid) {
            exited = true;
            status = st;
        } else if (r < 0) {
            // Someone else reaped it (SIGCHLD ignored): it is gone, its status unknown.
            exited = true;
            wait_errno = errno;
        }
    };

    while (true) {
        reap(WNOHANG);
        if (exited) {
            // Whatever it wrote before exiting is in the pipes now; a grandchild
            // that inherited them does not keep us waiting.
            read_available(out, result.out);
            read_available(err, result.err);
            break;
        }

        pollfd fds[4];
        nfds_t count = 0;
        Fd* owners[4] = {};
        for (Fd* f : {&out, &err}) {
            if (*f) {
                owners[count] = f;
                fds[count++] = pollfd{f->get(), POLLIN, 0};
            }
        }
        if (in) {
            owners[count] = &in;
            fds[count++] = pollfd{in.get(), POLLOUT, 0};
        }
        if (pidfd) {
            owners[count] = &pidfd;
            fds[count++] = pollfd{pidfd.get(), POLLIN, 0};
        }

        int wait_ms = pidfd ? -1 : 20;  // without a pidfd, look at the child now and then
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) {
                kill(-pid, SIGKILL);
                kill(pid, SIGKILL);
                reap(0);
                return fail(Error("timed out").context("running " + argv[0]));
            }
            long long cap = left + 1;
            wait_ms = wait_ms < 0 ? static_cast<int>(std::min<long long>(cap, 1 << 30))
                                  : static_cast<int>(std::min<long long>(wait_ms, cap));
        }
        int n = poll(fds, count, wait_ms);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            kill(-pid, SIGKILL);
            reap(0);
            return fail(errno_error(e, "waiting for " + argv[0]));
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            Fd* f = owners[i];
            if (f == &out) {
                read_available(out, result.out);
            } else if (f == &err) {
                read_available(err, result.err);
            } else if (f == &in) {
                ssize_t w = write_without_sigpipe(in.get(), to_write.data(), to_write.size());
                if (w > 0) {
                    to_write.remove_prefix(static_cast<size_t>(w));
                    if (to_write.empty()) in.reset();
                } else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    in.reset();  // it stopped reading: the rest of the input is dropped
                }
            }
            // The pidfd needs nothing: the next turn reaps the child.
        }
    }

    if (wait_errno != 0) {
        return fail(errno_error(wait_errno, "reading the exit status of " + argv[0]));
    }
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.exit_code = -1;
        result.signal = WTERMSIG(status);
    }
    return result;
}

Result<void> spawn_detached(const std::vector<std::string>& argv) {
    SpawnSetup setup;
    setup.own_session = true;
    auto started = start(argv, setup);
    if (!started) return fail(started.error());
    // A reaper waits for the exit, so the child never lingers as a zombie.
    try {
        std::thread([pid = *started] {
            int st = 0;
            while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: it stays a zombie until we exit, which harms nothing else.
    }
    return {};
}

}  // namespace qv
