// The Files view of the side panel in headless frames: what it shows while
// SFTP opens or is unavailable, the listing's rows, clicks, menus, the name
// line and the delete question, the edits and transfers sections, dropped
// files, and how the queued commands leave for the worker; and the editor
// setting a double click uses.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/requests.h"
#include "app/drain.h"
#include "app/editor_setting.h"
#include "app/settings.h"
#include "app/files_panel.h"
#include "app/sidebar/side_panel.h"
#include "app/theme.h"
#include "app_test_util.h"
#include "core/language.h"
#include "tab_harness.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using test::centre_of;

// Empties the command channel without blocking and keeps the paths of the List commands alone.
// Commands of other kinds are taken off the channel and dropped, so an empty result means that no
// List was waiting, not that nothing was sent. A test that cares about the other kinds uses sent()
// instead.
std::vector<std::string> listed_paths(test::TabEnd& end) {
    std::vector<std::string> out;
    for (;;) {
        auto c = end.sftp_commands->try_recv();
        if (!c) break;
        if (auto* list = std::get_if<SftpCommand::List>(&c->value)) out.push_back(list->path);
    }
    return out;
}

// Calls flush_sftp_queue on a bare tab, with no app and no frame, and reads the far end of the
// channel directly.
TEST(FlushSftpQueue, SendsInOrderOrDropsWithoutALink) {
    test::TabEnd end;
    Tab tab = test::make_tab(1, "a", &end);
    // The same List stands on both sides of a MakeFolder, so that merging duplicates or reordering
    // by kind would show up in the result.
    tab.sftp.queue = {SftpCommand::List{"/a"}, SftpCommand::MakeFolder{"/a/b"}, SftpCommand::List{"/a"}};
    flush_sftp_queue(tab);
    EXPECT_TRUE(tab.sftp.queue.empty());
    std::vector<std::size_t> kinds;
    for (;;) {
        auto c = end.sftp_commands->try_recv();
        if (!c) break;
        // index() is the position of the alternative inside the command variant, so the expected
        // 0, 3, 0 reads List, MakeFolder, List. Moving the alternatives of SftpCommand around
        // changes these numbers.
        kinds.push_back(c->value.index());
    }
    EXPECT_EQ(kinds, (std::vector<std::size_t>{0, 3, 0}));

    // Without a link the queue must still end up empty. Commands left in it would otherwise pile
    // up for a session that can no longer take them.
    tab.link.reset();
    tab.sftp.queue = {SftpCommand::List{"/x"}};
    flush_sftp_queue(tab);
    EXPECT_TRUE(tab.sftp.queue.empty());
    EXPECT_FALSE(end.sftp_commands->try_recv());
}

