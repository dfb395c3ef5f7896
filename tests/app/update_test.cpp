// The application's side of the update check: the reports drained into the
// App each frame, the manual check of the Help menu, the update prompt and
// the Updates window in headless frames.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <thread>

#include "app/about.h"
#include "app/app.h"
#include "app/theme.h"
#include "app/update_state.h"
#include "app/update_views.h"
#include "app_test_util.h"
#include "core/language.h"
#include "core/product.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::centre_of;

// Each entry holds a version, its English lines and its Indonesian lines, newest version first.
// The log has two entries so that a test can tell it from {kNotes[1]}, which has one: a size of 2
// or 1 shows which log the App ended up with.
const std::vector<Notes> kNotes = {
    {"1.1.22",
     {"Split panes remember their ratio", "Faster SFTP listings"},
     {"Panel terbagi mengingat rasionya", "Daftar SFTP lebih cepat"}},
    {"1.1.21", {"Fixes"}, {"Perbaikan"}},
};

// An App whose update channels the test holds the other ends of.
struct UpdateRig {
    App app;
    EventSender<UpdateEvent> thread_events;
    // Starts as the receiver of a channel whose sender is dropped at once. The constructor
    // replaces it with the end paired with app.updater.update_requests, and only from then on can
    // a request arrive.
    EventReceiver<UpdateRequest> thread_requests = make_event_channel<UpdateRequest>().second;

    UpdateRig() {
        auto [event_tx, event_rx] = make_event_channel<UpdateEvent>();
        auto [request_tx, request_rx] = make_event_channel<UpdateRequest>();
        app.updater.update_events = std::move(event_rx);
        app.updater.update_requests = std::move(request_tx);
        // No thread runs here; the flag makes the App behave as if one did. With it set, a failed
        // send is reported as an ended thread, not as a check that is turned off.
        app.updater.update_thread_started = true;
        thread_events = std::move(event_tx);
        thread_requests = std::move(request_rx);
        // A known status text, so that a test can see whether a report has overwritten it.
        app.status.status_text = "3 saved sessions";
    }
    // ASSERT_TRUE returns from this helper only, so a failed send marks the test as failed but
    // does not stop it. The event is just queued; nothing in the App changes until the next drain.
    void report(UpdateEvent e) { ASSERT_TRUE(thread_events.send(std::move(e))); }
    // Counts the waiting requests by taking them out, so a second call counts only those sent
    // since the first. The zero timeout keeps it from blocking: the first result that is not a
    // request ends the loop.
    int requests() {
        int n = 0;
        while (std::holds_alternative<UpdateRequest>(thread_requests.recv_for(0ms))) ++n;
        return n;
    }
};

// The language is global state that outlives a test. It is saved, set to English for the expected
// texts, and put back afterwards, so tests may switch it freely.
class UpdateStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = ui_language();
        set_ui_language(UiLanguage::English);
    }
    void TearDown() override { set_ui_language(saved_); }
    UiLanguage saved_{};
};

// Flattens the state to one string, so that a comparison covers both the alternative held and its
// version, and a failure prints readably.
std::string state_text(const UpdateState& s) {
    if (const auto* a = std::get_if<UpdateAvailable>(&s)) return "Available " + a->version;
    return "NoUpdate";
}

