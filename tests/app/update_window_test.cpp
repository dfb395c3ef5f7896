// The update prompt and the Updates window in the real window on Xvfb, in
// both languages: every state photographed (screenshots/ in the build
// folder), and a real update thread against the local HTTPS server that
// announces a newer version at start and answers the Help menu's check.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb/stb_image.h>

#include <chrono>
#include <thread>

#include "app/app.h"
#include "app/help_menu.h"
#include "app/update_views.h"
#include "core/language.h"
#include "app_test_util.h"
#include "driven_app.h"
#include "https_server.h"
#include "tab_harness.h"
#include "xvfb.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DrivenApp;

const fs::path kScreenshots = QV_BINARY_DIR "/screenshots";

// The order is English lines, then Indonesian ones. The thread test pastes these strings into JSON
// without escaping, so they must hold no quotes or backslashes, and it then compares what the app
// received with this list.
const std::vector<Notes> kNotes = {
    {"1.1.22",
     {"Split panes remember their ratio", "The Files panel lists large folders faster"},
     {"Panel terbagi mengingat rasionya", "Panel Berkas menampilkan folder besar lebih cepat"}},
    {"1.1.21", {"Fixes for SOCKS5 tunnels"}, {"Perbaikan untuk tunnel SOCKS5"}},
};

using test::ShotCase;

// A decoded screenshot: three bytes per pixel, row after row with no padding, so pixel (4, 82) of
// an 1180 wide picture starts at byte (82 * 1180 + 4) * 3 = 290292.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    // Cuts the coordinates down to whole pixels and packs the colour as 0xRRGGBB, so bytes E4 EF
    // FA become 0xE4EFFA. The point must lie inside the picture, since no range is checked here.
    std::uint32_t at(float x, float y) const {
        const unsigned char* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
        return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }
};

Picture load_png(const fs::path& path) {
    Picture img;
    int channels = 0;
    // The final 3 makes stb deliver RGB whatever the file holds, which Picture::at relies on. The
    // file's own channel count lands in channels and is not used.
    unsigned char* data = stbi_load(path.c_str(), &img.width, &img.height, &channels, 3);
    if (data == nullptr) throw std::runtime_error("unreadable picture " + path.string());
    // The pixels are copied first because stb's buffer has to be given back with stbi_image_free.
    img.rgb.assign(data, data + static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 3);
    stbi_image_free(data);
    return img;
}

using test::centre_of;

// Where a window of the last frame was, or none when it was not drawn.
std::optional<PanelRect> window_rect(const std::string& name) {
    // ImGui keeps a window's record after it stops being drawn, so finding the name is not enough.
    // Active tells whether the window was part of the latest frame. This reads ImGui's state, so
    // call it on the main thread.
    ImGuiWindow* w = ImGui::FindWindowByName(name.c_str());
    if (w == nullptr || !w->Active) return std::nullopt;
    return PanelRect{w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)};
}

// Runs each test once per language, with its own X display and home directory. Tests act from a
// driver callback and reach the App through on_main or wait_on_main, because the main thread is
// busy drawing.
class UpdateWindowShots : public ::testing::TestWithParam<ShotCase> {
protected:
    // The variables must be in place before a window opens. Without WAYLAND_DISPLAY the window
    // can't land on the desktop of whoever runs the tests, and HOME keeps the files looked up
    // under it in the temporary directory.
    void SetUp() override {
        fs::create_directories(kScreenshots);
        env_.set("DISPLAY", x_.display());
        env_.unset("WAYLAND_DISPLAY");
        env_.set("HOME", home_.path().string());
        env_.unset("DBUS_SESSION_BUS_ADDRESS");
        set_ui_language(GetParam().language);
    }
    // The language belongs to the whole process, so a later test would otherwise start in
    // Indonesian.
    void TearDown() override { set_ui_language(UiLanguage::English); }

