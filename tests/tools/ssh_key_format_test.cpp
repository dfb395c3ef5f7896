// The private-key file, the public line and the fingerprint, byte for byte:
// with fixed randomness against texts made independently (Python with its
// bcrypt and cryptography modules, read back by ssh-keygen), and the
// format's rules (check values, padding, mpints, armour) on fresh keys.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "tools/bcrypt_pbkdf.h"
#include "tools/ssh_key.h"

namespace qv {
namespace {

using namespace ssh_key_detail;
using Bytes = std::vector<std::uint8_t>;

Bytes from_hex(std::string_view h) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return out;
}

// Hands out the given bytes in order, and fails once they run out.
RandomSource fixed_random(Bytes bytes) {
    auto left = std::make_shared<std::deque<std::uint8_t>>(bytes.begin(), bytes.end());
    return [left](std::span<std::uint8_t> out) -> Result<void> {
        if (left->size() < out.size()) return fail("out of fixed randomness");
        for (auto& b : out) {
            b = left->front();
            left->pop_front();
        }
        return {};
    };
}

// RFC 8032, test 1.
constexpr std::string_view kSeed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
constexpr std::string_view kPublic = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

constexpr std::string_view kGoldenPublic =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINdamAGCsQq31Uv+08lkBzoO4XLz2qYjJa8CGmj3B1Ea golden@test";
constexpr std::string_view kGoldenFingerprint = "SHA256:bbXpuKG6zhzdmnxq256TlqzFBzRl2f6OOg722cYNbU8";
constexpr std::string_view kGoldenPlain =
    "-----BEGIN OPENSSH PRIVATE KEY-----\n"
    "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW\n"
    "QyNTUxOQAAACDXWpgBgrEKt9VL/tPJZAc6DuFy89qmIyWvAhpo9wdRGgAAAJABAgMEAQID\n"
    "BAAAAAtzc2gtZWQyNTUxOQAAACDXWpgBgrEKt9VL/tPJZAc6DuFy89qmIyWvAhpo9wdRGg\n"
    "AAAECdYbGd7/1aYLqESvSS7CzEREnFaXsyaRlwO6wDHK5/YNdamAGCsQq31Uv+08lkBzoO\n"
    "4XLz2qYjJa8CGmj3B1EaAAAAC2dvbGRlbkB0ZXN0AQI=\n"
    "-----END OPENSSH PRIVATE KEY-----\n";
// Passphrase "kata sandi ñ", check value a1b2c3d4, salt 00 01 .. 0f.
constexpr std::string_view kGoldenEncrypted =
    "-----BEGIN OPENSSH PRIVATE KEY-----\n"
    "b3BlbnNzaC1rZXktdjEAAAAACmFlczI1Ni1jdHIAAAAGYmNyeXB0AAAAGAAAABAAAQIDBA\n"
    "UGBwgJCgsMDQ4PAAAAEAAAAAEAAAAzAAAAC3NzaC1lZDI1NTE5AAAAINdamAGCsQq31Uv+\n"
    "08lkBzoO4XLz2qYjJa8CGmj3B1EaAAAAkGeGIv6tCbkW+UmPsbiCzo7B4qS0PLOvP33fjC\n"
    "BpVPY8LqtWdXIvw9Ph4lh/tmvqtEtY0/byYuwMBYX9ir4KHzFyB9n7zFA6UwNHCMLLmoYf\n"
    "Ch8iUwmNhGsB819raUMG4aL0IaxwHZQn8XpKG+8QdvjeuzJw3tCqwcSBg8HhZzIBn15oyC\n"
    "g4IWmbsJgxb4vgXQ==\n"
    "-----END OPENSSH PRIVATE KEY-----\n";

KeyMaterial golden_key() {
    auto key = make_key(KeyType::Ed25519, fixed_random(from_hex(kSeed)));
    EXPECT_TRUE(key) << key.error().display();
    return *key;
}

TEST(KeyFormat, Ed25519WithFixedRandomnessIsTheReferenceFile) {
    const KeyMaterial key = golden_key();
    EXPECT_EQ(Bytes(std::get<Ed25519Key>(key).public_key.begin(), std::get<Ed25519Key>(key).public_key.end()),
              from_hex(kPublic));

    auto plain = encode_key_pair(key, "golden@test", "", 0x01020304, fixed_random({}));
    ASSERT_TRUE(plain) << plain.error().display();
    EXPECT_EQ(plain->private_key, kGoldenPlain);
    EXPECT_EQ(plain->public_key, kGoldenPublic);
    EXPECT_EQ(plain->fingerprint, kGoldenFingerprint);
    EXPECT_EQ(plain->key_type, KeyType::Ed25519);

    // With a passphrase the check value and then the salt are drawn afresh.
    Bytes draws = {0xa1, 0xb2, 0xc3, 0xd4};
    for (int i = 0; i < 16; ++i) draws.push_back(static_cast<std::uint8_t>(i));
    auto sealed = encode_key_pair(key, "golden@test", "kata sandi \xc3\xb1", 0x01020304, fixed_random(draws));
    ASSERT_TRUE(sealed) << sealed.error().display();
    EXPECT_EQ(sealed->private_key, kGoldenEncrypted);
    EXPECT_EQ(sealed->public_key, kGoldenPublic);
    EXPECT_EQ(sealed->fingerprint, kGoldenFingerprint);
}

// ---- reading the container back ------------------------------------------

class Reader {
public:
    explicit Reader(std::string data) : data_(std::move(data)) {}
    std::uint32_t u32() {
        if (at_ + 4 > data_.size()) {
            ADD_FAILURE() << "short at " << at_;
            at_ = data_.size();
            return 0;
        }
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(data_[at_++]);
        return v;
    }
    std::string string() {
        const std::uint32_t n = u32();
        if (at_ + n > data_.size()) {
            ADD_FAILURE() << "string of " << n << " past the end";
            at_ = data_.size();
            return {};
        }
        std::string s = data_.substr(at_, n);
        at_ += n;
        return s;
    }
    std::string raw(std::size_t n) {
        std::string s = data_.substr(at_, n);
        at_ += s.size();
        return s;
    }
    std::string rest() { return raw(data_.size() - at_); }
    bool done() const { return at_ == data_.size(); }

private:
    std::string data_;
    std::size_t at_ = 0;
};

std::string unbase64(const std::string& text) {
    std::string out(text.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    EXPECT_GE(n, 0);
    out.resize(static_cast<std::size_t>(std::max(n, 0)));
    // EVP_DecodeBlock keeps the bytes that stand for the padding.
    std::size_t pad = 0;
    for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++pad;
    out.resize(out.size() - pad);
    return out;
}

struct Container {
    std::string cipher, kdf, kdf_options, public_blob, section;
    std::uint32_t keys = 0;
};

// Checks the armour's lines and returns the container's fields.
Container read_container(const std::string& text) {
    const std::string begin = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    const std::string end = "-----END OPENSSH PRIVATE KEY-----\n";
    EXPECT_TRUE(text.starts_with(begin));
    EXPECT_TRUE(text.ends_with(end));
    EXPECT_EQ(text.find('\r'), std::string::npos);
    std::string body = text.substr(begin.size(), text.size() - begin.size() - end.size());
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < body.size();) {
        const std::size_t nl = body.find('\n', at);
        EXPECT_NE(nl, std::string::npos);
        lines.push_back(body.substr(at, nl - at));
        at = nl + 1;
    }
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i + 1 < lines.size()) EXPECT_EQ(lines[i].size(), 70u) << "line " << i;
        else EXPECT_LE(lines[i].size(), 70u);
        joined += lines[i];
    }
    Reader r(unbase64(joined));
    EXPECT_EQ(r.raw(15), std::string("openssh-key-v1\0", 15));
    Container c;
    c.cipher = r.string();
    c.kdf = r.string();
    c.kdf_options = r.string();
    c.keys = r.u32();
    c.public_blob = r.string();
    c.section = r.string();
    EXPECT_TRUE(r.done());
    return c;
}

