/*
 * Tests the way from files to saved sessions. Candidates come from the default places or from one
 * chosen file, a dialog can supply that file, and apply_import moves the ticked ones into the
 * store and saves it. The fixtures share a temporary home, a data folder and a store whose file
 * lies in that folder, so a test arranges files first and then calls the flow. Many texts are
 * compared word for word, so English is set for each fixture and tests of the Indonesian wording
 * switch the language for a scope. The dialog is replaced by a shell script or a callback, so no
 * window opens.
 */
#include "import/flows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "import/ssh_config.h"
#include "import_test_util.h"
#include "session/store.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Keeps the order of the list, so ElementsAre checks the order of the items and not only which
// ones are there.
std::vector<std::string> names_of(const ImportResult& r) {
    std::vector<std::string> names;
    for (const ImportItem& i : r.items) names.push_back(i.session.name);
    return names;
}

Session saved(std::string host, std::string user, std::uint16_t port = 22) {
    Session s;
    // The id and the name are built from host before it is moved into the session; after the move
    // its text can no longer be relied on.
    s.id = "saved-" + host;
    s.name = host;
    s.host = std::move(host);
    s.username = std::move(user);
    s.port = port;
    return s;
}

class FlowsTest : public ::testing::Test {
protected:
    // The "data" subfolder is not created here, so a test that saves also shows that saving
    // creates the folder it needs.
    FlowsTest() { store_.sessions_path = data_.path() / "data" / "sessions.json"; }

    test::TempHome home_;
    test::TempDir data_{"qv-import-data"};
    SessionStore store_;
    test::ScopedLanguage lang_{UiLanguage::English};
};

// ---- the toolbar's proposal ------------------------------------------------

TEST_F(FlowsTest, ProposalReadsTheDefaultPlacesInOrder) {
    // The Include line is there for its warning: the file it names is not read, and the two hosts
    // around it still come through.
    home_.put(".ssh/config", "Host web\n    User www\nHost db\n    User root\nInclude more\n");
    // The lone byte E9 is not valid UTF-8, so this file is read as Latin-1 and the name comes out
    // with C3 A9. The line t is of a type that is not imported and shows up only as the 1 in the
    // skipped count.
    home_.put("Documents/MobaXterm/MobaXterm.ini",
              "[Bookmarks]\nCaf\xE9=#109#0%cafe.example%22%u\nt=#98#1%t%23\n");  // Latin-1
    // A second MobaXterm.ini under APPDATA. It is read after the one in Documents, which is why
    // roam stands last in the list.
    home_.env.set("APPDATA", (home_.path() / "AppData").string());
    home_.put("AppData/MobaXterm/MobaXterm.ini", "[Bookmarks]\nroam=#91#4%desk%3389%admin\n");
    // Differs from the db of the config file only in the case of the user name, which the
    // comparison ignores.
    store_.sessions = {saved("db", "ROOT")};

    const ImportResult r = propose_default_imports(store_);
    EXPECT_THAT(names_of(r), ElementsAre("web", "db", "Caf\xC3\xA9", "roam"));
    EXPECT_EQ(r.items[0].source, ImportSource::OpenSsh);
    EXPECT_EQ(r.items[2].source, ImportSource::MobaXterm);
    EXPECT_EQ(r.items[3].source, ImportSource::MobaXterm);
    EXPECT_THAT(r.warnings, ElementsAre("~/.ssh/config: Include more was not followed",
                                        "MobaXterm: 1 session(s) of other types (Telnet, VNC, FTP…) skipped"));
    // db equals the saved session: marked and not ticked.
    EXPECT_TRUE(r.items[1].already_saved);
    EXPECT_FALSE(r.items[1].selected);
    EXPECT_TRUE(r.items[0].selected);
    EXPECT_TRUE(r.items[2].selected);
}