// One app with one tab, driven by hand. Tests play the session by sending events through end_,
// call frame() to let the panel react, read what was drawn from layout_, and read what the panel
// asked for with sent() or listed_paths().
class FilesPanelFrames : public ::testing::Test {
protected:
    void SetUp() override {
        set_ui_language(UiLanguage::English);
        // The socket path lies in the test's own directory and nothing here creates it, so a
        // lookup on the session bus finds no service instead of reaching the desktop's.
        env_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string());
        env_.unset("DISPLAY");
        env_.set("HOME", dir_.path().string());
        env_.set("TMPDIR", dir_.path().string());
        // No VS Code here.
        env_.set("PATH", "/usr/bin:/bin");
        // The environment is set above before the app is created, so whatever the app reads from
        // it at start already sees the test's values.
        app_ = create_app(gui_.ctx(), AppOptions{.workers = 1, .start_update_thread = false,
                                                 .sessions_path = dir_ / "lib" / "sessions.json"});
        app_->panes.tabs.push_back(test::make_tab(1, "ana@box", &end_));
        app_->panes.active_tab = 0;
        app_->sidebar.side_panel = SidePanelView::Files;
    }
    void TearDown() override {
        // The app goes first by hand. Members are destroyed in reverse order of declaration, so
        // left alone it would outlive end_, the other side of its tab's channels.
        app_.reset();
        set_ui_language(UiLanguage::English);
    }
    // Draws one frame in a fixed order: events come in first, so that something sent just before
    // the call is on show in this frame, then the panel is drawn, and the requests it raised are
    // applied last.
    void frame() {
        gui_.frame([this] {
            drain_tab_events(*app_);
            PanelRect inner = begin_panel("##side_panel", PanelRect{ImVec2(0, 80), ImVec2(300, 740)},
                                          PanelFrame{8, 8, 2, 2, rgb(colours::kPanel), {}});
            // Each frame replaces layout_ whole. Pointers from row() and menu_item() point into
            // it, so they must be used before the next frame; passing centre_of(...) to click() is
            // fine because the point is worked out before click() draws anything.
            layout_ = draw_side_panel(*app_, gui_.ctx(), inner);
            end_panel();
            apply_frame_requests(*app_, gui_.ctx());
        });
    }
    // ImGui finds clicks by comparing the button state of successive frames, so every press and
    // every release needs a frame of its own. The first frame only brings the mouse to the spot,
    // and both presses land there, close enough in place to count as a double click.
    void double_click(ImVec2 p) {
        gui_.mouse_at(p);
        frame();
        for (int i = 0; i < 2; ++i) {
            ImGui::GetIO().MouseDown[0] = true;
            frame();
            ImGui::GetIO().MouseDown[0] = false;
            frame();
        }
    }
    // Button 0 is the left one and 1 the right one, which opens the row menus. After the call
    // layout_ describes the frame in which the button was released.
    void click(ImVec2 p, int button = 0) {
        gui_.mouse_at(p);
        frame();
        ImGui::GetIO().MouseDown[button] = true;
        frame();
        ImGui::GetIO().MouseDown[button] = false;
        frame();
    }
    void press_escape() {
        // Headless frames have no backend to map the keys: Escape gets the GLFW code.
        ImGuiIO& io = ImGui::GetIO();
        // An unmapped key is -1 in KeyMap. The mapping has to be in place before GetKeyIndex
        // below, which returns the mapped number, since that number is then used as an index into
        // KeysDown. A mapping that is already there is kept.
        if (io.KeyMap[ImGuiKey_Escape] < 0) io.KeyMap[ImGuiKey_Escape] = 256;
        const int key = ImGui::GetKeyIndex(ImGuiKey_Escape);
        ImGui::GetIO().KeysDown[key] = true;
        frame();
        ImGui::GetIO().KeysDown[key] = false;
        frame();
    }
    // Takes every waiting command, of whatever kind, in the order of sending. Reading empties the
    // channel, so a later call sees only what was sent after this one; several tests rely on that
    // to expect exactly one command.
    std::vector<SftpCommand> sent() {
        std::vector<SftpCommand> out;
        for (;;) {
            auto c = end_.sftp_commands->try_recv();
            if (!c) break;
            out.push_back(std::move(*c));
        }
        return out;
    }
    SftpBrowser& browser() { return app_->panes.tabs[0].sftp; }
    // Ready and listed.
    void listed(const std::string& folder, std::vector<RemoteEntry> entries) {
        // Ready makes the panel ask for the folder's listing by itself, and the Listing sent right
        // behind it plays the worker's answer.
        end_.send(SessionEvent::Sftp{SftpEvent::Ready{folder}});
        end_.send(SessionEvent::Sftp{SftpEvent::Listing{folder, std::move(entries)}});
        frame();
        frame();
        // Throws away the List that Ready caused, so that a test's first sent() holds only what
        // the test itself brought about.
        sent();
    }
    // Searches the menu as drawn in the last frame. Null means that the label is not there, which
    // is also the answer when no menu is open, so tests use it both ways: to find an entry and to
    // prove one is not offered.
    const FilesPanelLayout::MenuItem* menu_item(const std::string& label) const {
        for (const auto& m : layout_.files.menu)
            if (m.label == label) return &m;
        return nullptr;
    }
    // Finds a row by its full remote path, not by the name on show. The parent row can be found
    // too, under the path of the folder above.
    const FilesPanelLayout::Row* row(const std::string& path) const {
        for (const auto& r : layout_.files.rows)
            if (r.path == path) return &r;
        return nullptr;
    }

    // Declared first, so destroyed last: the directory is still there while the environment, the
    // GUI and the app that use its paths are taken down.
    test::TempDir dir_{"qv-files-panel"};
    test::ScopedEnv env_;
    test::HeadlessGui gui_;
    std::unique_ptr<App> app_;
    test::TabEnd end_;
    SidePanelLayout layout_;
};

