#pragma once
// A real OpenSSH sshd on 127.0.0.1 for the SSH tests: its own host keys,
// config, authorized_keys and log, logging in the local test user (qvtest,
// made by scripts/setup-test-user). Stopping it also ends every connection
// child it started, so nothing stays running after a test.

#include <sys/types.h>

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"

namespace qv::test {

enum class KeyType { Ed25519, Ecdsa, Rsa };

// "ed25519", "ecdsa", "rsa": the ssh-keygen -t name.
std::string key_type_name(KeyType type);
std::ostream& operator<<(std::ostream& os, KeyType type);

// Writes a new key pair (path and path.pub) with ssh-keygen; an empty
// passphrase leaves the private key unencrypted. Throws on failure.
void generate_key(const std::filesystem::path& path, KeyType type,
                  const std::string& passphrase = "", const std::string& comment = "qv-test");

// "SHA256:..." of a public key file or line, as `ssh-keygen -lf` prints it.
std::string key_fingerprint(const std::filesystem::path& public_key_file);

// The local account the fixture logs in: QV_TEST_USER / QV_TEST_PASSWORD, or,
// when they are unset and we are root, the result of running
// scripts/setup-test-user once (shared by parallel test processes).
struct TestUser {
    std::string name;
    std::string password;
};
const TestUser& test_user();

enum class SftpMode {
    Server,   // Subsystem sftp is Debian's sftp-server (internal-sftp when absent)
    Absent,   // no sftp subsystem: the subsystem request is refused
    Silent,   // the subsystem starts, reads everything and never answers
};

struct SshdOptions {
    SftpMode sftp = SftpMode::Server;
    bool tcp_forwarding = true;   // false: AllowTcpForwarding no
    bool password_auth = true;    // PasswordAuthentication
    bool pubkey_auth = true;      // PubkeyAuthentication
    // KbdInteractiveAuthentication yes. Without PAM sshd has no
    // keyboard-interactive backend on Linux: it lists the method but fails
    // every attempt without sending a prompt. So this also sets UsePAM yes,
    // and the prompt ("Password: ") then comes from PAM's pam_unix.
    bool keyboard_interactive = false;
    // Passphrase of the generated client keys; empty: unencrypted.
    std::string client_key_passphrase;
    // Lines placed before ours. sshd keeps the first value of a keyword, so
    // these override the defaults (no Match blocks or Subsystem here).
    std::vector<std::string> extra_config;
    // Lines placed after ours, e.g. Match blocks.
    std::vector<std::string> trailing_config;

    // A server like those that use PAM: keyboard-interactive, no "password".
    static SshdOptions keyboard_interactive_only();
};

class SshdFixture {
public:
    // Starts sshd and waits until it accepts connections. Throws
    // std::runtime_error with the sshd log when it does not come up.
    explicit SshdFixture(SshdOptions options = {});
    SshdFixture(const SshdFixture&) = delete;
    SshdFixture& operator=(const SshdFixture&) = delete;
    ~SshdFixture();

    std::string host() const { return "127.0.0.1"; }
    int port() const { return port_; }
    const std::string& user() const;
    const std::string& password() const;
    pid_t pid() const { return sshd_.pid(); }
    const SshdOptions& options() const { return options_; }

    // Generated client key pair whose public key is in authorized_keys
    // (encrypted with options().client_key_passphrase when it is set).
    std::filesystem::path client_key_path(KeyType type) const;
    std::filesystem::path client_public_key_path(KeyType type) const;
    const std::string& client_key_passphrase() const { return options_.client_key_passphrase; }
    // Appends a public key line ("ssh-ed25519 AAAA... comment") to authorized_keys.
    void authorize_key(const std::string& public_key_line);

    // "ssh-ed25519 AAAA..." (no comment) of the server's host key of that type.
    std::string host_key_line(KeyType type) const;
    // "[127.0.0.1]:PORT ssh-ed25519 AAAA...": a known_hosts line for this server.
    std::string known_hosts_line(KeyType type) const;
    // "SHA256:..." of that host key, as ssh-keygen -lf prints it.
    std::string host_key_fingerprint(KeyType type) const;

    // The sshd log (LogLevel VERBOSE) so far, for test diagnostics.
    std::string log() const;
    const std::filesystem::path& dir() const { return dir_.path(); }
    std::filesystem::path config_path() const { return dir_ / "sshd_config"; }

    // Ends sshd and everything it started; the destructor does this too.
    void stop();

private:
    std::string config_text() const;
    // False when sshd lost its port to another process; throws on other failures.
    bool wait_until_listening(std::string& last_log);

    SshdOptions options_;
    TempDir dir_;
    int port_ = 0;
    ChildProcess sshd_;
};

}  // namespace qv::test