// The Host block names no key, but an id_rsa lies in the .ssh folder, so the item gets key
// authentication with the full path of that file. The content written here is no real key and does
// not need to be.
TEST_F(FlowsTest, ProposalUsesTheDefaultIdentity) {
    home_.put(".ssh/config", "Host k\n    User u\n");
    home_.put(".ssh/id_rsa", "key");
    const ImportResult r = propose_default_imports(store_);
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0].session.auth, AuthMethod::Key);
    EXPECT_EQ(r.items[0].session.key_path, home_.text() + "/.ssh/id_rsa");
}

TEST_F(FlowsTest, ProposalSkipsMissingAndNonUtf8ConfigSilently) {
    // With nothing in the home folder the result equals a fresh ImportResult: no items, and no
    // warnings about files that are not there.
    EXPECT_EQ(propose_default_imports(store_), ImportResult{});
    // E9 opens a three-byte sequence in UTF-8 and the newline after it cannot continue one, so the
    // strict reading refuses the whole file.
    const fs::path config = home_.put(".ssh/config", "Host caf\xE9\n    User u\n");
    EXPECT_EQ(propose_default_imports(store_), ImportResult{});
    // The same file opened by hand is read as Latin-1.
    const ImportResult opened = import_file_candidates(config, store_);
    EXPECT_THAT(names_of(opened), ElementsAre("caf\xC3\xA9"));
}

TEST_F(FlowsTest, ProposalIgnoresAnAppDataThatIsNotText) {
    // The byte FF does not occur in valid UTF-8, so this folder name cannot be taken as text.
    const fs::path appdata = home_.path() / "bad\xFF";
    home_.put("bad\xFF/MobaXterm/MobaXterm.ini", "[Bookmarks]\nx=#109#0%x%22%u\n");
    home_.env.set("APPDATA", appdata.string());
    EXPECT_THAT(propose_default_imports(store_).items, IsEmpty());
    // The same file is then offered under a plain name and is found. That shows that the name of
    // the folder, and not the content of the file, kept it out before.
    home_.env.set("APPDATA", home_.text() + "/bad");
    fs::rename(appdata, home_.path() / "bad");
    EXPECT_THAT(names_of(propose_default_imports(store_)), ElementsAre("x"));
}

TEST_F(FlowsTest, ProposalWithoutHomeUsesTheWorkingFolder) {
    home_.env.unset("HOME");
    // The working folder belongs to the whole process. It is put back right after the call, before
    // the expectation, so that later tests and the removal of the temporary home do not run from
    // inside it.
    const fs::path before = fs::current_path();
    fs::current_path(home_.path());
    home_.put(".ssh/config", "Host rel\n    User r\n");
    home_.put("Documents/MobaXterm/MobaXterm.ini", "[Bookmarks]\nm=#109#0%m%22%u\n");
    const ImportResult r = propose_default_imports(store_);
    fs::current_path(before);
    EXPECT_THAT(names_of(r), ElementsAre("rel", "m"));
}

// ---- one file --------------------------------------------------------------

struct ExtensionCase {
    const char* file_name;
    const char* content;
    std::optional<ImportSource> source;  // none: nothing found
};

void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << c.file_name; }

// FlowsTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in Test a second time.
class ExtensionTest : public FlowsTest, public ::testing::WithParamInterface<ExtensionCase> {};

// The same single session in the three formats. Each reader finds a session only in its own
// format, so the source of the item tells which reader the extension chose.
constexpr const char* ssh_text = "Host a\n    User u\n";
constexpr const char* moba_text = "[Bookmarks]\na=#109#0%a%22%u\n";
constexpr const char* export_text = "[{\"id\": \"x\", \"name\": \"a\", \"protocol\": \"Ssh\", \"host\": \"a\", "
                                    "\"port\": 22, \"username\": \"u\", \"auth\": \"Password\", \"key_path\": \"\", "
                                    "\"group\": \"\", \"rdp_embedded\": true, \"rdp_fullscreen\": true, "
                                    "\"rdp_width\": 0, \"rdp_height\": 0, \"rdp_store_credential\": false, "
                                    "\"forwards\": []}]";

