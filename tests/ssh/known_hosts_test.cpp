/*
 * Checks the known_hosts code without a server, from the pure functions up to concurrent saves.
 * Base64 and key parsing come first, then host matching and lookup, whose keys feed the verdict; a
 * save filters the old lines and adds the new one at the end. Key pairs and hashed entries are
 * made by tools outside the code under test, so agreement with OpenSSH is checked rather than
 * assumed. The last tests let threads and forked processes save into one file, which works only if
 * reading and rewriting happen under the lock file beside it.
 */
#include "ssh/known_hosts.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "child_process.h"
#include "platform/file_lock.h"
#include "sshd.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::KeyType;
using test::TempDir;

// "ssh-ed25519 AAAA..." of a fresh key pair, and its parts.
struct KeyLine {
    std::string type;
    std::string base64;
    // Obtained through the test helper and not through host_key_fingerprint(), so it can serve as
    // the expected value.
    std::string fingerprint;
    // Has neither host, comment nor line end; the tests add these around it.
    std::string line() const { return type + " " + base64; }
};

KeyLine make_key(const TempDir& dir, KeyType type, const std::string& name) {
    fs::path path = dir / name;
    test::generate_key(path, type);
    // Extraction stops at white space, so the two reads below take type and Base64 and leave the
    // comment of the .pub file behind.
    std::istringstream in(test::read_file(path.string() + ".pub"));
    KeyLine k;
    in >> k.type >> k.base64;
    k.fingerprint = test::key_fingerprint(path.string() + ".pub");
    return k;
}

// A key that does not parse marks the test as failed but still returns an empty PublicKey, so the
// caller can go on. ASSERT is no option here, as it needs a function returning void.
PublicKey parsed(const KeyLine& k) {
    auto key = parse_public_key(k.base64);
    EXPECT_TRUE(key) << (key ? "" : key.error().display());
    return key ? *key : PublicKey{};
}

// Zero bytes survive only if the argument is a std::string built with a length; a bare literal
// would end at its first zero.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodesAndDecodesTheStandardAlphabetWithPadding) {
    struct Case {
        std::string plain, padded, unpadded;
    };
    // The lengths cover the three remainders of a division by 3, which give no, two or one padding
    // characters. The last case reaches the two symbols at the end of the alphabet: fb ff splits
    // into the six-bit values 62, 63 and 60, hence "+/8".
    for (const auto& c : std::vector<Case>{{"", "", ""},
                                           {"f", "Zg==", "Zg"},
                                           {"fo", "Zm8=", "Zm8"},
                                           {"foo", "Zm9v", "Zm9v"},
                                           {"foob", "Zm9vYg==", "Zm9vYg"},
                                           {"\xfb\xff", "+/8=", "+/8"}}) {
        EXPECT_EQ(base64_encode(bytes(c.plain)), c.padded);
        EXPECT_EQ(base64_encode_unpadded(bytes(c.plain)), c.unpadded);
        auto back = base64_decode(c.padded);
        ASSERT_TRUE(back) << c.padded;
        EXPECT_EQ(*back, bytes(c.plain));
    }
}

TEST(Base64, SkipsLineBreaksAndRefusesEverythingElseOutsideTheAlphabet) {
    auto ok = base64_decode("Zm9v\r\nYg==\n");
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, bytes("foob"));
    // Carriage return and line feed are skipped, but a space or tab is not. The others are absent
    // padding, data after padding, padding in front, a single symbol that cannot fill a byte, the
    // URL alphabet's '-', and two padded texts joined together.
    for (std::string bad : {"Zm9", "Zm 9v", "Zm9v\tYg==", "Zg=a", "=Zg=", "Z===", "Zm-v", "Zm9vYg=="
                                                                                     "Zg=="})
        EXPECT_FALSE(base64_decode(bad)) << bad;
}

