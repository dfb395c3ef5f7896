// Generated keys, saved as the window saves them, log in to the real sshd
// through our own SSH engine, with and without a passphrase.

#include <gtest/gtest.h>

#include <string>

#include "../ssh/engine_harness.h"
#include "tools/key_generator.h"
#include "tools/ssh_key.h"

namespace qv::test {
namespace {

struct LoginCase {
    qv::KeyType type;
    const char* passphrase;
};

class GeneratedKeyLogin : public EngineTest {};

TEST_F(GeneratedKeyLogin, EachGeneratedKeyLogsIn) {
    const LoginCase cases[] = {
        {qv::KeyType::Ed25519, ""},
        {qv::KeyType::Ed25519, "kata sandi \xc3\xb1"},
        {qv::KeyType::Rsa4096, "rsa passphrase"},
    };
    SshdFixture sshd;
    trust(sshd);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type == qv::KeyType::Ed25519 ? "Ed25519" : "RSA") + " '" + c.passphrase + "'");
        auto pair = generate_key_pair(c.type, "login-" + std::to_string(n), c.passphrase);
        ASSERT_TRUE(pair) << pair.error().display();
        const std::filesystem::path key = home_ / ("key" + std::to_string(n++));
        ASSERT_TRUE(write_key_pair(*pair, key));
        sshd.authorize_key(pair->public_key);

        Session s = session_for(sshd, AuthMethod::Key);
        s.key_path = key.string();
        std::optional<std::string> passphrase;
        if (*c.passphrase != '\0') passphrase = c.passphrase;
        TestTab tab(runtime_, s, passphrase);
        ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe() << sshd.log();
        tab.type("exit 0\n");
        EXPECT_EQ(tab.wait_end(), "");
        // sshd names the key it accepted by its fingerprint: ours.
        const std::string log = sshd.log();
        const auto accepted = log.rfind("Accepted publickey for " + sshd.user());
        ASSERT_NE(accepted, std::string::npos) << log;
        const std::string line = log.substr(accepted, log.find('\n', accepted) - accepted);
        EXPECT_NE(line.find(pair->fingerprint), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace qv::test