TEST_P(ExtensionTest, TheExtensionChoosesTheReader) {
    const ExtensionCase& c = GetParam();
    const fs::path path = data_.path() / c.file_name;
    test::write_file(path, c.content);
    const ImportResult r = import_file_candidates(path, store_);
    if (c.source) {
        // Stops the test when the count is wrong, since items[0] is read next.
        ASSERT_EQ(r.items.size(), 1u) << c.file_name;
        EXPECT_EQ(r.items[0].source, *c.source);
        EXPECT_THAT(r.warnings, IsEmpty());
    } else {
        EXPECT_THAT(r.items, IsEmpty());
        EXPECT_THAT(r.warnings, ElementsAre("No sessions found in " + path.string()));
    }
}

// The case of the extension does not matter, and only the last one counts: "a.b.ini" goes to the
// MobaXterm reader. By the rules of std::filesystem "..ini" has the extension ".ini", while ".ini"
// alone has none. The last two cases hold text of another format than their extension calls for,
// and no other reader is tried after that. The file names have characters that a test name may not
// contain, so the tests are named by index, and a case put in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Names, ExtensionTest,
    ::testing::Values(ExtensionCase{"config.JSON", export_text, ImportSource::Export},
                      ExtensionCase{"sessions.json", export_text, ImportSource::Export},
                      ExtensionCase{"MobaXterm.INI", moba_text, ImportSource::MobaXterm},
                      ExtensionCase{"a.b.ini", moba_text, ImportSource::MobaXterm},
                      ExtensionCase{"..ini", moba_text, ImportSource::MobaXterm},
                      // A leading point is no extension; a final one is an empty one.
                      ExtensionCase{".ini", ssh_text, ImportSource::OpenSsh},
                      ExtensionCase{".json", ssh_text, ImportSource::OpenSsh},
                      ExtensionCase{"hosts.", ssh_text, ImportSource::OpenSsh},
                      ExtensionCase{"config", ssh_text, ImportSource::OpenSsh},
                      ExtensionCase{"config.txt", ssh_text, ImportSource::OpenSsh},
                      ExtensionCase{"odd.\xFFini", ssh_text, ImportSource::OpenSsh},
                      // The right reader finding nothing.
                      ExtensionCase{"ssh.ini", ssh_text, std::nullopt},
                      ExtensionCase{"moba.conf", moba_text, std::nullopt}),
    [](const auto& test) { return "case" + std::to_string(test.index); });

TEST_F(FlowsTest, ExportFileItemsGetNewIdsAndNoNotes) {
    // Has the host and user of the first item in the fixture, so that one comes back as already
    // saved while the second stays ticked.
    store_.sessions = {saved("db.example.org", "root")};
    const ImportResult r = import_file_candidates(test::fixture_path("export/two.json"), store_);
    ASSERT_EQ(r.items.size(), 2u);
    EXPECT_THAT(r.warnings, IsEmpty());
    for (const ImportItem& i : r.items) {
        EXPECT_EQ(i.source, ImportSource::Export);
        EXPECT_EQ(i.note, std::nullopt);
        EXPECT_EQ(i.session.id.size(), 36u);
        EXPECT_THAT(i.session.id, ::testing::Not(StartsWith("old-id")));
    }
    // The ids must differ from each other as well as from those in the file, since two items of
    // one import can end up in the same store.
    EXPECT_NE(r.items[0].session.id, r.items[1].session.id);
    // Everything else comes as written.
    EXPECT_EQ(r.items[0].session.key_path, "/home/ana/.ssh/id_ed25519");
    // 15.5 has an exact binary form, so comparing the floats for equality is sound here.
    EXPECT_EQ(r.items[0].session.font_size, 15.5f);
    EXPECT_THAT(r.items[0].session.forwards, ElementsAre(Forward{ForwardKind::Local, 5432, "127.0.0.1", 5432}));
    EXPECT_EQ(r.items[1].session.rdp_width, 1280u);
    EXPECT_TRUE(r.items[0].already_saved);
    EXPECT_TRUE(r.items[1].selected);
}