// folder and link are independent. Both true describes a link that leads to a folder; link alone
// describes a link to a file.
RemoteEntry entry(std::string name, std::string path, bool folder, bool link = false, std::uint64_t size = 0) {
    RemoteEntry e;
    e.name = std::move(name);
    e.path = std::move(path);
    e.is_folder = folder;
    e.is_link = link;
    e.size = size;
    return e;
}

TEST_F(FilesPanelFrames, ReadyListsTheStartFolderAndADoubleClickOpensAFolder) {
    frame();
    EXPECT_TRUE(layout_.files.rows.empty());  // still opening
    // Only Ready is sent. The List that follows must come from the panel, for the very folder
    // named in the event.
    end_.send(SessionEvent::Sftp{SftpEvent::Ready{"/home/ana"}});
    frame();
    EXPECT_EQ(listed_paths(end_), std::vector<std::string>{"/home/ana"});
    EXPECT_TRUE(app_->panes.tabs[0].sftp.queue.empty());

    // The second name holds a byte that is not valid UTF-8 and a NUL. The explicit length of 9 (3
    // + 1 + 1 + 4) keeps the part behind the NUL, which a plain C string would cut off. Drawing
    // such a name must not disturb the other rows.
    end_.send(SessionEvent::Sftp{SftpEvent::Listing{
        "/home/ana", {entry("docs", "/home/ana/docs", true), entry(std::string("bad\xff\0name", 9), "/home/ana/bad", false),
                      entry("a.txt", "/home/ana/a.txt", false)}}});
    frame();
    // Three entries and the row for the parent folder, which comes first, make four.
    ASSERT_EQ(layout_.files.rows.size(), 4u);
    EXPECT_TRUE(layout_.files.rows[0].parent);
    EXPECT_EQ(layout_.files.rows[0].path, "/home");
    EXPECT_EQ(layout_.files.rows[1].path, "/home/ana/docs");

    // A file does not open; a folder does.
    double_click(centre_of(row("/home/ana/a.txt")->rect));
    EXPECT_TRUE(listed_paths(end_).empty());
    // The double click on the file asks for no listing, yet it still selects the row.
    EXPECT_EQ(app_->panes.tabs[0].sftp.selected, "/home/ana/a.txt");
    double_click(centre_of(row("/home/ana/docs")->rect));
    EXPECT_EQ(listed_paths(end_), std::vector<std::string>{"/home/ana/docs"});
    EXPECT_TRUE(app_->panes.tabs[0].sftp.loading);
    // The listing of docs has not been answered, so the rows of /home/ana are still on show and
    // the parent row can be used while loading is set.
    double_click(centre_of(row("/home")->rect));
    EXPECT_EQ(listed_paths(end_), std::vector<std::string>{"/home"});
}

TEST_F(FilesPanelFrames, AFailedListingShowsItsErrorAndUnavailableFilesShowNoRows) {
    end_.send(SessionEvent::Sftp{SftpEvent::Ready{"/"}});
    frame();
    end_.send(SessionEvent::Sftp{SftpEvent::Listing{"/", {entry("srv", "/srv", true)}}});
    frame();
    // At "/" there is no parent row.
    ASSERT_EQ(layout_.files.rows.size(), 1u);
    // The folder that failed is not the one on show. The error is the failed path, a colon and the
    // message, and the one row of "/" stays where it is.
    end_.send(SessionEvent::Sftp{SftpEvent::ListingFailed{"/x", "reading /x: No such file"}});
    frame();
    EXPECT_EQ(app_->panes.tabs[0].sftp.error, "/x: reading /x: No such file");
    EXPECT_EQ(layout_.files.rows.size(), 1u);

    // Losing SFTP altogether is stronger than a failed listing: here the rows go away.
    end_.send(SessionEvent::Sftp{SftpEvent::Unavailable{"Channel request subsystem failed"}});
    frame();
    EXPECT_TRUE(layout_.files.rows.empty());
    // The session's end drops the link; what is queued then goes nowhere.
    app_->panes.tabs[0].sftp.queue.push_back(SftpCommand::List{"/"});
    end_.send(SessionEvent::Closed{0});
    frame();
    EXPECT_TRUE(app_->panes.tabs[0].sftp.queue.empty());
    listed_paths(end_);
    EXPECT_FALSE(end_.sftp_commands->try_recv());
}

