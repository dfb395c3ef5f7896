#pragma once
// A real ssh-agent on its own socket for the agent tests. Starts empty; keys
// are added with ssh-add (also passphrase-protected ones, through an askpass
// helper, since the tests have no terminal).

#include <filesystem>
#include <map>
#include <string>

#include "child_process.h"

namespace qv::test {

class SshAgentFixture {
public:
    // Starts `ssh-agent -D -a <tmp>/agent.sock` and waits for its socket.
    // Throws std::runtime_error when the agent does not come up.
    SshAgentFixture();
    SshAgentFixture(const SshAgentFixture&) = delete;
    SshAgentFixture& operator=(const SshAgentFixture&) = delete;
    ~SshAgentFixture();

    const std::filesystem::path& socket_path() const { return socket_; }
    // {"SSH_AUTH_SOCK", socket_path()}: for ChildOptions::env.
    std::map<std::string, std::string> env() const;
    pid_t pid() const { return agent_.pid(); }

    // ssh-add PATH; throws with ssh-add's output when the key is not added.
    void add_key(const std::filesystem::path& private_key, const std::string& passphrase = "");
    // `ssh-add -l`: one line per key ("256 SHA256:... comment (ED25519)"),
    // or "The agent has no identities." when it is empty.
    RunResult list_keys() const;
    // `ssh-add -D`: removes every key.
    void remove_all_keys();

    void stop();

private:
    RunResult ssh_add(const std::vector<std::string>& args, const std::string& passphrase = "") const;

    TempDir dir_;
    std::filesystem::path socket_;
    ChildProcess agent_;
};

}  // namespace qv::test
