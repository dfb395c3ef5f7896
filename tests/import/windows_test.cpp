/*
 * Checks the logic behind the export and import windows without drawing anything: click flags go
 * in, and the window state, outcome and status text are checked. The export tests build a ticked
 * list from a store, prune it, lay it out as headed rows and run it through a fake file chooser.
 * The import tests do the same for found sessions from several sources, then check what reaches
 * the store and the disk. In both, an optional holds the window's list, and an empty optional
 * means the window is closed. The last tests turn those outcomes into the status line.
 */
#include "import/windows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "import_test_util.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds a session from its id alone, so a test can tell sessions apart by id: "a1" gets name "a1"
// and host "h-a1". The name and host are copied from s.id rather than id, because id has already
// been moved from. The port follows the protocol, 22 for Ssh and 3389 otherwise.
Session session(std::string id, std::string group = "", std::string user = "u", Protocol p = Protocol::Ssh) {
    Session s;
    s.id = std::move(id);
    s.name = s.id;
    s.host = "h-" + s.id;
    s.username = std::move(user);
    s.group = std::move(group);
    s.protocol = p;
    s.port = p == Protocol::Ssh ? 22 : 3389;
    return s;
}

TEST(SessionDetailText, ProtocolUserHostPort) {
    Session s = session("a");
    s.host = "web.example";
    s.username = "ana";
    s.port = 2222;
    EXPECT_EQ(session_detail_text(s), "SSH ana@web.example:2222");
    // With no user name the "@" goes too, so the text is "RDP web.example:3389" and not "RDP
    // @web.example:3389".
    s.username = "";
    s.protocol = Protocol::Rdp;
    s.port = 3389;
    EXPECT_EQ(session_detail_text(s), "RDP web.example:3389");
}

// ---- export window ---------------------------------------------------------

class ExportWindowTest : public ::testing::Test {
protected:
    ExportWindowTest() {
        // The order matters to the tests below: group A is split by B, and "t" has an empty group.
        // Indexes 0 to 3 are a1, b1, a2 and t.
        store_.sessions = {session("a1", "A"), session("b1", "B"), session("a2", "A"), session("t", "")};
        store_.sessions_path = dir_ / "sessions.json";
    }
    // Members are built in declaration order and before the constructor body, so the folder is
    // ready when sessions_path is set from it.
    test::TempDir dir_{"qv-export-window"};
    SessionStore store_;
    test::ScopedLanguage lang_{UiLanguage::English};
};

TEST_F(ExportWindowTest, OpensWithEverySessionSelectedInStoreOrder) {
    const std::vector<ExportEntry> entries = export_entries_for(store_);
    // ASSERT rather than EXPECT, because the loop indexes store_.sessions with the same i and must
    // not run on a list of another length.
    ASSERT_EQ(entries.size(), 4u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].id, store_.sessions[i].id);
        EXPECT_TRUE(entries[i].selected);
    }
    EXPECT_EQ(selected_export_count(entries), 4u);
}

TEST_F(ExportWindowTest, DeletedSessionLosesItsRowAndCount) {
    std::vector<ExportEntry> entries = export_entries_for(store_);
    // Removes b1, the second session. The entries are a separate list that still holds four ids
    // until prune_export_entries compares it with the store, after which the other three stay in
    // order and ticked.
    store_.sessions.erase(store_.sessions.begin() + 1);
    prune_export_entries(entries, store_);
    std::vector<std::string> ids;
    for (const ExportEntry& e : entries) ids.push_back(e.id);
    EXPECT_THAT(ids, ElementsAre("a1", "a2", "t"));
    EXPECT_EQ(selected_export_count(entries), 3u);
}

TEST_F(ExportWindowTest, SelectAllAndNone) {
    std::vector<ExportEntry> entries = export_entries_for(store_);
    select_no_exports(entries);
    EXPECT_EQ(selected_export_count(entries), 0u);
    // Ticks one entry by hand between the two bulk calls, so the count has to follow the
    // individual flags: 0, then 1, then 4.
    entries[2].selected = true;
    EXPECT_EQ(selected_export_count(entries), 1u);
    select_all_exports(entries);
    EXPECT_EQ(selected_export_count(entries), 4u);
}

