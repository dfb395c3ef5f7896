// Logging in by password, key file and agent against the real sshd, with the
// texts the tab shows when it does not work.

#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string_view>
#include <vector>

#include "core/language.h"

#include "engine_harness.h"
#include "ssh_agent.h"
#include "ssh/auth.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The server saw no login attempt at all.
void expect_no_attempt(const SshdFixture& sshd) {
    const std::string log = sshd.log();
    EXPECT_EQ(log.find("Accepted"), std::string::npos) << log;
    EXPECT_EQ(log.find("Failed"), std::string::npos) << log;
}

class AuthTest : public EngineTest {
protected:
    std::string refused(const SshdFixture& sshd) const {
        return "Authentication refused for " + sshd.user() + "@127.0.0.1:" + std::to_string(sshd.port());
    }
    // Connects, checks the shell works and closes.
    void expect_login(TestTab& tab, const SshdFixture& sshd) {
        ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe() << sshd.log();
        tab.type("exit 0\n");
        EXPECT_EQ(tab.wait_end(), "");
    }
};

struct KeyCase {
    KeyType type;
    bool encrypted;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.type << (c.encrypted ? " with passphrase" : ""); }

class KeyLogin : public AuthTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyLogin, LogsInWithTheKeyFile) {
    SshdOptions options;
    if (GetParam().encrypted) options.client_key_passphrase = "a long passphrase";
    SshdFixture sshd(options);
    trust(sshd);
    Session s = session_for(sshd, AuthMethod::Key);
    s.key_path = sshd.client_key_path(GetParam().type).string();
    std::optional<std::string> passphrase;
    if (GetParam().encrypted) passphrase = sshd.client_key_passphrase();
    TestTab tab(runtime_, s, passphrase);
    expect_login(tab, sshd);
    EXPECT_EQ(count(sshd.log(), "Accepted publickey for " + sshd.user()), 1) << sshd.log();
}

INSTANTIATE_TEST_SUITE_P(AllTypes, KeyLogin,
                         ::testing::Values(KeyCase{KeyType::Ed25519, false}, KeyCase{KeyType::Ed25519, true},
                                           KeyCase{KeyType::Ecdsa, false}, KeyCase{KeyType::Ecdsa, true},
                                           KeyCase{KeyType::Rsa, false}, KeyCase{KeyType::Rsa, true}));

TEST_F(AuthTest, KeyFileProblemsAreReportedBeforeAnythingIsSent) {
    SshdOptions options;
    options.client_key_passphrase = "secret";
    SshdFixture sshd(options);
    trust(sshd);
    TempDir files;
    write_file(files / "notes.txt", "just some text\n");
    write_file(files / "binary", std::string("\xff\xfe\x00\x01", 4));
    const std::string key = sshd.client_key_path(KeyType::Ed25519).string();
    struct Case {
        std::string key_path;
        std::optional<std::string> passphrase;
        std::string error;
    };
    const std::vector<Case> cases{
        {key, "wrong", "Could not read the key " + key + ": the passphrase is wrong"},
        {key, std::nullopt,
         "Could not read the key " + key + ": the key is protected by a passphrase and none is stored"},
        {"/nonexistent/id_ed25519", "secret", "Could not read the key /nonexistent/id_ed25519: No such file or directory"},
        {"  /nonexistent/key ", "secret", "Could not read the key   /nonexistent/key : No such file or directory"},
        {(files / "notes.txt").string(), "secret",
         "Could not read the key " + (files / "notes.txt").string() + ": the file is not a private key"},
        {(files / "binary").string(), "secret",
         "Could not read the key " + (files / "binary").string() + ": the file is not UTF-8 text"},
        {"", "secret", "No private key file chosen"},
        {" \t ", "secret", "No private key file chosen"},
    };
    for (const auto& c : cases) {
        Session s = session_for(sshd, AuthMethod::Key);
        s.key_path = c.key_path;
        TestTab tab(runtime_, s, c.passphrase);
        EXPECT_EQ(tab.wait_end(), c.error) << c.key_path;
    }
    expect_no_attempt(sshd);
}