// The expected warning in both languages, with {} standing for the path of the fixture.
struct WarningCase {
    const char* fixture;
    const char* en;
    const char* id;
};

TEST_F(FlowsTest, FilesThatGiveNothingLeaveAWarning) {
    const fs::path missing = data_.path() / "missing.ini";
    const WarningCase cases[] = {
        {"export/empty_array.json", "No sessions found in {}", "Tidak ada sesi di {}"},
        {"export/other_format.json", "{}: not a Quorvane sessions file", "{}: bukan berkas sesi Quorvane"},
        {"moba/none.ini", "No sessions found in {}", "Tidak ada sesi di {}"},
        {"ssh/no_hosts.conf", "No sessions found in {}", "Tidak ada sesi di {}"},
    };
    // Each file is read again for each language, because the text is composed when the import runs
    // and not when it is shown.
    for (const WarningCase& c : cases) {
        const fs::path path = test::fixture_path(c.fixture);
        for (UiLanguage l : {UiLanguage::English, UiLanguage::Indonesian}) {
            test::ScopedLanguage lang(l);
            const ImportResult r = import_file_candidates(path, store_);
            EXPECT_THAT(r.items, IsEmpty());
            // The pattern is picked at run time, and fmt::runtime is what lets fmt::format take
            // one that it cannot check during compilation.
            const std::string expected = fmt::format(fmt::runtime(l == UiLanguage::English ? c.en : c.id), path.string());
            EXPECT_THAT(r.warnings, ElementsAre(expected)) << c.fixture;
        }
    }
    EXPECT_THAT(import_file_candidates(missing, store_).warnings, ElementsAre("Could not read " + missing.string()));
    // Stays in force until the end of the test, so the last expectation is in Indonesian.
    test::ScopedLanguage id(UiLanguage::Indonesian);
    EXPECT_THAT(import_file_candidates(missing, store_).warnings,
                ElementsAre("Tidak dapat membaca " + missing.string()));
}

// What is not a file is refused at once and named: a FIFO would hold the
// window, /dev/zero fill the memory, a huge file take as long to read.
TEST_F(FlowsTest, FilesThatAreNotFilesAreNamedNotRead) {
    const fs::path fifo = data_.path() / "pipe.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = data_.path() / "zero.json";
    // The link is followed: the warning speaks of the character device behind it, not of a link.
    fs::create_symlink("/dev/zero", zero);
    const fs::path huge = data_.path() / "huge.ini";
    test::write_file(huge, "");
    // One byte over the limit is the smallest size that must be refused. Growing an empty file
    // this way writes no data, so on a file system that supports holes the test stays quick and
    // takes next to no space.
    fs::resize_file(huge, kImportFileLimit + 1);
    struct Case {
        fs::path path;
        const char* en;
        const char* id;
    };
    const Case cases[] = {
        {fifo, "not a regular file but a named pipe (FIFO)", "bukan berkas biasa melainkan pipa bernama (FIFO)"},
        {zero, "not a regular file but a character device", "bukan berkas biasa melainkan perangkat karakter"},
        {huge, "larger than 256 MiB, the most this program reads from such a file",
         "lebih besar dari 256 MiB, batas yang dibaca program ini dari berkas semacam ini"},
    };
    // The three paths end in .ini or .json, so the refusal has to hold for both of those readers.
    // The whole warning is compared: the path, then what is wrong with it.
    for (const Case& c : cases) {
        for (UiLanguage l : {UiLanguage::English, UiLanguage::Indonesian}) {
            test::ScopedLanguage lang(l);
            const ImportResult r = import_file_candidates(c.path, store_);
            EXPECT_THAT(r.items, IsEmpty());
            EXPECT_THAT(r.warnings, ElementsAre(l == UiLanguage::English
                                                    ? "Could not read " + c.path.string() + ": " + c.en
                                                    : "Tidak dapat membaca " + c.path.string() + ": " + c.id));
        }
    }
}

