// The Files panel state: every report of the worker, the end of a session,
// and which refreshes the reports queue.

#include <gtest/gtest.h>

#include <regex>

#include "core/language.h"
#include "sftp/browser.h"

namespace qv {
namespace {

TEST(SftpBrowser, StartsOpeningAndEmpty) {
    SftpBrowser b;
    EXPECT_TRUE(b.availability.opening());
    EXPECT_TRUE(b.queue.empty());
    EXPECT_FALSE(b.loading);
    EXPECT_EQ(b.next_id, 0u);
}

// The panel flag is tried both ways: show_files must echo it, while the state after Ready must
// come out the same, because the panel may be hidden when the session becomes ready.
TEST(SftpBrowser, ReadyOpensTheStartFolderAndQueuesItsListing) {
    for (bool active : {true, false}) {
        SftpBrowser b;
        EXPECT_EQ(apply_sftp_event(b, SftpEvent::Ready{"/home/ana"}, active).show_files, active);
        EXPECT_TRUE(b.availability.ready());
        EXPECT_EQ(b.current_folder, "/home/ana");
        EXPECT_EQ(b.path_text, "/home/ana");
        // Ready only queues the request, so loading stays true until a Listing or ListingFailed
        // answers it.
        EXPECT_TRUE(b.loading);
        // ASSERT rather than EXPECT, since queue[0] below may only be read when there is an
        // element.
        ASSERT_EQ(b.queue.size(), 1u);
        auto* list = std::get_if<SftpCommand::List>(&b.queue[0].value);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->path, "/home/ana");
    }
}

TEST(SftpBrowser, UnavailableKeepsTheReasonAndNeverSwitchesThePanel) {
    SftpBrowser b;
    // The panel flag is true here, the value for which Ready would return show_files true, so the
    // false result comes from the event itself.
    EXPECT_FALSE(apply_sftp_event(b, SftpEvent::Unavailable{"subsystem request failed"}, true).show_files);
    ASSERT_NE(b.availability.unavailable_text(), nullptr);
    EXPECT_EQ(*b.availability.unavailable_text(), "subsystem request failed");
}

TEST(SftpBrowser, AListingReplacesTheFolderTheEntriesAndClearsTheSelectionAndError) {
    SftpBrowser b;
    apply_sftp_event(b, SftpEvent::Ready{"/home/ana"}, true);
    // The selection, error and notice are filled in by hand so that the Listing has something to
    // clear, or in the case of the notice, to keep.
    b.selected = "/home/ana/x";
    b.error = "earlier";
    b.notice = "Deleted: y";
    RemoteEntry e;
    e.name = "srv";
    e.path = "/srv";
    e.is_folder = true;
    EXPECT_FALSE(apply_sftp_event(b, SftpEvent::Listing{"/", {e}}, true).show_files);
    EXPECT_EQ(b.current_folder, "/");
    EXPECT_EQ(b.path_text, "/");
    ASSERT_EQ(b.entries.size(), 1u);
    EXPECT_EQ(b.entries[0], e);
    EXPECT_FALSE(b.loading);
    EXPECT_EQ(b.error, std::nullopt);
    EXPECT_EQ(b.selected, std::nullopt);
    // The notice has to outlive a Listing: Done sets it and queues a refresh of the same folder,
    // so clearing it here would wipe the message as soon as that refresh was answered.
    EXPECT_EQ(b.notice, "Deleted: y");
}

TEST(SftpBrowser, AFailedListingKeepsTheFolderOnShowAndSaysWhy) {
    SftpBrowser b;
    apply_sftp_event(b, SftpEvent::Ready{"/home/ana"}, true);
    // Stands for a path typed by the user and asked for. The failure has to put the path line back
    // to current_folder, or the line would name a folder whose entries are not on show.
    b.path_text = "/typed";
    apply_sftp_event(b, SftpEvent::ListingFailed{"/typed", "reading /typed: No such file"}, true);
    EXPECT_EQ(b.current_folder, "/home/ana");
    EXPECT_EQ(b.path_text, "/home/ana");
    EXPECT_TRUE(b.entries.empty());
    EXPECT_FALSE(b.loading);
    // The error is the path, a colon and the worker's text. The path shows twice here because this
    // text names it as well.
    EXPECT_EQ(b.error, "/typed: reading /typed: No such file");
}

// Returns the paths of the queued List commands in order and empties the whole queue, commands of
// other kinds included. Each call therefore reports just what was queued since the last one, which
// lets a test check several events in a row.
std::vector<std::string> queued_lists(SftpBrowser& b) {
    std::vector<std::string> out;
    for (const auto& c : b.queue)
        if (auto* l = std::get_if<SftpCommand::List>(&c.value)) out.push_back(l->path);
    // Cleared after the loop, because the loop reads the commands in place.
    b.queue.clear();
    return out;
}

// Ready and listed at /home/ana, with an upload into it (1), an upload
// elsewhere (2), a download (3) and an edit in it (4), each still running.
SftpBrowser listed_browser() {
    SftpBrowser b;
    apply_sftp_event(b, SftpEvent::Ready{"/home/ana"}, true);
    apply_sftp_event(b, SftpEvent::Listing{"/home/ana", {}}, true);
    // Ready queued a listing of /home/ana, and the Listing event does not take it out. It is
    // dropped here so that a later check of the queue sees refreshes alone.
    b.queue.clear();
    // The empty braces leave the outcome at its default, which counts as running. After them come
    // the id, the bytes done, the total and whether it is an upload.
    b.transfers.push_back(Transfer{"a.txt", "/home/ana", {}, 1, 0, 10, true});
    b.transfers.push_back(Transfer{"b.txt", "/srv", {}, 2, 0, 10, true});
    // A download has no remote folder to refresh, so its folder is empty and cannot equal the one
    // on show.
    b.transfers.push_back(Transfer{"c.txt", "", {}, 3, 0, 10, false});
    // The default state of an edit is Opening. Its id comes from the same sequence as the
    // transfers' ids, so a report meant for one kind must not be applied to the other.
    b.edits.push_back(RemoteEdit{{}, "notes.txt", "/home/ana/notes.txt", "/tmp/e/notes.txt", 4, ExternalEditor::VsCode});
    // The highest id in use above.
    b.next_id = 4;
    return b;
}

TEST(SftpBrowserEvents, ProgressMovesOnlyTheTransferWithThatId) {
    SftpBrowser b = listed_browser();
    // The total moves too, from 10 to 12: the report's figure replaces the one the transfer
    // started with.
    apply_sftp_event(b, SftpEvent::Progress{2, 5, 12}, true);
    EXPECT_EQ(b.transfers[1].done, 5u);
    EXPECT_EQ(b.transfers[1].total, 12u);
    EXPECT_EQ(b.transfers[0].done, 0u);
    // The edit's download reports under the edit's id: no transfer moves.
    apply_sftp_event(b, SftpEvent::Progress{4, 7, 7}, true);
    apply_sftp_event(b, SftpEvent::Progress{99, 7, 7}, true);
    // The transfers now stand at 0, 5 and 0, so a 7 could only have come from one of the two stray
    // reports.
    for (const Transfer& t : b.transfers) EXPECT_NE(t.done, 7u) << t.id;
    EXPECT_TRUE(b.queue.empty());
}

// Each case names the id and error of one report and the folders whose listing it should queue.
// Only a successful upload whose folder equals current_folder queues one; id 1 is used twice to
// show that the error alone makes the difference.
TEST(SftpBrowserEvents, AFinishedTransferTakesItsOutcomeAndAnUploadHereRefreshes) {
    struct Case {
        std::uint64_t id;
        std::optional<std::string> error;
        std::vector<std::string> lists;
    };
    const Case cases[] = {
        {1, std::nullopt, {"/home/ana"}},         // an upload into the folder on show
        {1, "writing a.txt: Permission denied", {}},  // failed
        {2, std::nullopt, {}},                    // into another folder
        {3, std::nullopt, {}},                    // a download
        {4, std::nullopt, {}},                    // an edit's id is no transfer
        {77, std::nullopt, {}},                   // unknown
    };
    for (const Case& c : cases) {
        // A fresh browser for each case, since the outcome set by one case would otherwise still
        // be there in the next.
        SftpBrowser b = listed_browser();
        apply_sftp_event(b, SftpEvent::TransferFinished{c.id, c.error}, true);
        EXPECT_EQ(queued_lists(b), c.lists) << c.id;
        for (const Transfer& t : b.transfers) {
            // For ids 4 and 77 no transfer matches, so this branch checks that all three are still
            // running.
            if (t.id != c.id) {
                EXPECT_TRUE(t.outcome.running()) << t.id;
            } else if (c.error) {
                auto* failed = std::get_if<TransferOutcome::Failed>(&t.outcome.value);
                ASSERT_NE(failed, nullptr);
                EXPECT_EQ(failed->text, *c.error);
            } else {
                EXPECT_TRUE(std::holds_alternative<TransferOutcome::Succeeded>(t.outcome.value)) << t.id;
            }
        }
        // Holds for the case with id 4 as well: the end of a transfer does not move an edit that
        // has that id.
        EXPECT_TRUE(std::holds_alternative<RemoteEditState::Opening>(b.edits[0].state.value));
    }
}

TEST(SftpBrowserEvents, DoneShowsItsTextAndRefreshesOnlyTheFolderOnShow) {
    SftpBrowser b = listed_browser();
    // Set so that the test can see a success message take the place of an older error.
    b.error = "earlier failure";
    apply_sftp_event(b, SftpEvent::Done{"/home/ana", "Created: x"}, true);
    EXPECT_EQ(b.notice, "Created: x");
    EXPECT_EQ(b.error, std::nullopt);
    EXPECT_EQ(queued_lists(b), std::vector<std::string>{"/home/ana"});
    // The folder on show is /home/ana, so a change in /srv alters the notice but needs no new
    // listing.
    apply_sftp_event(b, SftpEvent::Done{"/srv", "Deleted: y"}, true);
    EXPECT_EQ(b.notice, "Deleted: y");
    EXPECT_TRUE(queued_lists(b).empty());

    apply_sftp_event(b, SftpEvent::Error{"z: Permission denied"}, true);
    EXPECT_EQ(b.error, "z: Permission denied");
    // An Error leaves the notice alone, whereas Done clears the error: the two are not symmetric.
    EXPECT_EQ(b.notice, "Deleted: y");
    EXPECT_TRUE(b.queue.empty());
}

TEST(SftpBrowserEvents, ARefreshDoesNotSetLoadingAndWaitsOutAPendingNavigation) {
    SftpBrowser b = listed_browser();
    apply_sftp_event(b, SftpEvent::Done{"/home/ana", "Created: x"}, true);
    // The flag marks a navigation whose answer is awaited. A refresh asks for the folder already
    // on show, so it must not look like one.
    EXPECT_FALSE(b.loading);
    b.queue.clear();

    // The user has gone on to /srv and its listing is awaited: a refresh of
    // the folder left behind would be answered after it and undo the visit.
    b.loading = true;
    b.queue.push_back(SftpCommand::List{"/srv"});
    // With nothing awaited, each of these three reports would queue /home/ana: a finished upload
    // into it, a change made in it and an uploaded edit in it. While /srv is awaited none of them
    // may.
    apply_sftp_event(b, SftpEvent::TransferFinished{1, std::nullopt}, true);
    apply_sftp_event(b, SftpEvent::Done{"/home/ana", "Deleted: y"}, true);
    apply_sftp_event(b, SftpEvent::EditUploaded{4, std::nullopt}, true);
    EXPECT_EQ(queued_lists(b), std::vector<std::string>{"/srv"});
    apply_sftp_event(b, SftpEvent::Listing{"/srv", {}}, true);
    EXPECT_EQ(b.current_folder, "/srv");
    EXPECT_EQ(b.notice, "Deleted: y");
}

TEST(SftpBrowserEvents, AListingReplacesWhatIsTypedInThePathLine) {
    SftpBrowser b = listed_browser();
    b.path_text = "/et";
    // The folder has not changed, as after a refresh, and still the half-typed "/et" is
    // overwritten.
    apply_sftp_event(b, SftpEvent::Listing{"/home/ana", {}}, true);
    EXPECT_EQ(b.path_text, "/home/ana");
}

TEST(SftpBrowserEvents, AnOpenedEditIsEditingAndAsksForItsEditor) {
    SftpBrowser b = listed_browser();
    // The panel flag is false: the editor is asked for even when the Files panel is not the active
    // one, and the panel is not brought forward for it.
    SftpEventEffect effect = apply_sftp_event(b, SftpEvent::EditOpened{4}, false);
    EXPECT_TRUE(std::holds_alternative<RemoteEditState::Editing>(b.edits[0].state.value));
    ASSERT_TRUE(effect.launch.has_value());
    // The extra parentheses are needed because the preprocessor would otherwise split the braced
    // list at its commas into several macro arguments.
    EXPECT_EQ(*effect.launch, (EditorLaunch{ExternalEditor::VsCode, "/tmp/e/notes.txt", 4}));
    EXPECT_FALSE(effect.show_files);
    // From a later state too.
    b.edits[0].state.value = RemoteEditState::UploadFailed{"x"};
    // An edit whose last upload failed can be opened again and goes back to Editing. Stopped is
    // the state that does not allow this.
    EXPECT_TRUE(apply_sftp_event(b, SftpEvent::EditOpened{4}, true).launch.has_value());
    EXPECT_TRUE(std::holds_alternative<RemoteEditState::Editing>(b.edits[0].state.value));
    // Ids of transfers and unknown ids open nothing.
    EXPECT_FALSE(apply_sftp_event(b, SftpEvent::EditOpened{1}, true).launch.has_value());
    EXPECT_FALSE(apply_sftp_event(b, SftpEvent::EditOpened{99}, true).launch.has_value());
}

TEST(SftpBrowserEvents, AnUploadedEditIsSavedAtTheLocalTimeOrFailedAndRefreshesItsFolder) {
    SftpBrowser b = listed_browser();
    // Brings the edit from Opening to Editing first, the order in which the reports normally come.
    apply_sftp_event(b, SftpEvent::EditOpened{4}, true);
    apply_sftp_event(b, SftpEvent::EditUploaded{4, std::nullopt}, true);
    auto* saved = std::get_if<RemoteEditState::Saved>(&b.edits[0].state.value);
    ASSERT_NE(saved, nullptr);
    // The clock reading cannot be foreseen, so only its shape is checked. regex_match covers the
    // whole text: "10:00:00" passes, "9:00:00" does not.
    EXPECT_TRUE(std::regex_match(saved->time, std::regex(R"(\d\d:\d\d:\d\d)"))) << saved->time;
    EXPECT_EQ(queued_lists(b), std::vector<std::string>{"/home/ana"});

    apply_sftp_event(b, SftpEvent::EditUploaded{4, "writing notes.txt: No space left"}, true);
    auto* failed = std::get_if<RemoteEditState::UploadFailed>(&b.edits[0].state.value);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->text, "writing notes.txt: No space left");
    // Unlike a failed transfer, a failed upload of an edit still queues a refresh of the folder on
    // show.
    EXPECT_EQ(queued_lists(b), std::vector<std::string>{"/home/ana"});

