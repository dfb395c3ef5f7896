// The release service's answer and the change log, read strictly, and the
// notes that an announcement keeps.

#include "updater/release.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

TEST(ReleaseAnswer, ReadsTheVersionAndTheInstallerAddress) {
    struct Case {
        std::string text;
        std::string version;
        std::optional<std::string> installer;
    };
    const std::vector<Case> cases = {
        {R"({"versi": "1.1.21"})", "1.1.21", std::nullopt},
        {R"({"versi": "1.1.21", "url_pemasang": null})", "1.1.21", std::nullopt},
        {R"({"url_pemasang": "https://x/q.dmg", "versi": "2.0"})", "2.0", "https://x/q.dmg"},
        // Other keys are skipped, whatever they hold.
        {R"( {"catatan": [1, {"a": null}], "versi": "v1.2", "ukuran": 12.5} )", "v1.2", std::nullopt},
        {"{\"versi\": \"1.1.22\"}\n\r\t ", "1.1.22", std::nullopt},
        {R"({"versi": "1.\u0032"})", "1.2", std::nullopt},
    };
    for (const Case& c : cases) {
        auto release = read_release(c.text);
        // The text is part of the message, because one loop runs all the cases and a bare failure
        // would not say which.
        ASSERT_TRUE(release) << c.text << ": " << release.error().display();
        EXPECT_EQ(release->version, c.version) << c.text;
        EXPECT_EQ(release->installer_url, c.installer) << c.text;
    }
}

// The reader must reject the whole answer rather than fall back on defaults. A repeated key is
// refused even when its first value was null, so neither value wins silently.
TEST(ReleaseAnswer, RefusesWhatIsNotExactlyOneReleaseObject) {
    struct Case {
        std::string text;
        // A fragment that the message must contain. Some cases include the position, others only
        // the reason.
        std::string error;
    };
    // Columns count from 1 and point at where reading stopped. In "not json" the n could begin
    // null, so the o in column 2 is the first wrong character. A missing field is noticed only at
    // the closing brace, which is column 21 in the "version" case.
    const std::vector<Case> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"not json", "expected ident at line 1 column 2"},
        {"<html>", "expected value at line 1 column 1"},
        {R"({"version": "1.1.21"})", "missing field `versi` at line 1 column 21"},
        {R"({"versi": "1.1.21", "url_pemasang": 5})",
         "invalid type: integer `5`, expected a string or null at line 1 column 37"},
        {R"({"versi": "1.1.21", "url_pemasang": true})", "invalid type: boolean `true`, expected a string or null"},
        {R"({"versi": "1.1.21", "url_pemasang": {}})", "invalid type: map, expected a string or null"},
        {R"({"versi": 1.2})", "invalid type: floating point `1.2`, expected a string"},
        {R"({"versi": null})", "invalid type: null, expected a string"},
        {R"({"versi": "1.1.21", "versi": "9.9"})", "duplicate field `versi`"},
        {R"({"versi": "1.1.21", "url_pemasang": null, "url_pemasang": "x"})", "duplicate field `url_pemasang`"},
        {R"({"versi": "1.1.21"} x)", "trailing characters at line 1 column 21"},
        {R"({"versi": "1.1.21"}{})", "trailing characters"},
        {R"({"versi": "1.1.21",})", "trailing comma"},
        {R"({"versi": "1.1.21")", "EOF while parsing an object"},
        // The reader's sequence form of a struct is not taken here.
        {R"(["1.1.21", null])", "invalid type: sequence, expected struct Release at line 1 column 0"},
        {R"(  ["1.1.21"])", "invalid type: sequence, expected struct Release"},
        {R"("1.1.21")", "invalid type: string \"1.1.21\", expected struct Release"},
        {"null", "invalid type: null, expected struct Release"},
        {"[\"1.1.21\"", "EOF while parsing a list"},
    };
    for (const Case& c : cases) {
        auto release = read_release(c.text);
        ASSERT_FALSE(release) << c.text;
        EXPECT_NE(release.error().display().find(c.error), std::string::npos)
            << c.text << "\n  got: " << release.error().display() << "\n  want: " << c.error;
    }
}

const std::string kLog = R"([
  {"versi": "1.1.19", "en": ["old"], "id": ["lama"]},
  {"versi": "1.1.20", "en": ["ours"], "id": ["punya kita"]},
  {"versi": "1.1.21", "en": ["Faster SFTP", "Fixes"], "id": ["SFTP lebih cepat", "Perbaikan"], "tanggal": "2026-01-02"},
  {"versi": "1.1.22", "en": [], "id": []},
  {"versi": "1.2.0", "en": ["future"], "id": ["masa depan"]}
])";