// Follows the Download button through no selection, a folder, a file and a file that has vanished,
// then measures the space the list gives up to the sections under it.
TEST_F(FilesPanelFrames, DownloadWaitsForASelectedFileAndTheListKeepsRoomBelowIt) {
    listed("/srv", {entry("www", "/srv/www", true), entry("a.txt", "/srv/a.txt", false, false, 1536)});
    frame();
    EXPECT_FALSE(layout_.files.download_enabled);
    // Selecting is not enough: a folder cannot be downloaded, so the button stays off.
    click(centre_of(row("/srv/www")->rect));
    EXPECT_FALSE(layout_.files.download_enabled);
    click(centre_of(row("/srv/a.txt")->rect));
    EXPECT_TRUE(layout_.files.download_enabled);
    // The listing no longer holds the selected file.
    end_.send(SessionEvent::Sftp{SftpEvent::Listing{"/srv", {entry("www", "/srv/www", true)}}});
    frame();
    EXPECT_FALSE(layout_.files.download_enabled);

    // The bottom edge of the list while there are no transfers and no edits, kept for comparison.
    const float full = layout_.files.list.max.y;
    // Both records are put straight into the browser, so no command is sent and no worker is
    // involved; only the drawing is under test.
    browser().transfers.push_back(Transfer{"t", "/srv", {}, 1, 0, 0, true});
    browser().edits.push_back(RemoteEdit{{}, "e", "/srv/e", "/tmp/e", 2, ExternalEditor::TextEdit});
    frame();
    // One transfer and one edit take 126 pixels together. A list that ended at y = 700 would now
    // end at 574, give or take one pixel for rounding.
    EXPECT_NEAR(full - layout_.files.list.max.y, 56.0f + 70.0f, 1.0f);
    // The sections are drawn below the list, inside the panel.
    ASSERT_EQ(layout_.files.transfers.size(), 1u);
    EXPECT_GT(layout_.files.transfers[0].rect.min.y, layout_.files.list.max.y);
    EXPECT_LE(layout_.files.transfers[0].rect.max.y, 740.0f);
}

TEST_F(FilesPanelFrames, TheNameLineSavesCancelsAndRefusesASlash) {
    listed("/srv", {entry("a.txt", "/srv/a.txt", false)});
    click(centre_of(layout_.files.new_folder));
    ASSERT_TRUE(browser().name_entry.has_value());
    // The blanks around the name are trimmed on saving, so " logs " in /srv becomes /srv/logs.
    browser().name_entry->text() = " logs ";
    // Draws the line once more before the click, because the place of name_save is read from the
    // last frame.
    frame();
    click(centre_of(layout_.files.name_save));
    EXPECT_FALSE(browser().name_entry.has_value());
    std::vector<SftpCommand> out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::get<SftpCommand::MakeFolder>(out[0].value).path, "/srv/logs");

    click(centre_of(layout_.files.new_folder));
    // A slash would let a name reach into another folder. Save then closes the line and sends
    // nothing.
    browser().name_entry->text() = "a/b";
    frame();
    click(centre_of(layout_.files.name_save));
    EXPECT_FALSE(browser().name_entry.has_value());
    EXPECT_TRUE(sent().empty());

    click(centre_of(layout_.files.new_folder));
    ASSERT_TRUE(browser().name_entry.has_value());
    // Escape is the way out without a command.
    press_escape();
    EXPECT_FALSE(browser().name_entry.has_value());
    EXPECT_TRUE(sent().empty());
}

