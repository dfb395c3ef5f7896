/*
 * Tests the SSH configuration import from its smallest parts up to whole files. Wildcard matching,
 * the choice of the applying Host block and the reading of forward values are checked alone with
 * tables. Then come the reader that turns text into blocks, and import_ssh_config, which makes
 * candidates from them. SshImportTest sets USERNAME and the language for the candidate tests,
 * since both end up in the results. The last tests use real files in temporary folders, for the
 * quick connect look-up and for the default identity file.
 */
#include "import/ssh_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "import/identity.h"
#include "import_test_util.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ---- wildcard_match --------------------------------------------------------

struct MatchCase {
    const char* pattern;
    std::string text;
    bool matches;
};

// A pattern has to cover the text from start to end: "a*b" fails on "axxbc" because of the last
// "c". A star may take nothing, and the match must not settle for the first fit: in "a*b*c"
// against "abcbc" the first star is empty and the second takes "cb". "?*?" needs at least two
// characters, so "a" fails.
TEST(WildcardMatch, WholeTextWithStarAndQuestionMark) {
    const MatchCase cases[] = {
        {"web?", "web1", true},
        {"web?", "web10", false},
        {"web?", "web", false},
        {"WEB*", "web1", true},
        {"web*", "WEB", true},
        {"*", "", true},
        {"*", "anything at all", true},
        {"", "", true},
        {"", "a", false},
        {"a", "", false},
        {"**", "x", true},
        {"a*b", "ab", true},
        {"a*b", "axxb", true},
        {"a*b", "axxbc", false},
        {"*.example.com", "db.example.com", true},
        {"*.example.com", "example.com", false},
        {"a*b*c", "abcbc", true},
        {"a*bc", "abcbc", true},
        {"?*?", "ab", true},
        {"?*?", "a", false},
        // The pattern characters are only special in the pattern.
        {"a?c", "a*c", true},
        {"a*", "a?", true},
        {"x", "*", false},
        // Only A to Z fold; other letters compare exactly.
        {"\xC3\x89", "\xC3\xA9", false},
        {"\xC3\xA9", "\xC3\xA9", true},
        // "?" is one character, not one byte.
        {"?", "\xC3\xA9", true},
        {"??", "\xC3\xA9", false},
        {"caf?", "caf\xE2\x82\xAC", true},
        // Bytes that are not UTF-8 only match themselves.
        {"\xFF", "\xFE", false},
        {"\xFF", "\xFF", true},
        {"?", "\xFF", true},
    };
    for (const MatchCase& c : cases) {
        // Both strings are printed in quotes so that empty ones and blanks can be seen in a
        // failure.
        EXPECT_EQ(wildcard_match(c.pattern, c.text), c.matches) << '"' << c.pattern << "\" vs \"" << c.text << '"';
    }
}

TEST(WildcardMatch, ManyStarsAgainstALongNameEndWithoutBacktrackingBlowUp) {
    // A naive shortest-first search tries every split of the stars: with
    // this many stars and characters it would not end in any useful time.
    const std::string long_name(20000, 'a');
    // The text has no "b", so the answer is known only once the whole search has failed, which is
    // the expensive case.
    EXPECT_FALSE(wildcard_match("*a*a*a*a*a*a*b", long_name));
    EXPECT_TRUE(wildcard_match("*a*a*a*a*a*a*", long_name));
    // The same pattern against a text that does end in "b", to show that the quick answer above
    // isn't simply a refusal of long names.
    EXPECT_TRUE(wildcard_match("*a*a*a*a*a*a*b", long_name + "b"));
    // Builds 200 pairs of a star and an "a". The 20000 characters hold far more than the 200
    // needed, so a closing star matches, and a closing "b" can't.
    std::string many_stars;
    for (int i = 0; i < 200; ++i) many_stars += "*a";
    EXPECT_FALSE(wildcard_match(many_stars + "*b", long_name));
    EXPECT_TRUE(wildcard_match(many_stars + "*", long_name));
}

// ---- next_matching_host_block ---------------------------------------------

SshConfigBlock block(std::vector<std::string> patterns) { return SshConfigBlock{std::move(patterns), {}}; }