TEST_F(ExportWindowTest, HeadingWhereverTheFolderChanges) {
    // Entries in the order A, B, A, top level: four headings, A twice.
    const std::vector<ExportListRow> rows = export_list_rows(export_entries_for(store_), store_);
    ASSERT_EQ(rows.size(), 4u);
    // A heading is set when the folder differs from that of the row before, not once per folder.
    // Sessions are not regrouped, which is why A comes back in row 2 after B.
    EXPECT_EQ(rows[0].heading, "A");
    EXPECT_EQ(rows[1].heading, "B");
    EXPECT_EQ(rows[2].heading, "A");
    EXPECT_EQ(rows[3].heading, "(top level)");
    // A row points at the session inside the store's own vector, so adding or erasing sessions can
    // leave the pointer dangling. The entry is given as an index, so the temporary entries list
    // passed above may already be gone.
    EXPECT_EQ(rows[2].session, &store_.sessions[2]);
    EXPECT_EQ(rows[2].entry, 2u);

    // The top level heading is translated while the rows are being built, so the list is built
    // again under the new language.
    test::ScopedLanguage id(UiLanguage::Indonesian);
    EXPECT_EQ(export_list_rows(export_entries_for(store_), store_)[3].heading, "(tingkat atas)");
}

TEST_F(ExportWindowTest, EntriesWithoutSessionAreSkippedAndSameFolderSharesAHeading) {
    // The id "gone" matches no session in the store, a2 is unticked and a1 appears twice. Only
    // "gone" loses its row: ticks do not affect the layout and repeats are not merged.
    const std::vector<ExportEntry> entries = {{"a1", true}, {"gone", true}, {"a2", false}, {"a1", true}};
    const std::vector<ExportListRow> rows = export_list_rows(entries, store_);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].heading, "A");
    EXPECT_EQ(rows[1].heading, std::nullopt);
    // Row 1 carries entry 2 because the index counts positions in the entries list, including the
    // skipped "gone". Using the row number instead would tick the wrong entry.
    EXPECT_EQ(rows[1].entry, 2u);
    EXPECT_EQ(rows[2].heading, std::nullopt);
    EXPECT_THAT(export_list_rows({}, store_), IsEmpty());
}

