// The Files panel's actions over a tab's SftpBrowser: navigations, the name
// line, the delete question, stops and clears, remote edits, uploads and
// downloads, and the panel's texts, in both languages.

#include <gtest/gtest.h>

#include <filesystem>

#include "../platform/scoped_env.h"
#include "child_process.h"
#include "core/language.h"
#include "sftp/browser_actions.h"

namespace qv {
namespace {
namespace fs = std::filesystem;

// `modified` is not set here, so an entry keeps its default time unless a test assigns one. The
// tooltip tests rely on that: such an entry reads "modified —".
RemoteEntry entry(std::string name, std::string path, bool folder = false, std::uint64_t size = 0,
                  bool link = false) {
    RemoteEntry e;
    e.name = std::move(name);
    e.path = std::move(path);
    e.is_folder = folder;
    e.size = size;
    e.is_link = link;
    return e;
}

// Brings a browser to a folder by feeding it the same events a connection would, rather than by
// setting fields. The queue is cleared last, so whatever a test finds in it afterwards came from
// the action under test and not from the setup.
SftpBrowser ready_at(const std::string& folder) {
    SftpBrowser b;
    apply_sftp_event(b, SftpEvent::Ready{folder}, true);
    apply_sftp_event(b, SftpEvent::Listing{folder, {}}, true);
    b.queue.clear();
    return b;
}

// The queue's commands, taken.
std::vector<SftpCommand> take(SftpBrowser& b) { return std::exchange(b.queue, {}); }

// The one command of the queue, of that kind (a copy).
template <class T>
T only(const std::vector<SftpCommand>& queue) {
    // The checks are EXPECT_ because gtest's ASSERT_ macros need a function returning void. On a
    // mismatch the caller gets a default-made T, so its own comparisons still run and fail without
    // reading past the queue or through a null pointer. T must therefore be default constructible.
    EXPECT_EQ(queue.size(), 1u);
    if (queue.size() != 1) return T{};
    const T* c = std::get_if<T>(&queue[0].value);
    EXPECT_NE(c, nullptr) << "kind " << queue[0].value.index();
    return c ? *c : T{};
}

// The unit is chosen before rounding: 1048575 bytes is one short of a megabyte, stays in KB, and
// 1023.999 then rounds to "1024.0 KB". TB is the largest unit, so 2^50 bytes reads "1024.0 TB"
// instead of moving up once more.
TEST(FilesTexts, SizesCountInBinaryUnitsWithOneDecimal) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {20971521, "20.0 MB"},
        {1ull << 30, "1.0 GB"},
        {1ull << 40, "1.0 TB"},
        {1ull << 50, "1024.0 TB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

// A slash is put in when the folder does not already end in one, so "/srv" and "/srv/" give the
// same path and the root does not yield "//a".
TEST(FilesTexts, RemotePathsJoinWithOneSlash) {
    EXPECT_EQ(join_remote_path("/srv", "a"), "/srv/a");
    EXPECT_EQ(join_remote_path("/srv/", "a"), "/srv/a");
    EXPECT_EQ(join_remote_path("/", "a"), "/a");
    EXPECT_EQ(join_remote_path("", "a"), "/a");
}

TEST(FilesTexts, TooltipsNameTheKindSizeAndTimeInBothLanguages) {
    test::ScopedEnv env;
    // The tooltip shows local time, so the zone is pinned before any text is made; tzset() makes
    // the C library take up the new TZ. Without this the expected 22:13 would depend on the
    // machine running the test.
    env.set("TZ", "UTC");
    tzset();
    RemoteEntry file = entry("a", "/a", false, 1536);
    file.modified = 1700000000;  // 2023-11-14 22:13 UTC
    RemoteEntry folder_link = entry("d", "/d", true, 0, true);
    RemoteEntry file_link = entry("l", "/l", false, 10, true);
    RemoteEntry far_future = entry("f", "/f", false, 1);
    // The largest 64-bit value does not fit a signed 64-bit time. The expected text is the same
    // dash as for an entry without a time, not a wrapped or nonsensical date.
    far_future.modified = ~0ull;
    struct Case {
        const RemoteEntry* e;
        const char* en;
        const char* id;
    };
    // Folders show no size, links to files do, and a link is marked in brackets after the kind.
    const Case cases[] = {
        {&file, "file · 1.5 KB\nmodified 2023-11-14 22:13", "berkas · 1.5 KB\ndiubah 2023-11-14 22:13"},
        {&folder_link, "folder (link)\nmodified —", "folder (tautan)\ndiubah —"},
        {&file_link, "file (link) · 10 B\nmodified —", "berkas (tautan) · 10 B\ndiubah —"},
        {&far_future, "file · 1 B\nmodified —", "berkas · 1 B\ndiubah —"},
    };
    for (const Case& c : cases) {
        set_ui_language(UiLanguage::English);
        EXPECT_EQ(entry_tooltip(*c.e), c.en);
        set_ui_language(UiLanguage::Indonesian);
        EXPECT_EQ(entry_tooltip(*c.e), c.id);
    }
    // Runs while the language is still Indonesian from the loop's last pass, so it has to stay
    // ahead of the switch below. The question calls a link to a folder a folder, although the
    // delete itself treats it as a file.
    EXPECT_EQ(delete_question(folder_link), "Hapus folder \"d\"? Tidak bisa dibatalkan.");
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(delete_question(file), "Delete file \"a\"? This cannot be undone.");
    EXPECT_EQ(entry_tooltip(entry("srv", "/srv", true)), "folder\nmodified —");
}

TEST(FilesTexts, EditAndTransferLinesByState) {
    set_ui_language(UiLanguage::English);
    // The initialisers are, in order, state, name, remote path, local path, id and editor. The
    // loop below replaces just the state, so differences between the lines come from the state
    // alone.
    RemoteEdit edit{{}, "n", "/n", "/tmp/n", 1, ExternalEditor::VsCode};
    struct EditCase {
        RemoteEditState::Variant state;
        std::string text;
        LineTone tone;
    };
    // Saved and UploadFailed put their text into a sentence, while Stopped carries the whole line
    // itself. That means a Stopped text must already be in the interface language when it is
    // stored.
    const EditCase edits[] = {
        {RemoteEditState::Opening{}, "Downloading…", LineTone::Grey},
        {RemoteEditState::Editing{}, "Open in VS Code — saving uploads it", LineTone::Grey},
        {RemoteEditState::Saved{"10:11:12"}, "Saved to the server at 10:11:12", LineTone::Green},
        {RemoteEditState::UploadFailed{"no room"}, "Not uploaded: no room", LineTone::Red},
        {RemoteEditState::Stopped{"why"}, "why", LineTone::Grey},
    };
    for (const EditCase& c : edits) {
        edit.state.value = c.state;
        const ToneLine line = edit_status_line(edit);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.tone, c.tone) << c.text;
    }
    // The numbers are id 1, 1536 bytes done and 3072 in total, which gives the fraction 0.5.
    Transfer up{"a.txt", "/", {}, 1, 1536, 3072, true};
    EXPECT_EQ(transfer_line(up).text, "Upload a.txt — 1.5 KB / 3.0 KB");
    EXPECT_FLOAT_EQ(transfer_fraction(up), 0.5f);
    // A total of zero, as for a file whose size could not be read, must give 0 rather than a
    // division by zero.
    up.total = 0;
    EXPECT_FLOAT_EQ(transfer_fraction(up), 0.0f);
    // 1536 bytes done of 10 would be 153.6; the fraction is capped at 1 so that a file that grew
    // during the transfer cannot overfill the bar.
    up.total = 10;
    EXPECT_FLOAT_EQ(transfer_fraction(up), 1.0f);
    Transfer down{"b", "", TransferOutcome{TransferOutcome::Succeeded{}}, 2, 5, 5, false};
    EXPECT_EQ(transfer_line(down).text, "✔ Download b (5 B)");
    EXPECT_EQ(transfer_line(down).tone, LineTone::Green);
    // The same transfer is reused with another outcome. A failed line gives the reason in place of
    // the size.
    down.outcome.value = TransferOutcome::Failed{"gone"};
    EXPECT_EQ(transfer_line(down).text, "Download b failed: gone");
    set_ui_language(UiLanguage::Indonesian);
    // Just the frame is translated; the reason "gone" is passed through as it came.
    EXPECT_EQ(transfer_line(down).text, "Unduh b gagal: gone");
    edit.state.value = RemoteEditState::Editing{};
    edit.editor = ExternalEditor::TextEdit;
    EXPECT_EQ(edit_status_line(edit).text, "Terbuka di penyunting teks — simpan untuk mengunggah");
    // The language is shared by the whole process, so it is put back for tests that run later and
    // compare English texts.
    set_ui_language(UiLanguage::English);
}

TEST(FilesActions, NavigationsListTheTrimmedPathAndClearTheNotice) {
    SftpBrowser b = ready_at("/home/ana");
    b.notice = "Created: x";
    b.path_text = "  /srv/www \t";
    navigate_to_typed_path(b);
    EXPECT_EQ(only<SftpCommand::List>(take(b)).path, "/srv/www");
    EXPECT_TRUE(b.loading);
    EXPECT_EQ(b.notice, std::nullopt);

    // `loading` is reset by hand so that the next check can tell whether a blank path starts a
    // navigation. It must not: no command is queued and the flag stays down.
    b.loading = false;
    b.path_text = "   ";
    navigate_to_typed_path(b);
    EXPECT_TRUE(b.queue.empty());
    EXPECT_FALSE(b.loading);

    // Going up starts from the folder last listed, not from the typed text, which is blank at this
    // point. No listing for /srv/www was ever fed in, so the browser is still at /home/ana and its
    // parent is /home.
    navigate_up(b);
    EXPECT_EQ(only<SftpCommand::List>(take(b)).path, "/home");
    SftpBrowser root = ready_at("/");
    // The root is its own parent, so going up there lists "/" again instead of doing nothing.
    navigate_up(root);
    EXPECT_EQ(only<SftpCommand::List>(take(root)).path, "/");
}

TEST(FilesActions, TheNameLineMakesAFolderOrARenameAndRefusesASlash) {
    struct Case {
        std::string folder;
        std::optional<RemoteEntry> rename;  // none: a new folder
        std::string text;
        // None means that the text is refused and no command may come out.
        std::optional<std::pair<std::string, std::string>> made;  // from (empty for MakeFolder), to
    };
    // The text is trimmed before it is judged, so " docs " becomes "docs" and two spaces count as
    // no name. A slash is refused wherever it stands, which also keeps "../x" from moving an entry
    // out of its folder.
    const Case cases[] = {
        {"/home/ana", std::nullopt, " docs ", std::pair<std::string, std::string>{"", "/home/ana/docs"}},
        {"/", std::nullopt, "docs", std::pair<std::string, std::string>{"", "/docs"}},
        {"/home/ana", std::nullopt, "a/b", std::nullopt},
        {"/home/ana", std::nullopt, "  ", std::nullopt},
        {"/home/ana", entry("a.txt", "/home/ana/a.txt"), "b.txt",
         std::pair<std::string, std::string>{"/home/ana/a.txt", "/home/ana/b.txt"}},
        // The same name: a rename to the same path.
        {"/home/ana", entry("a.txt", "/home/ana/a.txt"), "a.txt",
         std::pair<std::string, std::string>{"/home/ana/a.txt", "/home/ana/a.txt"}},
        {"/home/ana", entry("a.txt", "/home/ana/a.txt"), "../x", std::nullopt},
        {"/", entry("f", "/f"), "g", std::pair<std::string, std::string>{"/f", "/g"}},
    };
    for (const Case& c : cases) {
        SftpBrowser b = ready_at(c.folder);
        if (c.rename) {
            b.name_entry = NameEntry{NameEntry::Rename{*c.rename, c.text}};
        } else {
            b.name_entry = NameEntry{NameEntry::NewFolder{c.text}};
        }
        // The command is handed back to the caller instead of being queued, unlike in the other
        // actions tested here. The name line closes in either case, even when the text was
        // refused.
        std::optional<SftpCommand> made = finish_name_entry(b);
        EXPECT_FALSE(b.name_entry.has_value()) << c.text;
        EXPECT_TRUE(b.queue.empty());
        // This has to be an ASSERT: once both sides agree, the `continue` below covers the refused
        // cases and `c.made` can be read without a further check.
        ASSERT_EQ(made.has_value(), c.made.has_value()) << c.text;
        if (!made) continue;
        if (c.rename) {
            auto* r = std::get_if<SftpCommand::Rename>(&made->value);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->from, c.made->first);
            EXPECT_EQ(r->to, c.made->second);
        } else {
            auto* m = std::get_if<SftpCommand::MakeFolder>(&made->value);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->path, c.made->second);
        }
    }
}