// A block applies when at least one positive pattern matches and no negated one does. Starting at
// 1 with "db": block 1 is excluded by "!db", block 2 has no patterns, block 3 has no positive one,
// and block 4 names it, so the answer is 4.
TEST(NextMatchingHostBlock, FirstApplyingBlockFromThePosition) {
    const std::vector<SshConfigBlock> blocks = {
        block({"*"}),            // 0
        block({"*", "!db"}),     // 1: everything but db
        block({}),               // 2: a Match block, never
        block({"!db"}),          // 3: only a negation, never
        block({"db", "web"}),    // 4
        block({"!web", "w*"}),   // 5
        block({"DB"}),           // 6
    };
    struct Case {
        std::size_t from;
        const char* alias;
        // Counted from the start of the list, not from the starting position. No value means that
        // no further block applies.
        std::optional<std::size_t> found;
    };
    // Starting at 5, "db" fails against "w*" and is found in block 6, whose "DB" matches
    // regardless of case. Starting at 5, "web" is excluded by "!web" and finds nothing more. A
    // start beyond the end, such as 7 or 99, is allowed and finds nothing; a caller can therefore
    // go on from the last hit plus one without a check.
    const Case cases[] = {
        {0, "db", 0},  {1, "db", 4},  {5, "db", 6},       {7, "db", std::nullopt}, {1, "web", 1},
        {2, "web", 4}, {5, "web", std::nullopt}, {5, "www", 5}, {2, "x", std::nullopt}, {99, "x", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(next_matching_host_block(blocks, c.from, c.alias), c.found) << c.alias << " from " << c.from;
    }
}

TEST(NextMatchingHostBlock, NegationEndsTheBlockWhereverItStands) {
    // A negated pattern after a positive one still excludes.
    const std::vector<SshConfigBlock> blocks = {block({"db", "!db"}), block({"!db", "db"})};
    // Covers both blocks at once: the search starts at 0, so a match in either order of the
    // patterns would give an index.
    EXPECT_EQ(next_matching_host_block(blocks, 0, "db"), std::nullopt);
    // The bare "!" negates the empty name only.
    const std::vector<SshConfigBlock> bang = {block({"!", "*"})};
    // "x" isn't the empty name, so the negation leaves it alone and "*" makes the block apply.
    EXPECT_EQ(next_matching_host_block(bang, 0, "x"), 0u);
}

// ---- parse_forward_spec ----------------------------------------------------

struct ForwardCase {
    const char* value;
    // No value stands for text that can't be read as a forward.
    std::optional<Forward> forward;
};

// The value is split at white space; the first word gives the listening port, the second the
// target, and further words are ignored. The port is what follows the last colon, so
// "fe80::1:8080" listens on 8080 and "fe80::1:22" is host "fe80::1" with port 22. A listening
// address is dropped.
TEST(ParseForwardSpec, LocalPortAndTarget) {
    auto local = [](std::uint16_t port, const char* host, std::uint16_t target) {
        return std::optional<Forward>(Forward{ForwardKind::Local, port, host, target});
    };
    // Square brackets around a host are removed, even doubled ones, and an empty host is accepted.
    // Ports run from 0 to 65535 with an optional plus sign; 65536, "-1" and "80a" make the whole
    // value unreadable. "8080:" fails because nothing follows its last colon.
    const ForwardCase cases[] = {
        {"8080 localhost:80", local(8080, "localhost", 80)},
        {"8080 [::1]:80", local(8080, "::1", 80)},
        {"127.0.0.1:8080 db:5432", local(8080, "db", 5432)},
        {"[::1]:8080 db:5432", local(8080, "db", 5432)},
        {"  8080 \t db:5432  ", local(8080, "db", 5432)},
        {"8080 db:5432 ignored more", local(8080, "db", 5432)},
        {"8080 []:80", local(8080, "", 80)},
        {"8080 [[h]]:80", local(8080, "h", 80)},
        {"8080 :80", local(8080, "", 80)},
        {"+8080 h:+80", local(8080, "h", 80)},
        {"0 h:0", local(0, "h", 0)},
        {"65535 h:65535", local(65535, "h", 65535)},
        {"fe80::1:8080 h:1", local(8080, "h", 1)},
        {"8080 fe80::1:22", local(8080, "fe80::1", 22)},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"8080", std::nullopt},
        {"8080 localhost", std::nullopt},
        {"8080 localhost:", std::nullopt},
        {"8080 localhost:http", std::nullopt},
        {"65536 h:1", std::nullopt},
        {"8080 h:65536", std::nullopt},
        {"-1 h:1", std::nullopt},
        {"80a h:1", std::nullopt},
        {"8080: h:1", std::nullopt},
    };
    for (const ForwardCase& c : cases) EXPECT_EQ(parse_forward_spec(c.value), c.forward) << '"' << c.value << '"';
}