// Runs one frame's flags through finish_export_window for each combination of click and chooser
// answer. The window closes after a successful export, or when it is closed with no export asked
// for. A cancelled or failed export keeps it open, even if close was clicked in the same frame.
TEST_F(ExportWindowTest, FlagsAfterTheWindow) {
    const fs::path target = dir_ / "out.json";
    enum class Pick { Path, Cancel, Error, Unwritable };
    struct Case {
        const char* name;
        ExportWindowFlags flags;
        Pick pick;
        bool window_stays;
        std::optional<ExportResult> result;
    };
    // The flags are, in order, window still open, export clicked, close clicked. So {false, true,
    // true} with a cancelled chooser still expects the window to stay, since the export click is
    // handled first and its result decides.
    const Case cases[] = {
        {"nothing", {true, false, false}, Pick::Path, true, std::nullopt},
        {"close", {true, false, true}, Pick::Path, false, std::nullopt},
        {"title bar", {false, false, false}, Pick::Path, false, std::nullopt},
        {"export", {true, true, false}, Pick::Path, false, ExportResult::Exported},
        {"export wins over close", {false, true, true}, Pick::Path, false, ExportResult::Exported},
        {"export cancelled", {true, true, false}, Pick::Cancel, true, ExportResult::Cancelled},
        {"export cancelled and closed", {false, true, true}, Pick::Cancel, true, ExportResult::Cancelled},
        {"dialog failed", {true, true, false}, Pick::Error, true, ExportResult::Failed},
        {"write failed", {true, true, false}, Pick::Unwritable, true, ExportResult::Failed},
    };
    for (const Case& c : cases) {
        // Made afresh for each case because the call may empty the optional. Unticking entry 1
        // (b1) leaves a1, a2 and t, hence the 3 sessions expected below.
        std::optional<std::vector<ExportEntry>> dialog = export_entries_for(store_);
        (*dialog)[1].selected = false;
        int calls = 0;
        auto chooser = [&](const SaveDialogOptions&) -> Result<std::optional<fs::path>> {
            ++calls;
            switch (c.pick) {
                case Pick::Path: return std::optional<fs::path>(target);
                case Pick::Cancel: return std::optional<fs::path>();
                case Pick::Error: return fail("no dialog");
                // The folder "missing" is never created, so the chooser succeeds and the failure
                // comes from writing the file.
                case Pick::Unwritable: return std::optional<fs::path>(dir_ / "missing" / "out.json");
            }
            return std::optional<fs::path>();
        };
        const auto outcome = finish_export_window(dialog, store_, c.flags, chooser);
        EXPECT_EQ(dialog.has_value(), c.window_stays) << c.name;
        // The chooser must be asked exactly once per export click and not at all otherwise, so a
        // plain close never brings up a save dialog.
        EXPECT_EQ(calls, c.flags.export_clicked ? 1 : 0) << c.name;
        ASSERT_EQ(outcome.has_value(), c.result.has_value()) << c.name;
        // No outcome means no export was attempted, and reading outcome below would be undefined.
        if (!outcome) continue;
        EXPECT_EQ(outcome->result, *c.result) << c.name;
        if (c.result == ExportResult::Exported) {
            EXPECT_EQ(outcome->status_text, "3 sessions exported to " + target.string());
            // Reads the file back from disk to prove that the unticked b1 was left out: position 1
            // now holds a2.
            auto back = read_export_file(test::read_file(target));
            ASSERT_TRUE(back.has_value());
            ASSERT_EQ(back->size(), 3u);
            EXPECT_EQ((*back)[1].id, "a2");
        }
        if (c.result == ExportResult::Failed) {
            EXPECT_THAT(outcome->status_text, ::testing::StartsWith("Export failed: "));
        }
        // A window that stays keeps its ticks.
        if (dialog) {
            EXPECT_FALSE((*dialog)[1].selected) << c.name;
        }
    }
}

// ---- import window ---------------------------------------------------------

ImportItem item(std::string id, ImportSource source, bool saved = false, bool selected = false) {
    ImportItem i;
    i.session = session(std::move(id));
    i.source = source;
    i.already_saved = saved;
    i.selected = selected;
    return i;
}

// Five items with the sources deliberately mixed. Indexes 1 and 3 are already saved, and only
// index 2 starts ticked, so a select-all should tick 0, 2 and 4.
ImportResult mixed_result() {
    ImportResult r;
    r.items = {item("m1", ImportSource::MobaXterm), item("e1", ImportSource::Export, true),
               item("o1", ImportSource::OpenSsh, false, true), item("m2", ImportSource::MobaXterm, true, false),
               item("o2", ImportSource::OpenSsh)};
    return r;
}

TEST(ImportWindow, SelectAllSkipsAlreadySavedAndSelectNoneClearsAll) {
    ImportResult r = mixed_result();
    EXPECT_EQ(ticked_import_count(r), 1u);
    select_all_imports(r);
    EXPECT_EQ(ticked_import_count(r), 3u);
    EXPECT_FALSE(r.items[1].selected);
    EXPECT_FALSE(r.items[3].selected);
    // A saved one that was ticked by hand is left as it is.
    r.items[1].selected = true;
    // Select-all only adds ticks to unsaved items. It does not clear a saved item the user chose
    // to import again, whereas select-none clears both kinds.
    select_all_imports(r);
    EXPECT_TRUE(r.items[1].selected);
    select_no_imports(r);
    EXPECT_EQ(ticked_import_count(r), 0u);
}