TEST_F(FilesPanelFrames, TheRowMenuRenamesDeletesAndOffersOnlyInstalledEditors) {
    // www is a link to a folder, so the menu can be checked for a plain file and for a link in one
    // listing.
    listed("/srv", {entry("www", "/srv/www", true, true), entry("a.txt", "/srv/a.txt", false)});
    click(centre_of(row("/srv/a.txt")->rect), 1);
    ASSERT_NE(menu_item("Edit with VS Code"), nullptr);
    EXPECT_FALSE(menu_item("Edit with VS Code")->enabled);
    ASSERT_NE(menu_item("Edit with the text editor"), nullptr);
    EXPECT_TRUE(menu_item("Edit with the text editor")->enabled);
    EXPECT_NE(menu_item("Download"), nullptr);
    // Open belongs to folders and Download to files; the check on www below is the mirror image.
    EXPECT_EQ(menu_item("Open"), nullptr);
    // The disabled entry says why.
    gui_.mouse_at(centre_of(menu_item("Edit with VS Code")->rect));
    frame();
    frame();
    ImGuiWindow* tip = nullptr;
    // ImGui gives its tooltip windows names that begin with "##Tooltip" and keeps closed ones in
    // the list, so the window must also be active in this frame or the last one.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if ((w->Active || w->WasActive) && std::string_view(w->Name).starts_with("##Tooltip")) tip = w;
    EXPECT_NE(tip, nullptr);
    click(centre_of(menu_item("Rename")->rect));
    ASSERT_TRUE(browser().name_entry.has_value());
    EXPECT_EQ(browser().name_entry->text(), "a.txt");
    // The line is dropped directly, without Save, so no Rename reaches the channel and the Delete
    // below is the single command counted.
    browser().name_entry.reset();

    // A link to a folder is deleted as a link.
    click(centre_of(row("/srv/www")->rect), 1);
    EXPECT_NE(menu_item("Open"), nullptr);
    EXPECT_EQ(menu_item("Download"), nullptr);
    // The menu entry only raises the question. The command leaves after delete_button is pressed,
    // and the extra frame below draws the question so that the button has a place to click.
    click(centre_of(menu_item("Delete")->rect));
    ASSERT_TRUE(browser().delete_confirm.has_value());
    frame();
    click(centre_of(layout_.files.delete_button));
    EXPECT_FALSE(browser().delete_confirm.has_value());
    std::vector<SftpCommand> out = sent();
    ASSERT_EQ(out.size(), 1u);
    const auto& del = std::get<SftpCommand::Delete>(out[0].value);
    EXPECT_EQ(del.path, "/srv/www");
    // The entry has is_folder set, but the command must not: the link itself is to be removed,
    // never the contents of the folder it leads to.
    EXPECT_FALSE(del.is_folder);
}

TEST_F(FilesPanelFrames, DoubleClicksListALinkToAFolderAndEditALinkToAFile) {
    listed("/srv", {entry("www", "/srv/www", true, true), entry("cfg", "/srv/cfg", false, true, 10)});
    double_click(centre_of(row("/srv/www")->rect));
    std::vector<SftpCommand> out = sent();
    ASSERT_EQ(out.size(), 1u);
    // The link is listed under its own path, not under the path of its target.
    EXPECT_EQ(std::get<SftpCommand::List>(out[0].value).path, "/srv/www");
    // The old rows stay on show while the listing is awaited.
    EXPECT_NE(row("/srv/cfg"), nullptr);
    EXPECT_FALSE(layout_.files.spinner);

    double_click(centre_of(row("/srv/cfg")->rect));
    out = sent();
    ASSERT_EQ(out.size(), 1u);
    const auto& edit = std::get<SftpCommand::Edit>(out[0].value);
    EXPECT_EQ(edit.remote_path, "/srv/cfg");
    // The local copy keeps the remote file name, whatever directory it is put in.
    EXPECT_EQ(fs::path(edit.local_path).filename(), "cfg");
    // No event has been sent back, so the record is made by the double click itself and not by an
    // answer from the worker.
    ASSERT_EQ(browser().edits.size(), 1u);
    EXPECT_EQ(browser().edits[0].editor, ExternalEditor::TextEdit);  // no VS Code on PATH
}