std::string decrypt(const Container& c, const std::string& passphrase) {
    Reader options(c.kdf_options);
    const std::string salt = options.string();
    EXPECT_EQ(salt.size(), 16u);
    EXPECT_EQ(options.u32(), 16u) << "rounds";
    EXPECT_TRUE(options.done());
    auto key_iv = bcrypt_pbkdf(std::span(reinterpret_cast<const std::uint8_t*>(passphrase.data()), passphrase.size()),
                               std::span(reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size()), 16, 48);
    EXPECT_TRUE(key_iv);
    std::string out = c.section;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    EXPECT_EQ(EVP_DecryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, key_iv->data(), key_iv->data() + 32), 1);
    EXPECT_EQ(EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                                reinterpret_cast<const unsigned char*>(c.section.data()), static_cast<int>(c.section.size())),
              1);
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

struct Section {
    std::uint32_t check1 = 0, check2 = 0;
    std::string type;
    std::vector<std::string> fields;
    std::string comment;
};

// The private section of one key; checks its padding 1, 2, 3... to `block`.
Section read_section(const std::string& section, std::size_t block) {
    EXPECT_EQ(section.size() % block, 0u) << section.size();
    Reader r(section);
    Section s;
    s.check1 = r.u32();
    s.check2 = r.u32();
    s.type = r.string();
    const int count = s.type == "ssh-ed25519" ? 2 : 6;
    for (int i = 0; i < count; ++i) s.fields.push_back(r.string());
    s.comment = r.string();
    const std::string padding = r.rest();
    EXPECT_LT(padding.size(), block);
    for (std::size_t i = 0; i < padding.size(); ++i) EXPECT_EQ(static_cast<std::uint8_t>(padding[i]), i + 1);
    return s;
}

