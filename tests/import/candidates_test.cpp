/*
 * Checks how import candidates are prepared: text is read as UTF-8 or Latin-1, sessions are
 * reduced to a key that tells duplicates, candidates are marked against the saved sessions, and
 * results are joined. The two parameterised suites work from a table of cases, so a new case needs
 * only a new entry. Small helpers build the sessions and items that the later tests share.
 */
#include "import/candidates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "import_test_util.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::fixture_path;

// What the two readers must give for one fixture: lossy is for read_text_lossy, strict for
// read_text_utf8. Where lossy has text and strict is nullopt, the file exists but is not valid
// UTF-8.
struct ReadCase {
    const char* name;
    const char* file;
    std::optional<std::string> lossy;
    std::optional<std::string> strict;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.file; }

class ReadTextTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadTextTest, ReadsAsUtf8OrWholeLatin1) {
    const ReadCase& c = GetParam();
    const fs::path path = fixture_path(c.file);
    EXPECT_EQ(read_text_lossy(path), c.lossy);
    EXPECT_EQ(read_text_utf8(path), c.strict);
}

// Some literals are cut in two after a hex escape: in "\xBF" "BOM" the B would otherwise be read
// as a further hex digit. In mixed.txt the bytes C3 A9 of a valid "é" are converted one by one, C3
// to C3 83 and A9 to C2 A9.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadTextTest,
    ::testing::Values(
        ReadCase{"Utf8", "text/utf8.txt", "Host caf\xC3\xA9\n", "Host caf\xC3\xA9\n"},
        ReadCase{"ByteOrderMarkKept", "text/bom.txt", "\xEF\xBB\xBF" "BOM\n", "\xEF\xBB\xBF" "BOM\n"},
        ReadCase{"Empty", "text/empty.txt", "", ""},
        // A Windows code page file: every byte 0x80-0xFF is U+0080-U+00FF.
        ReadCase{"SingleByteCodePage", "text/cp1252.ini",
                 "[Bookmarks]\nCaf\xC3\xA9 \xC3\x80 \xC3\xBF=#109#0%h\n", std::nullopt},
        // One bad sequence makes the whole file Latin-1, the valid "é" included.
        ReadCase{"OneInvalidSequenceMakesAllLatin1", "text/mixed.txt",
                 "ok \xC3\x83\xC2\xA9 then bad \xC3\x83(\n", std::nullopt},
        ReadCase{"Missing", "text/missing.txt", std::nullopt, std::nullopt},
        ReadCase{"Folder", "text", std::nullopt, std::nullopt}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ReadText, UnreadableFileGivesNone) {
    test::TempDir dir;
    const fs::path fifo = dir / "pipe";
    // Has to stop the test on failure: a path that does not exist gives nullopt too, and the check
    // below would pass without a FIFO.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Not a regular file: never opened, so the read cannot hang.
    EXPECT_EQ(read_text_lossy(fifo), std::nullopt);
}