// Each row gives the state before, one report, and all that may differ afterwards. Only an
// Available report replaces the version and the notes; UpToDate and Failed leave an announced
// version standing, as the rows that end in 1.1.21 with 2 notes show.
TEST_F(UpdateStateTest, EachReportChangesWhatTheStateTableSays) {
    struct Case {
        const char* name;
        bool checking;         // before
        bool available;        // before: Available 1.1.21 with notes
        UpdateEvent event;
        std::string state;     // after
        size_t notes;
        std::optional<std::string> note;
        std::string status;
    };
    const std::string none = "3 saved sessions";
    // The last two rows differ only in whether a check was running. With one running, the
    // automatic failure "x: y" becomes the note and the status text stays. With none, it goes to
    // the status text and "old note" survives.
    const std::vector<Case> cases = {
        {"Available", false, false, update_event::Available{"1.1.22", kNotes}, "Available 1.1.22", 2, std::nullopt,
         none},
        {"Available while checking", true, false, update_event::Available{"1.1.22", {}}, "Available 1.1.22", 0,
         std::nullopt, none},
        {"Available replaces Available", false, true, update_event::Available{"1.2.0", {kNotes[1]}}, "Available 1.2.0",
         1, std::nullopt, none},
        {"UpToDate", true, false, update_event::UpToDate{}, "NoUpdate", 0, "Quorvane 1.1.20 is the latest version.",
         none},
        {"UpToDate while Available", true, true, update_event::UpToDate{}, "Available 1.1.21", 2,
         "Quorvane 1.1.20 is the latest version.", none},
        {"Failed manual", false, false, update_event::Failed{"checking the latest version: timed out", true},
         "NoUpdate", 0, "Could not check for updates: checking the latest version: timed out", none},
        {"Failed automatic while checking", true, true, update_event::Failed{"x: y", false}, "Available 1.1.21", 2,
         "Could not check for updates: x: y", none},
        {"Failed automatic", false, true, update_event::Failed{"x: y", false}, "Available 1.1.21", 2, "old note",
         "Update check failed: x: y"},
    };
    // A new rig for each row keeps one report's effects out of the next; c.name in each message
    // tells which row failed.
    for (const Case& c : cases) {
        UpdateRig rig;
        rig.app.updater.update_checking = c.checking;
        // The check compares the note with this text, so both a replaced note and a cleared one
        // (std::nullopt in the table) can be told from an untouched one.
        rig.app.updater.update_note = "old note";
        if (c.available) {
            rig.app.updater.update_state = UpdateAvailable{"1.1.21"};
            rig.app.updater.change_log = kNotes;
        }
        rig.report(c.event);
        drain_update_messages(rig.app);
        EXPECT_EQ(state_text(rig.app.updater.update_state), c.state) << c.name;
        EXPECT_EQ(rig.app.updater.change_log.size(), c.notes) << c.name;
        // Every report but an automatic failure ends the check and replaces the note.
        EXPECT_EQ(rig.app.updater.update_note, c.note) << c.name;
        EXPECT_FALSE(rig.app.updater.update_checking) << c.name;
        EXPECT_EQ(rig.app.status.status_text, c.status) << c.name;
        EXPECT_EQ(rig.app.status.status_kind, StatusKind::Neutral) << c.name;
        // A report by itself neither opens the Updates window nor dismisses the prompt; those two
        // flags belong to the user's actions.
        EXPECT_FALSE(rig.app.updater.show_updates) << c.name;
        EXPECT_FALSE(rig.app.updater.update_prompt_dismissed) << c.name;
    }
}

TEST_F(UpdateStateTest, AnAutomaticFailureLeavesAPendingManualCheckAlone) {
    UpdateRig rig;
    rig.app.updater.update_note = "Quorvane 1.1.20 is the latest version.";
    rig.report(update_event::Failed{"checking the latest version: no route", false});
    drain_update_messages(rig.app);
    EXPECT_EQ(rig.app.status.status_text, "Update check failed: checking the latest version: no route");
    EXPECT_EQ(rig.app.status.status_kind, StatusKind::Neutral);
    EXPECT_EQ(rig.app.updater.update_note, "Quorvane 1.1.20 is the latest version.");
    EXPECT_FALSE(rig.app.updater.update_checking);

    // While a manual check is awaited the window shows it, and the manual
    // answer replaces the note when it comes.
    start_manual_update_check(rig.app);
    // Reading the count also empties the channel, and confirms that the check really was sent and
    // did not fail on the spot, which would have cleared update_checking.
    EXPECT_EQ(rig.requests(), 1);
    rig.report(update_event::Failed{"checking the latest version: no route", false});
    drain_update_messages(rig.app);
    // The same event as above now lands in the note, because update_checking was set when it was
    // drained. It also ends the check, so the UpToDate below arrives with no check running and
    // still replaces the note.
    EXPECT_EQ(rig.app.updater.update_note, "Could not check for updates: checking the latest version: no route");
    EXPECT_FALSE(rig.app.updater.update_checking);
    rig.report(update_event::UpToDate{});
    drain_update_messages(rig.app);
    EXPECT_EQ(rig.app.updater.update_note, "Quorvane 1.1.20 is the latest version.");
}

