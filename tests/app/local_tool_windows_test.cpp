// The local tools' windows in headless frames: what their buttons queue or
// change, the text editor's title, save and close rules, the folders diff's
// job, and the flags of the ASCII table and the tunnels overview.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/tools/local_tool_ui.h"
#include "app/tools/local_tool_windows.h"
#include "app_test_util.h"
#include "child_process.h"
#include "core/language.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ImGuiWindow* tool_window(ToolKind kind) {
    const std::string id = "###tool-" + std::to_string(tool_id(kind));
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        const std::string_view name(w->Name);
        if (w->Active && name.size() >= id.size() && name.substr(name.size() - id.size()) == id) return w;
    }
    return nullptr;
}

ImVec2 close_button_of(ToolKind kind) {
    ImGuiWindow* w = tool_window(kind);
    if (w == nullptr) return ImVec2(-100, -100);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const ImRect bar = w->TitleBarRect();
    const float size = ImGui::GetCurrentContext()->FontSize;
    return ImVec2(bar.Max.x - pad.x - size * 0.5f, bar.Min.y + pad.y + size * 0.5f);
}

class LocalToolWindows : public ::testing::Test {
protected:
    void SetUp() override {
        set_ui_language(UiLanguage::English);
        // A fake dialog program: records its arguments, prints "reply".
        const std::string d = dir_.path().string();
        test::write_file(dir_ / "dialog",
                         "#!/bin/sh\n"
                         "d='" + d + "'\n"
                         "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/args\"\n"
                         "[ -f \"$d/reply\" ] && cat \"$d/reply\"\n"
                         "exit 0\n",
                         0755);
        env_.set("QUORVANE_DIALOG_PROGRAM", (dir_ / "dialog").string());
    }
    void TearDown() override { set_ui_language(UiLanguage::English); }

    void draw() {
        show_text_editor_window(app_, gui_.ctx());
        show_folder_compare_window(app_, gui_.ctx());
        show_ascii_table_window(app_);
        show_tunnels_window(app_);
    }
    void frame() {
        app_.requests.clear();
        gui_.frame([&] { draw(); });
    }
    // Clicks and keeps the actions of the frame of the release.
    void click(ImVec2 p) {
        gui_.mouse_at(p);
        frame();
        ImGui::GetIO().MouseDown[0] = true;
        frame();
        ImGui::GetIO().MouseDown[0] = false;
        frame();
    }
    void click(const std::optional<PanelRect>& r) {
        ASSERT_TRUE(r.has_value());
        click(test::centre_of(*r));
    }

    test::TempDir dir_{"qv-local-tools"};
    test::ScopedEnv env_;
    test::HeadlessGui gui_{ImVec2(1280, 900)};
    App app_;
};

Session saved(std::string id, std::string name, std::vector<Forward> forwards = {},
              Protocol protocol = Protocol::Ssh) {
    Session s;
    s.id = std::move(id);
    s.name = std::move(name);
    s.protocol = protocol;
    s.host = "db.example";
    s.username = "ana";
    s.forwards = std::move(forwards);
    return s;
}

TEST_F(LocalToolWindows, TunnelButtonsAndTheChooserQueueTheirActions) {
    app_.store.sessions = {
        saved("rdp", "Desk", {Forward{ForwardKind::Local, 1, "x", 2}}, Protocol::Rdp),
        saved("one", "%s %n ##one", {Forward{ForwardKind::Local, 8080, "db", 5432}}),
        saved("plain", "plain"),
        saved("two", "two", {Forward{ForwardKind::Dynamic, 1080, "", 0}}),
    };
    app_.tools.show_ssh_tunnels = true;
    frame();
    frame();
    const LocalToolRects rects = local_tool_rects();
    ASSERT_EQ(rects.tunnel_connect.size(), 2u) << "the RDP session and the one without tunnels are not listed";
    ASSERT_EQ(rects.tunnel_edit.size(), 2u);

    click(rects.tunnel_connect[0]);
    ASSERT_EQ(app_.requests.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<AppAction::Connect>(app_.requests.find<AppAction>()->value));
    EXPECT_EQ(std::get<AppAction::Connect>(app_.requests.find<AppAction>()->value).session_id, "one");

    click(local_tool_rects().tunnel_edit[1]);
    ASSERT_EQ(app_.requests.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<AppAction::Edit>(app_.requests.find<AppAction>()->value));
    EXPECT_EQ(std::get<AppAction::Edit>(app_.requests.find<AppAction>()->value).session_id, "two");

    // The chooser lists every SSH session ("one", "plain", "two"); its second row is "plain".
    click(local_tool_rects().add_tunnel);
    ImGuiWindow* popup = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) popup = w;
    }
    ASSERT_NE(popup, nullptr) << "the chooser did not open";
    const float row = ImGui::GetTextLineHeightWithSpacing();
    const ImVec2 first = popup->DC.CursorStartPos;
    click(ImVec2(first.x + 20.0f, first.y + row * 1.5f));
    ASSERT_EQ(app_.requests.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<AppAction::Edit>(app_.requests.find<AppAction>()->value));
    EXPECT_EQ(std::get<AppAction::Edit>(app_.requests.find<AppAction>()->value).session_id, "plain");
    EXPECT_TRUE(app_.tools.show_ssh_tunnels);

    click(close_button_of(ToolKind::SshTunnels));
    EXPECT_FALSE(app_.tools.show_ssh_tunnels);
}