    // With the update thread off, a test that supplies its own channel is the sole source of
    // update events. A test that wants the real thread switches it on in its copy.
    AppOptions options() const {
        const fs::path sessions = home_ / "lib" / "sessions.json";
        fs::create_directories(sessions.parent_path());
        return AppOptions{.workers = 1, .start_update_thread = false, .sessions_path = sessions};
    }

    // Waits for the frames in which that window is drawn with the same
    // place and size twice in a row, then photographs the main window.
    Picture shot(DrivenApp& app, GuiContext ctx, const std::string& window, const std::string& name,
                 const std::string& settled_window, std::optional<PanelRect>* where = nullptr) {
        // The previous look at the window. It stays empty until the window is first drawn.
        std::optional<PanelRect> last;
        int same = 0;
        // EXPECT rather than ASSERT, because this function returns a value and a fatal assertion
        // needs a void one.
        EXPECT_TRUE(test::wait_on_main(app, ctx, [&](App&) {
            auto now = window_rect(settled_window);
            // Counts looks that match the one before. The first sighting gives 0, an equal second
            // 1 and an equal third 2, which ends the wait. A move, a resize or a missing window
            // starts again from 0.
            same = now && last && now->min.x == last->min.x && now->min.y == last->min.y &&
                           now->max.x == last->max.x && now->max.y == last->max.y
                       ? same + 1
                       : 0;
            last = now;
            return same >= 2;
        })) << settled_window << " was not drawn for " << name;
        // Still empty if the window was missing at the last look, so callers check it before use.
        if (where) *where = last;
        // One more frame, so the one that settled is on the screen.
        app.on_main(ctx, [](App&) {});
        // The language tag in the name keeps the second run from overwriting the first one's
        // picture.
        const fs::path png = kScreenshots / (name + "-" + GetParam().tag + ".png");
        x_.screenshot(png, window);
        return load_png(png);
    }

    void click(const std::string& window, ImVec2 p) {
        // The coordinates count from the main window's corner, not the screen's, which is also how
        // the rectangles from window_rect are used. The click that follows has no position of its
        // own and lands where this move left the pointer.
        test::xdotool(x_, {"mousemove", "--window", window, std::to_string(static_cast<int>(p.x)),
                           std::to_string(static_cast<int>(p.y))});
        test::xdotool(x_, {"click", "1"});
    }

    // Members are destroyed in reverse order, so env_ goes first, while the display and the
    // directory its values name still exist.
    test::XvfbFixture x_;
    test::TempDir home_{"qv-update-shots"};
    test::ScopedEnv env_;
};