TEST_F(UpdateStateTest, ReportsWaitingTogetherAreAppliedInOneDrainInOrder) {
    UpdateRig rig;
    rig.report(update_event::Available{"1.1.21", kNotes});
    rig.report(update_event::Failed{"a: b", false});
    rig.report(update_event::Available{"1.1.22", {}});
    drain_update_messages(rig.app);
    // The order shows in the result: applied the other way round, the drain would end at 1.1.21
    // with two notes. The status text proves that the failure in the middle was applied too, not
    // skipped in favour of the last report.
    EXPECT_EQ(state_text(rig.app.updater.update_state), "Available 1.1.22");
    EXPECT_TRUE(rig.app.updater.change_log.empty());
    EXPECT_EQ(rig.app.status.status_text, "Update check failed: a: b");
    // Nothing waiting: nothing changes, also once the thread is gone.
    rig.thread_events = EventSender<UpdateEvent>();
    // The sending end has just been replaced, so this drain meets a closed channel. It has to
    // return with the state as it was, since the App goes on drawing frames after the thread ends.
    drain_update_messages(rig.app);
    EXPECT_EQ(state_text(rig.app.updater.update_state), "Available 1.1.22");
}

TEST_F(UpdateStateTest, NotesKeepTheLanguageTheyWereMadeIn) {
    UpdateRig rig;
    set_ui_language(UiLanguage::Indonesian);
    rig.app.updater.update_checking = true;
    rig.report(update_event::UpToDate{});
    // The order of these two matters. UpToDate ends the check first, so this automatic failure
    // goes to the status text; drained before it, with the check still running, it would have
    // become the note.
    rig.report(update_event::Failed{"x", false});
    drain_update_messages(rig.app);
    EXPECT_EQ(rig.app.updater.update_note, "Quorvane 1.1.20 adalah versi terbaru.");
    EXPECT_EQ(rig.app.status.status_text, "Pemeriksaan pembaruan gagal: x");
    rig.report(update_event::Failed{"y", true});
    drain_update_messages(rig.app);
    EXPECT_EQ(rig.app.updater.update_note, "Tidak bisa memeriksa pembaruan: y");
    set_ui_language(UiLanguage::English);
    // The note is stored as finished text, built when the report is drained, so a later switch of
    // language does not translate it.
    EXPECT_EQ(rig.app.updater.update_note, "Tidak bisa memeriksa pembaruan: y");
}

// A second check is not merged with the one still running: two calls give two requests. Starting a
// check clears the old note but keeps the announced version and its notes, so the window does not
// lose them while waiting.
TEST_F(UpdateStateTest, AManualCheckAsksTheThreadOnceEachTime) {
    UpdateRig rig;
    rig.app.updater.update_note = "Quorvane 1.1.20 is the latest version.";
    rig.app.updater.update_state = UpdateAvailable{"1.1.21"};
    rig.app.updater.change_log = kNotes;
    start_manual_update_check(rig.app);
    start_manual_update_check(rig.app);
    EXPECT_EQ(rig.requests(), 2);
    EXPECT_TRUE(rig.app.updater.show_updates);
    EXPECT_TRUE(rig.app.updater.update_checking);
    EXPECT_FALSE(rig.app.updater.update_note);
    EXPECT_EQ(state_text(rig.app.updater.update_state), "Available 1.1.21");
    EXPECT_EQ(rig.app.updater.change_log.size(), 2u);
}

TEST_F(UpdateStateTest, WithoutAnUpdateThreadAManualCheckFailsAtOnce) {
    for (UiLanguage language : {UiLanguage::English, UiLanguage::Indonesian}) {
        set_ui_language(language);
        // As create_app leaves it when QUORVANE_NO_UPDATE is present.
        App app;
        // Keeps the sender and drops the receiver, so the request cannot be delivered. The check
        // then fails inside the call, and the window opens with the reason and no spinner that
        // nothing would ever stop.
        app.updater.update_requests = make_event_channel<UpdateRequest>().first;
        start_manual_update_check(app);
        EXPECT_TRUE(app.updater.show_updates);
        EXPECT_FALSE(app.updater.update_checking);
        EXPECT_EQ(app.updater.update_note, language == UiLanguage::English
                                       ? "Could not check for updates: the update check is turned off "
                                         "(QUORVANE_NO_UPDATE)"
                                       : "Tidak bisa memeriksa pembaruan: pemeriksaan pembaruan dimatikan "
                                         "(QUORVANE_NO_UPDATE)");
    }
    // A thread that has ended answers the same way, with its own cause.
    set_ui_language(UiLanguage::English);
    UpdateRig rig;
    // Assigning a new receiver destroys the one paired with the App's sender, so the send fails as
    // above. This App is marked as having started its thread, hence the other cause in the text.
    rig.thread_requests = make_event_channel<UpdateRequest>().second;
    start_manual_update_check(rig.app);
    EXPECT_FALSE(rig.app.updater.update_checking);
    EXPECT_EQ(rig.app.updater.update_note, "Could not check for updates: the update thread has ended");
}