// A default file that is absent is passed over in silence, but one that is there and cannot be
// read gets a warning. Neither stops the other: the SSH config is named first, then the MobaXterm
// file. If the FIFO were opened for reading, the test would hang, as nothing writes to it.
TEST_F(FlowsTest, ProposalNamesDefaultFilesThatAreThereButCannotBeRead) {
    fs::create_directories(home_.path() / ".ssh");
    ASSERT_EQ(::mkfifo((home_.path() / ".ssh" / "config").c_str(), 0600), 0);
    fs::create_directories(home_.path() / "Documents" / "MobaXterm");
    fs::create_symlink("/dev/zero", home_.path() / "Documents" / "MobaXterm" / "MobaXterm.ini");
    const ImportResult r = propose_default_imports(store_);
    EXPECT_THAT(r.items, IsEmpty());
    const std::string home = home_.text();
    EXPECT_THAT(r.warnings,
                ElementsAre("Could not read " + home + "/.ssh/config: not a regular file but a named pipe (FIFO)",
                            "Could not read " + home +
                                "/Documents/MobaXterm/MobaXterm.ini: not a regular file but a character device"));
}

TEST_F(FlowsTest, BrokenExportShowsTheReadersComplaint) {
    const fs::path path = test::fixture_path("export/broken.json");
    const ImportResult r = import_file_candidates(path, store_);
    ASSERT_EQ(r.warnings.size(), 1u);
    // Only the start of the warning and the mention of a line are pinned; the reader's own wording
    // in between is left open.
    EXPECT_THAT(r.warnings[0], StartsWith(path.string() + ": not a Quorvane sessions file: "));
    EXPECT_THAT(r.warnings[0], HasSubstr(" at line "));
}

// ---- "Open file…" with the platform's dialog program -----------------------

class OpenFileTest : public FlowsTest {
protected:
    // Puts a shell script in the place of the dialog program and names it in
    // QUORVANE_DIALOG_PROGRAM. The script records its arguments in "args", one to a line, prints
    // the file "reply", copies "complaint" to standard error when there is one, and exits with the
    // number in "status", or 0 without that file. A test controls it by writing these files before
    // the call.
    OpenFileTest() {
        program_ = data_.path() / "fake-dialog";
        // The paths stand between single quotes in the script, so the name of the temporary folder
        // must not contain one. Mode 0755 makes the script executable.
        test::write_file(program_,
                         "#!/bin/sh\n"
                         "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + (data_.path() / "args").string() +
                             "'\n"
                             "cat '" + (data_.path() / "reply").string() + "' 2>/dev/null\n"
                             "[ -f '" + (data_.path() / "complaint").string() + "' ] && cat '" +
                             (data_.path() / "complaint").string() + "' >&2\n"
                             "exit $(cat '" + (data_.path() / "status").string() + "' 2>/dev/null || echo 0)\n",
                         0755);
        home_.env.set("QUORVANE_DIALOG_PROGRAM", program_.string());
    }
    // Sets what the next run of the script prints and the code it exits with. Call it before
    // import_from_file, which runs the script.
    void reply(const std::string& out, int status = 0) {
        test::write_file(data_.path() / "reply", out);
        test::write_file(data_.path() / "status", std::to_string(status));
    }
    // Has content only after the script has run; each run overwrites the arguments of the one
    // before.
    std::string args() const { return test::read_file(data_.path() / "args"); }

    fs::path program_;
};

TEST_F(OpenFileTest, ChosenFileReplacesTheList) {
    std::optional<ImportResult> dialog = propose_default_imports(store_);
    // Must be gone afterwards: the new result replaces the old one as a whole and is not appended
    // to it.
    dialog->warnings = {"old"};
    // The newline belongs to the output of the dialog and not to the path; out.path is compared
    // without it.
    reply(test::fixture_path("moba/other_types.ini").string() + "\n");
    const ImportFileOutcome out = import_from_file(dialog, store_);
    EXPECT_EQ(out.result, ImportFileResult::Replaced);
    EXPECT_EQ(out.path, test::fixture_path("moba/other_types.ini"));
    ASSERT_TRUE(dialog.has_value());
    EXPECT_THAT(names_of(*dialog), ElementsAre("ssh"));
    EXPECT_THAT(dialog->warnings, ElementsAre(HasSubstr("4 session(s)")));
    // One file, the title, no filter, no start folder.
    EXPECT_EQ(args(), "--file-selection\n--title=Import sessions from a file\n");
}

