/*
 * Runs one ssh-agent in the foreground as a child process and drives it through the ssh-add
 * program. The constructor writes an askpass script, starts the agent and polls its socket until a
 * connection succeeds. Key operations go through ssh_add(), which hands the passphrase to the
 * script in a file inside the fixture's folder. That file has one fixed name, so calls on one
 * fixture must not overlap.
 */
#include "ssh_agent.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

namespace qv::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool accepts(const fs::path& socket_path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The struct is zeroed and the copy stops one byte short of the array, so the path stays
    // null-terminated.
    std::strncpy(a.sun_path, socket_path.c_str(), sizeof a.sun_path - 1);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

}  // namespace

SshAgentFixture::SshAgentFixture() : dir_("qv-agent"), socket_(dir_ / "agent.sock") {
    // sun_path has 108 bytes on Linux and must also hold the null: a path of 107 characters
    // passes, one of 108 throws.
    if (socket_.string().size() >= sizeof(sockaddr_un::sun_path))
        throw std::runtime_error("agent socket path too long: " + socket_.string());
    // Answers ssh-add's first passphrase question from a file written per
    // call, and later ones with nothing: ssh-add asks again after a wrong
    // passphrase until it gets an empty answer.
    write_file(dir_ / "askpass",
               "#!/bin/sh\nf=\"$(dirname \"$0\")/passphrase\"\n"
               "if [ -f \"$f\" ]; then cat \"$f\"; rm -f \"$f\"; fi\n",
               0700);
    ChildOptions co;
    co.stdout_file = dir_ / "agent.out";
    co.stderr_file = dir_ / "agent.log";
    agent_ = ChildProcess::start({"ssh-agent", "-D", "-a", socket_.string()}, co);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!accepts(socket_)) {
        // Asked in each round, so an agent that dies at startup is reported at once with its log,
        // not after 10 seconds.
        if (!agent_.running())
            throw std::runtime_error("ssh-agent exited: " + read_file(dir_ / "agent.log"));
        if (std::chrono::steady_clock::now() > deadline) {
            agent_.stop();
            throw std::runtime_error("ssh-agent did not open " + socket_.string() + ": " +
                                     read_file(dir_ / "agent.log"));
        }
        std::this_thread::sleep_for(10ms);
    }
}

SshAgentFixture::~SshAgentFixture() { stop(); }

void SshAgentFixture::stop() { agent_.stop(2s); }

std::map<std::string, std::string> SshAgentFixture::env() const { return {{"SSH_AUTH_SOCK", socket_.string()}}; }

RunResult SshAgentFixture::ssh_add(const std::vector<std::string>& args, const std::string& passphrase) const {
    ChildOptions co;
    co.env = env();
    co.env["SSH_ASKPASS"] = (dir_ / "askpass").string();
    co.env["SSH_ASKPASS_REQUIRE"] = "force";
    co.env["DISPLAY"] = ":qv-none";
    write_file(dir_ / "passphrase", passphrase + "\n", 0600);
    std::vector<std::string> argv{"ssh-add"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = run(argv, co, 30s);
    std::error_code ec;
    // The script deletes the file when it reads it. This covers runs where ssh-add asked nothing,
    // such as -l, and the error code keeps an already missing file from throwing.
    fs::remove(dir_ / "passphrase", ec);
    return r;
}

void SshAgentFixture::add_key(const fs::path& private_key, const std::string& passphrase) {
    auto r = ssh_add({private_key.string()}, passphrase);
    if (r.status != 0)
        throw std::runtime_error("ssh-add " + private_key.string() + " failed (" + std::to_string(r.status) +
                                 "): " + r.out + r.err);
}

RunResult SshAgentFixture::list_keys() const { return ssh_add({"-l", "-E", "sha256"}); }

void SshAgentFixture::remove_all_keys() {
    auto r = ssh_add({"-D"});
    if (r.status != 0) throw std::runtime_error("ssh-add -D failed: " + r.out + r.err);
}

}  // namespace qv::test