// The test plays the update thread: it keeps the sending end of a channel and puts the receiving
// end into the App. Each step sends an event or sets the state, waits for a sign that it arrived,
// then takes the picture.
TEST_P(UpdateWindowShots, ThePromptAndTheUpdatesWindowInEachState) {
    auto [reports, reports_rx] = make_event_channel<UpdateEvent>();
    // prepare moves the receiver out of here, so it can serve one App only.
    std::optional<EventReceiver<UpdateEvent>> handed(std::move(reports_rx));
    auto prepare = [&](App& app) {
        // A failed ASSERT inside this lambda leaves just the lambda, before the receiver has been
        // handed over.
        for (const char* name : {"web-1", "db-primary"}) {
            Session s = test::test_session(std::string("id-") + name, name);
            ASSERT_TRUE(upsert_session(app.store, s));
        }
        app.updater.update_events = std::move(*handed);
    };
    const std::string prompt = "##update_prompt";
    const std::string updates = updates_window_title();
    auto ran = test::run_driven(x_, options(), prepare, [&](DrivenApp& app, GuiContext ctx, const std::string& window) {
        // A newer version with notes: the prompt with all its buttons.
        ASSERT_TRUE(reports.send(update_event::Available{"1.1.22", kNotes}));
        // An idle window draws nothing, so a frame is requested in which the event can be picked
        // up.
        ctx.request_repaint();
        std::optional<PanelRect> strip;
        Picture with_notes = shot(app, ctx, window, "update-prompt", prompt, &strip);
        ASSERT_TRUE(strip);
        // The strip's top edge. The test of the program itself looks for the prompt's colour at
        // this same height, so the two numbers must change together.
        EXPECT_EQ(strip->min.y, 79.0f);
        // One pixel near the top left corner and one near the bottom right: together they show
        // that the fill spans the strip, clear of its text and buttons.
        EXPECT_EQ(with_notes.at(strip->min.x + 4, strip->min.y + 3), 0xE4EFFAu);
        EXPECT_EQ(with_notes.at(strip->max.x - 4, strip->max.y - 3), 0xE4EFFAu);

        ASSERT_TRUE(reports.send(update_event::Available{"1.1.22", {}}));
        ctx.request_repaint();
        // The earlier prompt is still on the screen and already settled, so shot alone could
        // photograph it again. The empty change log shows that the second event has been taken in.
        EXPECT_TRUE(test::wait_on_main(app, ctx, [](App& a) { return a.updater.change_log.empty(); }));
        shot(app, ctx, window, "update-prompt-no-notes", prompt);

        // The window, before any version is known: checking, then each answer.
        app.on_main(ctx, [](App& a) {
            // All three fields change in one call on the main thread, so no frame is drawn from a
            // half-changed state.
            a.updater.update_state = UpdateNone{};
            a.updater.show_updates = true;
            a.updater.update_checking = true;
        });
        Picture checking = shot(app, ctx, window, "updates-checking", updates);
        // Nothing has answered yet, so the flag must still be set. This confirms that the picture
        // shows the check in progress.
        EXPECT_TRUE(app.on_main(ctx, [](App& a) { return a.updater.update_checking; }));

        ASSERT_TRUE(reports.send(update_event::UpToDate{}));
        ctx.request_repaint();
        // The note is what the answer leaves behind, so waiting for it keeps the picture from
        // showing the checking state.
        EXPECT_TRUE(test::wait_on_main(app, ctx, [](App& a) { return a.updater.update_note.has_value(); }));
        shot(app, ctx, window, "updates-latest", updates);

        // Raised again before the failure is sent, so that the wait below ends because the failure
        // was handled and not because the flag was already down.
        app.on_main(ctx, [](App& a) { a.updater.update_checking = true; });
        // The first half of the message follows the interface language, while the reason after the
        // colon is the same in both.
        ASSERT_TRUE(reports.send(update_event::Failed{
            std::string(tr("checking the latest version", "memeriksa versi terbaru")) +
                ": Could not resolve host: api.quorvane.org",
            true}));
        ctx.request_repaint();
        EXPECT_TRUE(test::wait_on_main(app, ctx, [](App& a) { return !a.updater.update_checking; }));
        shot(app, ctx, window, "updates-failed", updates);

        // A newer version: the heading, the notes, the download button.
        ASSERT_TRUE(reports.send(update_event::Available{"1.1.22", kNotes}));
        ctx.request_repaint();
        std::optional<PanelRect> box;
        Picture available = shot(app, ctx, window, "updates-available", updates, &box);
        ASSERT_TRUE(box);
        // The main window is 1180 by 760, so the box has to be centred on (590, 380), give or take
        // a pixel for rounding.
        EXPECT_NEAR((box->min.x + box->max.x) / 2, 1180 / 2, 1.0f);
        EXPECT_NEAR((box->min.y + box->max.y) / 2, 760 / 2, 1.0f);
        EXPECT_EQ(available.at((box->min.x + box->max.x) / 2, box->max.y - 3), 0xFFFFFFu);  // its own white

        ASSERT_TRUE(reports.send(update_event::Available{"1.1.22", {}}));
        ctx.request_repaint();
        EXPECT_TRUE(test::wait_on_main(app, ctx, [](App& a) { return a.updater.change_log.empty(); }));
        std::optional<PanelRect> small;
        shot(app, ctx, window, "updates-available-no-notes", updates, &small);
        ASSERT_TRUE(small);
        // Same window size and version, so the missing notes account for the lower box.
        EXPECT_LT(small->height(), box->height());
        (void)checking;

        // At the window's narrowest the label wraps and every button stays inside.
        app.on_main(ctx, [](App& a) {
            // Closing the Updates window brings the prompt back. The last event's version is still
            // in update_state, so only the notes need restoring, which gives the label and buttons
            // of the first prompt.
            a.updater.show_updates = false;
            a.updater.change_log = kNotes;
        });
        test::xdotool(x_, {"windowsize", window, "820", "560"});
        std::optional<PanelRect> narrow;
        shot(app, ctx, window, "update-prompt-narrow", prompt, &narrow);
        ASSERT_TRUE(narrow);
        // The strip ends exactly at the new right edge, so it followed the resize and did not run
        // past it. Its greater height compared with the first, wide strip is the sign of the
        // wrapped label.
        EXPECT_EQ(narrow->max.x, 820.0f);
        EXPECT_GT(narrow->height(), strip->height());
    });
    ASSERT_TRUE(ran) << ran.error().display();
}