TEST_F(UpdateStateTest, AboutSaysTheChecksAreAutomaticUntilAVersionIsAnnounced) {
    UpdateRig rig;
    EXPECT_EQ(about_update_text(rig.app.updater.update_state), "checked automatically");
    rig.report(update_event::Available{"1.1.21", {}});
    drain_update_messages(rig.app);
    EXPECT_EQ(about_update_text(rig.app.updater.update_state), "1.1.21 available");
}

// ---- drawing ----------------------------------------------------------------

// Vertices of a window's draw list in that colour.
size_t vertices_coloured(const char* window, ImU32 colour) {
    // Finds the window by name even if it was not drawn in the last frame. A window that was never
    // created counts as 0, so a check for more than 0 fails instead of crashing.
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    if (w == nullptr) return 0;
    size_t n = 0;
    // Adds 1 for each vertex whose packed colour is equal, alpha included. The transparent
    // vertices that ImGui puts along smoothed edges therefore do not count.
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) n += v.col == colour;
    return n;
}

// ImGui derives a window's ID only from the part of the title starting at "###", so this finds the
// same window in either language.
ImGuiWindow* updates_window() { return ImGui::FindWindowByName(updates_window_title().c_str()); }

// Runs the whole frame against a headless ImGui context. Events sent through the rig take effect
// in frame(), whose update_frame drains them, so a test has to run a frame between announcing and
// checking.
class UpdateDrawing : public UpdateStateTest {
protected:
    void SetUp() override {
        UpdateStateTest::SetUp();
        env_.set("HOME", home_.path().string());
        // The system opener, replaced: it records what it was asked to open.
        fs::create_directories(bin_);
        test::write_recording_program(bin_ / "xdg-open", home_ / "opened.log");
        // Placed ahead of the rest of PATH, so that a search for xdg-open finds the recorder and
        // no browser opens.
        env_.prepend_path(bin_.string());
        // The colour checks below look for exact values of this theme.
        apply_light_theme();
        rig_.app.store.sessions_path = "sessions.json";
    }
    std::vector<std::vector<std::string>> opened() {
        // The opener runs as a separate process, so its log may appear after the click returns.
        // This waits up to 200 times 10 ms, about two seconds; if nothing comes, the result is
        // empty and the caller's comparison fails.
        for (int i = 0; i < 200 && test::recorded_calls(home_ / "opened.log").empty(); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        return test::recorded_calls(home_ / "opened.log");
    }
    void frame() { gui_.frame([&] { update_frame(rig_.app, gui_.ctx()); }); }
    // The texts that the prompt's row and the window's body draw in one
    // frame, from the toolkit's log (which a top-level window's end stops,
    // so both are drawn inside one window here).
    std::string logged() {
        std::string out;
        gui_.frame([&] {
            ImGui::Begin("##probe");
            ImGui::LogToBuffer();
            // A local flag, so the prompt is drawn here even when the App's own has been
            // dismissed, and the App's flag is not touched.
            bool dismissed = false;
            show_update_prompt(rig_.app.updater.update_state, rig_.app.updater.change_log, dismissed);
            UpdatesWindowLayout layout;
            show_updates_window(gui_.ctx(), rig_.app, layout);
            // Copied before LogFinish, which empties the buffer.
            out = ImGui::GetCurrentContext()->LogBuffer.c_str();
            ImGui::LogFinish();
            ImGui::End();
        });
        return out;
    }
    // ImGui sizes a window from what it measured in the frame before, so positions and sizes
    // settle only after a few frames.
    void frames(int n = 3) {
        for (int i = 0; i < n; ++i) frame();
    }
    void click(ImVec2 p) { gui_.click(p, [&] { update_frame(rig_.app, gui_.ctx()); }); }
    void announce(std::vector<Notes> notes) {
        rig_.report(update_event::Available{"1.1.22", std::move(notes)});
    }
    // Draws the prompt alone in a frame of its own to learn where its buttons are. The other
    // windows are not submitted in that frame, so a test that goes on to click first runs
    // frames(1) to bring the full interface back.
    UpdatePromptResult prompt() {
        UpdatePromptResult result;
        gui_.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            result = update_prompt_panel(rig_.app, PanelRect{ImVec2(0, 79), ImVec2(1180, 79 + 100)});
        });
        return result;
    }

    // The order of the members matters: bin_ is built from home_, so home_ comes first.
    // Destruction runs the other way, so the App goes before the ImGui context, and the directory
    // goes last.
    test::TempDir home_{"qv-update-drawing"};
    fs::path bin_ = home_.path() / "bin";
    test::ScopedEnv env_;
    test::HeadlessGui gui_;
    UpdateRig rig_;
};