TEST(KeyFormat, RsaFieldsAreMpintsInTheFormatsOrder) {
    RsaKey rsa;
    rsa.n = {0x00, 0xc5, 0x01};  // leading zero dropped, top bit set: one zero byte in front
    rsa.e = {0x01, 0x00, 0x01};
    rsa.d = {0x7f};
    rsa.iqmp = {};  // zero: the empty string
    rsa.p = {0x80};
    rsa.q = {0x00, 0x00, 0x05};
    auto pair = encode_key_pair(KeyMaterial(rsa), "", "", 0xdeadbeef, fixed_random({}));
    ASSERT_TRUE(pair) << pair.error().display();
    EXPECT_EQ(pair->key_type, KeyType::Rsa4096);

    const std::string blob = public_key_blob(KeyMaterial(rsa));
    EXPECT_EQ(blob, std::string("\0\0\0\x07ssh-rsa\0\0\0\x03\x01\x00\x01\0\0\0\x03\x00\xc5\x01", 25));
    EXPECT_EQ(pair->public_key, "ssh-rsa " + base64(blob));

    const Container c = read_container(pair->private_key);
    EXPECT_EQ(c.cipher, "none");
    EXPECT_EQ(c.kdf, "none");
    EXPECT_EQ(c.kdf_options, "");
    EXPECT_EQ(c.keys, 1u);
    EXPECT_EQ(c.public_blob, blob);
    const Section s = read_section(c.section, 8);
    EXPECT_EQ(s.check1, 0xdeadbeefu);
    EXPECT_EQ(s.check2, 0xdeadbeefu);
    EXPECT_EQ(s.type, "ssh-rsa");
    const std::vector<std::string> expected = {std::string("\x00\xc5\x01", 3), std::string("\x01\x00\x01", 3),
                                               "\x7f", "", std::string("\x00\x80", 2), "\x05"};
    EXPECT_EQ(s.fields, expected);
    EXPECT_EQ(s.comment, "");
}

struct FreshCase {
    KeyType type;
    const char* passphrase;
};

