/*
 * Exports chosen sessions to a JSON file and reads such files back, checking the exact text, the
 * outcome and the messages. The fixture replaces the save dialog with a chooser that records what
 * it was asked and gives a fixed answer, so a test decides between a path, a cancel and a failure.
 * Written files go through read_export_file again to show that sessions and their order survive.
 * The language and time zone are fixed because both show up in the compared text. The reading
 * tests need no files of their own: they pass text straight in and compare ids or the full error.
 */
#include "session/export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "test_util.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::golden;
using test::read_file;
using test::simple_session;
using test::write_file;

// Differs from the plain sessions in host, user name and font size, so a field lost on the way
// shows up. 15.5 has an exact binary form and compares equal after a trip through text.
Session db_session() {
    Session s = simple_session("c", "db", "Prod/DB");
    s.host = "db.example.org";
    s.username = "root";
    s.font_size = 15.5f;
    return s;
}

std::vector<std::string> ids(const std::vector<Session>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.id);
    return out;
}

// Turns both outcomes into text: a document that is wrongly accepted shows up as "ok" in the
// comparison instead of being dereferenced as an error.
std::string read_error(std::string_view text) {
    auto r = read_export_file(text);
    return r ? "ok" : r.error().display();
}

class ExportTest : public ::testing::Test {
protected:
    // Records the options it was asked with and answers with `answer`.
    ExportPathChooser chooser(Result<std::optional<fs::path>> answer) {
        // Holds its own copy of the answer but points back to the fixture, so the chooser must not
        // be used after the test has ended.
        return [this, answer](const SaveDialogOptions& o) {
            asked_.push_back(o);
            return answer;
        };
    }

    SessionStore store_with_three() {
        SessionStore store;
        // The store's order is 1, 2, c. Tests select in a different order to show which of the two
        // an export follows.
        store.sessions = {simple_session("1", "one"), simple_session("2", "two"), db_session()};
        return store;
    }

    test::TempDir dir_{"qv-export"};
    // Status texts and dialog titles are translated, so the language is fixed here. A test may put
    // another one on top for its own scope.
    test::ScopedLanguage lang_{UiLanguage::English};
    test::ScopedEnv tz_{"TZ", "UTC"};
    std::vector<SaveDialogOptions> asked_;
};

TEST_F(ExportTest, DocumentLayout) {
    const std::vector<Session> one = {db_session()};
    // The time is passed in as text and not read from the clock, which is what makes a comparison
    // with a stored file possible. An empty list still gives a complete document.
    EXPECT_EQ(build_export_document(one, "2024-05-01T12:30:00.500+07:00"), golden("export_one.json"));
    EXPECT_EQ(build_export_document({}, "2024-05-01T12:30:00+00:00"), golden("export_empty.json"));
}

TEST_F(ExportTest, CollectsSelectedSessionsInEntryOrder) {
    SessionStore store = store_with_three();
    // Two sessions now share the id "2", and the lookup must settle on the first.
    store.sessions.push_back(simple_session("2", "second with the same id"));
    const std::vector<ExportEntry> entries = {
        {"c", true}, {"deleted", true}, {"1", false}, {"2", true}, {"c", true}};
    const auto got = collect_export_sessions(entries, store);
    // Traced through the entries: "c" is taken, "deleted" is not in the store and is skipped, "1"
    // is not selected, "2" is taken, and the second "c" is taken again. Repeated entries are not
    // merged.
    EXPECT_THAT(ids(got), ElementsAre("c", "2", "c"));
    EXPECT_EQ(got[1].name, "two");  // the first session with the id
    EXPECT_EQ(got[0], db_session());
}

