// The Files view of the side panel in headless frames: what it shows while
// SFTP opens or is unavailable, the listing's rows and a double click that
// opens a folder, and how the queued commands leave for the worker.

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/app.h"
#include "app/drain.h"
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

std::vector<std::string> listed_paths(test::TabEnd& end) {
    std::vector<std::string> out;
    for (;;) {
        auto c = end.sftp_commands->try_recv();
        if (!c) break;
        if (auto* list = std::get_if<SftpCommand::List>(&c->value)) out.push_back(list->path);
    }
    return out;
}

TEST(FlushSftpQueue, SendsInOrderOrDropsWithoutALink) {
    test::TabEnd end;
    Tab tab = test::make_tab(1, "a", &end);
    tab.sftp.queue = {SftpCommand::List{"/a"}, SftpCommand::MakeFolder{"/a/b"}, SftpCommand::List{"/a"}};
    flush_sftp_queue(tab);
    EXPECT_TRUE(tab.sftp.queue.empty());
    std::vector<std::size_t> kinds;
    for (;;) {
        auto c = end.sftp_commands->try_recv();
        if (!c) break;
        kinds.push_back(c->value.index());
    }
    EXPECT_EQ(kinds, (std::vector<std::size_t>{0, 3, 0}));

    tab.link.reset();
    tab.sftp.queue = {SftpCommand::List{"/x"}};
    flush_sftp_queue(tab);
    EXPECT_TRUE(tab.sftp.queue.empty());
    EXPECT_FALSE(end.sftp_commands->try_recv());
}

class FilesPanelFrames : public ::testing::Test {
protected:
    void SetUp() override {
        set_ui_language(UiLanguage::English);
        env_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string());
        env_.unset("DISPLAY");
        env_.set("HOME", dir_.path().string());
        app_ = create_app(gui_.ctx(), AppOptions{.workers = 1, .start_update_thread = false,
                                                 .sessions_path = dir_ / "lib" / "sessions.json"});
        app_->tabs.push_back(test::make_tab(1, "ana@box", &end_));
        app_->active_tab = 0;
        app_->side_panel = SidePanelView::Files;
    }
    void TearDown() override {
        app_.reset();
        set_ui_language(UiLanguage::English);
    }
    void frame() {
        gui_.frame([this] {
            drain_tab_events(*app_);
            PanelRect inner = begin_panel("##side_panel", PanelRect{ImVec2(0, 80), ImVec2(300, 740)},
                                          PanelFrame{8, 8, 2, 2, rgb(colours::kPanel), {}});
            layout_ = draw_side_panel(*app_, gui_.ctx(), inner);
            end_panel();
        });
    }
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
    const FilesPanelLayout::Row* row(const std::string& path) const {
        for (const auto& r : layout_.files.rows)
            if (r.path == path) return &r;
        return nullptr;
    }

    test::TempDir dir_{"qv-files-panel"};
    test::ScopedEnv env_;
    test::HeadlessGui gui_;
    std::unique_ptr<App> app_;
    test::TabEnd end_;
    SidePanelLayout layout_;
};

RemoteEntry entry(std::string name, std::string path, bool folder) {
    RemoteEntry e;
    e.name = std::move(name);
    e.path = std::move(path);
    e.is_folder = folder;
    return e;
}

TEST_F(FilesPanelFrames, ReadyListsTheStartFolderAndADoubleClickOpensAFolder) {
    frame();
    EXPECT_TRUE(layout_.files.rows.empty());  // still opening
    end_.send(SessionEvent::Sftp{SftpEvent::Ready{"/home/ana"}});
    frame();
    EXPECT_EQ(listed_paths(end_), std::vector<std::string>{"/home/ana"});
    EXPECT_TRUE(app_->tabs[0].sftp.queue.empty());

    end_.send(SessionEvent::Sftp{SftpEvent::Listing{
        "/home/ana", {entry("docs", "/home/ana/docs", true), entry(std::string("bad\xff\0name", 9), "/home/ana/bad", false),
                      entry("a.txt", "/home/ana/a.txt", false)}}});
    frame();
    ASSERT_EQ(layout_.files.rows.size(), 4u);
    EXPECT_TRUE(layout_.files.rows[0].parent);
    EXPECT_EQ(layout_.files.rows[0].path, "/home");
    EXPECT_EQ(layout_.files.rows[1].path, "/home/ana/docs");

    // A file does not open; a folder does.
    double_click(centre_of(row("/home/ana/a.txt")->rect));
    EXPECT_TRUE(listed_paths(end_).empty());
    EXPECT_EQ(app_->tabs[0].sftp.selected, "/home/ana/a.txt");
    double_click(centre_of(row("/home/ana/docs")->rect));
    EXPECT_EQ(listed_paths(end_), std::vector<std::string>{"/home/ana/docs"});
    EXPECT_TRUE(app_->tabs[0].sftp.loading);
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
    end_.send(SessionEvent::Sftp{SftpEvent::ListingFailed{"/x", "reading /x: No such file"}});
    frame();
    EXPECT_EQ(app_->tabs[0].sftp.error, "/x: reading /x: No such file");
    EXPECT_EQ(layout_.files.rows.size(), 1u);

    end_.send(SessionEvent::Sftp{SftpEvent::Unavailable{"Channel request subsystem failed"}});
    frame();
    EXPECT_TRUE(layout_.files.rows.empty());
    // The session's end drops the link; what is queued then goes nowhere.
    app_->tabs[0].sftp.queue.push_back(SftpCommand::List{"/"});
    end_.send(SessionEvent::Closed{0});
    frame();
    EXPECT_TRUE(app_->tabs[0].sftp.queue.empty());
    listed_paths(end_);
    EXPECT_FALSE(end_.sftp_commands->try_recv());
}

}  // namespace
}  // namespace qv