TEST(KeyFormat, FreshKeysFollowTheFormatsRules) {
    const FreshCase cases[] = {
        {KeyType::Ed25519, ""},
        {KeyType::Ed25519, " "},  // one space is a passphrase
        {KeyType::Rsa4096, "rsa passphrase"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type == KeyType::Ed25519 ? "Ed25519" : "RSA") + " '" + c.passphrase + "'");
        auto pair = generate_key_pair(c.type, "  me@host \t", c.passphrase);
        ASSERT_TRUE(pair) << pair.error().display();
        EXPECT_EQ(pair->key_type, c.type);
        EXPECT_TRUE(pair->public_key.starts_with(c.type == KeyType::Ed25519 ? "ssh-ed25519 AAAA" : "ssh-rsa AAAA"));
        // One space and the trimmed comment after the key.
        EXPECT_TRUE(pair->public_key.ends_with(" me@host")) << pair->public_key;
        EXPECT_EQ(pair->public_key.find(' ', pair->public_key.find(' ') + 1), pair->public_key.size() - 8);
        EXPECT_EQ(pair->fingerprint.size(), 50u);
        EXPECT_TRUE(pair->fingerprint.starts_with("SHA256:"));
        EXPECT_EQ(pair->fingerprint.find('='), std::string::npos);

        const Container box = read_container(pair->private_key);
        const bool encrypted = *c.passphrase != '\0';
        EXPECT_EQ(box.cipher, encrypted ? "aes256-ctr" : "none");
        EXPECT_EQ(box.kdf, encrypted ? "bcrypt" : "none");
        const std::string blob = unbase64(pair->public_key.substr(pair->public_key.find(' ') + 1,
                                                                  pair->public_key.rfind(' ') - pair->public_key.find(' ') - 1));
        EXPECT_EQ(box.public_blob, blob);
        const Section s = read_section(encrypted ? decrypt(box, c.passphrase) : box.section, encrypted ? 16 : 8);
        EXPECT_EQ(s.check1, s.check2);
        EXPECT_EQ(s.comment, "me@host");
        if (c.type == KeyType::Ed25519) {
            ASSERT_EQ(s.fields.size(), 2u);
            EXPECT_EQ(s.fields[0].size(), 32u);
            ASSERT_EQ(s.fields[1].size(), 64u);
            EXPECT_EQ(s.fields[1].substr(32), s.fields[0]);  // seed, then the public key
        } else {
            ASSERT_EQ(s.fields.size(), 6u);
            EXPECT_EQ(s.fields[0].size(), 513u) << "a 4096-bit modulus with its zero byte";
            EXPECT_EQ(s.fields[1], std::string("\x01\x00\x01", 3));
        }
    }
}

TEST(KeyFormat, CommentsAreTrimmedOfUnicodeWhiteSpaceAndMayBeEmpty) {
    struct Case {
        const char* comment;
        const char* expected;
    };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"\xe3\x80\x80\t\xc2\xa0", ""},                       // ideographic and no-break spaces
        {"\xe3\x80\x80 ana@laptop \xe2\x80\x83", "ana@laptop"},  // em space
        {" two words ", "two words"},
    };
    for (const auto& c : cases) {
        auto pair = generate_key_pair(KeyType::Ed25519, c.comment, "");
        ASSERT_TRUE(pair);
        const std::string& line = pair->public_key;
        const std::size_t first = line.find(' ');
        const std::size_t second = line.find(' ', first + 1);
        if (*c.expected == '\0') {
            EXPECT_EQ(second, std::string::npos) << "two fields, no trailing space: '" << line << "'";
        } else {
            EXPECT_EQ(line.substr(second + 1), c.expected);
        }
        EXPECT_EQ(read_section(read_container(pair->private_key).section, 8).comment, c.expected);
    }
}

TEST(KeyFormat, TwoGenerationsWithTheSameInputsDiffer) {
    std::set<std::string> publics, checks, salts;
    for (int i = 0; i < 2; ++i) {
        auto pair = generate_key_pair(KeyType::Ed25519, "same", "same passphrase");
        ASSERT_TRUE(pair);
        publics.insert(pair->public_key);
        const Container c = read_container(pair->private_key);
        salts.insert(c.kdf_options);
        const Section s = read_section(decrypt(c, "same passphrase"), 16);
        checks.insert(std::to_string(s.check1));
    }
    EXPECT_EQ(publics.size(), 2u);
    EXPECT_EQ(salts.size(), 2u);
    EXPECT_EQ(checks.size(), 2u);
}

}  // namespace
}  // namespace qv
