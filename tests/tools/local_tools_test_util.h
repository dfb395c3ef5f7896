#pragma once
// Helpers of the local tools' tests: work in a child process, as the
// unprivileged user or in a mount namespace of its own, for permissions and
// mounts that root would not feel or that must vanish with the test.

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "core/language.h"

namespace qv {

// The interface language until the end of the scope.
class ScopedUiLanguage {
public:
    explicit ScopedUiLanguage(UiLanguage l) : saved_(ui_language()) { set_ui_language(l); }
    ~ScopedUiLanguage() { set_ui_language(saved_); }
    ScopedUiLanguage(const ScopedUiLanguage&) = delete;
    ScopedUiLanguage& operator=(const ScopedUiLanguage&) = delete;

private:
    UiLanguage saved_;
};

}  // namespace qv

namespace qv::test {

// Runs `body` in a child process and returns the text it returned.
inline std::string in_child(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "setup failed: pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "setup failed: fork";
    if (pid == 0) {
        ::close(fds[0]);
        const std::string out = body();
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

// As the user "nobody" (65534), for whom permission bits count.
inline std::string as_nobody(const std::function<std::string()>& body) {
    return in_child([&]() -> std::string {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            return std::string("setup failed: nobody: ") + std::strerror(errno);
        return body();
    });
}

// In a mount namespace of its own: its mounts vanish with the child.
inline std::string in_mount_namespace(const std::function<std::string()>& body) {
    return in_child([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0) return std::string("setup failed: unshare: ") + std::strerror(errno);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("setup failed: private mounts: ") + std::strerror(errno);
        return body();
    });
}

}  // namespace qv::test