TEST_F(FilesPanelFrames, AtMostFourEditsAndFiveTransfersShowNewestFirstAndClearTakesHiddenOnesToo) {
    listed("/srv", {});
    SftpBrowser& b = browser();
    // New records go to the back, so the highest ids are the newest: edits have 1 to 5 and
    // transfers 6 to 11, one more of each than the panel shows.
    for (std::uint64_t id = 1; id <= 5; ++id)
        b.edits.push_back(RemoteEdit{{}, "e" + std::to_string(id), "/srv/e", "/tmp/e", id, ExternalEditor::TextEdit});
    for (std::uint64_t id = 6; id <= 11; ++id) b.transfers.push_back(Transfer{"t", "/srv", {}, id, 0, 0, true});
    // Edit 1 and transfer 6 are finished. Both are the oldest of their kind and so the ones that
    // find no room on the panel.
    b.edits[0].state.value = RemoteEditState::Stopped{"done"};
    b.transfers[0].outcome.value = TransferOutcome::Succeeded{};
    frame();
    std::vector<std::uint64_t> edits, transfers;
    for (const auto& e : layout_.files.edits) edits.push_back(e.id);
    for (const auto& t : layout_.files.transfers) transfers.push_back(t.id);
    EXPECT_EQ(edits, (std::vector<std::uint64_t>{5, 4, 3, 2}));
    EXPECT_EQ(transfers, (std::vector<std::uint64_t>{11, 10, 9, 8, 7}));
    // Clear shows because hidden rows are finished, and takes them.
    ASSERT_GT(layout_.files.edits_clear.width(), 0.0f);
    ASSERT_GT(layout_.files.transfers_clear.width(), 0.0f);
    click(centre_of(layout_.files.transfers_clear));
    // Clear removes finished records only: six transfers less number 6 leave five, and below five
    // edits less number 1 leave four.
    EXPECT_EQ(b.transfers.size(), 5u);
    click(centre_of(layout_.files.edits_clear));
    EXPECT_EQ(b.edits.size(), 4u);
    frame();
    // A width of zero is how the layout says that a button was not drawn.
    EXPECT_EQ(layout_.files.edits_clear.width(), 0.0f);
    // Opening: only Stop; Editing: Open too.
    EXPECT_GT(layout_.files.edits[0].stop.width(), 0.0f);
    EXPECT_EQ(layout_.files.edits[0].open.width(), 0.0f);
    // After Clear the browser holds edits 2, 3, 4 and 5, oldest first, while the layout lists them
    // newest first. Index 3 here and index 0 in the layout are therefore the same edit, number 5.
    b.edits[3].state.value = RemoteEditState::Editing{};
    frame();
    EXPECT_GT(layout_.files.edits[0].open.width(), 0.0f);
    click(centre_of(layout_.files.edits[0].stop));
    // The edit counts as stopped at once, without an answer from the worker, and StopEdit goes out
    // beside it.
    EXPECT_TRUE(b.edits[3].state.stopped());
    std::vector<SftpCommand> out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::get<SftpCommand::StopEdit>(out[0].value).id, 5u);
    frame();
    EXPECT_EQ(layout_.files.edits[0].stop.width(), 0.0f);
}

TEST_F(FilesPanelFrames, DroppedFilesUploadIntoTheFolderOnShowOnlyWhenReady) {
    test::write_file(dir_ / "drop.txt", "12345");
    app_->sidebar.dropped_files = {dir_ / "drop.txt"};
    frame();  // still opening: discarded
    EXPECT_TRUE(app_->sidebar.dropped_files.empty());
    EXPECT_TRUE(browser().transfers.empty());
    listed("/srv/in", {});
    // The same file twice gives two transfers; drops are not checked for duplicates.
    app_->sidebar.dropped_files = {dir_ / "drop.txt", dir_ / "drop.txt"};
    frame();
    ASSERT_EQ(browser().transfers.size(), 2u);
    // Ids run on from 1, so a second transfer with id 2 also shows that the discarded drop used
    // none up.
    EXPECT_EQ(browser().transfers[1].id, 2u);
    // The total is the size of the local file, five bytes, known before the worker reports
    // anything.
    EXPECT_EQ(browser().transfers[0].total, 5u);
    std::vector<SftpCommand> out = sent();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(std::get<SftpCommand::Upload>(out[0].value).remote_folder, "/srv/in");
    ASSERT_EQ(layout_.files.transfers.size(), 2u);
    EXPECT_EQ(layout_.files.transfers[0].id, 2u);
}

