// The application state: what create_app puts in, the theme, the runtime,
// the update channels and thread, the status setters, and the notice of a
// library file that a save kept aside.

#include "app/app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/event_channel.h"
#include "app/editor/session_editor.h"
#include "app/library_status.h"
#include "app/requests.h"
#include "app/theme.h"
#include "app_test_util.h"
#include "https_server.h"
#include "core/language.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ScopedEnv;
using test::TempDir;

// Names of this process's threads.
std::vector<std::string> thread_names() {
    std::vector<std::string> out;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string name = test::read_file(task.path() / "comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        out.push_back(name);
    }
    return out;
}

size_t threads_named(const std::string& name) {
    auto names = thread_names();
    return static_cast<size_t>(std::count(names.begin(), names.end(), name));
}

bool wait_for_threads(const std::string& name, size_t count) {
    for (int i = 0; i < 500; ++i) {
        if (threads_named(name) == count) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class AppState : public ::testing::Test {
protected:
    void SetUp() override {
        saved_language_ = ui_language();
        set_ui_language(UiLanguage::English);
        env_.set("HOME", home_.path().string());
    }
    void TearDown() override { set_ui_language(saved_language_); }

    fs::path store_with(size_t sessions) {
        fs::path path = home_ / "lib" / "sessions.json";
        fs::create_directories(path.parent_path());
        SessionStore store = load_session_store(path);
        for (size_t i = 0; i < sessions; ++i) {
            Session s;
            s.id = "id-" + std::to_string(i);
            s.name = "Server " + std::to_string(i);
            s.host = "10.0.0." + std::to_string(i);
            EXPECT_TRUE(upsert_session(store, s));
        }
        return path;
    }
    std::unique_ptr<App> make(const fs::path& sessions, bool update_thread = false,
                              std::optional<UpdateService> update_service = std::nullopt) {
        AppOptions o;
        o.sessions_path = sessions;
        o.start_update_thread = update_thread;
        o.update_service = std::move(update_service);
        return create_app(gui_.ctx(), o);
    }

    TempDir home_{"qv-state"};
    ScopedEnv env_;
    test::HeadlessGui gui_;
    UiLanguage saved_language_{};
};

TEST_F(AppState, StartsWithTheCountOfSavedSessionsAndEverythingElseEmpty) {
    auto app = make(store_with(1));
    EXPECT_EQ(app->status_text, "1 saved sessions");
    EXPECT_EQ(app->status_kind, StatusKind::Neutral);
    ASSERT_EQ(app->store.sessions.size(), 1u);
    EXPECT_EQ(app->store.sessions_path, home_ / "lib" / "sessions.json");

    EXPECT_TRUE(app->tabs.empty());
    EXPECT_EQ(app->active_tab, 0u);
    EXPECT_EQ(app->next_tab_id, 0u);
    EXPECT_FALSE(app->pending_connect);
    EXPECT_TRUE(app->search_text.empty());
    EXPECT_TRUE(app->quick_connect_text.empty());
    EXPECT_TRUE(app->dropped_files.empty());
    EXPECT_FALSE(app->files_hovering);
    EXPECT_EQ(app->side_panel, SidePanelView::Sessions);
    EXPECT_FALSE(app->editor);
    EXPECT_FALSE(app->folder_dialog);
    EXPECT_FALSE(app->export_dialog);
    EXPECT_FALSE(app->show_about);
    EXPECT_FALSE(app->about_icon);
    EXPECT_FALSE(app->connect_request);
    EXPECT_FALSE(app->reconnect_request);
    EXPECT_FALSE(app->close_request);
    EXPECT_TRUE(std::holds_alternative<UpdateNone>(app->update_state));
    EXPECT_TRUE(app->change_log.empty());
    EXPECT_FALSE(app->update_note);
    EXPECT_FALSE(app->show_updates);
    EXPECT_FALSE(app->update_checking);
    EXPECT_FALSE(app->update_prompt_dismissed);
    EXPECT_FALSE(app->processes_tool);
    EXPECT_FALSE(app->hardware_tool);
    EXPECT_FALSE(app->open_ports_tool);
    EXPECT_FALSE(app->text_editor_tool);
    EXPECT_FALSE(app->folders_diff_tool);
    EXPECT_FALSE(app->key_generator_tool);
    EXPECT_FALSE(app->network_scanner_tool);
    EXPECT_FALSE(app->port_scanner_tool);
    EXPECT_FALSE(app->open_terminal_run);
    EXPECT_FALSE(app->show_ascii_table);
    EXPECT_FALSE(app->show_ssh_tunnels);
    EXPECT_TRUE(app->tool_messages.empty());
}

TEST_F(AppState, AnEmptyOrMissingLibraryCountsZero) {
    EXPECT_EQ(make(home_ / "nowhere" / "sessions.json")->status_text, "0 saved sessions");
    EXPECT_EQ(make(store_with(3))->status_text, "3 saved sessions");
}

TEST_F(AppState, TheFirstStatusLineFollowsTheLanguageAtStartOnly) {
    set_ui_language(UiLanguage::Indonesian);
    auto app = make(store_with(2));
    EXPECT_EQ(app->status_text, "2 sesi tersimpan");
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(app->status_text, "2 sesi tersimpan");
    EXPECT_EQ(saved_sessions_text(2), "2 saved sessions");
}

TEST_F(AppState, WithoutOptionsTheStoreComesFromTheDataFolder) {
    auto app = create_app(gui_.ctx(), AppOptions{.workers = 2, .start_update_thread = false, .sessions_path = {}});
    EXPECT_EQ(app->store.sessions_path, home_.path() / "Library/Application Support/Quorvane/sessions.json");
}

TEST_F(AppState, InstallsTheLightTheme) {
    auto app = make(store_with(0));
    const ImGuiStyle& s = ImGui::GetStyle();
    auto is = [](const ImVec4& c, std::uint32_t rrggbb) {
        ImU32 got = ImGui::ColorConvertFloat4ToU32(c);
        return got == rgb(rrggbb);
    };
    EXPECT_TRUE(is(s.Colors[ImGuiCol_Text], 0x1F2328));
    EXPECT_TRUE(is(s.Colors[ImGuiCol_WindowBg], 0xFFFFFF));
    EXPECT_TRUE(is(s.Colors[ImGuiCol_Border], 0xD0D7DE));
    EXPECT_TRUE(is(s.Colors[ImGuiCol_Separator], 0xD0D7DE));
    EXPECT_TRUE(is(s.Colors[ImGuiCol_TableRowBgAlt], 0xF7F9FB));
    EXPECT_TRUE(is(s.Colors[ImGuiCol_Header], 0xE4EFFA));
    EXPECT_TRUE(is(s.Colors[ImGuiCol_Button], 0xF5F7F9));
    EXPECT_TRUE(is(s.Colors[ImGuiCol_ButtonHovered], 0xE4EFFA));
    EXPECT_TRUE(is(s.Colors[ImGuiCol_ButtonActive], 0xE4EFFA));
    EXPECT_TRUE(is(s.Colors[ImGuiCol_FrameBg], 0xE6E6E6));
    EXPECT_TRUE(is(s.Colors[ImGuiCol_FrameBgHovered], 0xDCDCDC));
    EXPECT_TRUE(is(s.Colors[ImGuiCol_FrameBgActive], 0xA5A5A5));
    EXPECT_EQ(s.ItemSpacing.x, 6.0f);
    EXPECT_EQ(s.ItemSpacing.y, 4.0f);
    EXPECT_EQ(s.FramePadding.x, 8.0f);
    EXPECT_EQ(s.FramePadding.y, 4.0f);
    EXPECT_EQ(s.IndentSpacing, 16.0f);
    EXPECT_EQ(s.FrameRounding, 3.0f);
    EXPECT_EQ(s.WindowRounding, 6.0f);
    EXPECT_EQ(s.WindowBorderSize, 1.0f);
}

TEST_F(AppState, TheRuntimeHasTwoNamedWorkersAndEndsWithTheApp) {
    auto before = threads_named("qv-worker-1") + threads_named("qv-worker-2");
    auto app = make(store_with(0));
    ASSERT_TRUE(app->runtime);
    EXPECT_EQ(app->runtime->worker_count(), 2);
    EXPECT_TRUE(wait_for_threads("qv-worker-1", 1));
    EXPECT_TRUE(wait_for_threads("qv-worker-2", 1));
    app.reset();
    EXPECT_EQ(threads_named("qv-worker-1") + threads_named("qv-worker-2"), before);
}

TEST_F(AppState, TheUpdateThreadChecksAtOnceAndOnEachRequestUntilItsRequestChannelCloses) {
    test::HttpsServerFixture server;
    server.set_route(std::string(kReleasePath), test::HttpRoute::json(R"({"versi": "1.1.20"})"));
    auto app = make(store_with(0), /*update_thread=*/true, update_service_at(server.url(""), server.ca_file()));
    EXPECT_TRUE(app->update_thread_started);
    EXPECT_TRUE(wait_for_threads("pembaruan", 1));
    // The automatic check at start, without waiting six hours first; up to
    // date, it reports nothing.
    for (int i = 0; i < 1000 && server.requests().empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, kReleasePath);
    EXPECT_FALSE(app->update_events.try_recv());
    EXPECT_FALSE(app->update_events.disconnected());

    // A manual check answers.
    EXPECT_TRUE(app->update_requests.send(UpdateRequest{}));
    std::optional<UpdateEvent> answer;
    for (int i = 0; i < 1000 && !answer; ++i) {
        answer = app->update_events.try_recv();
        if (!answer) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(answer);
    EXPECT_TRUE(std::holds_alternative<update_event::UpToDate>(*answer));
    EXPECT_EQ(server.requests().size(), 2u);
    app.reset();
    EXPECT_TRUE(wait_for_threads("pembaruan", 0));
}

TEST_F(AppState, WithoutTheUpdateThreadBothChannelsAreCutOff) {
    auto app = make(store_with(0), /*update_thread=*/false);
    EXPECT_FALSE(app->update_thread_started);
    EXPECT_EQ(threads_named("pembaruan"), 0u);
    EXPECT_FALSE(app->update_requests.send(UpdateRequest{}));
    EXPECT_TRUE(app->update_events.disconnected());
    EXPECT_FALSE(app->update_events.try_recv());
}

TEST_F(AppState, TheUpdateHostIsOnlyMovedByItsVariable) {
    env_.unset("QUORVANE_UPDATE_HOST");
    env_.set("QUORVANE_UPDATE_CA", "/tmp/ca.pem");
    EXPECT_FALSE(app_options_from_environment().update_service);  // the CA alone moves nothing
    env_.set("QUORVANE_UPDATE_HOST", "");
    EXPECT_FALSE(app_options_from_environment().update_service);
    env_.set("QUORVANE_UPDATE_HOST", "https://127.0.0.1:4443");
    auto moved = app_options_from_environment().update_service;
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->release_url, "https://127.0.0.1:4443/api/aplikasi/quorvane-mac");
    EXPECT_EQ(moved->change_log_url, "https://127.0.0.1:4443/apps/quorvane/mac/changelog.json");
    EXPECT_EQ(moved->ca_file, fs::path("/tmp/ca.pem"));
    env_.unset("QUORVANE_UPDATE_CA");
    moved = app_options_from_environment().update_service;
    ASSERT_TRUE(moved);
    EXPECT_FALSE(moved->ca_file);
}

TEST_F(AppState, NoUpdateIsPresentWithAnyValue) {
    env_.unset("QUORVANE_NO_UPDATE");
    EXPECT_TRUE(app_options_from_environment().start_update_thread);
    for (const char* value : {"", "0", "1", "no", "\xFF"}) {
        env_.set("QUORVANE_NO_UPDATE", value);
        EXPECT_FALSE(app_options_from_environment().start_update_thread) << value;
    }
}

TEST_F(AppState, TheStatusIsReplacedWholeAndTheLastOneStays) {
    App app;
    set_status(app, "Could not save: disk full", StatusKind::Error);
    EXPECT_EQ(app.status_kind, StatusKind::Error);
    set_status_ok(app, "Session saved.");
    EXPECT_EQ(app.status_text, "Session saved.");
    EXPECT_EQ(app.status_kind, StatusKind::Success);
    set_status(app, "", StatusKind::Neutral);
    EXPECT_EQ(app.status_text, "");
    EXPECT_EQ(app.status_kind, StatusKind::Neutral);
}

// ---- library files kept aside ---------------------------------------------

class KeptLibraryNotice : public AppState {
protected:
    fs::path library() const { return home_ / "lib" / "sessions.json"; }
    void write_library(const std::string& sessions, const std::string& folders) {
        fs::create_directories(library().parent_path());
        test::write_file(library(), sessions);
        test::write_file(library().parent_path() / "folders.json", folders);
    }
    // Saves a new session through the editor, as its Save button does.
    static void save_new_session(App& app, const std::string& host) {
        app.editor = new_session_editor(Protocol::Ssh);
        app.editor->draft.host = host;
        app.editor->draft.username = "u";
        save_session_editor(app);
    }
    // The kept files' names beside the library, in byte order.
    std::vector<std::string> kept_names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(library().parent_path())) {
            const std::string name = e.path().filename().string();
            if (name.find(".unreadable-") != std::string::npos) out.push_back(name);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Said once, when the file is moved aside: that is when its new name exists.
TEST_F(KeptLibraryNotice, TheSaveThatKeepsAnUnreadableFileSaysSoOnceInBothLanguages) {
    for (UiLanguage l : {UiLanguage::English, UiLanguage::Indonesian}) {
        set_ui_language(l);
        fs::remove_all(library().parent_path());
        write_library("[{\"id\": \"half", "[\"A\"]");
        auto app = make(library());
        EXPECT_EQ(app->status_text, saved_sessions_text(0));

        save_new_session(*app, "one");
        const std::vector<std::string> kept = kept_names();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(app->status_text, l == UiLanguage::English
                                        ? "Session saved. sessions.json could not be read and was kept as " +
                                              kept[0] + "."
                                        : "Sesi disimpan. sessions.json tidak terbaca dan disimpan sebagai " +
                                              kept[0] + ".");
        EXPECT_EQ(app->status_kind, StatusKind::Success);
        EXPECT_TRUE(app->store.kept_files.empty());

        save_new_session(*app, "two");
        EXPECT_EQ(app->status_text, l == UiLanguage::English ? "Session saved." : "Sesi disimpan.");
    }
}

TEST_F(KeptLibraryNotice, BothFilesAreNamedAndAFailedSaveStillTellsWhatItKept) {
    write_library("not json", "[]");
    auto app = make(library());
    // folders.json cannot be replaced: a folder took its place after the load.
    fs::remove(library().parent_path() / "folders.json");
    fs::create_directories(library().parent_path() / "folders.json" / "x");
    save_new_session(*app, "one");
    const std::vector<std::string> kept = kept_names();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(app->status_text, "Could not save: writing folders.json: Is a directory sessions.json could not be "
                                "read and was kept as " + kept[0] + ".");
    EXPECT_EQ(app->status_kind, StatusKind::Error);

    fs::remove_all(library().parent_path());
    write_library("not json", "[5]");
    app = make(library());
    save_new_session(*app, "one");
    const std::vector<std::string> both = kept_names();
    ASSERT_EQ(both.size(), 2u);  // folders.json… sorts before sessions.json…
    EXPECT_EQ(app->status_text, "Session saved. sessions.json could not be read and was kept as " + both[1] +
                                    ". folders.json could not be read and was kept as " + both[0] + ".");
}

TEST_F(KeptLibraryNotice, ASaveThatSaysNothingIsToldAtTheEndOfTheFrame) {
    write_library("[", "[]");
    auto app = make(library());
    set_status(*app, "Connected", StatusKind::Success);
    // A save that sets no status of its own, as the font size's store does.
    Session s;
    s.id = "x";
    s.host = "h";
    ASSERT_TRUE(upsert_session(app->store, s));
    apply_end_of_frame_requests(*app, gui_.ctx());
    const std::vector<std::string> kept = kept_names();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(app->status_text, "sessions.json could not be read and was kept as " + kept[0] + ".");
    EXPECT_EQ(app->status_kind, StatusKind::Neutral);
    // Told once: the next frame leaves the status line alone.
    set_status(*app, "Connected", StatusKind::Success);
    apply_end_of_frame_requests(*app, gui_.ctx());
    EXPECT_EQ(app->status_text, "Connected");
}

TEST_F(KeptLibraryNotice, AKeptFileAwayFromTheLibraryIsNamedByItsWholePath) {
    TempDir elsewhere("qv-state-linked");
    test::write_file(elsewhere / "real.json", "broken");
    fs::create_directories(library().parent_path());
    fs::create_symlink(elsewhere / "real.json", library());
    SessionStore store = load_session_store(library());
    ASSERT_TRUE(save_session_store(store));
    ASSERT_EQ(store.kept_files.size(), 1u);
    EXPECT_EQ(store.kept_files[0].kept.parent_path(), elsewhere.path());
    EXPECT_EQ(kept_files_notice(store, store.kept_files),
              "sessions.json could not be read and was kept as " + store.kept_files[0].kept.string() + ".");
    EXPECT_EQ(kept_files_notice(store, {}), "");
}

}  // namespace
}  // namespace qv