// ---- reading the blocks ----------------------------------------------------

TEST(ReadSshConfigBlocks, KeywordsValuesQuotesAndBlocks) {
    const SshConfigBlocks read = read_ssh_config_blocks(test::fixture("ssh/syntax.conf"));
    // Five blocks, because the list begins with one that stands for the lines before the first
    // Host line.
    ASSERT_EQ(read.blocks.size(), 5u);
    // This first block has the pattern "*", so its options apply to any alias. It is present even
    // when, as here, it holds no options.
    EXPECT_EQ(read.blocks[0], (SshConfigBlock{{"*"}, {}}));
    EXPECT_EQ(read.blocks[1], (SshConfigBlock{{"alpha"}, {{"hostname", "alpha.example"}, {"port", "2022"}}}));
    // A block without patterns keeps its options, but next_matching_host_block never picks it, so
    // "matched" reaches no candidate.
    EXPECT_EQ(read.blocks[2], (SshConfigBlock{{}, {{"user", "matched"}}}));
    EXPECT_EQ(read.blocks[3], (SshConfigBlock{{"beta", "gamma"}, {{"user", "quoted"}, {"port", "2201"}}}));
    EXPECT_EQ(read.blocks[4], (SshConfigBlock{{}, {{"user", "nobody"}}}));
    EXPECT_THAT(read.warnings, ElementsAre("~/.ssh/config: Include ~/.ssh/conf.d/* was not followed",
                                           "~/.ssh/config: Include other.conf was not followed"));
}

// One line goes in and one option comes out. A single "=" may stand between keyword and value, so
// "Port ==22" keeps the second one. Blanks are trimmed before the quotes go, which is why " h " in
// quotes keeps its inner blanks. A keyword without a value gives an empty value, and "=x" an empty
// keyword.
TEST(ReadSshConfigBlocks, ValueRules) {
    struct Case {
        const char* line;
        SshConfigOption option;
    };
    const Case cases[] = {
        {"Port 22", {"port", "22"}},
        {"Port=22", {"port", "22"}},
        {"Port = 22", {"port", "22"}},
        {"Port\t=\t22  ", {"port", "22"}},
        {"Port ==22", {"port", "=22"}},
        {"HostName \"\"\"h\"\"", {"hostname", "h"}},
        {"HostName \" h \"", {"hostname", " h "}},
        {"User", {"user", ""}},
        {"User =", {"user", ""}},
        {"=x", {"", "x"}},
        // Unicode white space ends the keyword and trims the value.
        {"User\xC2\xA0" "ana\xE2\x80\x83", {"user", "ana"}},
        // The keyword is lower-cased with Unicode rules.
        {"\xC3\x9C" "SER x", {"\xC3\xBC" "ser", "x"}},
    };
    for (const Case& c : cases) {
        const SshConfigBlocks read = read_ssh_config_blocks(c.line);
        // Without a Host line the option lands in the block that the list starts with, so one
        // block is expected.
        ASSERT_EQ(read.blocks.size(), 1u) << c.line;
        EXPECT_THAT(read.blocks[0].options, ElementsAre(c.option)) << c.line;
    }
}