TEST(KeyTypeName, IsTheFirstStringOfTheWireEncoding) {
    // The first four bytes are a big-endian length: 0x0b is 11, the length of "ssh-ed25519". What
    // follows the name is ignored. The 19 is 4 + 11 + 4 and has to be given because the literal
    // starts with zeros.
    EXPECT_EQ(key_type_name(bytes(std::string("\0\0\0\x0bssh-ed25519rest", 19))), "ssh-ed25519");
    // Three bytes cannot even hold the length, and the result is an empty name rather than a read
    // past the end.
    EXPECT_EQ(key_type_name(bytes(std::string("\0\0\0", 3))), "");
    EXPECT_EQ(key_type_name(bytes(std::string("\0\0\0\x05ssh", 7))), "");  // shorter than its length
    // 0xff is not valid UTF-8 and turns into U+FFFD, the bytes ef bf bd, so the name can be shown
    // as text. The literal is split because 'a' would otherwise be read as one more hex digit of
    // the escape.
    EXPECT_EQ(key_type_name(bytes(std::string("\0\0\0\x02\xff" "a", 6))), "\xef\xbf\xbd" "a");
}

TEST(PublicKeys, ParseEveryTypeAndGiveOpenSshsFingerprint) {
    TempDir dir;
    for (auto [type, name] : {std::pair{KeyType::Ed25519, "ssh-ed25519"}, std::pair{KeyType::Ecdsa, "ecdsa-sha2-nistp256"},
                              std::pair{KeyType::Rsa, "ssh-rsa"}}) {
        KeyLine k = make_key(dir, type, "k");
        auto key = parse_public_key(k.base64);
        ASSERT_TRUE(key) << key.error().display();
        EXPECT_EQ(key->type, name);
        // Encoding the wire bytes again must give the text from the .pub file, so nothing was lost
        // or reordered in parsing.
        EXPECT_EQ(base64_encode(key->wire), k.base64);
        EXPECT_EQ(host_key_fingerprint(key->wire), k.fingerprint);
        // "SHA256:" has 7 characters, and 32 bytes of digest are 256 bits, which take 43 Base64
        // symbols of six bits without padding.
        EXPECT_EQ(host_key_fingerprint(key->wire).size(), 7u + 43u);
    }
}

TEST(PublicKeys, RefuseBadBase64UnknownTypesAndBrokenKeys) {
    EXPECT_FALSE(parse_public_key("not base64!"));
    // Well formed as an encoding: a 7-byte name, then a 1-byte string, 4 + 7 + 4 + 1 = 16 bytes.
    // Only the type is unknown, so the error can name it.
    auto unknown = parse_public_key(base64_encode(bytes(std::string("\0\0\0\x07ssh-foo\0\0\0\x01x", 16))));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().display(), "unsupported key type ssh-foo");
    // The type is a supported one, but its key has 2 bytes where Ed25519 needs 32. This must fail
    // with another message than an unknown type does.
    auto broken = parse_public_key(base64_encode(bytes(std::string("\0\0\0\x0bssh-ed25519\0\0\0\x02xy", 21))));
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().display(), "the data is not a valid ssh-ed25519 key");
    EXPECT_FALSE(parse_public_key(""));
}

TEST(HostEntry, IsTheBareHostForPort22AndBracketedOtherwise) {
    EXPECT_EQ(host_entry("example.org", 22), "example.org");
    EXPECT_EQ(host_entry("example.org", 2222), "[example.org]:2222");
    // An IPv6 address on port 22 stays without brackets too; they come with the port, not with the
    // colons.
    EXPECT_EQ(host_entry("::1", 22), "::1");
    // Port 0 is not taken as "use the default": anything but 22 is written out.
    EXPECT_EQ(host_entry("10.0.0.1", 0), "[10.0.0.1]:0");
}

TEST(HostList, MatchesPlainEntriesExactlyAndInCommaLists) {
    struct Case {
        std::string list, entry;
        bool match;
    };
    // Items are compared whole and with case, so "host2" and "Host" do not match "host". A port
    // makes a separate entry in both directions. An empty item does not stop the search, and a
    // malformed hash matches nothing instead of raising an error.
    for (const auto& c : std::vector<Case>{{"host", "host", true},
                                           {"a,host,b", "host", true},
                                           {"Host", "host", false},
                                           {"host2", "host", false},
                                           {"[host]:2222", "[host]:2222", true},
                                           {"[host]:2222", "host", false},
                                           {"host", "[host]:2222", false},
                                           {"", "host", false},
                                           {"a,,host", "host", true},
                                           {"|1|garbage", "host", false}})
        EXPECT_EQ(host_list_matches(c.list, c.entry), c.match) << c.list << " / " << c.entry;
}

