// The Files panel state: the worker's first reports and the end of a session.

#include <gtest/gtest.h>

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

TEST(SftpBrowser, ReadyOpensTheStartFolderAndQueuesItsListing) {
    for (bool active : {true, false}) {
        SftpBrowser b;
        EXPECT_EQ(apply_sftp_event(b, SftpEvent::Ready{"/home/ana"}, active), active);
        EXPECT_TRUE(b.availability.ready());
        EXPECT_EQ(b.current_folder, "/home/ana");
        EXPECT_EQ(b.path_text, "/home/ana");
        EXPECT_TRUE(b.loading);
        ASSERT_EQ(b.queue.size(), 1u);
        auto* list = std::get_if<SftpCommand::List>(&b.queue[0].value);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->path, "/home/ana");
    }
}

TEST(SftpBrowser, UnavailableKeepsTheReasonAndNeverSwitchesThePanel) {
    SftpBrowser b;
    EXPECT_FALSE(apply_sftp_event(b, SftpEvent::Unavailable{"subsystem request failed"}, true));
    ASSERT_NE(b.availability.unavailable_text(), nullptr);
    EXPECT_EQ(*b.availability.unavailable_text(), "subsystem request failed");
}

TEST(SftpBrowser, AListingReplacesTheFolderTheEntriesAndClearsTheSelectionAndError) {
    SftpBrowser b;
    apply_sftp_event(b, SftpEvent::Ready{"/home/ana"}, true);
    b.selected = "/home/ana/x";
    b.error = "earlier";
    b.notice = "Deleted: y";
    RemoteEntry e;
    e.name = "srv";
    e.path = "/srv";
    e.is_folder = true;
    EXPECT_FALSE(apply_sftp_event(b, SftpEvent::Listing{"/", {e}}, true));
    EXPECT_EQ(b.current_folder, "/");
    EXPECT_EQ(b.path_text, "/");
    ASSERT_EQ(b.entries.size(), 1u);
    EXPECT_EQ(b.entries[0], e);
    EXPECT_FALSE(b.loading);
    EXPECT_EQ(b.error, std::nullopt);
    EXPECT_EQ(b.selected, std::nullopt);
    EXPECT_EQ(b.notice, "Deleted: y");
}

TEST(SftpBrowser, AFailedListingKeepsTheFolderOnShowAndSaysWhy) {
    SftpBrowser b;
    apply_sftp_event(b, SftpEvent::Ready{"/home/ana"}, true);
    b.path_text = "/typed";
    apply_sftp_event(b, SftpEvent::ListingFailed{"/typed", "reading /typed: No such file"}, true);
    EXPECT_EQ(b.current_folder, "/home/ana");
    EXPECT_EQ(b.path_text, "/home/ana");
    EXPECT_TRUE(b.entries.empty());
    EXPECT_FALSE(b.loading);
    EXPECT_EQ(b.error, "/typed: reading /typed: No such file");
}

TEST(SftpBrowser, TheEndOfTheSessionStopsEveryEditThatIsNotStopped) {
    for (UiLanguage lang : {UiLanguage::English, UiLanguage::Indonesian}) {
        set_ui_language(lang);
        SftpBrowser b;
        apply_sftp_event(b, SftpEvent::Ready{"/"}, false);
        b.edits.push_back(RemoteEdit{RemoteEditState{RemoteEditState::Editing{}}, "a", "/a", "/tmp/a", 1, {}});
        b.edits.push_back(RemoteEdit{RemoteEditState{RemoteEditState::Stopped{"earlier"}}, "b", "/b", "/tmp/b", 2, {}});
        mark_edits_closed(b, "The SSH session has closed.");
        ASSERT_NE(b.availability.unavailable_text(), nullptr);
        EXPECT_EQ(*b.availability.unavailable_text(), "The SSH session has closed.");
        auto* first = std::get_if<RemoteEditState::Stopped>(&b.edits[0].state.value);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->text, lang == UiLanguage::English ? "connection closed — saves are no longer uploaded"
                                                           : "koneksi tertutup — simpanan tidak diunggah lagi");
        EXPECT_EQ(std::get<RemoteEditState::Stopped>(b.edits[1].state.value).text, "earlier");
    }
    set_ui_language(UiLanguage::English);
}

}  // namespace
}  // namespace qv
