// The ssh-agent fixture: keys go in with ssh-add, and libssh logs in to the
// sshd fixture through the agent.

#include "ssh_agent.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>

#include "child_process.h"
#include "ssh_client.h"
#include "sshd.h"

namespace qv::test {
namespace {

TEST(SshAgentFixture, StartsEmpty) {
    SshAgentFixture agent;
    EXPECT_TRUE(std::filesystem::exists(agent.socket_path()));
    EXPECT_EQ(agent.env().at("SSH_AUTH_SOCK"), agent.socket_path().string());
    auto r = agent.list_keys();
    // ssh-add reports an agent that answers but holds no keys with status 1; it uses 2 when it
    // cannot reach the agent. The 1 therefore also shows that the socket works.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // Both streams are searched, so it does not matter which one carries the message.
    EXPECT_NE((r.out + r.err).find("no identities"), std::string::npos) << r.out << r.err;
}

struct AddCase {
    KeyType type;
    std::string passphrase;
};

void PrintTo(const AddCase& c, std::ostream* os) {
    *os << key_type_name(c.type) << (c.passphrase.empty() ? " plain" : " encrypted");
}

class SshAgentAdd : public testing::TestWithParam<AddCase> {};

TEST_P(SshAgentAdd, AddedKeyIsListed) {
    const auto& c = GetParam();
    SshAgentFixture agent;
    TempDir keys;
    // The last argument is the key's comment, by which the listing is searched below.
    generate_key(keys / "id", c.type, c.passphrase, "agent-test-key");
    agent.add_key(keys / "id", c.passphrase);
    auto r = agent.list_keys();
    ASSERT_EQ(r.status, 0) << r.err;
    // The fingerprint is taken from the public key file, independently of the agent, so a match
    // shows that the agent holds this very key.
    EXPECT_NE(r.out.find(key_fingerprint(keys / "id.pub")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("agent-test-key"), std::string::npos) << r.out;

    agent.remove_all_keys();
    EXPECT_EQ(agent.list_keys().status, 1);
}

INSTANTIATE_TEST_SUITE_P(Keys, SshAgentAdd,
                         testing::Values(AddCase{KeyType::Ed25519, ""}, AddCase{KeyType::Ecdsa, ""},
                                         AddCase{KeyType::Rsa, ""}, AddCase{KeyType::Ed25519, "agent pass"},
                                         AddCase{KeyType::Rsa, "agent pass"}),
                         [](const auto& test) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, hence "_plain" here and " plain" in PrintTo.
                             return key_type_name(test.param.type) +
                                    (test.param.passphrase.empty() ? "_plain" : "_encrypted");
                         });

TEST(SshAgentFixture, WrongOrMissingPassphraseIsAnErrorNotAHang) {
    SshAgentFixture agent;
    TempDir keys;
    generate_key(keys / "id", KeyType::Ed25519, "right");
    // ssh-add normally asks for a passphrase it lacks. add_key() has to turn a wrong one, a
    // missing one and a missing file into exceptions, and the status 1 at the end shows that none
    // of the attempts left a key behind.
    EXPECT_THROW(agent.add_key(keys / "id", "wrong"), std::runtime_error);
    EXPECT_THROW(agent.add_key(keys / "id"), std::runtime_error);
    EXPECT_THROW(agent.add_key(keys / "missing"), std::runtime_error);
    EXPECT_EQ(agent.list_keys().status, 1);
}

// Returns a session that is connected but not logged in. Naming the socket on the session makes
// libssh use this agent rather than one found through the test process's own SSH_AUTH_SOCK.
Session agent_session(const SshdFixture& sshd, const TempDir& scratch, const SshAgentFixture& agent) {
    Session s = new_session(sshd, scratch);
    ssh_options_set(s.get(), SSH_OPTIONS_IDENTITY_AGENT, agent.socket_path().c_str());
    if (ssh_connect(s.get()) != SSH_OK) throw std::runtime_error(ssh_get_error(s.get()));
    return s;
}

class SshAgentLogin : public testing::TestWithParam<KeyType> {};

TEST_P(SshAgentLogin, LibsshLogsInThroughTheAgent) {
    SshdFixture sshd;
    SshAgentFixture agent;
    TempDir scratch;
    agent.add_key(sshd.client_key_path(GetParam()));
    Session s = agent_session(sshd, scratch, agent);
    // The null user name makes libssh use the one that new_session() set.
    ASSERT_EQ(ssh_userauth_agent(s.get(), nullptr), SSH_AUTH_SUCCESS) << ssh_get_error(s.get()) << "\n" << sshd.log();
    EXPECT_EQ(exec(s.get(), "id -un"), sshd.user() + "\n");
}

INSTANTIATE_TEST_SUITE_P(Keys, SshAgentLogin, testing::Values(KeyType::Ed25519, KeyType::Ecdsa, KeyType::Rsa),
                         [](const auto& test) { return key_type_name(test.param); });

TEST(SshAgentFixture, AgentWithoutTheRightKeyDoesNotLogIn) {
    SshdFixture sshd;
    SshAgentFixture agent;
    TempDir scratch;
    {
        // The inner scope disconnects this session before the next one opens. An empty agent
        // offers the server nothing to refuse, so any result but success will do; with the
        // stranger key below, a plain denial is expected.
        Session s = agent_session(sshd, scratch, agent);
        EXPECT_NE(ssh_userauth_agent(s.get(), nullptr), SSH_AUTH_SUCCESS);
    }
    generate_key(scratch / "stranger", KeyType::Ed25519);
    agent.add_key(scratch / "stranger");
    Session s = agent_session(sshd, scratch, agent);
    EXPECT_EQ(ssh_userauth_agent(s.get(), nullptr), SSH_AUTH_DENIED) << sshd.log();
}

TEST(SshAgentFixture, StopEndsTheAgent) {
    SshAgentFixture agent;
    pid_t pid = agent.pid();
    agent.stop();
    // Signal 0 delivers nothing and just tests whether the process exists. An unreaped zombie
    // still counts as existing, so stop() has to have waited for the agent.
    EXPECT_NE(kill(pid, 0), 0);
    EXPECT_NE(agent.list_keys().status, 0);
}

}  // namespace
}  // namespace qv::test
