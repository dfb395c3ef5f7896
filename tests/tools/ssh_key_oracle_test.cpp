// Every generated key read back by OpenSSH's own ssh-keygen: with the
// passphrase it prints exactly our public line (and refuses a wrong one),
// and its fingerprint is ours.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "child_process.h"
#include "tools/key_generator.h"
#include "tools/ssh_key.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

struct OracleCase {
    const char* passphrase;
    const char* comment;
};

// Without a passphrase, with one, with one of non-ASCII bytes (UTF-8 as typed).
constexpr OracleCase kCases[] = {
    {"", "oracle@test"},
    {"correct horse battery staple", "oracle@test"},
    {"kata sandi \xc3\xb1 \xe6\x97\xa5\xe6\x9c\xac \xe2\x98\x83", ""},
};

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

void check_with_ssh_keygen(KeyType type) {
    test::TempDir dir("qv-key-oracle");
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string("passphrase '") + c.passphrase + "'");
        auto pair = generate_key_pair(type, c.comment, c.passphrase);
        ASSERT_TRUE(pair) << pair.error().display();
        const fs::path key = dir / ("key" + std::to_string(n++));
        ASSERT_TRUE(write_key_pair(*pair, key));

        auto read = test::run({"ssh-keygen", "-y", "-P", c.passphrase, "-f", key.string()});
        EXPECT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(first_line(read.out), pair->public_key);

        if (*c.passphrase != '\0') {
            auto wrong = test::run({"ssh-keygen", "-y", "-P", "not the passphrase", "-f", key.string()});
            EXPECT_NE(wrong.status, 0) << "the key is not encrypted: " << wrong.out;
        }

        // "BITS SHA256:... COMMENT (TYPE)", from the private key and from the .pub.
        const std::string bits = type == KeyType::Ed25519 ? "256 " : "4096 ";
        const std::string kind = type == KeyType::Ed25519 ? "(ED25519)" : "(RSA)";
        for (const fs::path& file : {fs::path(key.string() + ".pub"), key}) {
            auto listed = test::run({"ssh-keygen", "-l", "-f", file.string()});
            EXPECT_EQ(listed.status, 0) << listed.err;
            const std::string line = first_line(listed.out);
            EXPECT_TRUE(line.starts_with(bits + pair->fingerprint + " ")) << line;
            EXPECT_TRUE(line.ends_with(kind)) << line;
        }
    }
}

TEST(KeyOracle, Ed25519KeysReadBackBySshKeygen) { check_with_ssh_keygen(KeyType::Ed25519); }

TEST(KeyOracle, Rsa4096KeysReadBackBySshKeygen) { check_with_ssh_keygen(KeyType::Rsa4096); }

}  // namespace
}  // namespace qv