    // In another folder than the one on show: no refresh.
    apply_sftp_event(b, SftpEvent::Listing{"/srv", {}}, true);
    // The edit's folder is the parent of its remote path, /home/ana for /home/ana/notes.txt, which
    // no longer equals /srv.
    apply_sftp_event(b, SftpEvent::EditUploaded{4, std::nullopt}, true);
    EXPECT_TRUE(queued_lists(b).empty());
    // Id 1 belongs to the upload of a.txt, which must not be ended by a report about edits.
    apply_sftp_event(b, SftpEvent::EditUploaded{1, std::nullopt}, true);
    EXPECT_TRUE(b.transfers[0].outcome.running());
}

TEST(SftpBrowserEvents, AFailedEditStopsWithItsText) {
    SftpBrowser b = listed_browser();
    apply_sftp_event(b, SftpEvent::EditFailed{4, "reading notes.txt: No such file"}, true);
    // A failure reported by the worker ends in the same Stopped state as a stop by the user, with
    // the worker's text as the reason.
    auto* stopped = std::get_if<RemoteEditState::Stopped>(&b.edits[0].state.value);
    ASSERT_NE(stopped, nullptr);
    EXPECT_EQ(stopped->text, "reading notes.txt: No such file");
    apply_sftp_event(b, SftpEvent::EditFailed{99, "x"}, true);
    EXPECT_EQ(std::get<RemoteEditState::Stopped>(b.edits[0].state.value).text, "reading notes.txt: No such file");
}