// Here the App's own thread does the work over HTTPS. The test supplies the server's answers and
// real mouse clicks, and follows progress through the updater's fields.
TEST_P(UpdateWindowShots, ARealUpdateThreadAnnouncesAtStartAndAnswersTheHelpMenu) {
    test::HttpsServerFixture server;
    // This answer has a null url_pemasang and the program's test leaves the key out. The version
    // must be announced in both cases.
    server.set_route(std::string(kReleasePath), test::HttpRoute::json(R"({"versi": "1.1.22", "url_pemasang": null})"));
    std::string log = "[";
    for (const Notes& n : kNotes) {
        // log starts as a single bracket, so a size above 1 means an entry is already there and a
        // comma is due.
        log += (log.size() > 1 ? ",\n" : "\n") + std::string("{\"versi\": \"") + n.version + "\", \"en\": [";
        // The separator also opens the quote: two lines become "first", "second", and an empty
        // list adds nothing between the brackets.
        for (size_t i = 0; i < n.lines_en.size(); ++i) log += (i ? ", \"" : "\"") + n.lines_en[i] + "\"";
        log += "], \"id\": [";
        for (size_t i = 0; i < n.lines_id.size(); ++i) log += (i ? ", \"" : "\"") + n.lines_id[i] + "\"";
        log += "]}";
    }
    log += "\n]";
    server.set_route(std::string(kChangeLogPath), test::HttpRoute::json(log));

    AppOptions o = options();
    o.start_update_thread = true;
    // The service gets the fixture's CA file along with its address, so that the HTTPS connection
    // can be checked against the local server's certificate.
    o.update_service = update_service_at(server.url(""), server.ca_file());
    auto ran = test::run_driven(x_, o, nullptr, [&](DrivenApp& app, GuiContext ctx, const std::string& window) {
        // The check at start announces the version without being asked.
        EXPECT_TRUE(test::wait_on_main(app, ctx, [](App& a) {
            return std::holds_alternative<UpdateAvailable>(a.updater.update_state);
        }));
        // Looked at once, without another wait, so the notes must have arrived together with the
        // version and in the same order.
        EXPECT_TRUE(app.on_main(ctx, [](App& a) { return a.updater.change_log == kNotes; }));
        shot(app, ctx, window, "update-thread-prompt", "##update_prompt");

        // Help, then "Check for updates…": the window, and the thread's answer in it.
        auto help = app.on_main(ctx, [](App&) { return last_help_button(); });
        // The button's place is asked from the App, since it can differ between the languages.
        ASSERT_TRUE(help);
        click(window, centre_of(*help));
        std::optional<PanelRect> menu;
        // The assignment inside the condition keeps the rectangle from the look that succeeded.
        EXPECT_TRUE(
            test::wait_on_main(app, ctx, [&](App&) { return (menu = window_rect("##help_popup")).has_value(); }));
        ASSERT_TRUE(menu);
        // A point 40 pixels in and 16 down from the menu's corner, which falls on its first entry.
        click(window, ImVec2(menu->min.x + 40, menu->min.y + 8 + 8));
        // This wait has to come first. Before the click takes effect update_checking is already
        // down, so the next wait would pass too early.
        EXPECT_TRUE(test::wait_on_main(app, ctx, [](App& a) { return a.updater.show_updates; }));
        EXPECT_TRUE(test::wait_on_main(app, ctx, [](App& a) { return !a.updater.update_checking; }));
        // Moves the pointer off the menu's place so that it highlights nothing in the picture.
        test::xdotool(x_, {"mousemove", "--window", window, "5", "700"});
        shot(app, ctx, window, "update-thread-window", updates_window_title());
        EXPECT_EQ(server.requests().size(), 4u);  // release and change log, twice
    });
    ASSERT_TRUE(ran) << ran.error().display();
}