TEST(ReadSshConfigBlocks, HostPatternQuotes) {
    const SshConfigBlocks read = read_ssh_config_blocks("Host \"a b\" \"c\"\"\n");
    // Quotes are removed, not interpreted: a quoted blank still splits.
    ASSERT_EQ(read.blocks.size(), 2u);
    EXPECT_THAT(read.blocks[1].patterns, ElementsAre("a", "b", "c"));
}

// ---- candidates ------------------------------------------------------------

constexpr const char* home = "/Users/x";

// Sets up what the candidates depend on besides the file: the local user name and the language of
// the notes.
class SshImportTest : public ::testing::Test {
protected:
    SshImportTest() {
        // Used as the user name when the file sets none, and quoted in the note that says so.
        env_.set("USERNAME", "local");
        lang_.emplace(UiLanguage::English);
    }

    // The identity is the key offered to aliases without a key file of their own. Leaving it out
    // means there is none, so those candidates use a password.
    ImportResult import(const std::string& name, std::optional<std::string> identity = std::nullopt) {
        return import_ssh_config(test::fixture("ssh/" + name), home, identity);
    }

    test::ScopedEnv env_;
    // Optional so that a test can change the language with emplace. The old value is destroyed
    // first and restores the original language, which the new one then saves, so the end of the
    // test still restores the right one.
    std::optional<test::ScopedLanguage> lang_;
};

std::vector<std::string> names_of(const ImportResult& r) {
    std::vector<std::string> names;
    for (const ImportItem& i : r.items) names.push_back(i.session.name);
    return names;
}

// Gives the first candidate with exactly this name, as a reference into r. A temporary r is fine
// inside one expression, but the reference must not be kept after it. An unknown alias throws and
// so fails the test.
const ImportItem& find(const ImportResult& r, const std::string& alias) {
    for (const ImportItem& i : r.items) {
        if (i.session.name == alias) return i;
    }
    throw std::runtime_error("no candidate " + alias);
}

struct CandidateCase {
    // File name below fixtures/ssh. The same alias stands in several of these files, so a case is
    // identified by both.
    const char* fixture;
    const char* alias;
    const char* host;
    std::uint16_t port;
    const char* user;
    AuthMethod auth;
    const char* key_path;
    std::optional<std::string> note;
};

void PrintTo(const CandidateCase& c, std::ostream* os) { *os << c.fixture << " " << c.alias; }

class SshCandidateTest : public SshImportTest, public ::testing::WithParamInterface<CandidateCase> {};

TEST_P(SshCandidateTest, ValuesOfTheAlias) {
    const CandidateCase& c = GetParam();
    const ImportResult r = import(c.fixture);
    const ImportItem& item = find(r, c.alias);
    EXPECT_EQ(item.session.host, c.host);
    EXPECT_EQ(item.session.port, c.port);
    EXPECT_EQ(item.session.username, c.user);
    EXPECT_EQ(item.session.auth, c.auth);
    EXPECT_EQ(item.session.key_path, c.key_path);
    EXPECT_EQ(item.note, c.note);
}

// Ends in the USERNAME value set by SshImportTest, so the two have to change together.
const std::string user_note = "no User set; using local";
const std::string proxy_note = "ProxyJump/ProxyCommand is not supported: connects directly";
const std::string remote_note = "RemoteForward is not supported";
constexpr AuthMethod Pw = AuthMethod::Password;
constexpr AuthMethod Key = AuthMethod::Key;