// Reports the worker sent before it took the user's StopEdit still arrive:
// they must not show a stopped edit as live again or open its editor.
TEST(SftpBrowserEvents, AStoppedEditStaysStoppedWhateverArrivesAfterTheStop) {
    SftpBrowser b = listed_browser();
    b.edits[0].state.value = RemoteEditState::Stopped{"stopped — later saves are not uploaded"};
    EXPECT_FALSE(apply_sftp_event(b, SftpEvent::EditOpened{4}, true).launch.has_value());
    apply_sftp_event(b, SftpEvent::EditUploaded{4, std::nullopt}, true);
    apply_sftp_event(b, SftpEvent::EditUploaded{4, "failed"}, true);
    // Checked first because std::get throws when the variant holds another alternative.
    ASSERT_TRUE(b.edits[0].state.stopped());
    EXPECT_EQ(std::get<RemoteEditState::Stopped>(b.edits[0].state.value).text, "stopped — later saves are not uploaded");
    // The upload that was under way did change the file on show.
    EXPECT_EQ(queued_lists(b), (std::vector<std::string>{"/home/ana", "/home/ana"}));
}

TEST(SftpBrowser, TheEndOfTheSessionStopsEveryEditThatIsNotStopped) {
    // The text given to the edits depends on the interface language, so the whole scenario runs
    // once in each.
    for (UiLanguage lang : {UiLanguage::English, UiLanguage::Indonesian}) {
        set_ui_language(lang);
        SftpBrowser b;
        // Makes SFTP available first, so that the change to unavailable below is visible.
        apply_sftp_event(b, SftpEvent::Ready{"/"}, false);
        // The five edits cover Editing, Stopped, Opening, Saved and UploadFailed, at indexes 0 to
        // 4. Only index 1, stopped already, may keep its text.
        b.edits.push_back(RemoteEdit{RemoteEditState{RemoteEditState::Editing{}}, "a", "/a", "/tmp/a", 1, {}});
        b.edits.push_back(RemoteEdit{RemoteEditState{RemoteEditState::Stopped{"earlier"}}, "b", "/b", "/tmp/b", 2, {}});
        b.edits.push_back(RemoteEdit{RemoteEditState{RemoteEditState::Opening{}}, "c", "/c", "/tmp/c", 3, {}});
        b.edits.push_back(RemoteEdit{RemoteEditState{RemoteEditState::Saved{"10:00:00"}}, "d", "/d", "/tmp/d", 4, {}});
        b.edits.push_back(RemoteEdit{RemoteEditState{RemoteEditState::UploadFailed{"x"}}, "e", "/e", "/tmp/e", 5, {}});
        b.transfers.push_back(Transfer{"f", "/", {}, 6, 1, 2, true});
        // The text passed in becomes the reason for the unavailable panel. The edits get a fixed,
        // translated text of their own instead.
        mark_edits_closed(b, "The SSH session has closed.");
        // These are compared with edit 0, whose text is checked against the literal further down.
        // Index 1 is left out because it keeps "earlier".
        for (std::size_t i : {2u, 3u, 4u}) {
            EXPECT_EQ(std::get<RemoteEditState::Stopped>(b.edits[i].state.value).text,
                      std::get<RemoteEditState::Stopped>(b.edits[0].state.value).text);
        }
        // Ending the edits does not touch transfers, so this one still counts as running.
        EXPECT_TRUE(b.transfers[0].outcome.running());
        ASSERT_NE(b.availability.unavailable_text(), nullptr);
        EXPECT_EQ(*b.availability.unavailable_text(), "The SSH session has closed.");
        auto* first = std::get_if<RemoteEditState::Stopped>(&b.edits[0].state.value);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->text, lang == UiLanguage::English ? "connection closed — saves are no longer uploaded"
                                                           : "koneksi tertutup — simpanan tidak diunggah lagi");
        EXPECT_EQ(std::get<RemoteEditState::Stopped>(b.edits[1].state.value).text, "earlier");
    }
    // The language is shared by the whole test program, so it is put back for the tests that
    // follow.
    set_ui_language(UiLanguage::English);
}

}  // namespace
}  // namespace qv
