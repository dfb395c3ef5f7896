// bcrypt_pbkdf against Python's bcrypt module (Debian's python3-bcrypt, the
// OpenBSD code) for a table of fixed inputs, and the inputs the definition
// refuses.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "tools/bcrypt_pbkdf.h"

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::string hex(const Bytes& b) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (auto c : b) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

struct KdfCase {
    std::string name;
    Bytes passphrase;
    Bytes salt;
    unsigned rounds;
    std::size_t length;
};

// One line of hex output per case, from bcrypt.kdf.
std::vector<std::string> python_kdf(const std::vector<KdfCase>& cases) {
    std::string input;
    for (const auto& c : cases) {
        input += hex(c.passphrase) + " " + hex(c.salt) + " " + std::to_string(c.rounds) + " " +
                 std::to_string(c.length) + "\n";
    }
    const std::string script =
        "import sys, bcrypt\n"
        "for line in sys.stdin:\n"
        "    p, s, r, n = line.split()\n"
        "    print(bcrypt.kdf(bytes.fromhex(p), bytes.fromhex(s), int(n), int(r)).hex())\n";
    test::ChildOptions options;
    options.stdin_text = input;
    // Debian's interpreter, where python3-bcrypt lives (not one found first on PATH).
    auto r = test::run({"/usr/bin/python3", "-W", "ignore", "-c", script}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(BcryptPbkdf, GivesTheBytesOfTheReferenceForEveryInput) {
    Bytes salt16;
    for (int i = 0; i < 16; ++i) salt16.push_back(static_cast<std::uint8_t>(0xF0 ^ (i * 37)));
    Bytes long_pass;
    for (int i = 0; i < 300; ++i) long_pass.push_back(static_cast<std::uint8_t>(i * 7 + 1));
    const std::vector<KdfCase> cases = {
        // What a key file uses: 16 rounds, a 16-byte salt, 48 bytes of AES key and counter.
        {"key file", bytes_of("correct horse battery staple"), salt16, 16, 48},
        {"one space", bytes_of(" "), salt16, 16, 48},
        {"non-ASCII", bytes_of("kata sandi rahasia \xc3\xb1 \xe6\x97\xa5\xe6\x9c\xac \xe2\x98\x83"), salt16, 16, 48},
        {"bytes above 0x7f, not UTF-8", Bytes{0xff, 0x80, 0x00, 0xfe, 0x41}, salt16, 16, 48},
        {"long passphrase", long_pass, salt16, 16, 48},
        {"one round", bytes_of("password"), bytes_of("salt"), 1, 32},
        {"short salt", bytes_of("password"), Bytes{0x01}, 4, 32},
        {"one byte out", bytes_of("password"), salt16, 2, 1},
        {"odd length spread over two blocks", bytes_of("password"), salt16, 3, 33},
        {"64 bytes", bytes_of("password"), salt16, 8, 64},
        {"uneven stride", bytes_of("pw"), salt16, 1, 100},
        {"the longest the reference gives", bytes_of("pw"), salt16, 1, 512},
    };
    const auto expected = python_kdf(cases);
    ASSERT_EQ(expected.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        auto ours = bcrypt_pbkdf(c.passphrase, c.salt, c.rounds, c.length);
        ASSERT_TRUE(ours) << c.name << ": " << ours.error().display();
        EXPECT_EQ(ours->size(), c.length) << c.name;
        EXPECT_EQ(hex(*ours), expected[i]) << c.name;
    }
}

TEST(BcryptPbkdf, RefusesWhatTheDefinitionRefuses) {
    const Bytes pass = bytes_of("pw"), salt = bytes_of("salt");
    struct Bad {
        const char* name;
        Bytes passphrase, salt;
        unsigned rounds;
        std::size_t length;
    };
    const Bad cases[] = {
        {"no rounds", pass, salt, 0, 32},
        {"empty passphrase", {}, salt, 16, 32},
        {"empty salt", pass, {}, 16, 32},
        {"nothing asked for", pass, salt, 16, 0},
        {"more than 1024 bytes", pass, salt, 1, 1025},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(bcrypt_pbkdf(c.passphrase, c.salt, c.rounds, c.length)) << c.name;
    }
}

}  // namespace
}  // namespace qv