// An OpenSSH private key file with its bcrypt rounds set to `rounds`: it
// then decodes, at that cost, to a wrong key.
std::string with_kdf_rounds(const std::string& file, std::uint32_t rounds) {
    constexpr std::string_view begin = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    constexpr std::string_view end = "-----END OPENSSH PRIVATE KEY-----";
    std::string body;
    for (char c : file.substr(begin.size(), file.find(end) - begin.size()))
        if (c != '\n') body += c;
    auto bytes = base64_decode(body);
    if (!bytes) return {};
    // magic, then the strings cipher name, KDF name and KDF options (salt,
    // rounds): the rounds are the options' last four bytes.
    auto be32 = [&](std::size_t at) {
        return std::uint32_t{(*bytes)[at]} << 24 | std::uint32_t{(*bytes)[at + 1]} << 16 |
               std::uint32_t{(*bytes)[at + 2]} << 8 | std::uint32_t{(*bytes)[at + 3]};
    };
    std::size_t at = 15;
    for (int field = 0; field < 2; ++field) at += 4 + be32(at);
    const std::size_t rounds_at = at + 4 + be32(at) - 4;
    for (std::size_t i = 0; i < 4; ++i) (*bytes)[rounds_at + i] = static_cast<std::uint8_t>(rounds >> (24 - 8 * i));
    std::string out(begin);
    const std::string encoded = base64_encode(*bytes);
    for (std::size_t i = 0; i < encoded.size(); i += 70) out += encoded.substr(i, 70) + "\n";
    return out + std::string(end) + "\n";
}

// CPU seconds this process's runtime workers ("qv-worker-N") have used.
double worker_cpu_seconds() {
    long ticks = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        if (!read_file(task.path() / "comm").starts_with("qv-worker-")) continue;
        const std::string stat = read_file(task.path() / "stat");
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));  // from the state, field 3
        std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
        ticks += std::stol(f[11]) + std::stol(f[12]);  // utime, stime
    }
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double thread_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

TEST_F(AuthTest, AnEncryptedKeyIsDecodedOffTheRuntimesWorkers) {
    // bcrypt_pbkdf on a worker would hold every other tab on it.
    SshdOptions options;
    options.client_key_passphrase = "a long passphrase";
    SshdFixture sshd(options);
    trust(sshd);
    TempDir keys;
    const fs::path slow = keys / "id_slow";
    write_file(slow, with_kdf_rounds(read_file(sshd.client_key_path(KeyType::Ed25519)), 64), 0600);
    Session s = session_for(sshd, AuthMethod::Key);
    s.key_path = slow.string();
    const std::optional<std::string> passphrase = sshd.client_key_passphrase();

    const double start = thread_cpu_seconds();
    auto key = load_private_key(s, passphrase);
    const double cost = thread_cpu_seconds() - start;
    ASSERT_FALSE(key);
    ASSERT_EQ(key.error().display(), "Could not read the key " + slow.string() + ": the passphrase is wrong");

    Runtime one_worker(1);
    const double before = worker_cpu_seconds();
    {
        TestTab tab(one_worker, s, passphrase);
        EXPECT_EQ(tab.wait_end(), key.error().display());
    }
    const double used = worker_cpu_seconds() - before;
    EXPECT_LT(used, cost / 2) << "one decode costs " << cost << " s";
    expect_no_attempt(sshd);
}

TEST_F(AuthTest, AKeyPathWithSpacesAroundItOpensTheTrimmedPath) {
    SshdFixture sshd;
    trust(sshd);
    Session s = session_for(sshd, AuthMethod::Key);
    s.key_path = "  " + sshd.client_key_path(KeyType::Ecdsa).string() + "\t";
    TestTab tab(runtime_, s, std::nullopt);  // no stored password: no passphrase
    expect_login(tab, sshd);
}

TEST_F(AuthTest, AKeyTheServerDoesNotKnowIsRefused) {
    SshdFixture sshd;
    trust(sshd);
    TempDir keys;
    generate_key(keys / "stranger", KeyType::Ed25519);
    Session s = session_for(sshd, AuthMethod::Key);
    s.key_path = (keys / "stranger").string();
    TestTab tab(runtime_, s, std::nullopt);
    EXPECT_EQ(tab.wait_end(), refused(sshd));
}

TEST_F(AuthTest, PasswordLoginAndTheKeyboardInteractiveOnlyServer) {
    {
        SshdFixture sshd;
        trust(sshd);
        TestTab tab(runtime_, session_for(sshd), sshd.password());
        expect_login(tab, sshd);
        EXPECT_EQ(count(sshd.log(), "Accepted password for " + sshd.user()), 1);
    }
    {
        // Without a "password" method the attempt is refused, not an error.
        SshdFixture sshd(SshdOptions::keyboard_interactive_only());
        trust(sshd);
        TestTab tab(runtime_, session_for(sshd), sshd.password());
        EXPECT_EQ(tab.wait_end(), refused(sshd));
    }
}

class AgentTest : public AuthTest {
protected:
    void use_agent(const SshAgentFixture& agent) { env_.set("SSH_AUTH_SOCK", agent.socket_path().string()); }
    TempDir keys_{"qv-agent-keys"};
};