TEST(ImportWindow, GroupsInSourceOrderWithFixedHeadings) {
    // The same headings are expected in both languages, as they are names and not translated text.
    for (UiLanguage l : {UiLanguage::English, UiLanguage::Indonesian}) {
        test::ScopedLanguage lang(l);
        const std::vector<ImportListGroup> groups = import_list_groups(mixed_result());
        ASSERT_EQ(groups.size(), 3u);
        EXPECT_EQ(groups[0].heading, "OpenSSH (~/.ssh/config)");
        // Groups hold indexes into the result's items and keep their relative order, so o1 (2)
        // comes before o2 (4) although MobaXterm items surround them.
        EXPECT_THAT(groups[0].items, ElementsAre(2u, 4u));
        EXPECT_EQ(groups[1].heading, "MobaXterm");
        EXPECT_THAT(groups[1].items, ElementsAre(0u, 3u));
        EXPECT_EQ(groups[2].heading, "Quorvane");
        EXPECT_THAT(groups[2].items, ElementsAre(1u));
    }
    ImportResult only_export;
    only_export.items = {item("e", ImportSource::Export)};
    const auto groups = import_list_groups(only_export);
    // Sources without items get no group, so a lone export item gives one group and not three.
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].source, ImportSource::Export);
    EXPECT_THAT(import_list_groups(ImportResult{}), IsEmpty());
}

TEST(ImportWindow, NoteLineIsIndentedBySixBlanks) { EXPECT_EQ(import_note_line("x; y"), "      x; y"); }

TEST(ImportWindow, FirstActionThatApplies) {
    struct Case {
        ImportWindowFlags flags;
        ImportWindowAction action;
    };
    // The flags are, in order, window still open, import clicked, open file clicked, close
    // clicked. When several are set, open file beats import and import beats close, so {false,
    // true, true, true} gives OpenFile.
    const Case cases[] = {
        {{true, false, false, false}, ImportWindowAction::None},
        {{false, false, false, false}, ImportWindowAction::Close},
        {{true, false, false, true}, ImportWindowAction::Close},
        {{true, true, false, false}, ImportWindowAction::Import},
        {{false, true, false, true}, ImportWindowAction::Import},
        {{true, false, true, false}, ImportWindowAction::OpenFile},
        {{false, true, true, true}, ImportWindowAction::OpenFile},
    };
    for (const Case& c : cases) EXPECT_EQ(import_window_action(c.flags), c.action);
}

class FinishImportTest : public ::testing::Test {
protected:
    FinishImportTest() { store_.sessions_path = dir_ / "sessions.json"; }
    test::TempDir dir_{"qv-import-window"};
    SessionStore store_;
    test::ScopedLanguage lang_{UiLanguage::English};
};

TEST_F(FinishImportTest, CloseDropsTheListAndNothingIsSaved) {
    // Covers both ways to close: the close button while the window is open, and the window's own
    // open flag turned off. Neither may touch the store, so the same store_ serves both rounds.
    for (ImportWindowFlags flags : {ImportWindowFlags{true, false, false, true}, ImportWindowFlags{false, false, false, false}}) {
        std::optional<ImportResult> dialog = mixed_result();
        const ImportWindowOutcome out = finish_import_window(dialog, store_, flags);
        EXPECT_EQ(out.action, ImportWindowAction::Close);
        EXPECT_FALSE(dialog.has_value());
        EXPECT_THAT(store_.sessions, IsEmpty());
        EXPECT_FALSE(fs::exists(store_.sessions_path));
    }
}

TEST_F(FinishImportTest, NothingPressedKeepsTheTicks) {
    std::optional<ImportResult> dialog = mixed_result();
    (*dialog).items[0].selected = true;
    // A full copy taken after the extra tick, so the comparison below catches a change to any item
    // and not just a lost tick.
    const ImportResult before = *dialog;
    // Default flags mean an open window with nothing clicked. This differs from all flags false,
    // which counts as closing.
    const ImportWindowOutcome out = finish_import_window(dialog, store_, ImportWindowFlags{});
    EXPECT_EQ(out.action, ImportWindowAction::None);
    EXPECT_EQ(dialog, before);
}