TEST_F(UpdateDrawing, ThePromptAppearsBelowTheToolbarOnceAVersionIsAnnounced) {
    frame();
    // ImGui creates a window at its first Begin, so a null result means that the prompt was never
    // drawn. Once drawn, it stays in the list, and later tests have to look at Active instead.
    EXPECT_EQ(ImGui::FindWindowByName("##update_prompt"), nullptr);
    ImGuiWindow* central = ImGui::FindWindowByName("##central");
    ASSERT_NE(central, nullptr);
    EXPECT_EQ(central->Pos.y, 79.0f);

    announce(kNotes);
    frames(2);
    ImGuiWindow* strip = ImGui::FindWindowByName("##update_prompt");
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(strip->Active);
    EXPECT_EQ(strip->Pos.y, 79.0f);
    EXPECT_EQ(strip->Pos.x, 0.0f);
    EXPECT_EQ(strip->Size.x, 1180.0f);
    EXPECT_FLOAT_EQ(strip->Size.y, 6.0f + ImGui::GetFrameHeight() + 6.0f);
    // The strip takes its room from the panel below: the central area starts at 79 and moves down
    // by exactly the strip's height, without overlap or gap. The pointer fetched earlier is still
    // good, since ImGui keeps its windows between frames.
    EXPECT_FLOAT_EQ(central->Pos.y, 79.0f + strip->Size.y);
    EXPECT_GT(vertices_coloured("##update_prompt", rgb(0xE4EFFA)), 0u);

    const UpdatePromptResult p = prompt();
    EXPECT_FLOAT_EQ(p.label.min.x, 10.0f);
    EXPECT_FLOAT_EQ(p.download.min.y, 79.0f + 6.0f);
    EXPECT_FLOAT_EQ(p.later.max.y, 79.0f + 6.0f + ImGui::GetFrameHeight());
    // One row, in order.
    ASSERT_TRUE(p.whats_new);
    EXPECT_LT(p.label.max.x, p.download.min.x);
    EXPECT_LT(p.download.max.x, p.whats_new->min.x);
    EXPECT_LT(p.whats_new->max.x, p.later.min.x);
    EXPECT_GT(vertices_coloured("##update_prompt", rgb(0x1F2328)), 0u);
}

TEST_F(UpdateDrawing, InANarrowWindowTheLabelWrapsAndLaterStaysInside) {
    ImGui::GetIO().DisplaySize = ImVec2(820, 760);
    announce(kNotes);
    // The two labels differ in length, so each language wraps on its own and both have to fit.
    for (UiLanguage language : {UiLanguage::English, UiLanguage::Indonesian}) {
        set_ui_language(language);
        frames(2);
        ImGuiWindow* strip = ImGui::FindWindowByName("##update_prompt");
        ASSERT_TRUE(strip && strip->Active);
        EXPECT_GT(strip->Size.y, 6.0f + ImGui::GetFrameHeight() + 6.0f);  // two lines of label
        EXPECT_FLOAT_EQ(ImGui::FindWindowByName("##central")->Pos.y, strip->Pos.y + strip->Size.y);
        UpdatePromptResult p;
        // Passes the height the strip really got in the frame before, so the panel is measured in
        // the same rectangle that update_frame gave it.
        const PanelRect rect{ImVec2(0, 79), ImVec2(820, 79 + strip->Size.y)};
        gui_.frame([&] { p = update_prompt_panel(rig_.app, rect); });
        // Leaves the 10-point margin at the right, so the last button ends at 810 or before. The
        // label gives way by wrapping; the buttons stay whole.
        EXPECT_LE(p.later.max.x, 820.0f - 10.0f);
        EXPECT_LE(p.label.max.y, 79.0f + strip->Size.y - 6.0f);
        EXPECT_LT(p.label.max.x, p.download.min.x);
    }
}