TEST_F(OpenFileTest, CancelKeepsTheList) {
    ImportResult before;
    before.warnings = {"kept"};
    std::optional<ImportResult> dialog = before;
    // Exit code 1 with nothing printed is how a cancelled dialog looks. It is no error, and the
    // list on screen has to stay equal to the copy taken before.
    reply("", 1);
    const ImportFileOutcome out = import_from_file(dialog, store_);
    EXPECT_EQ(out.result, ImportFileResult::Cancelled);
    EXPECT_EQ(dialog, before);
}

TEST_F(OpenFileTest, DialogThatCannotOpenIsReported) {
    std::optional<ImportResult> dialog = ImportResult{};
    // Another exit code together with a complaint on standard error counts as a failure of the
    // dialog. The complaint has to reach status_text, and the list stays untouched here too.
    reply("", 3);
    test::write_file(data_.path() / "complaint", "no display here\n");
    const ImportFileOutcome out = import_from_file(dialog, store_);
    EXPECT_EQ(out.result, ImportFileResult::DialogFailed);
    EXPECT_THAT(out.status_text, HasSubstr("no display here"));
    EXPECT_EQ(dialog, ImportResult{});
}

TEST_F(OpenFileTest, TitleInIndonesian) {
    test::ScopedLanguage id(UiLanguage::Indonesian);
    std::optional<ImportResult> dialog;
    // The dialog is cancelled at once, since only the arguments it was started with matter here.
    reply("", 1);
    (void)import_from_file(dialog, store_);
    EXPECT_EQ(args(), "--file-selection\n--title=Impor sesi dari berkas\n");
}

// The third argument takes the place of the dialog program and receives the options meant for it.
// The list starts as nullopt and is filled all the same, so none has to be open beforehand.
TEST_F(FlowsTest, ChooserCanBeReplaced) {
    std::optional<ImportResult> dialog;
    OpenDialogOptions seen;
    const ImportFileOutcome out = import_from_file(dialog, store_, [&](const OpenDialogOptions& o) {
        seen = o;
        return Result<std::optional<fs::path>>(test::fixture_path("export/two.json"));
    });
    EXPECT_EQ(out.result, ImportFileResult::Replaced);
    EXPECT_EQ(seen.title, "Import sessions from a file");
    EXPECT_THAT(seen.filters, IsEmpty());
    EXPECT_TRUE(seen.start_folder.empty());
    ASSERT_TRUE(dialog.has_value());
    EXPECT_THAT(names_of(*dialog), ElementsAre("db", "Desk"));
}

// ---- "Import {}" -----------------------------------------------------------

ImportItem ticked(Session s, bool selected = true) {
    ImportItem i;
    i.session = std::move(s);
    i.selected = selected;
    return i;
}

// All sessions made here share the host "h" and the default port and user, so they would count as
// duplicates of each other. apply_import does not look at that; it goes by the ticks alone.
Session named(std::string name, std::string group) {
    Session s;
    s.id = "new-" + name;
    s.name = std::move(name);
    s.host = "h";
    s.group = std::move(group);
    return s;
}

