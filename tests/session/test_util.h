#pragma once
// Helpers shared by the session library's tests.

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>

#include "child_process.h"
#include "core/language.h"
#include "session/session.h"

namespace qv::test {

inline std::string golden(const std::string& name) {
    return read_file(std::filesystem::path(QV_TEST_DIR) / "golden" / name);
}

// Sets an environment variable (or removes it) until the end of the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* v = std::getenv(name)) saved_ = v;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (saved_) setenv(name_, saved_->c_str(), 1);
        else unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// The interface language until the end of the scope.
class ScopedLanguage {
public:
    explicit ScopedLanguage(UiLanguage l) : saved_(ui_language()) { set_ui_language(l); }
    ~ScopedLanguage() { set_ui_language(saved_); }
    ScopedLanguage(const ScopedLanguage&) = delete;
    ScopedLanguage& operator=(const ScopedLanguage&) = delete;

private:
    UiLanguage saved_;
};

// The two sessions of golden/sessions_two.json.
inline Session web_session() {
    Session s;
    s.id = "3b2f6c1e-8d4a-4f1b-9c7e-2a5d6e8f0a1b";
    s.name = "Web \"prod\"\\ main\ttab \xC3\x9Cn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9 \x01\x1f\b\f\r\n\x7f";
    s.protocol = Protocol::Ssh;
    s.host = "web.example.org";
    s.port = 2222;
    s.username = "ana";
    s.auth = AuthMethod::Key;
    s.key_path = "/home/ana/.ssh/id_ed25519";
    s.group = "Prod/Web";
    s.forwards = {Forward{ForwardKind::Local, 8080, "db.internal", 5432}, Forward{ForwardKind::Dynamic, 1080, "", 0}};
    s.font_size = 14.0f;
    return s;
}

inline Session desk_session() {
    Session s;
    s.id = "b";
    s.name = "Desk";
    s.protocol = Protocol::Rdp;
    s.host = "10.0.0.5";
    s.port = 3389;
    s.auth = AuthMethod::Agent;
    s.rdp_embedded = false;
    s.rdp_fullscreen = false;
    s.rdp_width = 1920;
    s.rdp_height = 1080;
    s.rdp_store_credential = true;
    return s;
}

inline Session simple_session(std::string id, std::string name, std::string group = "") {
    Session s;
    s.id = std::move(id);
    s.name = std::move(name);
    s.host = "h";
    s.username = "u";
    s.group = std::move(group);
    return s;
}

// Runs `body` in a child process and returns the text it returned.
inline std::string in_child_process(const std::function<std::string()>& body) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "setup failed: pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "setup failed: fork";
    if (pid == 0) {
        ::close(pipe_fds[0]);
        const std::string out = body();
        (void)!::write(pipe_fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

// Runs `body` in a child process with a mount namespace of its own, so the
// mounts it makes (read-only binds, small tmpfs) vanish with it. Returns what
// the body returned, or a text starting with "setup failed".
inline std::string in_mount_namespace(const std::function<std::string()>& body) {
    return in_child_process([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0) return std::string("setup failed: unshare: ") + std::strerror(errno);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("setup failed: private mounts: ") + std::strerror(errno);
        return body();
    });
}

// Runs `body` in a child process as the unprivileged user "nobody" (65534),
// for whom permission bits count as they do for any user (root reads a file
// of mode 000). The body gets a fresh folder of that user's in /tmp, removed
// afterwards. Returns what the body returned, or a text starting with "setup failed".
inline std::string as_unprivileged_user(const std::function<std::string(const std::filesystem::path&)>& body) {
    return in_child_process([&]() -> std::string {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            return std::string("setup failed: nobody: ") + std::strerror(errno);
        char tmpl[] = "/tmp/qv-nobody-XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) return std::string("setup failed: mkdtemp: ") + std::strerror(errno);
        const std::filesystem::path dir(tmpl);
        const std::string out = body(dir);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        return out;
    });
}

inline std::string make_read_only(const std::filesystem::path& dir) {
    if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return std::string("setup failed: bind: ") + std::strerror(errno);
    if (::mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return std::string("setup failed: read-only: ") + std::strerror(errno);
    return {};
}

}  // namespace qv::test