TEST_F(LocalToolWindows, TheAsciiTableClosesWithItsButton) {
    app_.tools.show_ascii_table = true;
    frame();
    frame();
    ASSERT_NE(tool_window(ToolKind::AsciiTable), nullptr);
    click(close_button_of(ToolKind::AsciiTable));
    EXPECT_FALSE(app_.tools.show_ascii_table);
    frame();
    EXPECT_EQ(tool_window(ToolKind::AsciiTable), nullptr);
}

TEST_F(LocalToolWindows, TheEditorWindowKeepsItsIdentityWhateverItsTitleHolds) {
    app_.tools.text_editor_tool.emplace();
    frame();
    ImGuiWindow* w = tool_window(ToolKind::TextEditor);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Size.x, 720.0f);
    EXPECT_EQ(w->Size.y, 520.0f);
    auto drawn_tool_windows = [] {
        int n = 0;
        for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows) {
            if (win->Active && !(win->Flags & ImGuiWindowFlags_ChildWindow) &&
                std::string_view(win->Name).find("tool-") != std::string_view::npos)
                ++n;
        }
        return n;
    };

    // A file name with "##" and "###", a change, another language: still
    // the one window, where it was.
    w->Pos = ImVec2(111, 99);
    app_.tools.text_editor_tool->path = dir_ / "a##b###c.txt";
    app_.tools.text_editor_tool->text = "changed";
    frame();
    EXPECT_EQ(tool_window(ToolKind::TextEditor), w);
    EXPECT_EQ(drawn_tool_windows(), 1);
    set_ui_language(UiLanguage::Indonesian);
    frame();
    EXPECT_EQ(tool_window(ToolKind::TextEditor), w);
    EXPECT_EQ(drawn_tool_windows(), 1);
    EXPECT_EQ(w->Pos.x, 111.0f);
    EXPECT_EQ(w->Pos.y, 99.0f);
}

TEST(LocalToolTitles, ATitleWithHashesIsShownWhole) {
    for (std::string title : {"Text editor - a##b.txt", "Text editor - a###b.txt *", "x ## y ##", "plain"}) {
        const std::string shown = title_for_toolkit(title);
        EXPECT_EQ(ImGui::FindRenderedTextEnd(shown.c_str()), shown.c_str() + shown.size()) << title;
        EXPECT_EQ(shown.find("##"), std::string::npos) << title;
        std::string back = shown;
        for (std::size_t at; (at = back.find("\xE2\x80\x89")) != std::string::npos;) back.erase(at, 3);
        EXPECT_EQ(back, title);
    }
}

TEST_F(LocalToolWindows, ClosingWithChangesAsksAndDiscardDropsTheState) {
    app_.tools.text_editor_tool.emplace();
    app_.tools.text_editor_tool->text = "unsaved";
    frame();
    click(close_button_of(ToolKind::TextEditor));
    ASSERT_TRUE(app_.tools.text_editor_tool) << "unsaved changes keep the window open";
    EXPECT_TRUE(app_.tools.text_editor_tool->confirm_close);
    frame();
    click(local_tool_rects().editor_discard);
    EXPECT_FALSE(app_.tools.text_editor_tool);

    app_.tools.text_editor_tool.emplace();
    frame();
    click(close_button_of(ToolKind::TextEditor));
    EXPECT_FALSE(app_.tools.text_editor_tool) << "without changes the window closes at once";
}