TEST_F(UpdateDrawing, WhatsNewOnlyWithNotesAndItOpensTheWindow) {
    announce({});
    frames(2);
    // An announcement without notes still shows the prompt, but whats_new stays empty, as there
    // would be nothing to open.
    EXPECT_FALSE(prompt().whats_new);
    announce(kNotes);
    frames(2);
    UpdatePromptResult p = prompt();
    ASSERT_TRUE(p.whats_new);
    frames(1);
    click(centre_of(*p.whats_new));
    EXPECT_TRUE(rig_.app.updater.show_updates);
    EXPECT_FALSE(rig_.app.updater.update_prompt_dismissed);
    EXPECT_EQ(rig_.requests(), 0);  // showing the notes is no check
}

TEST_F(UpdateDrawing, TheDownloadButtonsOpenTheProductPage) {
    announce(kNotes);
    frames(2);
    UpdatePromptResult p = prompt();
    frames(1);
    click(centre_of(p.download));
    // Exactly one call with exactly one argument, so a double launch fails the test as well.
    EXPECT_EQ(opened(), (std::vector<std::vector<std::string>>{{std::string(kProductPage)}}));

    // Without this, opened() would return at once with the first click's call, and the second
    // comparison would not be about the window's button.
    fs::remove(home_ / "opened.log");
    rig_.app.updater.show_updates = true;
    UpdatesWindowLayout layout;
    auto draw = [&] { layout = show_updates_window_frame(rig_.app, gui_.ctx()); };
    for (int i = 0; i < 3; ++i) gui_.frame(draw);
    ASSERT_TRUE(layout.download);
    gui_.click(centre_of(*layout.download), draw);
    EXPECT_EQ(opened(), (std::vector<std::vector<std::string>>{{std::string(kProductPage)}}));
}

TEST_F(UpdateDrawing, LaterHidesThePromptForTheRestOfTheRun) {
    announce(kNotes);
    frames(2);
    UpdatePromptResult p = prompt();
    frames(1);
    click(centre_of(p.later));
    EXPECT_TRUE(rig_.app.updater.update_prompt_dismissed);
    frames(1);
    // The window object outlives the prompt, so Active tells whether it was drawn in the last
    // frame.
    EXPECT_FALSE(ImGui::FindWindowByName("##update_prompt")->Active);
    // A later announcement changes the window's content, not the prompt.
    announce({kNotes[1]});
    // Waits in the channel together with the announcement above; one frame applies both in order,
    // and the last one gives the version. Neither resets the dismissal.
    rig_.report(update_event::Available{"1.2.0", {kNotes[1]}});
    frames(2);
    EXPECT_FALSE(ImGui::FindWindowByName("##update_prompt")->Active);
    EXPECT_EQ(state_text(rig_.app.updater.update_state), "Available 1.2.0");
    EXPECT_EQ(rig_.app.updater.change_log.size(), 1u);
}

TEST_F(UpdateDrawing, TheWindowIsFixedAtTheCentreAndItsCloseButtonClosesIt) {
    rig_.app.updater.show_updates = true;
    rig_.app.updater.update_note = "Quorvane 1.1.20 is the latest version.";
    frames(3);
    ImGuiWindow* w = updates_window();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->Active);
    // Half a point of tolerance, as the window's position may be rounded to whole pixels.
    EXPECT_NEAR(w->Pos.x + w->Size.x / 2, 1180.0f / 2, 0.5f);
    EXPECT_NEAR(w->Pos.y + w->Size.y / 2, 760.0f / 2, 0.5f);
    EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoMove);
    EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoResize);
    EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoCollapse);
    EXPECT_FLOAT_EQ(w->ContentSize.x, 420.0f);
    EXPECT_STREQ(w->Name, "Updates###updates");

    // A drag on the title bar does not move it.
    const ImVec2 before = w->Pos;
    // A point inside the title bar, near its left end and away from the close button. Hover,
    // press, move and release each get their own frame, because ImGui compares the mouse with the
    // frame before; the move is 100 points each way, far beyond the drag threshold.
    gui_.mouse_at(ImVec2(w->Pos.x + 30, w->Pos.y + 8));
    frame();
    ImGui::GetIO().MouseDown[0] = true;
    frame();
    gui_.mouse_at(ImVec2(w->Pos.x + 130, w->Pos.y + 108));
    frames(2);
    ImGui::GetIO().MouseDown[0] = false;
    frames(2);
    EXPECT_EQ(updates_window()->Pos.x, before.x);
    EXPECT_EQ(updates_window()->Pos.y, before.y);

    // The close button, at the right end of the title bar.
    const ImRect title = w->TitleBarRect();
    // ImGui makes the close button as wide as the font size and sets it one frame padding in from
    // the right end, so half a font size further left is its centre.
    click(ImVec2(title.Max.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() * 0.5f,
                 (title.Min.y + title.Max.y) * 0.5f));
    EXPECT_FALSE(rig_.app.updater.show_updates);
    // The click only clears the flag; the window goes inactive in the next frame, which no longer
    // submits it.
    frame();
    EXPECT_FALSE(updates_window()->Active);
}

