// The Tools page, opening tools, the tool window host and the list window,
// in headless frames over a real App.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <thread>

#include "../app/app_test_util.h"
#include "app/app.h"
#include "app/requests.h"
#include "app/sidebar/side_panel.h"
#include "app/theme.h"
#include "app/tools/list_window.h"
#include "app/tools/tool_host.h"
#include "core/language.h"
#include "fake_commands.h"
#include "session/store.h"
#include "tools/tool_defaults.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::vertices_in;
using namespace std::chrono_literals;
using test::centre_of;

class ToolHost : public ::testing::Test {
protected:
    void SetUp() override {
        set_ui_language(UiLanguage::English);
        env_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string());
        env_.unset("DISPLAY");
        env_.set("HOME", dir_.path().string());
        bin_.add("ps", "printf '  1 100 /sbin/init\\n 42 2048 /usr/bin/Fire Fox\\n'");
        bin_.add("lsof", "exit 1");
        bin_.add("lspci", "exit 1");
        bin_.add("lsusb", "exit 1");
        AppOptions options;
        options.workers = 1;
        options.start_update_thread = false;
        options.sessions_path = dir_ / "lib" / "sessions.json";
        app_ = create_app(gui_.ctx(), options);
    }
    void TearDown() override {
        app_.reset();
        set_ui_language(UiLanguage::English);
    }

    // The side panel at the left, then the tool windows, as the frame does.
    std::function<void()> draw() {
        return [this] {
            PanelRect inner = begin_panel("##side_panel", PanelRect{ImVec2(0, 80), ImVec2(300, panel_bottom_)},
                                          PanelFrame{8, 8, 2, 2, rgb(colours::kPanel), {}});
            layout_ = draw_side_panel(*app_, gui_.ctx(), inner);
            end_panel();
            show_tool_windows(*app_, gui_.ctx());
            apply_frame_requests(*app_, gui_.ctx());
        };
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) gui_.frame(draw());
    }
    void click(ImVec2 p) { gui_.click(p, draw()); }
    // Frames until the check holds (the workers wake nobody here).
    bool frames_until(const std::function<bool()>& check) {
        for (int i = 0; i < 500; ++i) {
            frames(1);
            if (check()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    const PanelRect& row_of(ToolKind kind) {
        for (auto& [k, rect] : layout_.tools.rows) {
            if (k == kind) return rect;
        }
        ADD_FAILURE() << "no row for tool " << int(tool_id(kind));
        static PanelRect none;
        return none;
    }

    test::TempDir dir_{"qv-tool-host"};
    test::ScopedEnv env_;
    test::FakeCommands bin_;
    test::HeadlessGui gui_;
    std::unique_ptr<App> app_;
    SidePanelLayout layout_;
    float panel_bottom_ = 740.0f;
};

TEST_F(ToolHost, ThePageShowsElevenRowsInThreeGroups) {
    app_->sidebar.side_panel = SidePanelView::Tools;
    frames(3);
    ASSERT_EQ(layout_.tools.bands.size(), 3u);
    ASSERT_EQ(layout_.tools.rows.size(), kToolCount);
    for (std::size_t i = 0; i < kToolCount; ++i) {
        EXPECT_EQ(tool_id(layout_.tools.rows[i].first), i) << "page order";
        EXPECT_FLOAT_EQ(layout_.tools.rows[i].second.height(), 24.0f);
        EXPECT_FLOAT_EQ(layout_.tools.rows[i].second.width(), 284.0f) << "rows take the full width";
    }
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    for (const PanelRect& band : layout_.tools.bands) EXPECT_FLOAT_EQ(band.height(), 22.0f);
    EXPECT_FLOAT_EQ(layout_.tools.rows[0].second.min.y - layout_.tools.bands[0].max.y, spacing + 2.0f);
    EXPECT_FLOAT_EQ(layout_.tools.rows[1].second.min.y - layout_.tools.rows[0].second.max.y, spacing);
    EXPECT_FLOAT_EQ(layout_.tools.bands[1].min.y - layout_.tools.rows[2].second.max.y, spacing + 6.0f);
    EXPECT_FLOAT_EQ(layout_.tools.bands[2].min.y - layout_.tools.rows[5].second.max.y, spacing + 6.0f);
    // The icons in their groups' colours.
    EXPECT_GT(vertices_in("side_panel", rgb(0x1B6EC2)), 0);
    EXPECT_GT(vertices_in("side_panel", rgb(0xD97206)), 0);
    EXPECT_GT(vertices_in("side_panel", rgb(0x1A8F53)), 0);

    const ImU32 hover = rgb(0x1B6EC2, 18);
    EXPECT_EQ(vertices_in("side_panel", hover), 0);
    gui_.mouse_at(centre_of(row_of(ToolKind::FoldersDiff)));
    frames(2);
    EXPECT_GT(vertices_in("side_panel", hover), 0) << "the hovered row is highlighted";
    ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tooltip, nullptr);
    EXPECT_TRUE(tooltip->Active || tooltip->WasActive);
}

TEST_F(ToolHost, AShortPanelScrollsThePageAndLaysOutEveryRow) {
    app_->sidebar.side_panel = SidePanelView::Tools;
    panel_bottom_ = 300.0f;
    frames(3);
    ASSERT_EQ(layout_.tools.rows.size(), kToolCount);
    EXPECT_GT(layout_.tools.rows.back().second.min.y, 300.0f) << "the last rows lie below the visible part";
    panel_bottom_ = 740.0f;
    frames(3);
    EXPECT_LT(layout_.tools.rows.back().second.max.y, 740.0f);
}

TEST_F(ToolHost, AClickOnARowOpensItsToolInTheSameFrame) {
    app_->sidebar.side_panel = SidePanelView::Tools;
    frames(2);
    click(centre_of(row_of(ToolKind::RunningProcesses)));
    ASSERT_TRUE(app_->tools.processes_tool);
    EXPECT_EQ(app_->tools.processes_tool->list_kind, ToolKind::RunningProcesses);
    EXPECT_NE(ImGui::FindWindowByName("List running processes###tool-0"), nullptr);
    app_->tools.processes_tool.reset();  // its window lies over the page
    frames(2);
    click(centre_of(row_of(ToolKind::AsciiTable)));
    EXPECT_TRUE(app_->tools.show_ascii_table);
    EXPECT_FALSE(app_->tools.show_ssh_tunnels);
}

TEST_F(ToolHost, OpenToolGivesEachToolItsFreshState) {
    env_.set("USERNAME", "Ana");
    env_.set("COMPUTERNAME", "Desk");
    bin_.only_fakes();  // no real terminal app starts
    for (std::size_t id = 0; id < kToolCount; ++id) open_tool(*app_, static_cast<ToolKind>(id), gui_.ctx());
    ASSERT_TRUE(app_->tools.processes_tool && app_->tools.hardware_tool && app_->tools.open_ports_tool);
    EXPECT_EQ(app_->tools.processes_tool->list_kind, ToolKind::RunningProcesses);
    EXPECT_EQ(app_->tools.hardware_tool->list_kind, ToolKind::HardwareDevices);
    EXPECT_EQ(app_->tools.open_ports_tool->list_kind, ToolKind::OpenPorts);
    EXPECT_TRUE(app_->tools.processes_tool->load_job) << "the first load starts at once";
    EXPECT_TRUE(app_->tools.text_editor_tool);
    EXPECT_TRUE(app_->tools.folders_diff_tool);
    EXPECT_TRUE(app_->tools.show_ascii_table);
    EXPECT_TRUE(app_->tools.show_ssh_tunnels);
    ASSERT_TRUE(app_->tools.key_generator_tool);
    EXPECT_EQ(app_->tools.key_generator_tool->comment, "ana@desk");
    ASSERT_TRUE(app_->tools.network_scanner_tool);
    EXPECT_EQ(app_->tools.network_scanner_tool->addresses, default_scan_range());
    EXPECT_EQ(app_->tools.network_scanner_tool->probe_ports, "22,80,443,445,3389,5900,8080");
    ASSERT_TRUE(app_->tools.port_scanner_tool);
    EXPECT_EQ(app_->tools.port_scanner_tool->host, "");
    EXPECT_TRUE(app_->tools.open_terminal_run);
}

TEST_F(ToolHost, OpeningAnOpenToolChangesNothing) {
    open_tool(*app_, ToolKind::RunningProcesses, gui_.ctx());
    ASSERT_TRUE(
        frames_until([&] { return app_->tools.processes_tool && app_->tools.processes_tool->table.has_value(); }));
    app_->tools.processes_tool->filter = "fire";
    app_->tools.processes_tool->sort = ListSort{2, false};
    open_tool(*app_, ToolKind::RunningProcesses, gui_.ctx());
    EXPECT_FALSE(app_->tools.processes_tool->load_job) << "not reloaded";
    EXPECT_EQ(app_->tools.processes_tool->filter, "fire");
    EXPECT_EQ(app_->tools.processes_tool->sort, (ListSort{2, false}));

    open_tool(*app_, ToolKind::KeyGenerator, gui_.ctx());
    app_->tools.key_generator_tool->comment = "typed";
    open_tool(*app_, ToolKind::KeyGenerator, gui_.ctx());
    EXPECT_EQ(app_->tools.key_generator_tool->comment, "typed");
    open_tool(*app_, ToolKind::NetworkScanner, gui_.ctx());
    app_->tools.network_scanner_tool->addresses = "10.0.0.0/30";
    open_tool(*app_, ToolKind::NetworkScanner, gui_.ctx());
    EXPECT_EQ(app_->tools.network_scanner_tool->addresses, "10.0.0.0/30");
}

TEST_F(ToolHost, OpenTerminalRunsOnceAndReportsOnlyFailure) {
    bin_.only_fakes();
    const fs::path mark = bin_ / "started";
    bin_.add("x-terminal-emulator", "echo run >> '" + mark.string() + "'; exec /bin/sleep 1");
    app_->status.status_text = "before";
    app_->status.status_kind = StatusKind::Neutral;
    open_tool(*app_, ToolKind::OpenTerminal, gui_.ctx());
    const auto first = app_->tools.open_terminal_run;
    open_tool(*app_, ToolKind::OpenTerminal, gui_.ctx());
    EXPECT_EQ(app_->tools.open_terminal_run, first) << "a second click while it starts does nothing";
    ASSERT_TRUE(frames_until([&] { return !app_->tools.open_terminal_run; }));
    EXPECT_EQ(app_->status.status_text, "before") << "success shows nothing";
    for (int i = 0; i < 200 && !fs::exists(mark); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(test::read_file(mark), "run\n");

    fs::remove(bin_ / "x-terminal-emulator");
    set_ui_language(UiLanguage::Indonesian);
    open_tool(*app_, ToolKind::OpenTerminal, gui_.ctx());
    ASSERT_TRUE(frames_until([&] { return !app_->tools.open_terminal_run; }));
    EXPECT_EQ(app_->status.status_text,
              "Gagal membuka: tidak ada aplikasi terminal (x-terminal-emulator, gnome-terminal, konsole, xterm…)");
    EXPECT_EQ(app_->status.status_kind, StatusKind::Error);
}

TEST_F(ToolHost, TheLastToolMessageShowsAndTheListEmpties) {
    app_->requests.push(ToolMessage{"first", false});
    app_->requests.push(ToolMessage{"Key saved.", true});
    frames(1);
    EXPECT_EQ(app_->status.status_text, "Key saved.");
    EXPECT_EQ(app_->status.status_kind, StatusKind::Success);
    EXPECT_TRUE(app_->requests.empty());
    app_->requests.push(ToolMessage{"ok", true});
    app_->requests.push(ToolMessage{"broken", false});
    frames(1);
    EXPECT_EQ(app_->status.status_text, "broken");
    EXPECT_EQ(app_->status.status_kind, StatusKind::Error);
}

TEST_F(ToolHost, AnEmptiedPortListShowsTheDefaultAgainInTheNextFrame) {
    open_tool(*app_, ToolKind::PortScanner, gui_.ctx());
    frames(1);
    EXPECT_EQ(app_->tools.port_scanner_tool->ports, "1-1024");
    app_->tools.port_scanner_tool->ports = "22";
    frames(1);
    EXPECT_EQ(app_->tools.port_scanner_tool->ports, "22");
    app_->tools.port_scanner_tool->ports.clear();
    frames(1);
    EXPECT_EQ(app_->tools.port_scanner_tool->ports, "1-1024");
}

TEST_F(ToolHost, ALanguageSwitchRenamesTheListWindowsWithoutMovingThem) {
    open_tool(*app_, ToolKind::HardwareDevices, gui_.ctx());
    frames(2);
    ImGuiWindow* english = ImGui::FindWindowByName("List hardware devices###tool-1");
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(english->Size.x, 640.0f);
    EXPECT_EQ(english->Size.y, 460.0f);
    ImGui::SetWindowPos(english, ImVec2(333, 222));
    set_ui_language(UiLanguage::Indonesian);
    frames(2);
    ImGuiWindow* indonesian = ImGui::FindWindowByName("Daftar perangkat keras###tool-1");
    EXPECT_EQ(indonesian, english) << "the identity is the tool's";
    EXPECT_EQ(indonesian->Pos.x, 333.0f);
    EXPECT_EQ(indonesian->Pos.y, 222.0f);
}

struct ActionCase {
    const char* name;
    std::vector<AppAction> actions;
    std::optional<std::string> editor_draft_id;  // none: no editor
    bool editor_is_edit = false;
    std::optional<std::string> connect_id;
};

TEST_F(ToolHost, AppActionsAreAppliedInOrder) {
    for (const char* id : {"s1", "s2"}) {
        Session s;
        s.id = id;
        s.name = std::string("name ") + id;
        s.host = "127.0.0.1";
        ASSERT_TRUE(upsert_session(app_->store, s));
    }
    const ActionCase cases[] = {
        {"Edit opens the saved session", {{AppAction::Edit{"s2"}}}, "s2", true, {}},
        {"Edit of a deleted session does nothing", {{AppAction::Edit{"gone"}}}, {}, false, {}},
        {"the second Connect wins", {{AppAction::Connect{"s1"}}, {AppAction::Connect{"s2"}}}, {}, false, "s2"},
        {"a Connect of a deleted session keeps the earlier one",
         {{AppAction::Connect{"s1"}}, {AppAction::Connect{"gone"}}}, {}, false, "s1"},
    };
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        app_->dialogs.editor.reset();
        app_->requests.clear();
        for (const AppAction& action : c.actions) apply_app_action(*app_, action);
        ASSERT_EQ(app_->dialogs.editor.has_value(), c.editor_draft_id.has_value());
        if (c.editor_draft_id) {
            EXPECT_EQ(app_->dialogs.editor->draft.id, *c.editor_draft_id);
            EXPECT_EQ(app_->dialogs.editor->is_edit, c.editor_is_edit);
            EXPECT_EQ(app_->dialogs.editor->draft.name, "name " + *c.editor_draft_id);
        }
        ASSERT_EQ((app_->requests.find<ConnectRequest>() != nullptr), c.connect_id.has_value());
        if (c.connect_id) {
            EXPECT_EQ(app_->requests.find<ConnectRequest>()->session.id, *c.connect_id);
        }
    }

    apply_app_action(*app_, {AppAction::Edit{"s1"}});
    apply_app_action(*app_, {AppAction::NewSessionToHost{"192.168.1.20", 3389, Protocol::Rdp}});
    ASSERT_TRUE(app_->dialogs.editor);
    EXPECT_FALSE(app_->dialogs.editor->is_edit) << "the later action replaced the editor";
    EXPECT_EQ(app_->dialogs.editor->draft.name, "192.168.1.20");
    EXPECT_EQ(app_->dialogs.editor->draft.host, "192.168.1.20");
    EXPECT_EQ(app_->dialogs.editor->draft.port, 3389);
    EXPECT_EQ(app_->dialogs.editor->draft.protocol, Protocol::Rdp);
    EXPECT_NE(app_->dialogs.editor->draft.id, "s1");
}

// ---- the list window ----------------------------------------------------------

class ListWindow : public ToolHost {
protected:
    std::function<void()> draw_list(ListToolState& state) {
        return [this, &state] {
            ImGui::SetNextWindowPos(ImVec2(20, 20), ImGuiCond_FirstUseEver);
            open_ = list_window_frame(state, gui_.ctx(), &list_layout_);
        };
    }
    void list_frames(ListToolState& state, int n) {
        for (int i = 0; i < n; ++i) {
            list_layout_ = {};
            gui_.frame(draw_list(state));
        }
    }
    void list_click(ListToolState& state, ImVec2 p) {
        gui_.mouse_at(p);
        list_frames(state, 1);
        ImGui::GetIO().MouseDown[0] = true;
        list_frames(state, 1);
        ImGui::GetIO().MouseDown[0] = false;
        list_frames(state, 1);
        list_frames(state, 1);  // what the click changed is drawn
    }
    static ListTable processes(std::size_t n) {
        ListTable t = make_list_table(ToolKind::RunningProcesses, {});
        for (std::size_t i = 0; i < n; ++i) {
            t.rows.push_back({"proc" + std::to_string(i), std::to_string(1000 + i), std::to_string(n - i) + " K"});
        }
        return t;
    }

    ListWindowLayout list_layout_;
    bool open_ = true;
};

TEST_F(ListWindow, WhileTheFirstLoadRunsOnlyTheFilterBarShows) {
    ListToolState state;
    state.load_job = make_result_slot<Result<ListTable>>();
    list_frames(state, 2);
    EXPECT_TRUE(open_);
    EXPECT_FLOAT_EQ(list_layout_.filter.width(), 220.0f);
    EXPECT_TRUE(list_layout_.headers.empty()) << "no grid without a table";
    state.load_job->put(processes(3));
    list_frames(state, 2);
    EXPECT_FALSE(state.load_job);
    EXPECT_EQ(list_layout_.headers.size(), 3u);
    EXPECT_EQ(list_layout_.end_buttons.size(), 3u);
}

TEST_F(ListWindow, HeaderClicksSortAndFlip) {
    ListToolState state;
    state.table = processes(5);
    list_frames(state, 2);
    ASSERT_EQ(list_layout_.headers.size(), 3u);
    list_click(state, centre_of(list_layout_.headers[2]));
    EXPECT_EQ(state.sort, (ListSort{2, true}));
    list_click(state, centre_of(list_layout_.headers[2]));
    EXPECT_EQ(state.sort, (ListSort{2, false}));
    list_click(state, centre_of(list_layout_.headers[0]));
    EXPECT_EQ(state.sort, (ListSort{0, true}));
}

TEST_F(ListWindow, EndAsksThenEndsTheProcessAndReloads) {
    const fs::path log = bin_ / "kill.log";
    bin_.add("kill", "echo \"$@\" >> '" + log.string() + "'");
    ListToolState state;
    state.list_kind = ToolKind::RunningProcesses;
    state.table = processes(3);
    list_frames(state, 2);
    ASSERT_EQ(list_layout_.end_buttons.size(), 3u);
    list_click(state, centre_of(list_layout_.end_buttons[1]));
    ASSERT_TRUE(state.confirm);
    EXPECT_EQ(state.confirm->pid, "1001");
    EXPECT_EQ(state.confirm->name, "proc1");
    ASSERT_TRUE(list_layout_.cancel);
    list_click(state, centre_of(*list_layout_.cancel));
    EXPECT_FALSE(state.confirm);
    EXPECT_FALSE(fs::exists(log)) << "Cancel ends nothing";

    list_click(state, centre_of(list_layout_.end_buttons[2]));
    ASSERT_TRUE(state.confirm);
    ASSERT_TRUE(list_layout_.end_process);
    list_click(state, centre_of(*list_layout_.end_process));
    EXPECT_FALSE(state.confirm);
    for (int i = 0; i < 500 && !(state.status && !state.load_job); ++i) {
        list_frames(state, 1);
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(state.status);
    EXPECT_EQ(state.status->text, "Process 1002 ended.");
    EXPECT_TRUE(state.status->ok);
    EXPECT_EQ(test::read_file(log), "1002\n");
    EXPECT_EQ(state.table->rows.size(), 2u) << "reloaded from the fake ps";
}

TEST_F(ListWindow, AtMost3000RowsAreLaidOut) {
    ListToolState state;
    state.table = processes(3500);
    list_frames(state, 2);
    EXPECT_EQ(list_layout_.rows_laid_out, 3000u);
    EXPECT_EQ(list_layout_.end_buttons.size(), 3000u);
    state.filter = "proc34";
    list_frames(state, 1);
    EXPECT_EQ(list_layout_.rows_laid_out, 111u);  // proc34 and proc3400..proc3499, proc340..349
}

TEST_F(ListWindow, TheHardwareListHasNoEndButtons) {
    ListToolState state;
    state.list_kind = ToolKind::HardwareDevices;
    state.table = make_list_table(ToolKind::HardwareDevices, {{"Hardware:"}, {"    Hardware Overview:"}});
    list_frames(state, 2);
    EXPECT_EQ(list_layout_.headers.size(), 1u);
    EXPECT_TRUE(list_layout_.end_buttons.empty());
    EXPECT_EQ(list_layout_.rows_laid_out, 2u);
}

}  // namespace
}  // namespace qv