TEST_F(ExportTest, WritesTheChosenFile) {
    const SessionStore store = store_with_three();
    const fs::path target = dir_ / "out.json";
    const std::vector<ExportEntry> entries = {{"c", true}, {"gone", true}, {"1", true}, {"2", false}};
    ::tzset();
    const ExportOutcome out = write_export_file(entries, store, chooser(std::optional<fs::path>(target)));
    EXPECT_EQ(out.result, ExportResult::Exported);
    // Four entries, but "gone" has no session and "2" is not selected, so two are written and
    // counted. An unknown id is not an error.
    EXPECT_EQ(out.exported, 2u);
    EXPECT_EQ(out.path, target);
    EXPECT_EQ(out.status_text, "2 sessions exported to " + target.string());

    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0].title, "Export sessions");
    EXPECT_EQ(asked_[0].file_name, "quorvane-sessions.json");
    EXPECT_TRUE(asked_[0].start_folder.empty());
    ASSERT_EQ(asked_[0].filters.size(), 1u);
    EXPECT_EQ(asked_[0].filters[0].name, "JSON");
    EXPECT_THAT(asked_[0].filters[0].extensions, ElementsAre("json"));

    const std::string text = read_file(target);
    std::smatch m;
    // The time of writing cannot be known beforehand, so it is matched by shape: no fraction, or
    // one of 3, 6 or 9 digits. The offset must be +00:00 because the fixture sets TZ to UTC. It
    // stays outside group 1 and is added again below.
    const std::regex exported(R"re(\n  "exported": "(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?)\+00:00",\n)re");
    ASSERT_TRUE(std::regex_search(text, m, exported)) << text;
    // Order of the entries, not of the store, where "1" comes before "c".
    const std::vector<Session> written = {db_session(), simple_session("1", "one")};
    // Rebuilds the document with the time found in the file and compares the whole text, so
    // nothing but the time is left unchecked. The match points into `text`, which must stay
    // unchanged until here.
    EXPECT_EQ(text, build_export_document(written, m[1].str() + "+00:00"));
    // Reading it back gives the same sessions in the same order.
    auto back = read_export_file(text);
    ASSERT_TRUE(back.has_value()) << back.error().display();
    EXPECT_EQ(*back, written);
    // Only the file itself: no temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(ExportTest, IndonesianTexts) {
    // Takes over from the fixture's English until the end of this test.
    test::ScopedLanguage id(UiLanguage::Indonesian);
    const SessionStore store = store_with_three();
    const fs::path target = dir_ / "ekspor.json";
    const ExportOutcome out = write_export_file(std::vector<ExportEntry>{{"1", true}}, store,
                                                chooser(std::optional<fs::path>(target)));
    EXPECT_EQ(out.status_text, "1 sesi diekspor ke " + target.string());
    EXPECT_EQ(asked_.at(0).title, "Ekspor sesi");
    const ExportOutcome failed = write_export_file(std::vector<ExportEntry>{{"1", true}}, store,
                                                   chooser(std::optional<fs::path>(dir_ / "no" / "x.json")));
    // Only the leading words are translated. The path and the system's reason follow unchanged.
    EXPECT_EQ(failed.status_text, "Ekspor gagal: " + (dir_ / "no" / "x.json").string() + ": No such file or directory");
}

