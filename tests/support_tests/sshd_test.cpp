// The sshd fixture against libssh: logins, host keys, its variations, and
// that stopping it leaves nothing behind.

#include "sshd.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <functional>
#include <ostream>
#include <thread>

#include "child_process.h"
#include "ssh_client.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// True while the process exists and is not a zombie.
bool alive(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // An empty read is taken to mean that the process is gone.
    if (stat.empty()) return false;
    // The stat line looks like "42 (sshd) S 1 ...". The name in parentheses may itself contain
    // spaces or ')', so the last ')' is the reliable mark. Here it is at index 8, and the state
    // letter follows two places on, at index 10.
    auto paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

TEST(SshdFixture, PasswordLoginRunsACommand) {
    SshdFixture sshd;
    TempDir scratch;
    // Allowing a single algorithm fixes which host key the server shows, so the fingerprint has
    // one known counterpart.
    Session s = connect(sshd, scratch, "ssh-ed25519");
    EXPECT_EQ(server_fingerprint(s.get()), sshd.host_key_fingerprint(KeyType::Ed25519));
    // A null user name stands for the SSH_OPTIONS_USER value from new_session().
    ASSERT_EQ(ssh_userauth_password(s.get(), nullptr, sshd.password().c_str()), SSH_AUTH_SUCCESS)
        << ssh_get_error(s.get()) << "\n" << sshd.log();
    EXPECT_EQ(exec(s.get(), "echo hello"), "hello\n");
    EXPECT_EQ(exec(s.get(), "id -un"), sshd.user() + "\n");
    EXPECT_NE(sshd.log().find("Accepted password for " + sshd.user()), std::string::npos) << sshd.log();
}

// algorithms is what the client offers, line_prefix how the public key line begins. They differ
// for RSA, where rsa-sha2-512 names a signature and the key is still written as ssh-rsa. "AAAA"
// follows since the key data opens with a 4-byte length, 0 0 0 11 for ssh-ed25519, and three zero
// bytes give "AAAA" in base64.
struct HostKeyCase {
    KeyType type;
    const char* algorithms;
    const char* line_prefix;
};

void PrintTo(const HostKeyCase& c, std::ostream* os) { *os << key_type_name(c.type); }

class SshdHostKey : public testing::TestWithParam<HostKeyCase> {};

TEST_P(SshdHostKey, ServerShowsTheFixturesKeyOfThatType) {
    const auto& c = GetParam();
    SshdFixture sshd;
    TempDir scratch;
    std::string line = sshd.host_key_line(c.type);
    // rfind() with position 0 can match only at the start, so this means "starts with".
    EXPECT_EQ(line.rfind(c.line_prefix, 0), 0u) << line;
    // Brackets and a port are how known_hosts writes a host on a port other than 22.
    EXPECT_EQ(sshd.known_hosts_line(c.type), "[127.0.0.1]:" + std::to_string(sshd.port()) + " " + line);
    EXPECT_EQ(sshd.host_key_fingerprint(c.type).rfind("SHA256:", 0), 0u);

    // A known_hosts file made from the fixture's line is accepted by libssh.
    write_file(scratch / "known_hosts", sshd.known_hosts_line(c.type) + "\n");
    // new_session() points libssh at scratch / "known_hosts", so the file written above has to
    // have exactly that name and exist before the host key is checked.
    Session s = connect(sshd, scratch, c.algorithms);
    EXPECT_EQ(server_fingerprint(s.get()), sshd.host_key_fingerprint(c.type));
    EXPECT_EQ(server_key_line(s.get()), line);
    // Needs a matching entry for this host and port; a file without one would give a different
    // result.
    EXPECT_EQ(ssh_session_is_known_server(s.get()), SSH_KNOWN_HOSTS_OK);
}

INSTANTIATE_TEST_SUITE_P(Types, SshdHostKey,
                         testing::Values(HostKeyCase{KeyType::Ed25519, "ssh-ed25519", "ssh-ed25519 AAAA"},
                                         HostKeyCase{KeyType::Ecdsa, "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp256 AAAA"},
                                         HostKeyCase{KeyType::Rsa, "rsa-sha2-512,rsa-sha2-256", "ssh-rsa AAAA"}),
                         [](const auto& test) { return key_type_name(test.param.type); });

struct ClientKeyCase {
    KeyType type;
    std::string passphrase;
};

void PrintTo(const ClientKeyCase& c, std::ostream* os) {
    *os << key_type_name(c.type) << (c.passphrase.empty() ? " plain" : " encrypted");
}

class SshdClientKey : public testing::TestWithParam<ClientKeyCase> {};

TEST_P(SshdClientKey, PublicKeyLoginWithTheFixturesKey) {
    const auto& c = GetParam();
    SshdOptions o;
    // The passphrase goes in through the options, before the fixture is constructed, so that its
    // client keys are encrypted with it.
    o.client_key_passphrase = c.passphrase;
    SshdFixture sshd(o);
    TempDir scratch;
    EXPECT_EQ(sshd.client_key_passphrase(), c.passphrase);
    if (!c.passphrase.empty()) {
        // Shows that the key file really is encrypted; otherwise the login below would prove
        // nothing about the passphrase. k stays null when the import fails as expected, and
        // ssh_key_free() accepts null.
        ssh_key k = nullptr;
        EXPECT_NE(ssh_pki_import_privkey_file(sshd.client_key_path(c.type).c_str(), nullptr, nullptr, nullptr, &k),
                  SSH_OK)
            << "the key should need its passphrase";
        ssh_key_free(k);
    }
    Session s = connect(sshd, scratch);
    // Null tells libssh that there is no passphrase, which is not the same as passing an empty
    // one.
    const char* pass = c.passphrase.empty() ? nullptr : c.passphrase.c_str();
    ASSERT_EQ(login_with_key_file(s.get(), sshd.client_key_path(c.type), pass), SSH_AUTH_SUCCESS)
        << ssh_get_error(s.get()) << "\n" << sshd.log();
    EXPECT_EQ(exec(s.get(), "id -un"), sshd.user() + "\n");
    EXPECT_NE(sshd.log().find("Accepted publickey for " + sshd.user()), std::string::npos) << sshd.log();
}

INSTANTIATE_TEST_SUITE_P(Keys, SshdClientKey,
                         testing::Values(ClientKeyCase{KeyType::Ed25519, ""}, ClientKeyCase{KeyType::Ecdsa, ""},
                                         ClientKeyCase{KeyType::Rsa, ""},
                                         ClientKeyCase{KeyType::Ed25519, "correct horse"},
                                         ClientKeyCase{KeyType::Rsa, "correct horse"}),
                         [](const auto& test) {
                             return key_type_name(test.param.type) +
                                    (test.param.passphrase.empty() ? "_plain" : "_encrypted");
                         });

TEST(SshdFixture, AuthorizeKeyAddsAnotherKey) {
    SshdFixture sshd;
    TempDir scratch;
    generate_key(scratch / "extra", KeyType::Ed25519);
    // The server is already running, so the login below also shows that a new key counts without a
    // restart.
    sshd.authorize_key(read_file(scratch / "extra.pub"));
    Session s = connect(sshd, scratch);
    EXPECT_EQ(login_with_key_file(s.get(), scratch / "extra", nullptr), SSH_AUTH_SUCCESS) << sshd.log();
}

// options builds the server's settings, and attempt makes one login on a connected session and
// returns libssh's code. Both are functions, so nothing is set up until the case runs.
struct RefusedCase {
    const char* name;
    std::function<SshdOptions()> options;
    std::function<int(ssh_session, const SshdFixture&, const TempDir&)> attempt;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class SshdRefuses : public testing::TestWithParam<RefusedCase> {};

TEST_P(SshdRefuses, Login) {
    const auto& c = GetParam();
    SshdFixture sshd(c.options());
    TempDir scratch;
    Session s = connect(sshd, scratch);
    // SSH_AUTH_DENIED is the server's refusal. A broken connection would give SSH_AUTH_ERROR and
    // fail the test, so a crashed sshd does not pass for a strict one.
    EXPECT_EQ(c.attempt(s.get(), sshd, scratch), SSH_AUTH_DENIED) << sshd.log();
}

// Sends the correct password, so in the two cases that use it the refusal can come only from the
// server's settings.
int password_attempt(ssh_session s, const SshdFixture& sshd, const TempDir&) {
    return ssh_userauth_password(s, nullptr, sshd.password().c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SshdRefuses,
    testing::Values(
        RefusedCase{"WrongPassword", [] { return SshdOptions{}; },
                    [](ssh_session s, const SshdFixture& sshd, const TempDir&) {
                        return ssh_userauth_password(s, nullptr, (sshd.password() + "x").c_str());
                    }},
        RefusedCase{"EmptyPassword", [] { return SshdOptions{}; },
                    [](ssh_session s, const SshdFixture&, const TempDir&) {
                        return ssh_userauth_password(s, nullptr, "");
                    }},
        RefusedCase{"UnknownKey", [] { return SshdOptions{}; },
                    [](ssh_session s, const SshdFixture&, const TempDir& scratch) {
                        // This key is well formed but is not passed to authorize_key(), so the
                        // server does not know it.
                        generate_key(scratch / "stranger", KeyType::Ed25519);
                        return login_with_key_file(s, scratch / "stranger", nullptr);
                    }},
        RefusedCase{"PasswordWhenKeyboardInteractiveOnly", [] { return SshdOptions::keyboard_interactive_only(); },
                    password_attempt},
        RefusedCase{"PasswordTurnedOffByExtraConfig",
                    [] {
                        SshdOptions o;
                        // The entry is a line in sshd_config syntax; it has to win over the
                        // fixture's default, under which the password login succeeds.
                        o.extra_config = {"PasswordAuthentication no"};
                        return o;
                    },
                    password_attempt},
        RefusedCase{"KeyWhenPublicKeyIsOff",
                    [] {
                        SshdOptions o;
                        // The key used below is one that SshdClientKey logs in with, so the switch
                        // alone explains the refusal.
                        o.pubkey_auth = false;
                        return o;
                    },
                    [](ssh_session s, const SshdFixture& sshd, const TempDir&) {
                        return login_with_key_file(s, sshd.client_key_path(KeyType::Ed25519), nullptr);
                    }}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SshdFixture, KeyboardInteractiveOnlyAsksForThePassword) {
    SshdFixture sshd(SshdOptions::keyboard_interactive_only());
    TempDir scratch;
    Session s = connect(sshd, scratch);
    // The "none" request is expected to fail. It is needed because the server's reply carries the
    // list of methods that ssh_userauth_list() returns.
    ASSERT_EQ(ssh_userauth_none(s.get(), nullptr), SSH_AUTH_DENIED);
    // A bit set (SSH_AUTH_METHOD_* are unsigned) in an int.
    const auto methods = static_cast<unsigned>(ssh_userauth_list(s.get(), nullptr));
    EXPECT_TRUE(methods & SSH_AUTH_METHOD_INTERACTIVE);
    EXPECT_FALSE(methods & SSH_AUTH_METHOD_PASSWORD);

    // Starts the exchange. SSH_AUTH_INFO means that prompts are waiting; after they are answered,
    // the call at the end of the loop sends the answers and fetches the next round or the result.
    int rc = ssh_userauth_kbdint(s.get(), nullptr, nullptr);
    int prompts_seen = 0;
    while (rc == SSH_AUTH_INFO) {
        // A round may have no prompts. The inner loop then does nothing, and the next call still
        // has to be made to finish the login.
        int n = ssh_userauth_kbdint_getnprompts(s.get());
        for (int i = 0; i < n; ++i) {
            // Starts at 1 so that the check for 0 shows libssh wrote the server's "do not echo"
            // flag.
            char echo = 1;
            std::string prompt = ssh_userauth_kbdint_getprompt(s.get(), static_cast<unsigned>(i), &echo);
            // Without its first letter the word matches both "Password" and "password".
            EXPECT_NE(prompt.find("assword"), std::string::npos) << prompt;
            EXPECT_FALSE(echo);
            ssh_userauth_kbdint_setanswer(s.get(), static_cast<unsigned>(i), sshd.password().c_str());
            ++prompts_seen;
        }
        rc = ssh_userauth_kbdint(s.get(), nullptr, nullptr);
    }
    EXPECT_EQ(rc, SSH_AUTH_SUCCESS) << ssh_get_error(s.get()) << "\n" << sshd.log();
    // Counted over all rounds: a second prompt would mean that the first answer was not enough.
    EXPECT_EQ(prompts_seen, 1);
    EXPECT_EQ(exec(s.get(), "echo hello"), "hello\n");
}

// What a client sees after asking for the "sftp" subsystem and sending
// SSH_FXP_INIT (version 3).
enum class SftpOutcome { Answers, Refused, Silent };

// Pairs a server setting with what the client must observe. The test body sets the server up from
// mode and branches on outcome alone.
struct SftpCase {
    SftpMode mode;
    SftpOutcome outcome;
};

const char* mode_name(SftpMode m) {
    switch (m) {
        case SftpMode::Server: return "Server";
        case SftpMode::Absent: return "Absent";
        case SftpMode::Silent: return "Silent";
    }
    // Reached only by a value outside the enumerators. With no default label, compilers can warn
    // when a new mode is not handled above.
    return "?";
}

void PrintTo(const SftpCase& c, std::ostream* os) { *os << mode_name(c.mode); }

class SshdSftp : public testing::TestWithParam<SftpCase> {};

TEST_P(SshdSftp, SubsystemRequest) {
    const auto& c = GetParam();
    SshdOptions o;
    o.sftp = c.mode;
    SshdFixture sshd(o);
    TempDir scratch;
    Session s = connect(sshd, scratch);
    ASSERT_EQ(ssh_userauth_password(s.get(), nullptr, sshd.password().c_str()), SSH_AUTH_SUCCESS);
    Channel ch = open_session_channel(s.get());
    int rc = ssh_channel_request_subsystem(ch.get(), "sftp");
    // A refused subsystem leaves nothing to talk to, so the test ends here.
    if (c.outcome == SftpOutcome::Refused) {
        EXPECT_EQ(rc, SSH_ERROR);
        return;
    }
    ASSERT_EQ(rc, SSH_OK) << ssh_get_error(s.get());
    // The packet is a 4-byte length, a type byte and a 4-byte version, high byte first. The length
    // does not count itself: 1 + 4 = 5, so 9 bytes are sent.
    const unsigned char init[] = {0, 0, 0, 5, 1, 0, 0, 0, 3};
    ASSERT_EQ(ssh_channel_write(ch.get(), init, sizeof init), static_cast<int>(sizeof init));
    // The version reply begins with the same layout, so 9 bytes reach from its length to its
    // version. Extension data may follow and is left unread.
    unsigned char reply[9] = {};
    int got = 0;
    if (c.outcome == SftpOutcome::Answers) {
        // A read may return fewer bytes than asked for, so the rest is requested until all 9 are
        // there. A timeout, end of file or error gives 0 or less and stops the test.
        while (got < 9) {
            int n = ssh_channel_read_timeout(ch.get(), reply + got, static_cast<uint32_t>(9 - got), 0, 20000);
            ASSERT_GT(n, 0) << "no SFTP version reply";
            got += n;
        }
        // Index 4 is the type, right after the 4 length bytes, and index 8 is the lowest byte of
        // the version.
        EXPECT_EQ(reply[4], 2) << "SSH_FXP_VERSION";
        EXPECT_EQ(reply[8], 3) << "version 3";
    } else {
        // One second without data is the expected result here, so this wait adds to the run time
        // of each pass.
        int n = ssh_channel_read_timeout(ch.get(), reply, sizeof reply, 0, 1000);
        EXPECT_EQ(n, 0);
        // A read of 0 can mean silence or end of file. This check tells them apart: the server has
        // to keep the channel open while saying nothing.
        EXPECT_FALSE(ssh_channel_is_eof(ch.get())) << sshd.log();
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SshdSftp,
                         testing::Values(SftpCase{SftpMode::Server, SftpOutcome::Answers},
                                         SftpCase{SftpMode::Absent, SftpOutcome::Refused},
                                         SftpCase{SftpMode::Silent, SftpOutcome::Silent}),
                         [](const auto& test) { return std::string(mode_name(test.param.mode)); });

class SshdForwarding : public testing::TestWithParam<bool> {};

TEST_P(SshdForwarding, DirectTcpipToLoopback) {
    bool allowed = GetParam();
    SshdOptions o;
    o.tcp_forwarding = allowed;
    SshdFixture sshd(o);
    TempDir scratch;
    Session s = connect(sshd, scratch);
    ASSERT_EQ(ssh_userauth_password(s.get(), nullptr, sshd.password().c_str()), SSH_AUTH_SUCCESS);
    // Made directly rather than with open_session_channel(), because a channel can be opened once
    // and this one has to be a forwarding channel.
    Channel ch(ssh_channel_new(s.get()));
    // The target is the fixture's own port: its banner shows the tunnel works.
    int rc = ssh_channel_open_forward(ch.get(), "127.0.0.1", sshd.port(), "127.0.0.1", 40000);
    if (!allowed) {
        // The login has already succeeded, so the error concerns the forwarding request and not
        // the connection.
        EXPECT_EQ(rc, SSH_ERROR);
        return;
    }
    ASSERT_EQ(rc, SSH_OK) << ssh_get_error(s.get()) << "\n" << sshd.log();
    // Room for the 8 characters of "SSH-2.0-" without a terminator, which is why the string below
    // is built with an explicit length.
    char buf[8] = {};
    int got = 0;
    while (got < 8) {
        int n = ssh_channel_read_timeout(ch.get(), buf + got, static_cast<uint32_t>(8 - got), 0, 20000);
        ASSERT_GT(n, 0);
        got += n;
    }
    EXPECT_EQ(std::string(buf, 8), "SSH-2.0-");
}

INSTANTIATE_TEST_SUITE_P(Allowed, SshdForwarding, testing::Bool(),
                         [](const auto& test) { return test.param ? "Allowed" : "Refused"; });

TEST(SshdFixture, TwoFixturesInOneProcess) {
    SshdFixture a;
    SshdFixture b;
    EXPECT_NE(a.port(), b.port());
    EXPECT_NE(a.dir(), b.dir());
    // Both servers are still running while each is logged in to, so a clash over ports,
    // directories or passwords would show up here.
    for (SshdFixture* f : {&a, &b}) {
        // A new directory each time gives each server its own known_hosts file.
        TempDir scratch;
        Session s = connect(*f, scratch);
        EXPECT_EQ(ssh_userauth_password(s.get(), nullptr, f->password().c_str()), SSH_AUTH_SUCCESS) << f->log();
    }
}

TEST(SshdFixture, StopEndsSshdAndItsSessions) {
    TempDir scratch;
    // Held by pointer so that the fixture can be destroyed in the middle of the test while the
    // client's session and channel are still open.
    auto sshd = std::make_unique<SshdFixture>();
    // The port, the pid and later the directory are copied out because the fixture is gone when
    // they are checked.
    int port = sshd->port();
    pid_t server = sshd->pid();
    Session s = connect(*sshd, scratch);
    ASSERT_EQ(ssh_userauth_password(s.get(), nullptr, sshd->password().c_str()), SSH_AUTH_SUCCESS);
    Channel ch = open_session_channel(s.get());
    // The shell prints its own pid and exec then replaces it with sleep under the same pid, so the
    // number read below identifies the running command. 300 seconds is far longer than the test,
    // so sleep cannot end by itself in time.
    ASSERT_EQ(ssh_channel_request_exec(ch.get(), "echo $$; exec sleep 300"), SSH_OK);
    std::string line;
    char c = 0;
    while (ssh_channel_read_timeout(ch.get(), &c, 1, 0, 20000) == 1 && c != '\n') line += c;
    // stol() throws on an empty line, so a command that printed nothing fails the test here.
    pid_t remote = static_cast<pid_t>(std::stol(line));
    // Without this a wrong pid would make the later "not alive" checks pass for no reason.
    ASSERT_TRUE(alive(remote));
    fs::path dir = sshd->dir();

    sshd.reset();
    // Checked without waiting: the destructor must not return before the server has ended. The
    // remote command is not the fixture's direct child and gets up to 200 x 10 ms = 2 s.
    EXPECT_FALSE(alive(server));
    // The killed command may linger a moment before its new parent reaps it.
    for (int i = 0; i < 200 && alive(remote); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(alive(remote)) << "the remote command survived the fixture";
    EXPECT_FALSE(wait_for_tcp(port, 100ms));
    EXPECT_FALSE(fs::exists(dir));
    char buf[16];
    // End of file and a read error both count; what matters is that the open channel delivers no
    // more data.
    EXPECT_LE(ssh_channel_read_timeout(ch.get(), buf, sizeof buf, 0, 5000), 0);
}

TEST(SshdFixture, LogShowsConnections) {
    SshdFixture sshd;
    // Checked right after construction, so the fixture must not return before sshd listens and the
    // log holds this line.
    EXPECT_NE(sshd.log().find("Server listening on 127.0.0.1 port " + std::to_string(sshd.port())), std::string::npos);
    TempDir scratch;
    Session s = connect(sshd, scratch);
    EXPECT_EQ(ssh_userauth_password(s.get(), nullptr, "not the password"), SSH_AUTH_DENIED);
    // sshd writes its log line after answering.
    for (int i = 0; i < 200 && sshd.log().find("Failed password") == std::string::npos; ++i)
        std::this_thread::sleep_for(10ms);
    // The loop above gives up after about 2 s, so a line that does not appear fails here, with the
    // log as the message.
    EXPECT_NE(sshd.log().find("Failed password for " + sshd.user()), std::string::npos) << sshd.log();
}

TEST(SshdFixture, TestUserComesFromTheEnvironmentOrTheSetupScript) {
    const TestUser& u = test_user();
    EXPECT_FALSE(u.name.empty());
    // A lower bound on the length keeps a short, guessable password from being used for an account
    // that accepts network logins.
    EXPECT_GE(u.password.size(), 12u);
    // When the variable is unset, the name comes from elsewhere and just the two checks above
    // apply.
    if (const char* env = std::getenv("QV_TEST_USER")) {
        EXPECT_EQ(u.name, env);
    }
}

}  // namespace
}  // namespace qv::test