TEST(HostList, HonoursEntriesHashedByOpenSsh) {
    TempDir dir;
    KeyLine k = make_key(dir, KeyType::Ed25519, "k");
    fs::path file = dir / "known_hosts";
    test::write_file(file, "example.org " + k.line() + "\n[10.1.2.3]:2200 " + k.line() + "\n");
    // ssh-keygen -H rewrites the file in place and replaces the host names by salted hashes,
    // keeping the order of the lines.
    auto r = test::run({"ssh-keygen", "-H", "-f", file.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream in(test::read_file(file));
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    ASSERT_TRUE(first.starts_with("|1|")) << first;
    std::string hashed1 = first.substr(0, first.find(' ')), hashed2 = second.substr(0, second.find(' '));
    EXPECT_TRUE(host_list_matches(hashed1, "example.org"));
    EXPECT_FALSE(host_list_matches(hashed1, "example.com"));
    EXPECT_TRUE(host_list_matches(hashed2, "[10.1.2.3]:2200"));
    // The bracketed text with its port went into the hash as a whole, so the bare address gives a
    // different one.
    EXPECT_FALSE(host_list_matches(hashed2, "10.1.2.3"));
    auto matches = known_host_matches(file, "example.org");
    ASSERT_TRUE(matches);
    // Both lines carry the same key, so a count of one shows that the second was left out because
    // of its host.
    ASSERT_EQ(matches->size(), 1u);
    EXPECT_EQ(base64_encode((*matches)[0].wire), k.base64);
}

// Gives each test a folder of its own and four fresh keys. ed and ed2 share a type, so one can
// replace the other; rsa and ecdsa serve as keys of other types. The file itself is not created
// here: a test that does not call write() starts without one.
class KnownHostsFile : public ::testing::Test {
protected:
    void SetUp() override {
        ed = make_key(dir, KeyType::Ed25519, "ed");
        ed2 = make_key(dir, KeyType::Ed25519, "ed2");
        rsa = make_key(dir, KeyType::Rsa, "rsa");
        ecdsa = make_key(dir, KeyType::Ecdsa, "ecdsa");
    }
    void write(const std::string& text) { test::write_file(file, text); }
    std::string content() const { return test::read_file(file); }

    TempDir dir;
    // Built from dir, so it has to be declared after it; members are initialized in the order of
    // their declaration.
    fs::path file = dir / "known_hosts";
    KeyLine ed, ed2, rsa, ecdsa;
};

TEST_F(KnownHostsFile, LookupFindsTheHostsKeysInFileOrder) {
    // Two lines count for "host": the list "x,host" and the plain one near the end, whose carriage
    // return must not become part of the key. The comment naming the host and the lines without a
    // key are skipped, and the broken key at the end does no harm because it belongs to another
    // host.
    write("# a comment with host " + ed.line() + "\n"
          "other " + rsa.line() + "\n"
          "x,host " + ed.line() + " comment here\n"
          "\n"
          "host\n"
          "host ssh-rsa\n"
          "[host]:2222 " + ecdsa.line() + "\n"
          "host " + rsa.line() + "\r\n"
          "other not-base64\n");
    auto matches = known_host_matches(file, "host");
    ASSERT_TRUE(matches) << matches.error().display();
    ASSERT_EQ(matches->size(), 2u);
    EXPECT_EQ((*matches)[0], parsed(ed));
    EXPECT_EQ((*matches)[1], parsed(rsa));
    auto bracketed = known_host_matches(file, "[host]:2222");
    ASSERT_TRUE(bracketed);
    ASSERT_EQ(bracketed->size(), 1u);
    EXPECT_EQ((*bracketed)[0].type, "ecdsa-sha2-nistp256");
}

TEST_F(KnownHostsFile, AMissingFileHasNoKeys) {
    auto matches = known_host_matches(dir / "absent", "host");
    // No file is a success with an empty list, which leads to an Unknown verdict; an error here
    // would stop every first connection.
    ASSERT_TRUE(matches);
    EXPECT_TRUE(matches->empty());
}

TEST_F(KnownHostsFile, ABadKeyOrTextThatIsNotUtf8FailsTheLookup) {
    struct Case {
        std::string text, cause;
    };
    // A bad or unsupported key fails the lookup when it stands on a line of the host asked for.
    // Invalid UTF-8 does so anywhere: the last text has no line for "host" at all and still fails.
    for (const auto& c : std::vector<Case>{
             {"host ssh-ed25519 AAAA!\n", "invalid Base64: the character '!' is not allowed"},
             {"host ssh-foo " + base64_encode(bytes(std::string("\0\0\0\x07ssh-foo", 11))) + "\n",
              "unsupported key type ssh-foo"},
             {"other " + ed.line() + "\nx \xff\xfe " + ed.line() + "\n", "stream did not contain valid UTF-8"}}) {
        write(c.text);
        auto matches = known_host_matches(file, "host");
        ASSERT_FALSE(matches) << c.text;
        EXPECT_EQ(matches.error().display(), file.string() + ": " + c.cause);
    }
}

TEST_F(KnownHostsFile, VerdictIsKnownChangedOrUnknownByKeyType) {
    // One equal key is enough for Known. Otherwise a saved key of the same type makes it Changed,
    // and keys of other types alone leave it Unknown: against e, the list {r, e2} is Changed
    // because of e2, while {r} is Unknown.
    const PublicKey e = parsed(ed), e2 = parsed(ed2), r = parsed(rsa);
    EXPECT_EQ(host_key_verdict({e}, e), HostKeyVerdict::Known);
    EXPECT_EQ(host_key_verdict({r, e}, e), HostKeyVerdict::Known);
    EXPECT_EQ(host_key_verdict({e2}, e), HostKeyVerdict::Changed);
    EXPECT_EQ(host_key_verdict({r, e2}, e), HostKeyVerdict::Changed);
    EXPECT_EQ(host_key_verdict({r}, e), HostKeyVerdict::Unknown);
    EXPECT_EQ(host_key_verdict({}, e), HostKeyVerdict::Unknown);
}

TEST_F(KnownHostsFile, TheSaveFilterDropsOnlyTheHostsPlainLinesOfTheSameTypeAndBlankLines) {
    struct Case {
        std::string line;
        bool kept;
    };
    // A matching line is dropped even if it holds the very key being saved, as the save adds that
    // key again at the end. A line for the host without a readable key is kept, and so are
    // comments, other ports and names in another case.
    for (const auto& c : std::vector<Case>{{"host " + ed2.line(), false},
                                           {"a,host,b " + ed2.line() + " comment", false},
                                           {"host " + ed.line(), false},
                                           {"", false},
                                           {"  \t ", false},
                                           {"host " + rsa.line(), true},
                                           {"other " + ed2.line(), true},
                                           {"[host]:2222 " + ed2.line(), true},
                                           {"# host " + ed2.line(), true},
                                           {"host ssh-ed25519", true},
                                           {"host ssh-ed25519 broken", true},
                                           {"Host " + ed2.line(), true}})
        EXPECT_EQ(host_key_line_kept(c.line, "host", "ssh-ed25519"), c.kept) << c.line;

    std::string text = "host " + ed2.line() + "\r\nkeep1\n\nhost " + ed.line() + "\nkeep2";
    // The function takes lines off the front of this view until nothing is left, so `text` has to
    // outlive the loop. Here it drops the first line, returns keep1, drops the blank line and the
    // second host line, then returns keep2 although no line feed follows it.
    std::string_view rest = text;
    std::vector<std::string> kept;
    while (auto line = next_kept_known_hosts_line(rest, "host", "ssh-ed25519")) kept.emplace_back(*line);
    EXPECT_EQ(kept, (std::vector<std::string>{"keep1", "keep2"}));
}

TEST_F(KnownHostsFile, SavingIntoANewFileStartsWithAnEmptyLineAndCreatesTheFolder) {
    // Two levels of folders are absent, so creating just the direct parent would not be enough.
    fs::path nested = dir / "a" / "b" / "known_hosts";
    ASSERT_TRUE(save_host_key(nested, "host", parsed(ed)));
    EXPECT_EQ(test::read_file(nested), "\nhost ssh-ed25519 " + ed.base64 + "\n");
    auto matches = known_host_matches(nested, "host");
    ASSERT_TRUE(matches);
    EXPECT_EQ(matches->size(), 1u);
    // The next save drops that empty line.
    ASSERT_TRUE(save_host_key(nested, "[host]:2222", parsed(rsa)));
    // The host line was kept this time, so the text starts with it and no empty line is put in
    // front.
    EXPECT_EQ(test::read_file(nested),
              "host ssh-ed25519 " + ed.base64 + "\n[host]:2222 ssh-rsa " + rsa.base64 + "\n");
}

TEST_F(KnownHostsFile, SavingReplacesTheSameTypeAndKeepsEverythingElse) {
    // Eight lines go in. The old key, the blank line and the "x,host" list are dropped; the other
    // five stay in order and the new line makes six. Line ends become plain line feeds, and the
    // hashed line stays although its type is the one being replaced.
    write("# mine\r\n"
          "host " + ed2.line() + " old\r\n"
          "host " + rsa.line() + "\r\n"
          "\r\n"
          "other " + ed2.line() + "\r\n"
          "|1|c2FsdA==|aGFzaA== " + ed2.line() + "\r\n"
          "host ssh-ed25519 unparsable\r\n"
          "x,host " + ed.line());  // no final line feed
    ASSERT_TRUE(save_host_key(file, "host", parsed(ed)));
    EXPECT_EQ(content(), "# mine\n"
                         "host " + rsa.line() + "\n"
                         "other " + ed2.line() + "\n"
                         "|1|c2FsdA==|aGFzaA== " + ed2.line() + "\n"
                         "host ssh-ed25519 unparsable\n"
                         "host ssh-ed25519 " + ed.base64 + "\n");
}

TEST_F(KnownHostsFile, ReplacingTheOnlyHostLeavesAnEmptyFirstLine) {
    write("host " + ed2.line() + "\n");
    // The filter leaves nothing over, so the result looks like that of a save into a new file.
    ASSERT_TRUE(save_host_key(file, "host", parsed(ed)));
    EXPECT_EQ(content(), "\nhost ssh-ed25519 " + ed.base64 + "\n");
}

TEST_F(KnownHostsFile, HashedEntriesMadeByOpenSshStayBesideTheNewLine) {
    write("host " + ed2.line() + "\n");
    ASSERT_EQ(test::run({"ssh-keygen", "-H", "-f", file.string()}).status, 0);
    const std::string hashed = content();
    ASSERT_TRUE(hashed.starts_with("|1|"));
    auto before = known_host_matches(file, "host");
    ASSERT_TRUE(before);
    ASSERT_EQ(before->size(), 1u);
    // The old key is still found through its hash, so the user is warned of the change although
    // the save below cannot remove that line.
    EXPECT_EQ(host_key_verdict(*before, parsed(ed)), HostKeyVerdict::Changed);
    ASSERT_TRUE(save_host_key(file, "host", parsed(ed)));
    // The filter drops plain lines only, so the hashed text must come back byte for byte, with the
    // new line after it.
    EXPECT_EQ(content(), hashed + "host ssh-ed25519 " + ed.base64 + "\n");
}

TEST_F(KnownHostsFile, AFileThatIsNotUtf8IsAppendedToAsItIs) {
    // A lookup in such a file fails, but a save must not destroy what it cannot read as text: it
    // filters nothing and appends. As the old text has no final line feed, one is added first, or
    // the new entry would run into the junk.
    write("\xff\xfe junk");
    ASSERT_TRUE(save_host_key(file, "host", parsed(ed)));
    EXPECT_EQ(content(), "\xff\xfe junk\nhost ssh-ed25519 " + ed.base64 + "\n");
}

TEST_F(KnownHostsFile, TheRewriteKeepsTheFilesMode) {
    write("other " + rsa.line() + "\n");
    // A new file under the common umask 022 would get 0644, so 0600 afterwards shows that the mode
    // was carried over.
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    ASSERT_TRUE(save_host_key(file, "host", parsed(ed)));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask removes the file type bits, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(KnownHostsFile, AFailedSaveSaysWhichFileAndWhy) {
    fs::path blocked = dir / "not-a-folder";
    test::write_file(blocked, "");
    auto r = save_host_key(blocked / "known_hosts", "host", parsed(ed));
    ASSERT_FALSE(r);
    // The message names the path that stood in the way, not the known_hosts below it. The rest is
    // the system's own text and is not compared.
    EXPECT_TRUE(r.error().display().starts_with(blocked.string() + ": ")) << r.error().display();
}

TEST_F(KnownHostsFile, SavesFromManyThreadsAtOnceLoseNoLine) {
    // The 80 hosts are all different, so no save replaces another's line. If two threads read the
    // same text and each wrote it back with its own addition, the later write would erase the
    // earlier line; the lock therefore has to exclude threads of one process too.
    constexpr int kThreads = 8, kEach = 10;
    std::vector<std::thread> threads;
    // `t` is copied into the lambda because the loop goes on changing it while the threads run;
    // the rest is shared by reference.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                EXPECT_TRUE(save_host_key(file, "h" + std::to_string(t) + "-" + std::to_string(i), parsed(ed)));
        });
    for (auto& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i) {
            auto m = known_host_matches(file, "h" + std::to_string(t) + "-" + std::to_string(i));
            ASSERT_TRUE(m);
            // 0 would mean a lost line, 2 a host written twice.
            EXPECT_EQ(m->size(), 1u) << t << "-" << i;
        }
}

TEST_F(KnownHostsFile, WhatIsNotARegularFileFailsTheLookupAndTheSaveAtOnce) {
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The link is followed, so the kind of its target decides. Reading this device would never
    // reach an end.
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_directory(dir / "folder");
    test::write_file(dir / "huge", "");
    // One byte over the limit tests the boundary itself. Growing the file with resize_file writes
    // no data, so the test stays quick.
    fs::resize_file(dir / "huge", kKnownHostsFileLimit + 1);
    struct Case {
        const char* name;
        std::string cause;
    };
    const Case cases[] = {
        // A FIFO would hold the runtime thread of the handshake for good.
        {"fifo", "not a regular file but a named pipe (FIFO)"},
        {"zero", "not a regular file but a character device"},
        {"folder", "not a regular file but a folder"},
        {"huge", "larger than 64 MiB, the most this program reads from such a file"},
    };
    for (const Case& c : cases) {
        const fs::path path = dir / c.name;
        auto matches = known_host_matches(path, "host");
        ASSERT_FALSE(matches) << c.name;
        EXPECT_EQ(matches.error().display(), path.string() + ": " + c.cause);
        // The save has to read the old lines before it can rewrite them, so it meets the same
        // obstacle and reports it in the same words as the lookup.
        auto saved = save_host_key(path, "host", parsed(ed));
        ASSERT_FALSE(saved) << c.name;
        EXPECT_EQ(saved.error().display(), path.string() + ": " + c.cause);
    }
    // Left as they were.
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    // A save that had put a new file at this path would have left a regular file in place of the
    // link.
    EXPECT_EQ(fs::read_symlink(dir / "zero"), "/dev/zero");
    EXPECT_TRUE(fs::is_character_file("/dev/zero"));
    EXPECT_EQ(fs::file_size(dir / "huge"), kKnownHostsFileLimit + 1);
}

TEST_F(KnownHostsFile, ASaveWaitsForTheLockOfAnotherProcessAndThenGivesUp) {
    write("other " + rsa.line() + "\n");
    // `ready` tells the parent that the child has the lock; `release` tells the child to end.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    // The child leaves through _exit(), so it runs neither the destructors of this test, TempDir's
    // among them, nor the rest of the test program.
    if (holder == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        // Another copy of the program, stuck in the middle of its save.
        auto lock = lock_for_writing(known_hosts_lock_path(file), std::chrono::seconds(5));
        const char said = lock ? 'y' : 'n';
        (void)!::write(ready[1], &said, 1);
        // Nothing is ever written to this pipe: the read returns once the parent closes its end.
        // That is why the child closed its own copy of the writing end, which would otherwise keep
        // the read waiting for good.
        char c;
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    ::close(release[0]);
    ::close(ready[1]);
    char said = 0;
    // The parent has closed its writing end, so a child that dies early makes this read return 0
    // and the test fails instead of hanging.
    ASSERT_EQ(::read(ready[0], &said, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(said, 'y');

    // The short limit keeps the test quick, and the message has to quote it.
    auto saved = save_host_key(file, "host", parsed(ed), std::chrono::milliseconds(200));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().display(), known_hosts_lock_path(file).string() +
                                           ": still held by another program after 200 ms");
    // A save that got no lock must not have touched the file.
    EXPECT_EQ(content(), "other " + rsa.line() + "\n");

    ::close(release[1]);
    ::waitpid(holder, nullptr, 0);
    // The child has been waited for, so its lock is certainly gone and the same short limit is now
    // enough.
    ASSERT_TRUE(save_host_key(file, "host", parsed(ed), std::chrono::milliseconds(200)));
    EXPECT_EQ(content(), "other " + rsa.line() + "\nhost ssh-ed25519 " + ed.base64 + "\n");
    EXPECT_EQ(known_hosts_lock_path(file), dir / "known_hosts.lock");
    struct stat st {};
    // The lock file is still there after the save and is readable and writable by its owner alone.
    ASSERT_EQ(::stat(known_hosts_lock_path(file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Several copies of the program trusting keys at once: each saves its own
// hosts, and one of them also keeps replacing the key of a shared host.
TEST_F(KnownHostsFile, SavesFromManyProcessesAtOnceLoseNoLineAndBringNoReplacedKeyBack) {
    constexpr int kProcesses = 4, kEach = 200;
    const PublicKey first = parsed(ed), second = parsed(ed2), unique = parsed(rsa);
    // Saved before the fork, so each process starts from a file that already holds the shared
    // host.
    ASSERT_TRUE(save_host_key(file, "shared", first));
    // Serves as a starting gate: the children block in a read, and closing the last writing end
    // lets them all go at once. Each child has to close its inherited copy, or the gate would stay
    // shut.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> savers;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(go[1]);
            char c;
            (void)!::read(go[0], &c, 1);  // all start together
            // A failed EXPECT in a child would not reach the parent's results, so failures are
            // counted and passed on through the exit status.
            int failures = 0;
            // Process 0 also replaces the shared key at i = 9, 19 and so on up to 199. As 9 / 10
            // is 0 and 199 / 10 is 19, it begins with `first` and its last write is `second`.
            for (int i = 0; i < kEach; ++i) {
                if (auto r = save_host_key(file, "h" + std::to_string(p) + "-" + std::to_string(i), unique); !r) {
                    std::fprintf(stderr, "save failed: %s\n", r.error().display().c_str());
                    ++failures;
                }
                // The replacer ends on `second`: `first` must never be back after that.
                if (p == 0 && i % 10 == 9 && !save_host_key(file, "shared", (i / 10) % 2 ? second : first))
                    ++failures;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        // The child has already left through _exit(), so only the parent gets here and forks the
        // next one.
        savers.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t pid : savers) {
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // 0 stands for a normal exit without a failed save; an exit code of 1 or an end by a
        // signal both give another value.
        EXPECT_EQ(status, 0) << "a save was reported as failed";
    }

    const std::string text = content();
    int lines = 0;
    for (char c : text) lines += c == '\n';
    // 4 * 200 hosts and the shared one make 801 lines. The empty line from the very first save is
    // gone, because the next save dropped it.
    EXPECT_EQ(lines, kProcesses * kEach + 1);
    int lost = 0;
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kEach; ++i) {
            auto m = known_host_matches(file, "h" + std::to_string(p) + "-" + std::to_string(i));
            ASSERT_TRUE(m);
            // Counted instead of checked one by one, so a large loss gives one message and not
            // hundreds.
            if (m->size() != 1) ++lost;
        }
    EXPECT_EQ(lost, 0) << "hosts whose key was lost, of " << kProcesses * kEach;
    auto shared = known_host_matches(file, "shared");
    ASSERT_TRUE(shared);
    ASSERT_EQ(shared->size(), 1u);
    // A process that rewrote the file from an outdated copy would bring `first` back, in place of
    // `second` or beside it; this and the count above rule out both.
    EXPECT_EQ((*shared)[0], second);
}

}  // namespace
}  // namespace qv