// For most options the first value found for an alias is the one used. A port that can't be read
// gives 22, yet 0 and 65535 are accepted as written. The "tokens" row shows the expansion: %d is
// "/Users/x", %h "tokens", %r "bob" and %u "local". The notes of "jump" show the order: missing
// user first, forwards next, proxy last, joined by "; ".
INSTANTIATE_TEST_SUITE_P(
    Fixtures, SshCandidateTest,
    ::testing::Values(
        // A value before the first Host line beats the Host block's own.
        CandidateCase{"block_zero.conf", "alpha", "alpha", 2022, "global", Pw, "", std::nullopt},
        CandidateCase{"block_zero.conf", "beta", "beta", 2022, "global", Pw, "", std::nullopt},
        CandidateCase{"two_patterns.conf", "web1", "web1.example.com", 22, "deploy", Pw, "", std::nullopt},
        CandidateCase{"two_patterns.conf", "web2", "web2.example.com", 22, "deploy", Pw, "", std::nullopt},
        // The star block comes first, so its Port wins.
        CandidateCase{"first_match.conf", "db", "db", 2200, "dba", Pw, "", std::nullopt},
        CandidateCase{"negation.conf", "db", "db", 22, "local", Pw, "", user_note},
        CandidateCase{"negation.conf", "web", "web", 22, "everyone", Pw, "", std::nullopt},
        CandidateCase{"patterns.conf", "web1", "web1", 1001, "caps", Pw, "", std::nullopt},
        CandidateCase{"patterns.conf", "web10", "web10", 22, "caps", Pw, "", std::nullopt},
        CandidateCase{"ports.conf", "zero", "zero", 0, "local", Pw, "", user_note},
        CandidateCase{"ports.conf", "plus", "plus", 22, "local", Pw, "", user_note},
        CandidateCase{"ports.conf", "word", "word", 22, "local", Pw, "", user_note},
        CandidateCase{"ports.conf", "big", "big", 22, "local", Pw, "", user_note},
        CandidateCase{"ports.conf", "max", "max", 65535, "local", Pw, "", user_note},
        // The first Port line counts even when it does not read.
        CandidateCase{"ports.conf", "twice", "twice", 22, "local", Pw, "", user_note},
        CandidateCase{"ports.conf", "minus", "minus", 22, "local", Pw, "", user_note},
        CandidateCase{"hostname.conf", "db", "db-prod", 22, "local", Pw, "", user_note},
        CandidateCase{"hostname.conf", "plain", "plain", 22, "local", Pw, "", user_note},
        CandidateCase{"hostname.conf", "both", "first.example", 22, "local", Pw, "", user_note},
        CandidateCase{"identity.conf", "git", "git", 22, "git", Key, "/Users/x/.ssh/id_git", std::nullopt},
        // %d, %h, %r and %u expand; %p does not.
        CandidateCase{"identity.conf", "tokens", "tokens", 22, "bob", Key, "/Users/x/keys/tokens-bob-local-%p",
                      std::nullopt},
        CandidateCase{"identity.conf", "tilde", "tilde", 22, "t", Key, "/Users/xkeys", std::nullopt},
        CandidateCase{"identity.conf", "spaced", "spaced", 22, "s", Key, "/Users/x/My Keys/id", std::nullopt},
        // %r is the user found, the local name when there is no User line.
        CandidateCase{"identity.conf", "nouser", "nouser", 22, "local", Key, "/Users/x/.ssh/local", user_note},
        CandidateCase{"identity.conf", "none", "none", 22, "n", Pw, "", std::nullopt},
        CandidateCase{"syntax.conf", "alpha", "alpha.example", 2022, "local", Pw, "", user_note},
        CandidateCase{"syntax.conf", "beta", "beta", 2201, "quoted", Pw, "", std::nullopt},
        CandidateCase{"syntax.conf", "gamma", "gamma", 2201, "quoted", Pw, "", std::nullopt},
        CandidateCase{"crlf.conf", "crlf", "crlf", 2300, "windows", Pw, "", std::nullopt},
        CandidateCase{"notes.conf", "jump", "jump", 22, "local", Pw, "",
                      user_note + "; " + remote_note + "; " + remote_note + "; LocalForward bad not understood; " +
                          proxy_note},
        // ProxyCommand is only noted; the host stays as found.
        CandidateCase{"notes.conf", "cmd", "cmd", 22, "c", Pw, "", proxy_note},
        CandidateCase{"notes.conf", "quiet", "quiet", 22, "local", Pw, "", user_note + "; " + proxy_note}),
    [](const auto& test) {
        // The alias alone would not be unique, since "alpha" and "db" appear in more than one
        // fixture. The first row becomes "block_zero_conf_alpha".
        std::string name = std::string(test.param.fixture) + "_" + test.param.alias;
        for (char& ch : name) {
            // Replaces the dot of the file name and other characters that GoogleTest doesn't allow
            // in test names. The cast keeps isalnum defined for negative char values.
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

TEST_F(SshImportTest, AliasesInOrderWithoutRepeatsOrPatterns) {
    // Repeats are found by exact comparison: "A" stays as a candidate next to "a", although
    // pattern matching ignores the case of these letters.
    EXPECT_THAT(names_of(import("dedupe.conf")), ElementsAre("a", "b", "c", "A"));
    EXPECT_THAT(names_of(import("two_patterns.conf")), ElementsAre("web1", "web2"));
    // Patterns with a wildcard or a negation supply options but are no aliases, so the list holds
    // plain names.
    EXPECT_THAT(names_of(import("negation.conf")), ElementsAre("db", "web"));
    EXPECT_THAT(names_of(import("syntax.conf")), ElementsAre("alpha", "beta", "gamma"));
}

TEST_F(SshImportTest, NoHostLinesGiveNothing) {
    const ImportResult r = import("no_hosts.conf");
    EXPECT_THAT(r.items, IsEmpty());
    EXPECT_THAT(r.warnings, IsEmpty());
    // Empty text still gives the starting block for "*", but that names no alias and so yields no
    // candidate.
    EXPECT_THAT(import_ssh_config("", home, std::nullopt).items, IsEmpty());
}

TEST_F(SshImportTest, FixedFieldsOfEveryCandidate) {
    const ImportResult r = import("block_zero.conf");
    ASSERT_EQ(r.items.size(), 2u);
    for (const ImportItem& i : r.items) {
        EXPECT_EQ(i.source, ImportSource::OpenSsh);
        EXPECT_FALSE(i.already_saved);
        // Ticking is left to the proposal, which knows the saved sessions.
        EXPECT_FALSE(i.selected);
        EXPECT_EQ(i.session.protocol, Protocol::Ssh);
        EXPECT_EQ(i.session.group, "OpenSSH");
        EXPECT_TRUE(i.session.rdp_embedded);
        EXPECT_TRUE(i.session.rdp_fullscreen);
        EXPECT_EQ(i.session.rdp_width, 1920u);
        EXPECT_EQ(i.session.rdp_height, 1080u);
        EXPECT_FALSE(i.session.rdp_store_credential);
        EXPECT_EQ(i.session.font_size, std::nullopt);
        EXPECT_THAT(i.session.forwards, IsEmpty());
        // The form of a random (version 4) UUID: the third group starts with 4 and the fourth with
        // 8, 9, a or b.
        EXPECT_THAT(i.session.id, ::testing::MatchesRegex(
                                      "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    }
    // The ids must differ within one import, because both candidates can be saved to the same
    // store.
    EXPECT_NE(r.items[0].session.id, r.items[1].session.id);
}

TEST_F(SshImportTest, DefaultIdentityOnlyWithoutIdentityFileAndUnexpanded) {
    // The default contains "~" and "%h" on purpose. An IdentityFile value would have them
    // expanded, but the default is a finished path and has to come back unchanged.
    const ImportResult r = import("identity.conf", "~/%h/id");
    EXPECT_EQ(find(r, "none").session.auth, AuthMethod::Key);
    EXPECT_EQ(find(r, "none").session.key_path, "~/%h/id");
    EXPECT_EQ(find(r, "git").session.key_path, "/Users/x/.ssh/id_git");
}

TEST_F(SshImportTest, ForwardsOfEveryApplyingBlockInOrder) {
    const ImportResult r = import("forwards.conf");
    const ImportItem& fw = find(r, "fw");
    // Forwards add up over the applying blocks, unlike options such as Port, where the first value
    // wins. Local and dynamic ones share one list in the order of their lines.
    EXPECT_THAT(fw.session.forwards,
                ElementsAre(Forward{ForwardKind::Local, 8080, "localhost", 80}, Forward{ForwardKind::Local, 8081, "::1", 81},
                            Forward{ForwardKind::Local, 8082, "db.internal", 5432},
                            Forward{ForwardKind::Dynamic, 1080, "", 0}, Forward{ForwardKind::Dynamic, 1081, "", 0},
                            Forward{ForwardKind::Local, 8086, "", 86},
                            Forward{ForwardKind::Local, 9000, "later", 9000}));
    // An unreadable forward is left out of the list and named in the note with its original value,
    // while the lines after it are still read.
    EXPECT_EQ(fw.note, "LocalForward 8083 not understood; LocalForward 8084 localhost not understood; "
                       "LocalForward x localhost:80 not understood; LocalForward 8085 localhost:y not understood; "
                       "DynamicForward socks not understood");
}

TEST_F(SshImportTest, EmptyLocalUserName) {
    env_.unset("USERNAME");
    const ImportResult r = import("negation.conf");
    EXPECT_EQ(find(r, "db").session.username, "");
    // The note stays even when there is no local name to show, so it ends right after "using ".
    EXPECT_EQ(find(r, "db").note, "no User set; using ");
    // A value that isn't valid UTF-8 is treated like an unset variable, so no broken text gets
    // into a session.
    env_.set("USERNAME", "bad\xFF");
    EXPECT_EQ(find(import("negation.conf"), "db").session.username, "");
}

TEST_F(SshImportTest, IndonesianTexts) {
    // Must come before the imports below, which word their notes and warnings as they run.
    lang_.emplace(UiLanguage::Indonesian);
    EXPECT_EQ(find(import("notes.conf"), "jump").note,
              "User tidak diatur; memakai local; RemoteForward belum didukung; RemoteForward belum didukung; "
              "LocalForward bad tidak dipahami; ProxyJump/ProxyCommand belum didukung: menyambung langsung");
    EXPECT_EQ(find(import("forwards.conf"), "fw").note,
              "LocalForward 8083 tidak dipahami; LocalForward 8084 localhost tidak dipahami; "
              "LocalForward x localhost:80 tidak dipahami; LocalForward 8085 localhost:y tidak dipahami; "
              "DynamicForward socks tidak dipahami");
    EXPECT_THAT(import("syntax.conf").warnings,
                ElementsAre("~/.ssh/config: Include ~/.ssh/conf.d/* tidak diikuti",
                            "~/.ssh/config: Include other.conf tidak diikuti"));
}

TEST_F(SshImportTest, NothingNamedInTheFileIsRun) {
    test::TempDir dir;
    // Nothing creates this path, so if it exists after the import, a command from the text has
    // been run.
    const fs::path marker = dir / "ran";
    // Names the marker in two commands and in an Include, with PermitLocalCommand switched on, so
    // that the import has several occasions to act on it.
    const std::string text = "Host evil\n    ProxyCommand touch " + marker.string() + "\n    LocalCommand touch " +
                             marker.string() + "\n    PermitLocalCommand yes\nInclude " + marker.string() + "\n";
    const ImportResult r = import_ssh_config(text, home, std::nullopt);
    ASSERT_EQ(r.items.size(), 1u);
    // The proxy line is reported in the note; LocalCommand and PermitLocalCommand are passed over
    // without one.
    EXPECT_EQ(r.items[0].note, user_note + "; " + proxy_note);
    EXPECT_FALSE(fs::exists(marker));
}

// ---- quick connect look-up -------------------------------------------------

TEST(LookupSshConfigAlias, FindsTheAliasIgnoringAsciiCase) {
    // Has to exist before the look-up, which takes no path and finds the file through HOME.
    test::TempHome h;
    h.put(".ssh/config", "Host DB\n    HostName db.internal\n    User dba\nHost web\n    HostName real.example\n");
    // The content doesn't matter. The file has to exist so that it becomes the default key, as the
    // config names no IdentityFile.
    h.put(".ssh/id_ecdsa", "key");
    auto found = lookup_ssh_config_alias("db");
    ASSERT_TRUE(found.has_value());
    // The session carries the name as written in the file, not as typed.
    EXPECT_EQ(found->name, "DB");
    EXPECT_EQ(found->host, "db.internal");
    EXPECT_EQ(found->username, "dba");
    EXPECT_EQ(found->auth, AuthMethod::Key);
    EXPECT_EQ(found->key_path, h.text() + "/.ssh/id_ecdsa");
    EXPECT_EQ(found->id.size(), 36u);
    // The other direction: lower case in the file and upper case in the search.
    EXPECT_TRUE(lookup_ssh_config_alias("WEB").has_value());
    // A name that only stands in a HostName value is no alias.
    EXPECT_FALSE(lookup_ssh_config_alias("db.internal").has_value());
    // The whole alias has to match, so a first letter or an empty search finds nothing.
    EXPECT_FALSE(lookup_ssh_config_alias("d").has_value());
    EXPECT_FALSE(lookup_ssh_config_alias("").has_value());
}

TEST(LookupSshConfigAlias, OnlyValidUtf8) {
    test::TempHome h;
    // There is no config file yet; the look-up answers with nothing and doesn't fail.
    EXPECT_FALSE(lookup_ssh_config_alias("db").has_value());
    // E9 followed by a line end isn't valid UTF-8. The Host line itself is readable, but one bad
    // byte makes the look-up refuse the whole file.
    h.put(".ssh/config", "Host db\n    User caf\xE9\n");
    EXPECT_FALSE(lookup_ssh_config_alias("db").has_value());
}

// ---- default_identity_file -------------------------------------------------

TEST(DefaultIdentityFile, FirstRegularFileInOrder) {
    // The steps build on each other and show the order id_ed25519, id_ecdsa, id_rsa: the weakest
    // candidate is created first and the later ones take over from it.
    test::TempDir dir;
    const std::string home_text = dir.path().string();
    fs::create_directories(dir / ".ssh");
    // An existing but empty .ssh folder gives no value.
    EXPECT_EQ(default_identity_file(home_text), std::nullopt);

    test::write_file(dir / ".ssh/id_rsa", "rsa");
    EXPECT_EQ(default_identity_file(home_text), home_text + "/.ssh/id_rsa");

    // A folder does not count.
    fs::create_directories(dir / ".ssh/id_ed25519");
    // The folder has the name that ranks first, so a check for mere existence would return it
    // instead of id_rsa.
    EXPECT_EQ(default_identity_file(home_text), home_text + "/.ssh/id_rsa");

    // A link to a regular file counts; a dangling one does not.
    test::write_file(dir / "real_key", "ecdsa");
    // The target is never created, so the link ranks above id_rsa by name but leads to no file and
    // is passed over.
    fs::create_symlink(dir / "nowhere", dir / ".ssh/id_ecdsa");
    EXPECT_EQ(default_identity_file(home_text), home_text + "/.ssh/id_rsa");
    // The dangling link has to go first, because create_symlink fails when the name is already
    // taken.
    fs::remove(dir / ".ssh/id_ecdsa");
    fs::create_symlink(dir / "real_key", dir / ".ssh/id_ecdsa");
    EXPECT_EQ(default_identity_file(home_text), home_text + "/.ssh/id_ecdsa");

    // Clears the folder of the same name so that a regular file can be written in its place; it
    // then wins over the two other keys.
    fs::remove(dir / ".ssh/id_ed25519");
    test::write_file(dir / ".ssh/id_ed25519", "ed");
    EXPECT_EQ(default_identity_file(home_text), home_text + "/.ssh/id_ed25519");
}

// With an empty home the path is relative, so the test has to move into a folder of its own to
// control what is found.
TEST(DefaultIdentityFile, EmptyHomeLooksInTheWorkingFolder) {
    test::TempDir dir;
    // The working folder belongs to the whole process, so it is remembered here and put back for
    // the tests that follow.
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const auto none = default_identity_file("");
    // A relative path, which now lies inside the temporary folder, the same place the next line
    // writes to through dir.
    fs::create_directories(".ssh");
    test::write_file(dir / ".ssh/id_ecdsa", "k");
    const auto found = default_identity_file("");
    // Both results are taken before this and compared after it, so the process has left the
    // temporary folder before dir is destroyed.
    fs::current_path(before);
    EXPECT_EQ(none, std::nullopt);
    // No slash in front: an empty home must not turn into "/.ssh" at the root of the file system.
    EXPECT_EQ(found, ".ssh/id_ecdsa");
}

}  // namespace
}  // namespace qv