TEST(ChangeLog, ReadsEveryEntryInDocumentOrder) {
    auto log = read_change_log(kLog);
    ASSERT_TRUE(log) << log.error().display();
    ASSERT_EQ(log->size(), 5u);
    // Comparing whole Notes also catches swapped languages. The entry's extra "tanggal" key must
    // not disturb the reading.
    EXPECT_EQ((*log)[2], (Notes{"1.1.21", {"Faster SFTP", "Fixes"}, {"SFTP lebih cepat", "Perbaikan"}}));
    EXPECT_EQ((*log)[3], (Notes{"1.1.22", {}, {}}));
    // A log without entries is valid and reads as an empty list, so callers can tell it from an
    // unreadable one.
    auto empty = read_change_log(" [] ");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

// There is no partial result: one bad entry costs all the others too. Most cases are a single
// change away from a valid log, so each one tests its own rule.
TEST(ChangeLog, AnyFlawMakesTheWholeLogUnreadable) {
    const std::vector<std::string> cases = {
        R"([{"versi": "1.1.21", "en": ["a"]}])",                           // no id
        R"([{"versi": "1.1.21", "id": ["a"]}])",                           // no en
        R"([{"en": [], "id": []}])",                                       // no versi
        R"([{"versi": "1.1.21", "en": ["a"], "id": ["b"], "en": ["c"]}])",  // a key twice
        R"([{"versi": "1.1.21", "en": [1], "id": []}])",                   // a line that is no string
        R"([{"versi": "1.1.21", "en": "a", "id": []}])",                   // lines that are no list
        R"([["1.1.21", [], []]])",                                         // an entry as a list
        R"({"versi": "1.1.21", "en": [], "id": []})",                      // no list around it
        R"([{"versi": "1.1.21", "en": [], "id": []}] [])",                 // text after it
        R"([{"versi": "1.1.21", "en": [], "id": []},])",                   // trailing comma
        "",
    };
    for (const std::string& text : cases) EXPECT_FALSE(read_change_log(text)) << text;
}

// Writes each note as its version and first English line, such as "1.1.21:Faster SFTP", or the
// bare version when there are no lines. The line tells apart entries whose versions are equal; the
// empty test guards the index.
std::vector<std::string> versions(const std::vector<Notes>& notes) {
    std::vector<std::string> out;
    for (const Notes& n : notes) out.push_back(n.version + (n.lines_en.empty() ? "" : ":" + n.lines_en[0]));
    return out;
}

// The range leaves out our own version and includes the newest one.
TEST(ChangeLog, KeepsTheVersionsAfterOursUpToTheNewestNewestFirst) {
    auto log = read_change_log(kLog);
    ASSERT_TRUE(log);
    // 1.1.19 and 1.1.20 are not after ours and 1.2.0 lies past the newest, which leaves two. An
    // entry without lines is still kept.
    EXPECT_EQ(versions(select_notes(*log, "1.1.20", "1.1.22")),
              (std::vector<std::string>{"1.1.22", "1.1.21:Faster SFTP"}));
    // "1.2" as the upper end still takes in 1.2.0, since a missing part counts as zero.
    EXPECT_EQ(versions(select_notes(*log, "1.1.20", "1.2")),
              (std::vector<std::string>{"1.2.0:future", "1.1.22", "1.1.21:Faster SFTP"}));
    // Our own version is the last entry in the log, so nothing is left, and that is an empty list
    // rather than an error.
    EXPECT_TRUE(select_notes(*log, "1.2.0", "1.3").empty());

    // Equal versions keep their order in the document, also when written
    // differently; the order of different versions is by number, not text.
    const std::vector<Notes> mixed = {
        {"1.1.21", {"first"}, {}},  {"1.1.30", {"thirty"}, {}}, {"1.1.21.0", {"second"}, {}},
        {"v1.1.21", {"third"}, {}}, {"1.1.100", {"hundred"}, {}}, {"1.1.20", {"ours"}, {}},
    };
    EXPECT_EQ(versions(select_notes(mixed, "1.1.20", "1.1.100")),
              (std::vector<std::string>{"1.1.100:hundred", "1.1.30:thirty", "1.1.21:first", "1.1.21.0:second",
                                        "v1.1.21:third"}));
}

}  // namespace
}  // namespace qv
