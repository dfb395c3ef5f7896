// The application state: what create_app puts in, the theme, the runtime,
// the update channels and thread, the status setters, the frame's request
// queue, and the notice of a library file that a save kept aside.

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
#include "tab_harness.h"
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
    // Linux keeps one folder for each thread under this path, with the name in its comm file. The
    // kernel cuts names to 15 bytes; the ones looked for here are shorter.
    std::vector<std::string> out;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string name = test::read_file(task.path() / "comm");
        // comm ends with a line feed, which would spoil the comparison by name.
        if (!name.empty() && name.back() == '\n') name.pop_back();
        out.push_back(name);
    }
    return out;
}

size_t threads_named(const std::string& name) {
    // Kept in a variable so that begin and end below belong to the same list.
    auto names = thread_names();
    return static_cast<size_t>(std::count(names.begin(), names.end(), name));
}

// Looks every 10 ms, up to 500 times, so about five seconds at most. A thread may run for a moment
// before it has its name, so a single look right after the start could miss it.
bool wait_for_threads(const std::string& name, size_t count) {
    for (int i = 0; i < 500; ++i) {
        if (threads_named(name) == count) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Gives each test a temporary home, a headless ImGui context and English texts. Tests write a
// library with store_with, or by hand, and then call make, which runs the real create_app on it.
class AppState : public ::testing::Test {
protected:
    void SetUp() override {
        saved_language_ = ui_language();
        set_ui_language(UiLanguage::English);
        // Set before an app is made, because the default library path is built from HOME.
        env_.set("HOME", home_.path().string());
    }
    void TearDown() override { set_ui_language(saved_language_); }

    // Returns the path alone and drops its own store, so a test sees these sessions only if each
    // upsert wrote them to disk. With 0 sessions nothing is upserted here.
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
    // The update thread is off unless asked for, which keeps most tests off the network. The app
    // works on gui_'s context, so it must be gone before the fixture is.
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

TEST_F(AppState, StartsWithTheCountOfSavedSessionsFromItsLibrary) {
    auto app = make(store_with(1));
    EXPECT_EQ(app->status.status_text, "1 saved sessions");
    EXPECT_EQ(app->status.status_kind, StatusKind::Neutral);
    ASSERT_EQ(app->store.sessions.size(), 1u);
    EXPECT_EQ(app->store.sessions_path, home_ / "lib" / "sessions.json");
}

// A path whose folder does not exist is an empty library, not an error. Each app is a temporary
// that ends with its statement, so the two do not overlap.
TEST_F(AppState, AnEmptyOrMissingLibraryCountsZero) {
    EXPECT_EQ(make(home_ / "nowhere" / "sessions.json")->status.status_text, "0 saved sessions");
    EXPECT_EQ(make(store_with(3))->status.status_text, "3 saved sessions");
}

// The status holds finished text, made once at the start, so a later change of language leaves it
// alone. saved_sessions_text, in contrast, uses the language of the moment it is called.
TEST_F(AppState, TheFirstStatusLineFollowsTheLanguageAtStartOnly) {
    set_ui_language(UiLanguage::Indonesian);
    auto app = make(store_with(2));
    EXPECT_EQ(app->status.status_text, "2 sesi tersimpan");
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(app->status.status_text, "2 sesi tersimpan");
    EXPECT_EQ(saved_sessions_text(2), "2 saved sessions");
}

// An empty sessions_path makes create_app fall back to the data folder below HOME.
TEST_F(AppState, WithoutOptionsTheStoreComesFromTheDataFolder) {
    auto app = create_app(gui_.ctx(), AppOptions{.workers = 2, .start_update_thread = false, .sessions_path = {}});
    EXPECT_EQ(app->store.sessions_path, home_.path() / "Library/Application Support/Quorvane/sessions.json");
}

TEST_F(AppState, InstallsTheLightTheme) {
    auto app = make(store_with(0));
    const ImGuiStyle& s = ImGui::GetStyle();
    // Compares colours packed into 8 bits a channel, so small float errors do not matter: 0x1F is
    // stored as 31/255 and rounds back to 31. Alpha is packed as well and must equal the one rgb()
    // gives.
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
    // Counted before the app exists, so that the last check compares with what was there already.
    auto before = threads_named("qv-worker-1") + threads_named("qv-worker-2");
    auto app = make(store_with(0));
    ASSERT_TRUE(app->runtime);
    EXPECT_EQ(app->runtime->worker_count(), 2);
    EXPECT_TRUE(wait_for_threads("qv-worker-1", 1));
    EXPECT_TRUE(wait_for_threads("qv-worker-2", 1));
    app.reset();
    // Looked at once, without waiting: the workers must have ended by the time the app's
    // destruction returns.
    EXPECT_EQ(threads_named("qv-worker-1") + threads_named("qv-worker-2"), before);
}

TEST_F(AppState, TheUpdateThreadChecksAtOnceAndOnEachRequestUntilItsRequestChannelCloses) {
    test::HttpsServerFixture server;
    // A release with this version number counts as up to date, which the checks below rely on.
    server.set_route(std::string(kReleasePath), test::HttpRoute::json(R"({"versi": "1.1.20"})"));
    // The service points at the local server and names its CA file, so that its certificate can be
    // verified. The server is declared before the app and so outlives it.
    auto app = make(store_with(0), /*update_thread=*/true, update_service_at(server.url(""), server.ca_file()));
    EXPECT_TRUE(app->updater.update_thread_started);
    EXPECT_TRUE(wait_for_threads("pembaruan", 1));
    // The automatic check at start, without waiting six hours first; up to
    // date, it reports nothing.
    for (int i = 0; i < 1000 && server.requests().empty(); ++i) std::this_thread::sleep_for(10ms);
    // Exactly one request so far, the automatic one. Fatal on a mismatch, as the next line reads
    // the first entry.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, kReleasePath);
    EXPECT_FALSE(app->updater.update_events.try_recv());
    // Nothing to receive and a cut-off channel are different answers: the thread is still there to
    // send later.
    EXPECT_FALSE(app->updater.update_events.disconnected());

    // A manual check answers.
    EXPECT_TRUE(app->updater.update_requests.send(UpdateRequest{}));
    // A manual check always gets an answer here, even when there is nothing new. The loop waits
    // for it up to 1000 times 10 ms, about ten seconds.
    std::optional<UpdateEvent> answer;
    for (int i = 0; i < 1000 && !answer; ++i) {
        answer = app->updater.update_events.try_recv();
        if (!answer) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(answer);
    EXPECT_TRUE(std::holds_alternative<update_event::UpToDate>(*answer));
    // One request from the start and one from the manual check; a repeated check would make it
    // more.
    EXPECT_EQ(server.requests().size(), 2u);
    // Destroying the app closes the request channel, which is what the thread ends on. Its end is
    // polled for, since it may come a little later.
    app.reset();
    EXPECT_TRUE(wait_for_threads("pembaruan", 0));
}

// The channels exist but have no other side. A send is refused and the receiver reads as
// disconnected, so the rest of the app can tell that no answer will come.
TEST_F(AppState, WithoutTheUpdateThreadBothChannelsAreCutOff) {
    auto app = make(store_with(0), /*update_thread=*/false);
    EXPECT_FALSE(app->updater.update_thread_started);
    EXPECT_EQ(threads_named("pembaruan"), 0u);
    EXPECT_FALSE(app->updater.update_requests.send(UpdateRequest{}));
    EXPECT_TRUE(app->updater.update_events.disconnected());
    EXPECT_FALSE(app->updater.update_events.try_recv());
}

// A host that is unset or empty leaves the service at its default, with or without a CA. A given
// host is put in front of both fixed paths, and the CA file is then optional.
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
    // The environment is read again on each call, so removing the CA shows in the next result.
    env_.unset("QUORVANE_UPDATE_CA");
    moved = app_options_from_environment().update_service;
    ASSERT_TRUE(moved);
    EXPECT_FALSE(moved->ca_file);
}

// The variable's presence decides, not its value: an empty text, "0" and "no" turn the thread off
// just as "1" does.
TEST_F(AppState, NoUpdateIsPresentWithAnyValue) {
    env_.unset("QUORVANE_NO_UPDATE");
    EXPECT_TRUE(app_options_from_environment().start_update_thread);
    for (const char* value : {"", "0", "1", "no", "\xFF"}) {
        env_.set("QUORVANE_NO_UPDATE", value);
        EXPECT_FALSE(app_options_from_environment().start_update_thread) << value;
    }
}

TEST_F(AppState, TheStatusIsReplacedWholeAndTheLastOneStays) {
    // A bare App without create_app is enough, because the setters touch nothing but the status.
    App app;
    set_status(app, "Could not save: disk full", StatusKind::Error);
    EXPECT_EQ(app.status.status_kind, StatusKind::Error);
    set_status_ok(app, "Session saved.");
    EXPECT_EQ(app.status.status_text, "Session saved.");
    EXPECT_EQ(app.status.status_kind, StatusKind::Success);
    // An empty text is a valid status and clears the line; it does not bring back an earlier one.
    set_status(app, "", StatusKind::Neutral);
    EXPECT_EQ(app.status.status_text, "");
    EXPECT_EQ(app.status.status_kind, StatusKind::Neutral);
}

// ---- the frame's requests ---------------------------------------------------

class FrameRequestQueue : public AppState {
protected:
    void SetUp() override {
        // The base goes first: it sets the language and HOME that make() depends on.
        AppState::SetUp();
        // No Secret Service: every stored password reads as none.
        env_.unset("DBUS_SESSION_BUS_ADDRESS");
        app_ = make(store_with(0));
        // Limits how long the connects that these tests start can hang.
        app_->session_timing = SessionTiming{.connect_deadline = 2s};
        // Ids run from 1 while list positions run from 0, so tab 1 is at index 0 and uses
        // ends_[0]. Some requests name a tab by id and others by index, which matters in the tests
        // below.
        for (std::uint64_t id = 1; id <= 3; ++id) app_->panes.tabs.push_back(test::make_tab(id, "t", &ends_[id - 1]));
        app_->panes.next_tab_id = 3;
    }
    std::vector<std::uint64_t> ids() const {
        std::vector<std::uint64_t> out;
        for (const Tab& t : app_->panes.tabs) out.push_back(t.id);
        return out;
    }
    // A session that opens its tab without a password (and fails later, unseen).
    static Session agent_session(const std::string& id) {
        Session s = test::test_session(id, "agent " + id);
        s.auth = AuthMethod::Agent;
        s.port = 1;
        return s;
    }
    void apply() { apply_frame_requests(*app_, gui_.ctx()); }

    // The other side of each tab's link, where a test reads the commands the tab was sent.
    // Declared before app_, so it is destroyed after the tabs that use it.
    test::TabEnd ends_[3];
    std::unique_ptr<App> app_;
};

// The pane's terminal is drawn after the tab bar's close mark was clicked:
// its bytes still go out before the session is told to close.
TEST_F(FrameRequestQueue, KindsApplyInTheirOrderNotInTheOrderPushed) {
    // Index 0 and id 1 are the same tab here: CloseRequest takes an index, the resize and input
    // requests take an id. The three are pushed in the reverse of the order in which they must go
    // out.
    app_->requests.push(CloseRequest{0, false});
    app_->requests.push(TabResizeRequest{1, GridSize{80, 24}});
    app_->requests.push(TabInputRequest{1, {'l', 's'}});
    apply();
    EXPECT_EQ(ids(), (std::vector<std::uint64_t>{2, 3}));
    // taken() hands over the commands sent so far and leaves the list empty for the next look.
    std::vector<SessionCommand> sent = ends_[0].taken();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<SessionCommand::Input>(sent[0].value));
    EXPECT_TRUE(std::holds_alternative<SessionCommand::Resize>(sent[1].value));
    EXPECT_TRUE(std::holds_alternative<SessionCommand::Close>(sent[2].value));
    EXPECT_TRUE(app_->requests.empty());
}

TEST_F(FrameRequestQueue, ATabClosedInTheSameFrameStaysClosed) {
    // Its reconnect (pushed after the close) opens no tab in its place.
    app_->requests.push(CloseRequest{1, false});
    // The close named index 1, which is the tab with id 2, the same one this reconnect asks for.
    // The close is applied first, so the reconnect finds no such tab.
    app_->requests.push(ReconnectRequest{2, agent_session("s2")});
    apply();
    EXPECT_EQ(ids(), (std::vector<std::uint64_t>{1, 3}));

    // A split with it leaves no partner id that names a closed tab.
    app_->requests.push(CloseRequest{1, false});
    // Only the tabs 1 and 3 are left, so index 1 now means id 3. Were the split applied
    // regardless, tab 1 would keep a partner id that no tab has.
    app_->requests.push(SplitRequest{SplitRequest::SplitWith{1, 3}});
    apply();
    ASSERT_EQ(ids(), (std::vector<std::uint64_t>{1}));
    EXPECT_FALSE(app_->panes.tabs[0].split_partner.has_value());

    // Bytes and a grid for a tab that is gone go nowhere, and the tab left is not resized.
    (void)ends_[0].taken();
    app_->requests.push(TabInputRequest{3, {'x'}});
    app_->requests.push(TabResizeRequest{3, GridSize{80, 24}});
    apply();
    EXPECT_TRUE(ends_[0].taken().empty());
    // Still the opening grid: the 80 by 24 meant for tab 3 did not land on the tab that is left.
    EXPECT_EQ(app_->panes.tabs[0].sent_grid, (GridSize{100, 30}));
    EXPECT_TRUE(app_->requests.empty());
}

// Where one request in a frame is enough, a second push replaces the first and the size stays 1.
// Tool actions, messages, input and resizes pile up instead, since losing one would lose typed
// bytes or a tab's grid.
TEST_F(FrameRequestQueue, AKindOfOneRequestKeepsTheLastOtherKindsKeepEvery) {
    struct Case {
        const char* name;
        FrameRequest first, second;
        std::size_t kept;
    };
    const Case cases[] = {
        {"tree", TreeAction{TreeAction::Delete{"a"}}, TreeAction{TreeAction::NewFolder{""}}, 1},
        {"split", SplitRequest{SplitRequest::Unsplit{1}}, SplitRequest{SplitRequest::Unsplit{2}}, 1},
        {"check updates", CheckUpdatesRequest{}, CheckUpdatesRequest{}, 1},
        {"connect", ConnectRequest{agent_session("a")}, ConnectRequest{agent_session("b")}, 1},
        {"reconnect", ReconnectRequest{1, agent_session("a")}, ReconnectRequest{2, agent_session("b")}, 1},
        {"close", CloseRequest{0, true}, CloseRequest{1, false}, 1},
        {"tool action", AppAction{AppAction::Edit{"a"}}, AppAction{AppAction::Edit{"b"}}, 2},
        {"tool message", ToolMessage{"a", true}, ToolMessage{"b", false}, 2},
        {"input", TabInputRequest{1, {'a'}}, TabInputRequest{2, {'b'}}, 2},
        {"resize", TabResizeRequest{1, {}}, TabResizeRequest{2, {}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRequests queue;
        // Unpacks the variant so that push gets the concrete type, as it does in the app's code.
        for (const FrameRequest& r : {c.first, c.second}) std::visit([&](const auto& v) { queue.push(v); }, r);
        EXPECT_EQ(queue.size(), c.kept);
    }
    // The last one is the one kept.
    FrameRequests queue;
    queue.push(CloseRequest{0, true});
    queue.push(CloseRequest{2, false});
    // find gives a null pointer when no request of that kind is queued, so this must hold before
    // the lines below.
    ASSERT_NE(queue.find<CloseRequest>(), nullptr);
    EXPECT_EQ(queue.find<CloseRequest>()->tab_index, 2u);
    EXPECT_FALSE(queue.find<CloseRequest>()->with_partner);
}

// A tool's Connect becomes the frame's connect, carried out in the same frame.
TEST_F(FrameRequestQueue, ARequestPushedWhileApplyingIsAppliedInTheSameFrame) {
    // The action carries just an id, so the session has to be in the store for Connect to find it.
    ASSERT_TRUE(upsert_session(app_->store, agent_session("saved")));
    app_->requests.push(AppAction{AppAction::Connect{"saved"}});
    apply();
    EXPECT_TRUE(app_->requests.empty());
    // Three tabs from SetUp plus the new one. It is last in the list, so the active index is 3.
    // Had the connect waited for the next frame, the count would still be 3.
    ASSERT_EQ(app_->panes.tabs.size(), 4u);
    EXPECT_EQ(app_->panes.tabs.back().session.id, "saved");
    EXPECT_EQ(app_->panes.active_tab, 3u);
}

// ---- library files kept aside ---------------------------------------------

class KeptLibraryNotice : public AppState {
protected:
    fs::path library() const { return home_ / "lib" / "sessions.json"; }
    // Writes raw text, so a test can make either file unreadable. Call it before make(), which
    // loads both.
    void write_library(const std::string& sessions, const std::string& folders) {
        fs::create_directories(library().parent_path());
        test::write_file(library(), sessions);
        test::write_file(library().parent_path() / "folders.json", folders);
    }
    // Saves a new session through the editor, as its Save button does.
    static void save_new_session(App& app, const std::string& host) {
        // A new editor with host and user name filled in is enough for a save. It goes through
        // save_session_editor, so the status is set as it is for a user.
        app.dialogs.editor = new_session_editor(Protocol::Ssh);
        app.dialogs.editor->draft.host = host;
        app.dialogs.editor->draft.username = "u";
        save_session_editor(app);
    }
    // The kept files' names beside the library, in byte order.
    std::vector<std::string> kept_names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(library().parent_path())) {
            // Files moved aside carry this mark in their names. The part after it varies, so tests
            // take the name from the folder rather than spell it out.
            const std::string name = e.path().filename().string();
            if (name.find(".unreadable-") != std::string::npos) out.push_back(name);
        }
        // A directory is listed in no particular order, and the tests index into the result.
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Said once, when the file is moved aside: that is when its new name exists.
TEST_F(KeptLibraryNotice, TheSaveThatKeepsAnUnreadableFileSaysSoOnceInBothLanguages) {
    for (UiLanguage l : {UiLanguage::English, UiLanguage::Indonesian}) {
        set_ui_language(l);
        // Starts each language with an empty folder; the file kept in the first round would
        // otherwise be counted in the second.
        fs::remove_all(library().parent_path());
        // The sessions text breaks off inside a string, so it cannot be parsed, while the folders
        // text is valid. One file is to be kept aside, not two.
        write_library("[{\"id\": \"half", "[\"A\"]");
        auto app = make(library());
        // Loading alone says nothing about the broken file: the library counts as empty and the
        // file stays where it is.
        EXPECT_EQ(app->status.status_text, saved_sessions_text(0));

        save_new_session(*app, "one");
        const std::vector<std::string> kept = kept_names();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(app->status.status_text, l == UiLanguage::English
                                        ? "Session saved. sessions.json could not be read and was kept as " +
                                              kept[0] + "."
                                        : "Sesi disimpan. sessions.json tidak terbaca dan disimpan sebagai " +
                                              kept[0] + ".");
        EXPECT_EQ(app->status.status_kind, StatusKind::Success);
        // Telling the user empties the list, which is why the second save below reports nothing
        // but itself.
        EXPECT_TRUE(app->store.kept_files.empty());

        save_new_session(*app, "two");
        EXPECT_EQ(app->status.status_text, l == UiLanguage::English ? "Session saved." : "Sesi disimpan.");
    }
}

TEST_F(KeptLibraryNotice, BothFilesAreNamedAndAFailedSaveStillTellsWhatItKept) {
    write_library("not json", "[]");
    auto app = make(library());
    // folders.json cannot be replaced: a folder took its place after the load.
    fs::remove(library().parent_path() / "folders.json");
    // A folder cannot be overwritten by a file, so writing folders.json fails. By then
    // sessions.json has already been moved aside, and the user must still learn its new name.
    fs::create_directories(library().parent_path() / "folders.json" / "x");
    save_new_session(*app, "one");
    const std::vector<std::string> kept = kept_names();
    ASSERT_EQ(kept.size(), 1u);
    // The failure comes first and the notice follows it; the notice does not soften the status,
    // which stays an error.
    EXPECT_EQ(app->status.status_text,
              "Could not save: writing folders.json: Is a directory sessions.json could not be "
              "read and was kept as " +
                  kept[0] + ".");
    EXPECT_EQ(app->status.status_kind, StatusKind::Error);

    fs::remove_all(library().parent_path());
    // "[5]" is valid JSON but holds a number where a folder's name belongs, so this file counts as
    // unreadable too.
    write_library("not json", "[5]");
    app = make(library());
    save_new_session(*app, "one");
    const std::vector<std::string> both = kept_names();
    ASSERT_EQ(both.size(), 2u);  // folders.json… sorts before sessions.json…
    // The notice names sessions.json first although its kept name sorts last, hence both[1] before
    // both[0].
    EXPECT_EQ(app->status.status_text, "Session saved. sessions.json could not be read and was kept as " + both[1] +
                                    ". folders.json could not be read and was kept as " + both[0] + ".");
}

TEST_F(KeptLibraryNotice, ASaveThatSaysNothingIsToldAtTheEndOfTheFrame) {
    write_library("[", "[]");
    auto app = make(library());
    // An older status that the notice is going to replace, to show that it is not joined onto
    // unrelated text.
    set_status(*app, "Connected", StatusKind::Success);
    // A save that sets no status of its own, as the font size's store does.
    Session s;
    s.id = "x";
    s.host = "h";
    // Goes straight to the store, past the editor: the broken file is moved aside here, but no
    // status is set.
    ASSERT_TRUE(upsert_session(app->store, s));
    // The queue is empty, yet the call still looks for kept files that have not been told and
    // reports them.
    apply_frame_requests(*app, gui_.ctx());
    const std::vector<std::string> kept = kept_names();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(app->status.status_text, "sessions.json could not be read and was kept as " + kept[0] + ".");
    EXPECT_EQ(app->status.status_kind, StatusKind::Neutral);
    // Told once: the next frame leaves the status line alone.
    set_status(*app, "Connected", StatusKind::Success);
    // The list was emptied by the first call, so this one has nothing to say and "Connected"
    // remains.
    apply_frame_requests(*app, gui_.ctx());
    EXPECT_EQ(app->status.status_text, "Connected");
}

// The library is a symbolic link to a file in another folder. The save moves aside the file the
// link leads to, inside that file's own folder. A bare name would send the user to the wrong
// place, so the notice gives the full path.
TEST_F(KeptLibraryNotice, AKeptFileAwayFromTheLibraryIsNamedByItsWholePath) {
    TempDir elsewhere("qv-state-linked");
    test::write_file(elsewhere / "real.json", "broken");
    fs::create_directories(library().parent_path());
    fs::create_symlink(elsewhere / "real.json", library());
    SessionStore store = load_session_store(library());
    // Called directly so that the store keeps its list of kept files; through the app, the notice
    // would have emptied it.
    ASSERT_TRUE(save_session_store(store));
    ASSERT_EQ(store.kept_files.size(), 1u);
    EXPECT_EQ(store.kept_files[0].kept.parent_path(), elsewhere.path());
    EXPECT_EQ(kept_files_notice(store, store.kept_files),
              "sessions.json could not be read and was kept as " + store.kept_files[0].kept.string() + ".");
    // With nothing kept there is no text at all, so it can be added to a status without a check.
    EXPECT_EQ(kept_files_notice(store, {}), "");
}

}  // namespace
}  // namespace qv