// The command's folder flag is true just for a folder that is not a link. An SFTP server removes
// folders and files by different requests, and a link to a folder is itself not a folder: the "l"
// entry has both flags set and must still go as a file.
TEST(FilesActions, DeleteRemovesALinkToAFolderAsAFile) {
    const std::pair<RemoteEntry, bool> cases[] = {
        {entry("d", "/d", true), true},
        {entry("f", "/f", false), false},
        {entry("l", "/l", true, 0, true), false},
        {entry("k", "/k", false, 0, true), false},
    };
    for (const auto& [e, as_folder] : cases) {
        SftpBrowser b = ready_at("/");
        b.delete_confirm = e;
        confirm_delete(b);
        EXPECT_FALSE(b.delete_confirm.has_value());
        const auto d = only<SftpCommand::Delete>(take(b));
        EXPECT_EQ(d.path, e.path);
        EXPECT_EQ(d.is_folder, as_folder) << e.name;
    }
}

TEST(FilesActions, StopAndClear) {
    set_ui_language(UiLanguage::English);
    SftpBrowser b = ready_at("/");
    // Edits get the ids 1 to 6 and transfers 11 to 16. Ids and positions differ by one among the
    // edits, so mixing the two up would show in the checks below.
    for (std::uint64_t id = 1; id <= 6; ++id) {
        b.edits.push_back(RemoteEdit{{}, "e", "/e" + std::to_string(id), "/tmp/x", id, ExternalEditor::TextEdit});
        b.transfers.push_back(Transfer{"t", "/", {}, id + 10, 0, 0, true});
    }
    stop_edit(b, 1);  // the oldest, not shown among the last four
    stop_edit(b, 5);
    EXPECT_EQ(take(b).size(), 2u);
    // stop_edit() goes by id: edit 5 sits at index 4. The edit stays in the list as stopped until
    // it is cleared.
    EXPECT_EQ(std::get<RemoteEditState::Stopped>(b.edits[4].state.value).text,
              "stopped — later saves are not uploaded");
    // Edits 1 and 5 go, and the rest keep their order: 2, 3, 4, 6. Hence id 2 at index 0 and id 6
    // at index 3.
    clear_stopped_edits(b);
    ASSERT_EQ(b.edits.size(), 4u);
    EXPECT_EQ(b.edits[0].id, 2u);
    EXPECT_EQ(b.edits[3].id, 6u);

    b.transfers[0].outcome.value = TransferOutcome::Succeeded{};  // hidden behind five newer ones
    b.transfers[5].outcome.value = TransferOutcome::Failed{"x"};
    // Succeeded and failed transfers are both cleared, wherever they stand in the list; the four
    // still running are kept.
    clear_finished_transfers(b);
    ASSERT_EQ(b.transfers.size(), 4u);
    for (const Transfer& t : b.transfers) EXPECT_TRUE(t.outcome.running());
    // Clearing changes the browser's own lists and sends nothing to the server.
    EXPECT_TRUE(b.queue.empty());
}