// The window shows one thing at a time, by rank: an announced version first, then a running check,
// then the note, and otherwise nothing. Each step sets a lower-ranked value as well, to prove that
// it stays hidden.
TEST_F(UpdateDrawing, TheWindowShowsWhatTheStateHolds) {
    rig_.app.updater.show_updates = true;
    UpdatesWindowLayout layout;
    auto draw = [&] { layout = show_updates_window_frame(rig_.app, gui_.ctx()); };
    auto settle = [&] {
        for (int i = 0; i < 3; ++i) gui_.frame(draw);
    };

    // Checking: the spinner row and nothing else.
    rig_.app.updater.update_checking = true;
    rig_.app.updater.update_note = "ignored";
    settle();
    EXPECT_TRUE(layout.spinner);
    EXPECT_FALSE(layout.note || layout.heading || layout.download);

    // Not checking: the note, or nothing at all.
    rig_.app.updater.update_checking = false;
    settle();
    EXPECT_FALSE(layout.spinner);
    ASSERT_TRUE(layout.note);
    EXPECT_GT(vertices_coloured(updates_window_title().c_str(), rgb(0x1F2328)), 0u);
    rig_.app.updater.update_note.reset();
    settle();
    EXPECT_FALSE(layout.spinner || layout.note || layout.heading || layout.download);

    // Available: heading, versions, notes in a scroll area, the button; a
    // note or a running check does not show.
    rig_.app.updater.update_state = UpdateAvailable{"1.1.22"};
    rig_.app.updater.change_log = kNotes;
    rig_.app.updater.update_note = "Quorvane 1.1.20 is the latest version.";
    rig_.app.updater.update_checking = true;
    settle();
    EXPECT_FALSE(layout.spinner || layout.note);
    ASSERT_TRUE(layout.heading && layout.change_log && layout.download);
    EXPECT_FLOAT_EQ(layout.heading->height(), 16.0f);  // the 16-point face, baked
    EXPECT_LT(layout.heading->max.y, layout.change_log->min.y);
    EXPECT_LT(layout.change_log->max.y, layout.download->min.y);
    EXPECT_FLOAT_EQ(layout.change_log->width(), 420.0f);
    EXPECT_LE(layout.change_log->height(), 260.0f);
    EXPECT_GT(vertices_coloured(updates_window_title().c_str(), rgb(0x6A737D)), 0u);  // versions, portable note
    ImGuiWindow* child = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        // ImGui builds a child window's name from its parent's name, the given label and an ID, so
        // the label is searched for inside the name, not compared with it.
        if (std::string_view(w->Name).find("##change_log") != std::string_view::npos) child = w;
    }
    ASSERT_NE(child, nullptr);
    size_t blue = 0;
    // A child window has a draw list of its own, so counting in the Updates window would miss the
    // lines in the scroll area.
    for (const ImDrawVert& v : child->DrawList->VtxBuffer) blue += v.col == rgb(0x1B6EC2);
    EXPECT_GT(blue, 0u);  // "Version {}" lines

    // Without notes: no "What's new" section.
    rig_.app.updater.change_log.clear();
    settle();
    EXPECT_FALSE(layout.change_log);
    ASSERT_TRUE(layout.heading && layout.download);
}