// The program itself, its checks sent to the local server by its two
// variables: the prompt appears by itself at start.
TEST_P(UpdateWindowShots, TheProgramChecksTheHostItsVariablesName) {
    test::HttpsServerFixture server;
    server.set_route(std::string(kReleasePath), test::HttpRoute::json(R"({"versi": "1.1.22"})"));
    server.set_route(std::string(kChangeLogPath),
                     test::HttpRoute::json(R"([{"versi": "1.1.22", "en": ["New"], "id": ["Baru"]}])"));
    // The program is a separate process that set_ui_language can't reach, so its language comes
    // from a settings file under the HOME it is given. The file must exist before the start.
    const fs::path settings = home_ / "Library/Application Support/Quorvane/settings.json";
    fs::create_directories(settings.parent_path());
    test::write_file(settings, GetParam().language == UiLanguage::English ? R"({"language": "en"})"
                                                                          : R"({"language": "id"})");
    test::ChildOptions o;
    // Starts from the display's own variables and adds to them. Assigning this later would throw
    // the additions away.
    o.env = x_.env();
    o.env["HOME"] = home_.path().string();
    o.env["QUORVANE_RENDERER"] = "opengl";
    o.env["QUORVANE_UPDATE_HOST"] = server.url("");
    o.env["QUORVANE_UPDATE_CA"] = server.ca_file().string();
    // Removed in case the tests were started from an environment that has them.
    o.unset_env = {"QUORVANE_NO_UPDATE", "WAYLAND_DISPLAY"};
    test::ChildProcess program = test::ChildProcess::start({QV_BINARY_DIR "/src/quorvane"}, o);
    auto window = x_.wait_for_window("^Quorvane$", 60s);
    ASSERT_TRUE(window);
    // The frame that shows the prompt: its fill where the strip begins.
    const fs::path png = kScreenshots / (std::string("program-update-prompt-") + GetParam().tag + ".png");
    bool shown = false;
    // There is no App object to ask here, so the pixels are polled for up to 30 seconds. Each
    // round overwrites the same file, which leaves the last picture to look at if the prompt never
    // comes.
    for (auto end = std::chrono::steady_clock::now() + 30s; !shown && std::chrono::steady_clock::now() < end;) {
        x_.screenshot(png, *window);
        // Height 79 + 3 = 82 is just inside the strip, the same spot the first test checks near
        // its left end.
        shown = load_png(png).at(4, 79 + 3) == 0xE4EFFAu;
        if (!shown) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(shown);
    std::vector<std::string> targets;
    for (const auto& r : server.requests()) targets.push_back(r.target);
    // Compares the whole list, so the order counts as well: the release first, then its change
    // log, and no second check.
    EXPECT_EQ(targets, (std::vector<std::string>{std::string(kReleasePath), std::string(kChangeLogPath)}));
    x_.close_window(*window);
    program.stop();
}

// The tag becomes the test's suffix, so it must be unique and made of characters GoogleTest
// accepts in a name.
INSTANTIATE_TEST_SUITE_P(Languages, UpdateWindowShots,
                         ::testing::Values(ShotCase{UiLanguage::English, "en"}, ShotCase{UiLanguage::Indonesian, "id"}),
                         [](const auto& test) { return std::string(test.param.tag); });

}  // namespace
}  // namespace qv