TEST_F(FinishImportTest, ImportSavesTheTickedAndCloses) {
    std::optional<ImportResult> dialog = mixed_result();
    select_all_imports(*dialog);
    const ImportWindowOutcome out = finish_import_window(dialog, store_, ImportWindowFlags{true, true, false, false});
    EXPECT_EQ(out.action, ImportWindowAction::Import);
    ASSERT_TRUE(out.applied.has_value());
    EXPECT_EQ(out.applied->status_text, "3 sessions imported.");
    EXPECT_FALSE(dialog.has_value());
    // Loads the store from disk again, so the test fails if the sessions were added in memory but
    // never written.
    EXPECT_EQ(load_session_store(store_.sessions_path).sessions.size(), 3u);
}

TEST_F(FinishImportTest, OpenFileReplacesTheListAndKeepsTheWindow) {
    std::optional<ImportResult> dialog = mixed_result();
    // Import and open file are both set here. Open file wins, so the ticked o1 is not imported,
    // the list is replaced by the single session from the fixture, and the store stays empty.
    const ImportWindowOutcome out =
        finish_import_window(dialog, store_, ImportWindowFlags{true, true, true, false}, [](const OpenDialogOptions&) {
            return Result<std::optional<fs::path>>(test::fixture_path("moba/other_types.ini"));
        });
    EXPECT_EQ(out.action, ImportWindowAction::OpenFile);
    ASSERT_TRUE(out.file.has_value());
    EXPECT_EQ(out.file->result, ImportFileResult::Replaced);
    ASSERT_TRUE(dialog.has_value());
    ASSERT_EQ(dialog->items.size(), 1u);
    EXPECT_EQ(dialog->items[0].session.name, "ssh");
    EXPECT_TRUE(dialog->items[0].selected);
    EXPECT_THAT(store_.sessions, IsEmpty());
}

TEST_F(FinishImportTest, ClosedWindowDoesNothing) {
    std::optional<ImportResult> dialog;
    // Import is clicked, but there is no list to import from, so the empty optional takes
    // precedence over the flags.
    const ImportWindowOutcome out = finish_import_window(dialog, store_, ImportWindowFlags{true, true, false, false});
    EXPECT_EQ(out.action, ImportWindowAction::None);
    EXPECT_FALSE(out.applied.has_value());
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Checks when an outcome puts text on the status line and whether it counts as an error. No value
// means the outcome has nothing to show.
TEST(WindowStatus, WhatTheStatusLineShows) {
    ImportWindowOutcome none;
    EXPECT_EQ(window_status(none), std::nullopt);

    ImportWindowOutcome imported;
    imported.applied = ApplyImportOutcome{true, 2, "2 sessions imported."};
    auto s = window_status(imported);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->text, "2 sessions imported.");
    EXPECT_FALSE(s->error);

    ImportWindowOutcome unsaved;
    // The first field tells whether the save worked, and it alone differs in meaning here: the
    // count is still 2, yet the status is an error.
    unsaved.applied = ApplyImportOutcome{false, 2, "Could not save: x"};
    EXPECT_TRUE(window_status(unsaved)->error);

    ImportWindowOutcome no_dialog;
    no_dialog.file = ImportFileOutcome{ImportFileResult::DialogFailed, "zenity could not show the dialog", {}};
    EXPECT_EQ(window_status(no_dialog)->text, "zenity could not show the dialog");
    EXPECT_TRUE(window_status(no_dialog)->error);
    // Only the result changes and the old text stays in place. The status still disappears, so it
    // is the result that decides whether text is shown.
    no_dialog.file->result = ImportFileResult::Replaced;
    EXPECT_EQ(window_status(no_dialog), std::nullopt);

    EXPECT_EQ(window_status(std::optional<ExportOutcome>()), std::nullopt);
    ExportOutcome e;
    EXPECT_EQ(window_status(std::optional<ExportOutcome>(e)), std::nullopt);
    e.result = ExportResult::Failed;
    e.status_text = "Export failed: x";
    EXPECT_TRUE(window_status(std::optional<ExportOutcome>(e))->error);
    // The text still reads "Export failed: x", which shows that the error flag comes from the
    // result and not from the wording.
    e.result = ExportResult::Exported;
    EXPECT_FALSE(window_status(std::optional<ExportOutcome>(e))->error);
}

}  // namespace
}  // namespace qv