TEST_F(FilesPanelFrames, ANameTheFieldCannotHoldIsRenamedOnlyAsItIs) {
    // The lone byte 0xE9 is not valid UTF-8, and the emoji is U+1F600, beyond what a 16-bit
    // character can hold. Either would be altered by a trip through such a text field.
    const std::string odd = std::string("caf\xe9-\xf0\x9f\x98\x80.txt");  // Latin-1 byte and an emoji
    listed("/srv", {entry(odd, "/srv/" + odd, false)});
    click(centre_of(row("/srv/" + odd)->rect), 1);
    click(centre_of(menu_item("Rename")->rect));
    frame();
    EXPECT_TRUE(layout_.files.name_field_kept);
    EXPECT_EQ(browser().name_entry->text(), odd);
    click(centre_of(layout_.files.name_save));
    std::vector<SftpCommand> out = sent();
    ASSERT_EQ(out.size(), 1u);
    const auto& rename = std::get<SftpCommand::Rename>(out[0].value);
    EXPECT_EQ(rename.from, "/srv/" + odd);
    // Saving without typing must give back the same bytes. Had the field's own text been used, the
    // file would be renamed just by opening the line and pressing Save.
    EXPECT_EQ(rename.to, "/srv/" + odd);
}

TEST(EditorSetting, PlainIsTheTextEditorAndVsCodeOnlyWhenInstalled) {
    using nlohmann::json;
    // One row of the table: the settings as loaded, whether VS Code was found, and the editor
    // expected from the two.
    struct Case {
        json settings;
        bool found;
        ExternalEditor editor;
    };
    // With VS Code found, only the exact word "plain" picks the text editor; "Plain", a number or
    // settings that are no object all count as no choice and give VS Code. Without it every row
    // gives the text editor.
    const Case cases[] = {
        {json::object(), true, ExternalEditor::VsCode},
        {json::object(), false, ExternalEditor::TextEdit},
        {json{{"editor", "plain"}}, true, ExternalEditor::TextEdit},
        {json{{"editor", "vscode"}}, true, ExternalEditor::VsCode},
        {json{{"editor", "vscode"}}, false, ExternalEditor::TextEdit},
        {json{{"editor", "Plain"}}, true, ExternalEditor::VsCode},
        {json{{"editor", "PLAIN"}}, false, ExternalEditor::TextEdit},
        {json{{"editor", 1}}, true, ExternalEditor::VsCode},
        {json::array(), true, ExternalEditor::VsCode},
    };
    // Prints the settings of a failing row, since the loop's line number is the same for all of
    // them.
    for (const Case& c : cases) EXPECT_EQ(editor_from_settings(c.settings, c.found), c.editor) << c.settings.dump();
}

TEST(EditorSetting, TheChoiceIsStoredBesideTheOtherKeys) {
    test::TempDir home("qv-editor-setting");
    test::ScopedEnv env;
    env.set("HOME", home.path().string());
    env.set("PATH", "/usr/bin:/bin");
    // Another key is stored first, so that saving the editor has something it could wrongly
    // overwrite.
    ASSERT_TRUE(save_setting("language", "id"));
    save_editor_setting(ExternalEditor::TextEdit);
    EXPECT_EQ(load_settings(), (nlohmann::json{{"editor", "plain"}, {"language", "id"}}));
    EXPECT_EQ(preferred_editor(), ExternalEditor::TextEdit);
    // The choice is stored although this PATH has no VS Code. The fallback is made by
    // preferred_editor when it is asked, not by refusing to save.
    save_editor_setting(ExternalEditor::VsCode);
    EXPECT_EQ(load_settings()["editor"], "vscode");
    // Without VS Code the choice falls back.
    EXPECT_EQ(preferred_editor(), ExternalEditor::TextEdit);
}

}  // namespace
}  // namespace qv