TEST_F(AgentTest, TriesTheIdentitiesInOrderUntilOneIsAccepted) {
    SshdFixture sshd;
    trust(sshd);
    SshAgentFixture agent;
    generate_key(keys_ / "first", KeyType::Ed25519);
    generate_key(keys_ / "second", KeyType::Rsa);
    agent.add_key(keys_ / "first");
    agent.add_key(keys_ / "second");
    agent.add_key(sshd.client_key_path(KeyType::Ecdsa));
    use_agent(agent);
    TestTab tab(runtime_, session_for(sshd, AuthMethod::Agent), std::nullopt);
    expect_login(tab, sshd);
    const std::string log = sshd.log();
    EXPECT_EQ(count(log, "Failed publickey for " + sshd.user()), 2) << log;
    EXPECT_EQ(count(log, "Accepted publickey for " + sshd.user()), 1) << log;
    EXPECT_NE(log.find("ECDSA"), std::string::npos) << log;
}

TEST_F(AgentTest, AnIdentityTheAgentCannotSignWithIsPassedOver) {
    SshdFixture sshd;
    trust(sshd);
    SshAgentFixture agent;
    // Confirmation needs an askpass the agent does not have: signing fails.
    ChildOptions co;
    co.env = agent.env();
    auto added = run({"ssh-add", "-c", sshd.client_key_path(KeyType::Ed25519).string()}, co);
    ASSERT_EQ(added.status, 0) << added.err;
    agent.add_key(sshd.client_key_path(KeyType::Rsa));
    use_agent(agent);
    TestTab tab(runtime_, session_for(sshd, AuthMethod::Agent), std::nullopt);
    expect_login(tab, sshd);
    EXPECT_NE(sshd.log().find("Accepted publickey for " + sshd.user() + " from 127.0.0.1"), std::string::npos);
    EXPECT_NE(sshd.log().find("RSA"), std::string::npos) << sshd.log();
}

TEST_F(AgentTest, AgentProblemsHaveTheirOwnTexts) {
    SshdFixture sshd;
    trust(sshd);
    SshAgentFixture empty_agent;
    SshAgentFixture strangers;
    generate_key(keys_ / "stranger", KeyType::Ed25519);
    strangers.add_key(keys_ / "stranger");
    struct Case {
        std::string name;
        std::optional<std::string> socket;
        std::string error;
    };
    const std::vector<Case> cases{
        {"unset", std::nullopt, "Cannot reach the SSH agent: SSH_AUTH_SOCK is not set"},
        {"missing socket", (keys_ / "no-agent.sock").string(), "Cannot reach the SSH agent: No such file or directory"},
        {"empty", empty_agent.socket_path().string(), "The SSH agent is running but holds no keys"},
        {"only strangers", strangers.socket_path().string(), refused(sshd)},
    };
    for (const auto& c : cases) {
        if (c.socket) env_.set("SSH_AUTH_SOCK", *c.socket);
        else env_.unset("SSH_AUTH_SOCK");
        TestTab tab(runtime_, session_for(sshd, AuthMethod::Agent), "the password plays no part");
        EXPECT_EQ(tab.wait_end(), c.error) << c.name;
    }
}

TEST_F(AgentTest, AnAgentThatGivesNoListIsReportedAsSuch) {
    SshdFixture sshd;
    trust(sshd);
    // A socket that accepts and closes at once, like a broken agent.
    TempDir dir;
    const fs::path socket = dir / "agent.sock";
    ChildProcess fake = ChildProcess::start(
        {"python3", "-c",
         "import socket,sys\ns=socket.socket(socket.AF_UNIX)\ns.bind(sys.argv[1])\ns.listen()\n"
         "while True:\n c,_=s.accept()\n c.recv(100)\n c.close()\n",
         socket.string()});
    for (int i = 0; i < 500 && !fs::exists(socket); ++i) std::this_thread::sleep_for(10ms);
    env_.set("SSH_AUTH_SOCK", socket.string());
    TestTab tab(runtime_, session_for(sshd, AuthMethod::Agent), std::nullopt);
    EXPECT_EQ(tab.wait_end(), "The agent gave no key list: the agent closed the connection");
}

TEST(AuthTexts, AreChosenByTheLanguageWhenMade) {
    Session s;
    s.key_path = " k ";
    EXPECT_EQ(agent_unreachable_error(Error("boom")).display(), "Cannot reach the SSH agent: boom");
    EXPECT_EQ(agent_key_list_error(Error("boom")).display(), "The agent gave no key list: boom");
    EXPECT_EQ(key_file_error(s, Error("boom")).display(), "Could not read the key  k : boom");
    set_ui_language(UiLanguage::Indonesian);
    EXPECT_EQ(agent_unreachable_error(Error("boom")).display(), "Tidak bisa menghubungi SSH agent: boom");
    EXPECT_EQ(agent_key_list_error(Error("boom")).display(), "Agent tidak memberi daftar kunci: boom");
    EXPECT_EQ(key_file_error(s, Error("boom")).display(), "Gagal membaca kunci  k : boom");
    set_ui_language(UiLanguage::English);
}

}  // namespace
}  // namespace qv::test