TEST_F(ExportTest, CancelChangesNothing) {
    // An empty optional inside a successful result means that the user cancelled. It gives neither
    // a message nor a file.
    const ExportOutcome out =
        write_export_file(std::vector<ExportEntry>{{"1", true}}, store_with_three(), chooser(std::optional<fs::path>()));
    EXPECT_EQ(out.result, ExportResult::Cancelled);
    EXPECT_EQ(out.status_text, "");
    EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(ExportTest, FailuresNameThePathAndTheCause) {
    const SessionStore store = store_with_three();
    const std::vector<ExportEntry> entries = {{"1", true}};
    // The parent folder does not exist, and the export must report that, not create it.
    const fs::path missing = dir_ / "missing" / "out.json";
    ExportOutcome out = write_export_file(entries, store, chooser(std::optional<fs::path>(missing)));
    EXPECT_EQ(out.result, ExportResult::Failed);
    EXPECT_EQ(out.status_text, "Export failed: " + missing.string() + ": No such file or directory");

    // A dialog that cannot be shown is reported, not taken for a cancel.
    out = write_export_file(entries, store, chooser(fail("zenity could not show the dialog (exited with status 255)")));
    EXPECT_EQ(out.result, ExportResult::Failed);
    EXPECT_EQ(out.status_text, "Export failed: zenity could not show the dialog (exited with status 255)");
}

TEST_F(ExportTest, AReadOnlyFolderKeepsTheOldFileWhole) {
    const fs::path target = dir_ / "backup.json";
    write_file(target, "previous export", 0600);
    const std::string result = test::in_mount_namespace([&] {
        // If the folder cannot be made read-only, the reason becomes the result and appears in the
        // comparison below, so a set-up problem is not mistaken for a wrong message.
        if (auto e = test::make_read_only(dir_.path()); !e.empty()) return e;
        return write_export_file(std::vector<ExportEntry>{{"1", true}}, store_with_three(),
                                 chooser(std::optional<fs::path>(target)))
            .status_text;
    });
    EXPECT_EQ(result, "Export failed: " + target.string() + ": Read-only file system");
    EXPECT_EQ(read_file(target), "previous export");

    // Replacing it for real keeps its permission bits.
    const ExportOutcome out = write_export_file(std::vector<ExportEntry>{{"1", true}}, store_with_three(),
                                                chooser(std::optional<fs::path>(target)));
    EXPECT_EQ(out.result, ExportResult::Exported);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permission bits. The old file
    // was created with 0600, so a replacement with default permissions would be noticed.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ids(*read_export_file(read_file(target))), std::vector<std::string>{"1"});
}

TEST_F(ExportTest, ThroughThePlatformSaveDialog) {
    const fs::path target = dir_ / "picked.json";
    const fs::path program = dir_ / "dialog";
    const fs::path args = dir_ / "args";
    write_file(program,
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args.string() + "'\necho '" +
                   target.string() + "'\n",
               0755);
    test::ScopedEnv dialog("QUORVANE_DIALOG_PROGRAM", program.string());
    // No chooser is passed, so the export goes through the default one, which starts the program
    // named in the environment.
    const ExportOutcome out = write_export_file(std::vector<ExportEntry>{{"2", true}}, store_with_three());
    EXPECT_EQ(out.result, ExportResult::Exported);
    EXPECT_EQ(out.status_text, "1 sessions exported to " + target.string());
    const std::string seen = read_file(args);
    // The line break is part of each expected text, so an argument with something extra at its end
    // does not match.
    EXPECT_THAT(seen, HasSubstr("--save\n"));
    EXPECT_THAT(seen, HasSubstr("--title=Export sessions\n"));
    EXPECT_THAT(seen, HasSubstr("--filename=quorvane-sessions.json\n"));
    EXPECT_THAT(seen, HasSubstr("--file-filter=JSON | *.json *.JSON\n"));
    EXPECT_EQ(ids(*read_export_file(read_file(target))), std::vector<std::string>{"2"});
}

// ------------------------------------------------------------ reading

const std::string one_session = R"({"id": "x", "name": "n", "protocol": "Ssh", "host": "h", "port": 22, "username": "u"})";

TEST(ExportRead, AcceptedForms) {
    struct Case {
        std::string text;
        std::vector<std::string> ids;
    };
    // Entries and whole documents may be JSON arrays with the values in field order instead of
    // keyed objects. White space after the end is allowed, and two sessions with the same id are
    // both kept.
    const Case cases[] = {
        {golden("export_one.json"), {"c"}},
        {golden("export_empty.json"), {}},
        // version and exported play no part, whatever they hold; other keys are skipped
        {R"({"version": "two", "sessions": [)" + one_session + R"(], "exported": [1, {}], "format": "quorvane-sessions", "x": null})",
         {"x"}},
        {R"({"format": "quorvane-sessions", "sessions": [["a", "n", "Ssh", "h", 22, "u"], )" + one_session + "]}\n\t ",
         {"a", "x"}},
        // sequence form of the document
        {R"(["quorvane-sessions", [)" + one_session + "]]", {"x"}},
        // a bare array, as sessions.json holds it
        {"[" + one_session + "," + one_session + "]", {"x", "x"}},
        {"[]", {}},
        {" [ ] \r\n", {}},
        {golden("sessions_two.json"), {"3b2f6c1e-8d4a-4f1b-9c7e-2a5d6e8f0a1b", "b"}},
    };
    for (const auto& c : cases) {
        // Names the input in a failure message, since the cases have no titles of their own.
        SCOPED_TRACE(c.text);
        auto r = read_export_file(c.text);
        ASSERT_TRUE(r.has_value()) << r.error().display();
        EXPECT_EQ(ids(*r), c.ids);
    }
}

TEST(ExportRead, RefusedForms) {
    test::ScopedLanguage en(UiLanguage::English);
    struct Case {
        std::string text;
        std::string expected;
    };
    // The columns depend on the length of one_session, which is 85 characters. With the opening
    // bracket the input ends at column 86; with the closing bracket, a space and "x" the stray
    // character is at 89. Changing that constant means changing these numbers.
    const Case cases[] = {
        // Another format: refused without a cause, no second reading.
        {R"({"format": "other", "sessions": [)" + one_session + "]}", "not a Quorvane sessions file"},
        {R"({"format": "Quorvane-Sessions", "sessions": []})", "not a Quorvane sessions file"},
        {R"(["other", []])", "not a Quorvane sessions file"},
        // Not an export document: the bare-array reading's error is the cause.
        {R"({"format": "quorvane-sessions", "sessions": [{"id": 1}]})",
         "not a Quorvane sessions file: invalid type: map, expected a sequence at line 1 column 0"},
        {R"({"format": "quorvane-sessions", "sessions": []} x)",
         "not a Quorvane sessions file: invalid type: map, expected a sequence at line 1 column 0"},
        {R"({"format": "quorvane-sessions"})",
         "not a Quorvane sessions file: invalid type: map, expected a sequence at line 1 column 0"},
        {R"({"format": "quorvane-sessions", "format": "quorvane-sessions", "sessions": []})",
         "not a Quorvane sessions file: invalid type: map, expected a sequence at line 1 column 0"},
        {R"({"format": 1, "sessions": []})",
         "not a Quorvane sessions file: invalid type: map, expected a sequence at line 1 column 0"},
        {R"(["quorvane-sessions"])",
         "not a Quorvane sessions file: invalid type: string \"quorvane-sessions\", expected struct Session at line 1 column 20"},
        {"[" + one_session + "] x", "not a Quorvane sessions file: trailing characters at line 1 column 89"},
        {"[" + one_session, "not a Quorvane sessions file: EOF while parsing a list at line 1 column 86"},
        {"", "not a Quorvane sessions file: EOF while parsing a value at line 1 column 0"},
        {"\"quorvane-sessions\"",
         "not a Quorvane sessions file: invalid type: string \"quorvane-sessions\", expected a sequence at line 1 column 19"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_error(c.text), c.expected);
    }
    auto r = read_export_file(R"({"format": "other", "sessions": []})");
    ASSERT_FALSE(r.has_value());
    // A document that names another format is refused outright, so there is no parse error to
    // attach. The "{}" below does fail in parsing and carries one.
    EXPECT_TRUE(r.error().causes().empty());
    auto caused = read_export_file("{}");
    ASSERT_FALSE(caused.has_value());
    // The message and its cause are stored apart; display() joins them with a colon, as the
    // expected texts above show.
    EXPECT_EQ(caused.error().message(), "not a Quorvane sessions file");
    EXPECT_THAT(caused.error().causes(), ElementsAre("invalid type: map, expected a sequence at line 1 column 0"));

    // From here on Indonesian replaces the English set at the top. The message is translated,
    // while the parser's cause stays in English.
    test::ScopedLanguage id(UiLanguage::Indonesian);
    EXPECT_EQ(read_error(R"({"format": "x", "sessions": []})"), "bukan berkas sesi Quorvane");
    EXPECT_EQ(read_error("{}"), "bukan berkas sesi Quorvane: invalid type: map, expected a sequence at line 1 column 0");
}

}  // namespace
}  // namespace qv