TEST(Latin1, EveryByteBecomesItsCodePoint) {
    std::string all;
    // Byte 0 is included, so the conversion has to go by the length of the string and not stop at
    // a NUL.
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string text = latin1_to_utf8(all);
    std::string expected;
    for (int b = 0; b < 128; ++b) expected.push_back(static_cast<char>(b));
    // Code points from 0x80 to 0xFF take two bytes in UTF-8, the top two bits in the first and the
    // low six in the second. For 0xE9, 0xE9 >> 6 is 3 and gives 0xC3; 0xE9 & 0x3F is 0x29 and
    // gives 0xA9.
    for (int b = 128; b < 256; ++b) {
        expected.push_back(static_cast<char>(0xC0 | (b >> 6)));
        expected.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
    EXPECT_EQ(text, expected);
}

// Sets just the four fields that the duplicate key is made of; the rest keep their defaults.
Session ssh(std::string host, std::uint16_t port, std::string user, Protocol protocol = Protocol::Ssh) {
    Session s;
    s.host = std::move(host);
    s.port = port;
    s.username = std::move(user);
    s.protocol = protocol;
    return s;
}

struct KeyCase {
    Session session;
    const char* key;
};

// The key joins protocol, host, port and user with bars. Host and user are trimmed and
// lower-cased, so " Root " counts as "root". A session without a user keeps the last bar.
TEST(DuplicateKey, ProtocolTrimmedLowerHostPortUser) {
    Session named = ssh("h", 22, "u");
    named.name = "Name";
    named.group = "G";
    named.key_path = "/k";
    named.auth = AuthMethod::Key;
    named.forwards = {Forward{ForwardKind::Dynamic, 1080, "", 0}};
    const KeyCase cases[] = {
        {ssh("  Build-Box \t", 22, " Root "), "Ssh|build-box|22|root"},
        {ssh("10.0.0.5", 3389, "", Protocol::Rdp), "Rdp|10.0.0.5|3389|"},
        // Unicode lower-casing and white space (U+00A0 is white space).
        {ssh("\xC2\xA0\xC3\x9C" "BER", 2222, "\xC3\x89va"), "Ssh|\xC3\xBC" "ber|2222|\xC3\xA9va"},
        // Name, folder, key, authentication and tunnels play no part.
        {named, "Ssh|h|22|u"},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(duplicate_key(c.session), c.key) << c.key;
}

ImportItem item_of(Session s) {
    ImportItem i;
    i.session = std::move(s);
    return i;
}

// already_saved holds one entry for each item, in the same order. It is also true for a repeat
// within the list itself: of three equal items with nothing saved, the second and third are
// marked.
struct MarkCase {
    const char* name;
    std::vector<Session> saved;
    std::vector<Session> items;
    std::vector<bool> already_saved;  // selected is the opposite
};

void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }

class MarkDuplicatesTest : public ::testing::TestWithParam<MarkCase> {};

TEST_P(MarkDuplicatesTest, OnlyTheFirstOfEqualCandidatesIsTicked) {
    const MarkCase& c = GetParam();
    std::vector<ImportItem> items;
    for (const Session& s : c.items) {
        ImportItem i = item_of(s);
        i.selected = !i.selected;  // whatever they were before
        // Starts out true so that mark_duplicate_imports has to clear the flag as well as set it.
        i.already_saved = true;
        items.push_back(i);
    }
    mark_duplicate_imports(items, c.saved);
    // The loop uses one index for both lists, so their sizes must agree first.
    ASSERT_EQ(items.size(), c.already_saved.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].already_saved, c.already_saved[i]) << i;
        EXPECT_EQ(items[i].selected, !c.already_saved[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkDuplicatesTest,
    ::testing::Values(
        MarkCase{"BlanksAndCaseAreTheSame", {}, {ssh(" Build-Box ", 22, "Root"), ssh("build-box", 22, "root")},
                 {false, true}},
        MarkCase{"OtherPortIsNoDuplicate", {ssh("h", 22, "u")}, {ssh("h", 2222, "u")}, {false}},
        MarkCase{"SavedSessionIsNeverTicked", {ssh("h", 22, "u")}, {ssh("H", 22, "U"), ssh("x", 22, "u")},
                 {true, false}},
        MarkCase{"ProtocolCounts", {ssh("h", 22, "u")}, {ssh("h", 22, "u", Protocol::Rdp)}, {false}},
        MarkCase{"ThreeEqual", {}, {ssh("a", 1, "b"), ssh("a", 1, "b"), ssh("a", 1, "b")}, {false, true, true}},
        MarkCase{"Empty", {ssh("a", 1, "b")}, {}, {}}),
    [](const auto& test) { return std::string(test.param.name); });

// The second result brings two items and two warnings, so a reversed order within it would show as
// well.
TEST(AppendImportResult, KeepsBothOrders) {
    ImportResult into;
    into.items = {item_of(ssh("a", 1, ""))};
    into.warnings = {"w1"};
    ImportResult more;
    more.items = {item_of(ssh("b", 2, "")), item_of(ssh("c", 3, ""))};
    more.warnings = {"w2", "w3"};
    append_import_result(into, more);
    ASSERT_EQ(into.items.size(), 3u);
    EXPECT_EQ(into.items[0].session.host, "a");
    EXPECT_EQ(into.items[1].session.host, "b");
    EXPECT_EQ(into.items[2].session.host, "c");
    EXPECT_THAT(into.warnings, ::testing::ElementsAre("w1", "w2", "w3"));
}

TEST(ImportSourceHeading, SameInBothLanguages) {
    for (UiLanguage l : {UiLanguage::English, UiLanguage::Indonesian}) {
        test::ScopedLanguage lang(l);
        EXPECT_EQ(import_source_heading(ImportSource::OpenSsh), "OpenSSH (~/.ssh/config)");
        EXPECT_EQ(import_source_heading(ImportSource::MobaXterm), "MobaXterm");
        EXPECT_EQ(import_source_heading(ImportSource::Export), "Quorvane");
    }
}

}  // namespace
}  // namespace qv