TEST_F(FlowsTest, ImportAddsTheTickedSessionsSortsAndSaves) {
    store_.folders = {"Empty"};
    std::optional<ImportResult> dialog = ImportResult{};
    dialog->items = {ticked(named("zeta", "")), ticked(named("alpha", "B")), ticked(named("skip", ""), false),
                     ticked(named("Beta", ""))};
    // Warnings belong to the open list and vanish with it; the status text below speaks only of
    // the sessions added.
    dialog->warnings = {"dropped"};

    const auto out = apply_import(dialog, store_);
    ASSERT_TRUE(out.has_value());
    // The import closes the list by resetting the optional, so the same ticks cannot be applied
    // twice.
    EXPECT_FALSE(dialog.has_value());
    EXPECT_TRUE(out->saved);
    EXPECT_EQ(out->imported, 3u);
    EXPECT_EQ(out->status_text, "3 sessions imported.");
    std::vector<std::string> order;
    for (const Session& s : store_.sessions) order.push_back(s.name);
    // Sorted by group before name: Beta and zeta have no group and come first, then alpha in group
    // B. The unticked skip is left out.
    EXPECT_THAT(order, ElementsAre("Beta", "zeta", "alpha"));

    // Read back from disk to show that the file holds the same sessions in the same order as
    // memory. The folder list then has the group B of the imported session beside Empty, which has
    // no sessions.
    const SessionStore back = load_session_store(store_.sessions_path);
    EXPECT_EQ(back.sessions, store_.sessions);
    EXPECT_THAT(back.folders, ElementsAre("B", "Empty"));
}

// The two sessions agree in name and group and differ only in id, so the sort has nothing to tell
// them apart by. The one that was in the store must stay ahead of the new one.
TEST_F(FlowsTest, ImportKeepsEqualSessionsInListOrder) {
    store_.sessions = {named("same", "")};
    store_.sessions[0].id = "first";
    std::optional<ImportResult> dialog = ImportResult{};
    Session again = named("same", "");
    again.id = "second";
    dialog->items = {ticked(again)};
    ASSERT_TRUE(apply_import(dialog, store_)->saved);
    ASSERT_EQ(store_.sessions.size(), 2u);
    EXPECT_EQ(store_.sessions[0].id, "first");
    EXPECT_EQ(store_.sessions[1].id, "second");
}

TEST_F(FlowsTest, SaveFailureStaysInMemoryAndSaysWhy) {
    // A regular file stands where the settings folder would have to be created. That fails for any
    // user, while a folder without write permission would not stop a test run as root.
    test::write_file(data_.path() / "file", "not a folder");
    store_.sessions_path = data_.path() / "file" / "sessions.json";
    for (UiLanguage l : {UiLanguage::English, UiLanguage::Indonesian}) {
        test::ScopedLanguage lang(l);
        // A fresh list for each pass, because apply_import closes it even when saving fails.
        std::optional<ImportResult> dialog = ImportResult{};
        dialog->items = {ticked(named("x", ""))};
        const auto out = apply_import(dialog, store_);
        ASSERT_TRUE(out.has_value());
        EXPECT_FALSE(out->saved);
        EXPECT_FALSE(dialog.has_value());
        EXPECT_THAT(out->status_text, StartsWith(l == UiLanguage::English ? "Could not save: creating the settings folder: "
                                                                          : "Gagal menyimpan: membuat folder konfigurasi: "));
    }
    // Both passes added their session although neither could be saved: a failed save does not take
    // the import back.
    EXPECT_EQ(store_.sessions.size(), 2u);
}

// Without an open list there is no outcome at all, which is different from an outcome with 0
// imported. Nothing is written either, so the sessions file does not come into being.
TEST_F(FlowsTest, ImportWithoutAWindowDoesNothing) {
    std::optional<ImportResult> dialog;
    EXPECT_EQ(apply_import(dialog, store_), std::nullopt);
    EXPECT_FALSE(fs::exists(store_.sessions_path));
}

TEST_F(FlowsTest, IndonesianImportStatus) {
    test::ScopedLanguage id(UiLanguage::Indonesian);
    std::optional<ImportResult> dialog = ImportResult{};
    dialog->items = {ticked(named("a", "")), ticked(named("b", ""))};
    // The count and the wording are those of the current language; the English form of this text
    // is checked further up.
    EXPECT_EQ(apply_import(dialog, store_)->status_text, "2 sesi diimpor.");
}

}  // namespace
}  // namespace qv