TEST_F(LocalToolWindows, SaveWithoutAPathAsksSuggestingUntitledAndThenSavesThere) {
    const fs::path chosen = dir_ / "chosen.txt";
    test::write_file(dir_ / "reply", chosen.string() + "\n");
    app_.tools.text_editor_tool.emplace();
    app_.tools.text_editor_tool->text = "line one\n";
    frame();
    click(local_tool_rects().editor_save);
    ASSERT_TRUE(fs::exists(dir_ / "args"));
    EXPECT_NE(test::read_file(dir_ / "args").find("untitled"), std::string::npos) << test::read_file(dir_ / "args");
    ASSERT_TRUE(app_.tools.text_editor_tool);
    EXPECT_EQ(test::read_file(chosen), "line one\n");
    EXPECT_EQ(app_.tools.text_editor_tool->path, chosen);
    ASSERT_TRUE(app_.tools.text_editor_tool->status);
    EXPECT_EQ(app_.tools.text_editor_tool->status->text, "Saved " + chosen.string() + ".");
    EXPECT_EQ(text_editor_title(*app_.tools.text_editor_tool), "Text editor - chosen.txt");

    // With a path, Save writes there without asking.
    fs::remove(dir_ / "args");
    app_.tools.text_editor_tool->text += "line two\n";
    click(local_tool_rects().editor_save);
    EXPECT_FALSE(fs::exists(dir_ / "args"));
    EXPECT_EQ(test::read_file(chosen), "line one\nline two\n");
}

// What the 16-bit field cannot hold is shown read-only; typing changes
// nothing and the text is kept as it was read.
TEST_F(LocalToolWindows, TextTheFieldCannotHoldIsShownReadOnly) {
    const std::string bytes = std::string("astral \xF0\x9F\x98\x80 nul ") + '\0' + " end";
    test::write_file(dir_ / "f.txt", bytes);
    app_.tools.text_editor_tool.emplace();
    open_text_file(*app_.tools.text_editor_tool, dir_ / "f.txt");
    ASSERT_TRUE(app_.tools.text_editor_tool->read_only);
    frame();
    click(local_tool_rects().editor_text);
    ImGui::GetIO().AddInputCharacter('x');
    frame();
    frame();
    EXPECT_EQ(app_.tools.text_editor_tool->text, bytes);
    EXPECT_FALSE(has_unsaved_changes(*app_.tools.text_editor_tool));
}

TEST_F(LocalToolWindows, TheFoldersDiffRunsItsJobAndDropsItsStateWhenClosed) {
    fs::create_directories(dir_ / "l" / "only");
    fs::create_directories(dir_ / "r");
    test::write_file(dir_ / "l" / "f", "1");
    test::write_file(dir_ / "r" / "f", "2");
    app_.tools.folders_diff_tool.emplace();
    frame();
    ImGuiWindow* w = tool_window(ToolKind::FoldersDiff);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Size.x, 680.0f);
    EXPECT_EQ(w->Size.y, 480.0f);
    click(local_tool_rects().compare);
    EXPECT_FALSE(app_.tools.folders_diff_tool->job) << "Compare is disabled while the fields are empty";

    app_.tools.folders_diff_tool->left = (dir_ / "l").string();
    app_.tools.folders_diff_tool->right = " " + (dir_ / "r").string() + " ";
    frame();
    click(local_tool_rects().compare);
    ASSERT_TRUE(app_.tools.folders_diff_tool->job);
    for (int i = 0; i < 400 && app_.tools.folders_diff_tool->job; ++i) {
        std::this_thread::sleep_for(10ms);
        frame();
    }
    ASSERT_FALSE(app_.tools.folders_diff_tool->job);
    ASSERT_TRUE(app_.tools.folders_diff_tool->rows) << app_.tools.folders_diff_tool->error.value_or("");
    EXPECT_EQ(*app_.tools.folders_diff_tool->rows,
              (std::vector<DiffRow>{{"f", DiffStatus::Different}, {"only", DiffStatus::OnlyLeft}}));

    app_.tools.folders_diff_tool->right = "/no/such";
    frame();
    click(local_tool_rects().compare);
    for (int i = 0; i < 400 && app_.tools.folders_diff_tool->job; ++i) {
        std::this_thread::sleep_for(10ms);
        frame();
    }
    EXPECT_EQ(app_.tools.folders_diff_tool->error, "/no/such/: No such file or directory");
    EXPECT_TRUE(app_.tools.folders_diff_tool->rows) << "the earlier rows stay";

    click(close_button_of(ToolKind::FoldersDiff));
    EXPECT_FALSE(app_.tools.folders_diff_tool);
}

}  // namespace
}  // namespace qv