TEST_F(UpdateDrawing, ALongChangeLogScrollsInsideAtMost260Points) {
    std::vector<Notes> many;
    // Counts down from 40 to 21: 20 versions with a heading and three lines each, about 80 lines,
    // far more than 260 points can hold.
    for (int i = 40; i > 20; --i) {
        many.push_back({"1.1." + std::to_string(i), {"line one", "line two", "line three"}, {"satu", "dua", "tiga"}});
    }
    rig_.app.updater.update_state = UpdateAvailable{"1.1.40"};
    rig_.app.updater.change_log = many;
    rig_.app.updater.show_updates = true;
    UpdatesWindowLayout layout;
    auto draw = [&] { layout = show_updates_window_frame(rig_.app, gui_.ctx()); };
    for (int i = 0; i < 3; ++i) gui_.frame(draw);
    ASSERT_TRUE(layout.change_log);
    EXPECT_FLOAT_EQ(layout.change_log->height(), 260.0f);
    EXPECT_LT(layout.window.max.y, 760.0f);

    // A short one takes its own height.
    rig_.app.updater.change_log = {kNotes[1]};
    // The area's height follows its content, so the shorter log again needs a few frames to
    // settle.
    for (int i = 0; i < 3; ++i) gui_.frame(draw);
    ASSERT_TRUE(layout.change_log);
    // One version line and one bullet: the lower bound rules out a collapsed area, the upper one
    // an area that kept the 260 points of the long log.
    EXPECT_LT(layout.change_log->height(), 80.0f);
    EXPECT_GT(layout.change_log->height(), 30.0f);
}

TEST_F(UpdateDrawing, TheTextsFollowALanguageSwitchAtOnceAndNotesStay) {
    rig_.app.updater.update_state = UpdateAvailable{"1.1.22"};
    rig_.app.updater.change_log = kNotes;
    rig_.app.updater.show_updates = true;
    rig_.app.updater.update_note = "Quorvane 1.1.20 is the latest version.";  // made in English, not shown here
    frames(2);
    std::string english = logged();
    for (const char* text :
         {"Quorvane 1.1.22 is available (you have 1.1.20). The portable version does not update itself.",
          "Open the download page", "What's new", "Later", "Quorvane 1.1.22 is available",
          "You have version 1.1.20.", "Version 1.1.22", "•  Split panes remember their ratio",
          "•  Faster SFTP listings", "Version 1.1.21", "•  Fixes",
          "This copy is portable: download the new version from the website."}) {
        EXPECT_NE(english.find(text), std::string::npos) << text << "\nin: " << english;
    }
    // The log follows the drawing order, so a smaller offset means higher up: the newest version
    // comes first.
    EXPECT_LT(english.find("Version 1.1.22"), english.find("Version 1.1.21"));
    EXPECT_EQ(english.find("Panel terbagi"), std::string::npos);

    set_ui_language(UiLanguage::Indonesian);
    std::string indonesian = logged();
    for (const char* text :
         {"Quorvane 1.1.22 tersedia (Anda memakai 1.1.20). Versi portabel tidak memperbarui dirinya sendiri.",
          "Buka halaman unduhan", "Apa yang baru", "Nanti", "Quorvane 1.1.22 tersedia",
          "Anda memakai versi 1.1.20.", "Yang baru", "Versi 1.1.22", "•  Panel terbagi mengingat rasionya",
          "•  Daftar SFTP lebih cepat", "Versi 1.1.21", "•  Perbaikan",
          "Ini versi portabel: unduh versi barunya dari situs."}) {
        EXPECT_NE(indonesian.find(text), std::string::npos) << text << "\nin: " << indonesian;
    }
    EXPECT_EQ(indonesian.find("Split panes"), std::string::npos);
    // Only the part before "###" is translated. The ID after it stays, so the open window remains
    // the same one for ImGui.
    EXPECT_EQ(updates_window_title(), "Pembaruan###updates");
    EXPECT_EQ(rig_.app.updater.update_note, "Quorvane 1.1.20 is the latest version.");

    // The checking row and a note, in the window's other states.
    rig_.app.updater.update_state = UpdateNone{};
    rig_.app.updater.update_checking = true;
    EXPECT_NE(logged().find("Memeriksa pembaruan…"), std::string::npos);
    set_ui_language(UiLanguage::English);
    EXPECT_NE(logged().find("Checking for updates…"), std::string::npos);
    rig_.app.updater.update_checking = false;
    std::string note = logged();
    // The note still reads in English because it was set as finished text, while the checking row
    // above followed both switches.
    EXPECT_NE(note.find("Quorvane 1.1.20 is the latest version."), std::string::npos) << note;
    EXPECT_EQ(note.find("Checking"), std::string::npos) << note;
}

}  // namespace
}  // namespace qv