// The selection is a path that is looked up in the current entries on each call. A folder does not
// qualify, and a path left over from an earlier listing finds nothing, as after the pop_back()
// below.
TEST(FilesActions, DownloadTakesOnlyASelectedFileStillInTheList) {
    SftpBrowser b = ready_at("/");
    b.entries = {entry("d", "/d", true), entry("f", "/f", false, 3)};
    EXPECT_EQ(download_candidate(b), nullptr);
    b.selected = "/d";
    EXPECT_EQ(download_candidate(b), nullptr);
    b.selected = "/f";
    ASSERT_NE(download_candidate(b), nullptr);
    EXPECT_EQ(download_candidate(b)->name, "f");
    b.entries.pop_back();
    EXPECT_EQ(download_candidate(b), nullptr);
}

// The values fit 30 for a section's heading plus 26 a row for the first count and 40 a row for the
// second: two give 30 + 52 = 82, three give 30 + 120 = 150. Both stop growing: six of the first
// cost five rows (160), five of the second cost four (190). An empty section takes no room.
TEST(FilesActions, TheListKeepsRoomForTheSectionsBelowIt) {
    EXPECT_FLOAT_EQ(list_reserve(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(list_reserve(1, 0), 56.0f);
    EXPECT_FLOAT_EQ(list_reserve(6, 0), 160.0f);
    EXPECT_FLOAT_EQ(list_reserve(0, 1), 70.0f);
    EXPECT_FLOAT_EQ(list_reserve(0, 5), 190.0f);
    EXPECT_FLOAT_EQ(list_reserve(2, 3), 82.0f + 150.0f);
}

class FilesEdits : public ::testing::Test {
protected:
    void SetUp() override { set_ui_language(UiLanguage::English); }
    // Made copies go below a test folder; `fail_with` makes the maker fail.
    EditCopyMaker maker() {
        // The lambda holds `this`, so it must not outlive the fixture. It composes a path without
        // creating anything on disk, and the counter in the path gives each call a folder of its
        // own, even for equal names.
        return [this](std::string_view name) -> Result<fs::path> {
            ++made_;
            if (fail_with) return fail(Error(*fail_with).context("creating the folder /x"));
            return dir_ / std::to_string(made_) / std::string(name);
        };
    }
    test::TempDir dir_{"qv-files-edits"};
    // Counts calls of the maker, failed ones included. gtest builds a new fixture for each test,
    // so it starts at 0 and the first folder is "1".
    int made_ = 0;
    std::optional<std::string> fail_with;
};

TEST_F(FilesEdits, ANewEditTakesTheNextIdAFolderOfItsOwnAndQueuesEdit) {
    SftpBrowser b = ready_at("/home/ana");
    b.notice = "Renamed: x";
    // `next_id` holds the last id given out, not the coming one: it is raised first and then used,
    // so 3 here makes the new edit number 4 and leaves 4 behind.
    b.next_id = 3;
    const RemoteEntry e = entry("notes.txt", "/home/ana/notes.txt", false, 12);
    // No launch is returned, because the copy has yet to be downloaded and there is nothing for an
    // editor to open.
    EXPECT_FALSE(start_remote_edit(b, e, ExternalEditor::TextEdit, maker()).has_value());
    ASSERT_EQ(b.edits.size(), 1u);
    const RemoteEdit& edit = b.edits[0];
    EXPECT_EQ(edit.id, 4u);
    EXPECT_EQ(b.next_id, 4u);
    EXPECT_TRUE(std::holds_alternative<RemoteEditState::Opening>(edit.state.value));
    EXPECT_EQ(edit.name, "notes.txt");
    EXPECT_EQ(edit.remote_path, "/home/ana/notes.txt");
    EXPECT_EQ(edit.local_path, (dir_ / "1" / "notes.txt").string());
    EXPECT_EQ(edit.editor, ExternalEditor::TextEdit);
    EXPECT_EQ(b.notice, std::nullopt);
    const auto cmd = only<SftpCommand::Edit>(take(b));
    EXPECT_EQ(cmd.id, 4u);
    EXPECT_EQ(cmd.remote_path, "/home/ana/notes.txt");
    EXPECT_EQ(cmd.local_path, edit.local_path);
}

TEST_F(FilesEdits, EditWithReusesALiveEditAndAStoppedOneMakesWayForANewOne) {
    SftpBrowser b = ready_at("/");
    const RemoteEntry e = entry("n", "/n", false, 1);
    start_remote_edit(b, e, ExternalEditor::TextEdit, maker());
    take(b);
    // Still downloading: only the editor changes.
    EXPECT_FALSE(start_remote_edit(b, e, ExternalEditor::VsCode, maker()).has_value());
    // The choice is stored in the edit for when the download ends; a second Edit command would
    // fetch the file twice.
    EXPECT_EQ(b.edits[0].editor, ExternalEditor::VsCode);
    EXPECT_TRUE(b.queue.empty());
    // Open: the copy opens in the editor chosen now.
    for (RemoteEditState::Variant state : {RemoteEditState::Variant{RemoteEditState::Editing{}},
                                           RemoteEditState::Variant{RemoteEditState::Saved{"t"}},
                                           RemoteEditState::Variant{RemoteEditState::UploadFailed{"x"}}}) {
        b.edits[0].state.value = state;
        auto launch = start_remote_edit(b, e, ExternalEditor::TextEdit, maker());
        ASSERT_TRUE(launch.has_value());
        // In these three states the local copy exists, so the caller is told to open that same
        // copy under the same id, 1. Nothing is downloaded again, which could overwrite changes
        // not yet uploaded.
        EXPECT_EQ(*launch, (EditorLaunch{ExternalEditor::TextEdit, b.edits[0].local_path, 1}));
        EXPECT_EQ(b.edits[0].editor, ExternalEditor::TextEdit);
    }
    EXPECT_TRUE(b.queue.empty());
    // One call of the maker for all the starts so far: a live edit keeps its local folder.
    EXPECT_EQ(made_, 1);
    // A stopped edit no longer uploads its saves, so it is not picked up again. It stays listed
    // beside the new one, which gets the next id and a different local path.
    b.edits[0].state.value = RemoteEditState::Stopped{"done"};
    EXPECT_FALSE(start_remote_edit(b, e, ExternalEditor::TextEdit, maker()).has_value());
    ASSERT_EQ(b.edits.size(), 2u);
    EXPECT_EQ(b.edits[1].id, 2u);
    EXPECT_NE(b.edits[1].local_path, b.edits[0].local_path);
    EXPECT_EQ(only<SftpCommand::Edit>(take(b)).id, 2u);
}

// The limit is inclusive: 20 × 1024 × 1024 = 20971520 bytes pass. One byte more is refused, though
// the message still says "20.0 MB" because of the rounding to one decimal.
TEST_F(FilesEdits, TwentyMebibytesMayBeEditedOneByteMoreMayNot) {
    SftpBrowser b = ready_at("/");
    start_remote_edit(b, entry("exact", "/exact", false, 20971520), ExternalEditor::TextEdit, maker());
    EXPECT_EQ(b.edits.size(), 1u);
    EXPECT_EQ(b.error, std::nullopt);
    take(b);
    start_remote_edit(b, entry("big", "/big", false, 20971521), ExternalEditor::TextEdit, maker());
    EXPECT_EQ(b.edits.size(), 1u);
    EXPECT_EQ(b.error, "big is 20.0 MB — too large to edit here. Download it instead.");
    EXPECT_TRUE(b.queue.empty());
    // A refused edit uses up no id: the count stays at 1 from the accepted file.
    EXPECT_EQ(b.next_id, 1u);
    set_ui_language(UiLanguage::Indonesian);
    start_remote_edit(b, entry("big", "/big", false, 20971521), ExternalEditor::TextEdit, maker());
    EXPECT_EQ(b.error, "big berukuran 20.0 MB — terlalu besar untuk disunting di sini. Unduh saja.");
    set_ui_language(UiLanguage::English);
}

TEST_F(FilesEdits, AFolderThatCannotBeMadeSaysWhyAndStartsNothing) {
    SftpBrowser b = ready_at("/");
    fail_with = "Permission denied";
    start_remote_edit(b, entry("n", "/n", false, 1), ExternalEditor::TextEdit, maker());
    // The maker's error reaches the user with its context in front of the cause, and neither the
    // list, the queue nor the id count has changed.
    EXPECT_EQ(b.error, "creating the folder /x: Permission denied");
    EXPECT_TRUE(b.edits.empty());
    EXPECT_TRUE(b.queue.empty());
    EXPECT_EQ(b.next_id, 0u);
}

TEST_F(FilesEdits, TheRealEditFolderRefusesANameThatCannotBeALocalFile) {
    SftpBrowser b = ready_at("/");
    // No maker is passed, so the default one runs. The name comes from the server, and ".." joined
    // to a local folder would point at its parent instead of a file inside it.
    start_remote_edit(b, entry("..", "/x/..", false, 1), ExternalEditor::TextEdit);
    ASSERT_TRUE(b.error.has_value());
    EXPECT_NE(b.error->find("cannot be used as a local file name"), std::string::npos) << *b.error;
    EXPECT_TRUE(b.edits.empty());
}

TEST(FilesTransfers, UploadsAndDownloadsShareTheIdsAndRememberTheLocalFolder) {
    test::TempDir dir("qv-files-upload");
    test::write_file(dir / "a.txt", std::string(1500, 'x'));
    SftpBrowser b = ready_at("/srv");
    queue_upload(b, dir / "a.txt");
    queue_upload(b, dir / "a.txt");  // the same file twice: two uploads
    // A file that cannot be read for its size is still queued, with a total of 0, which
    // transfer_fraction() shows as no progress.
    queue_upload(b, dir / "missing.bin");
    ASSERT_EQ(b.transfers.size(), 3u);
    EXPECT_EQ(b.transfers[0].id, 1u);
    EXPECT_EQ(b.transfers[1].id, 2u);
    EXPECT_EQ(b.transfers[0].name, "a.txt");
    EXPECT_EQ(b.transfers[0].remote_folder, "/srv");
    EXPECT_EQ(b.transfers[0].total, 1500u);
    EXPECT_EQ(b.transfers[2].total, 0u);
    EXPECT_TRUE(b.transfers[0].is_upload);
    EXPECT_TRUE(b.transfers[0].outcome.running());
    EXPECT_EQ(b.last_local_folder, dir.path());
    const std::vector<SftpCommand> sent = take(b);
    ASSERT_EQ(sent.size(), 3u);
    const auto& up = std::get<SftpCommand::Upload>(sent[1].value);
    EXPECT_EQ(up.id, 2u);
    EXPECT_EQ(up.local_path, (dir / "a.txt").string());
    EXPECT_EQ(up.remote_folder, "/srv");

    // A bare name has no parent folder, so the remembered one is dropped rather than replaced by
    // an empty path. This upload also takes id 4, which is why the download below is number 5.
    queue_upload(b, "bare-name.txt");
    EXPECT_EQ(b.last_local_folder, std::nullopt);
    EXPECT_EQ(b.transfers.back().name, "bare-name.txt");
    take(b);

    const RemoteEntry remote = entry("log.gz", "/srv/log.gz", false, 4096);
    // The total comes from the remote entry, since the local file does not exist yet. The
    // remembered folder becomes the parent of the chosen target.
    queue_download(b, remote, dir / "sub" / "log.gz");
    const Transfer& down = b.transfers.back();
    EXPECT_EQ(down.id, 5u);
    EXPECT_EQ(down.name, "log.gz");
    EXPECT_EQ(down.remote_folder, "");
    EXPECT_EQ(down.total, 4096u);
    EXPECT_FALSE(down.is_upload);
    EXPECT_EQ(b.last_local_folder, dir / "sub");
    const auto d = only<SftpCommand::Download>(take(b));
    EXPECT_EQ(d.id, 5u);
    EXPECT_EQ(d.remote_path, "/srv/log.gz");
    EXPECT_EQ(d.local_path, (dir / "sub" / "log.gz").string());
}

TEST(FilesTransfers, DialogsStartInTheLastLocalFolderElseInDownloads) {
    test::ScopedEnv env;
    set_ui_language(UiLanguage::Indonesian);
    SftpBrowser b = ready_at("/");
    const RemoteEntry remote = entry("log.gz", "/log.gz", false, 1);
    env.set("HOME", "/home/ana");
    SaveDialogOptions save = download_dialog_options(b, remote);
    EXPECT_EQ(save.title, "Simpan dari server");
    EXPECT_EQ(save.file_name, "log.gz");
    EXPECT_EQ(save.start_folder, fs::path("/home/ana/Downloads"));
    EXPECT_EQ(upload_dialog_options(b).title, "Unggah ke server");
    // Without a remembered folder the upload dialog gets no start folder at all; the Downloads
    // fallback under HOME belongs to the download dialog.
    EXPECT_TRUE(upload_dialog_options(b).start_folder.empty());
    env.set("HOME", "");
    EXPECT_TRUE(download_dialog_options(b, remote).start_folder.empty());
    // Once set, the remembered folder wins over the fallback and serves both dialogs, so an upload
    // and a later download start in the same place.
    b.last_local_folder = fs::path("/data/in");
    EXPECT_EQ(download_dialog_options(b, remote).start_folder, fs::path("/data/in"));
    EXPECT_EQ(upload_dialog_options(b).start_folder, fs::path("/data/in"));
    set_ui_language(UiLanguage::English);
}

}  // namespace
}  // namespace qv
