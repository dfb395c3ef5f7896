// The shell's drawing in headless ImGui frames: the status bar, the Help
// button with its menu, the About window, and the frame that holds them.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <thread>

#include "app/about.h"
#include "app/app.h"
#include "app/help_menu.h"
#include "core/product.h"
#include "core/event_channel.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/status.h"
#include "app/text_field.h"
#include "app/theme.h"
#include "app_test_util.h"
#include "core/language.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::centre_of;
using test::recorded_calls;
using test::ScopedEnv;
using test::TempDir;

// Vertices of a window's draw list in that colour.
size_t vertices_coloured(const char* window, ImU32 colour, const PanelRect* inside = nullptr) {
    // A window ImGui does not know gives 0, just like one without the colour. An expected 0
    // therefore says something only beside a check that the window was drawn.
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    if (w == nullptr) return 0;
    size_t n = 0;
    // The draw list keeps its vertices after the frame until the window is begun again, which lets
    // the tests count between frames.
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
        // The whole packed colour has to match, alpha included, so the transparent outer vertices
        // of smoothed edges are not counted.
        if (v.col != colour) continue;
        // Half a point of slack takes in vertices that rounding moved off the edge: with min.x at
        // 8, an x of 7.5 still counts. A neighbour that touches the rectangle can get in the same
        // way.
        if (inside != nullptr && !(v.pos.x >= inside->min.x - 0.5f && v.pos.x <= inside->max.x + 0.5f &&
                                   v.pos.y >= inside->min.y - 0.5f && v.pos.y <= inside->max.y + 0.5f)) {
            continue;
        }
        ++n;
    }
    return n;
}

// Gives a test English texts, the light theme, a HOME of its own and an xdg-open that writes down
// its arguments. gui_ is a member, so its ImGui context is there before SetUp sets the theme.
class Drawing : public ::testing::Test {
protected:
    void SetUp() override {
        // The language belongs to the whole process, so it is saved here and put back in TearDown
        // for the tests that follow.
        saved_language_ = ui_language();
        set_ui_language(UiLanguage::English);
        env_.set("HOME", home_.path().string());
        // The system opener, replaced: it records what it was asked to open.
        fs::create_directories(bin_);
        test::write_recording_program(bin_ / "xdg-open", home_ / "opened.log");
        // Put in front of the search path, so a lookup of xdg-open by name finds the recording
        // program before the system's.
        env_.prepend_path(bin_.string());
        apply_light_theme();
    }
    void TearDown() override { set_ui_language(saved_language_); }

    std::vector<std::vector<std::string>> opened() {
        // The opener runs detached: give it a moment.
        for (int i = 0; i < 200 && recorded_calls(home_ / "opened.log").empty(); ++i) std::this_thread::sleep_for(10ms);
        // The wait is at most 200 times 10 ms, two seconds, and ends at the first recorded call.
        // After a timeout the list is empty and the caller's comparison fails instead of hanging.
        // Each inner list holds the arguments of one call.
        return recorded_calls(home_ / "opened.log");
    }

    TempDir home_{"qv-drawing"};
    // Built from home_, so it has to stay declared after it: members are initialised in the order
    // of their declaration.
    fs::path bin_ = home_.path() / "bin";
    ScopedEnv env_;
    test::HeadlessGui gui_;
    UiLanguage saved_language_{};
};

// ---- status bar ----------------------------------------------------------

TEST_F(Drawing, StatusColoursByKind) {
    EXPECT_EQ(status_colours(StatusKind::Neutral).text, rgb(0x6A737D));
    EXPECT_EQ(status_colours(StatusKind::Neutral).background, rgb(0xF4F6F8));
    EXPECT_EQ(status_colours(StatusKind::Success).text, rgb(0x1A8F53));
    EXPECT_EQ(status_colours(StatusKind::Success).background, rgb(0xE3F5EA));
    EXPECT_EQ(status_colours(StatusKind::Error).text, rgb(0xC03B2B));
    EXPECT_EQ(status_colours(StatusKind::Error).background, rgb(0xFDF1E1));
    // The number is written out, so a new product version has to change this line as well.
    EXPECT_EQ(version_label(), "v1.1.20");
}

TEST_F(Drawing, TheStatusRowShowsTextLeftAndVersionAndPathRight) {
    const float height = status_bar_height(gui_.ctx());
    EXPECT_EQ(height, 20.0f);
    // The bottom strip of a 1180 by 760 window: 760 - 20 puts it at y 740 to 760, where
    // update_frame places the row too.
    const PanelRect row{ImVec2(0, 760 - height), ImVec2(1180, 760)};
    for (StatusKind kind : {StatusKind::Neutral, StatusKind::Success, StatusKind::Error}) {
        StatusBarLayout layout;
        gui_.frame([&] {
            layout = show_status_row(gui_.ctx(), row, "3 sessions exported to /x.json", kind,
                                     "/home/a/Library/Application Support/Quorvane/sessions.json");
        });
        // The status starts 8 points from the left end and the version stops 8 points from the
        // right, at 1172. Going left from the version come the separator and the path, and the
        // strict comparisons demand a gap between neighbours.
        EXPECT_FLOAT_EQ(layout.text.min.x, 8.0f);
        EXPECT_FLOAT_EQ(layout.version.max.x, 1180.0f - 8.0f);
        EXPECT_LT(layout.separator.max.x, layout.version.min.x);
        EXPECT_FLOAT_EQ(layout.separator.width(), 6.0f);
        EXPECT_LT(layout.path.max.x, layout.separator.min.x);
        EXPECT_LT(layout.text.max.x, layout.path.min.x);
        // The version and path at 11 points, the text at 11.5.
        EXPECT_FLOAT_EQ(layout.version.height(), 11.0f);
        EXPECT_FLOAT_EQ(layout.text.height(), 11.5f);
        // Centred in the row inside its 4-point margins.
        EXPECT_NEAR((layout.text.min.y + layout.text.max.y) / 2, row.min.y + height / 2, 0.5f);
        const auto colours = status_colours(kind);
        EXPECT_GT(vertices_coloured("##status_row", colours.background), 0u);
        EXPECT_GT(vertices_coloured("##status_row", colours.text, &layout.text), 0u);
        // The version and the path keep this grey for every kind; just the background and the
        // status text change. A neutral status has the same grey, so it is the rectangles that
        // tell the parts apart.
        EXPECT_GT(vertices_coloured("##status_row", rgb(0x6A737D), &layout.version), 0u);
        EXPECT_GT(vertices_coloured("##status_row", rgb(0x6A737D), &layout.path), 0u);
    }
}

TEST_F(Drawing, ALongStatusIsCutWhereThePathBegins) {
    const PanelRect row{ImVec2(0, 740), ImVec2(820, 760)};
    StatusBarLayout layout;
    std::string long_text(400, 'x');
    gui_.frame([&] { layout = show_status_row(gui_.ctx(), row, long_text, StatusKind::Error, "sessions.json"); });
    // Cut with "…" before the path begins...
    EXPECT_LT(layout.text.max.x, layout.path.min.x);
    EXPECT_TRUE(test::ends_with(layout.shown_text, "…"));
    // The status is what gives way when room runs out; the path stays whole.
    EXPECT_EQ(layout.shown_path, "sessions.json");
    // Runs from 2 points before the path to the right end of the row. With the half point of
    // slack, red from path.min.x - 2.5 on would be counted. Error suits this check because its
    // text colour differs from the grey of the path and version in the same area.
    const PanelRect beyond{ImVec2(layout.path.min.x - 2, row.min.y), row.max};
    // ...and nothing of it is drawn under the right end (no red there).
    EXPECT_EQ(vertices_coloured("##status_row", status_colours(StatusKind::Error).text, &beyond), 0u);
}

TEST_F(Drawing, TheLastStatusOfAFrameIsTheOneShown) {
    App app;
    app.store.sessions_path = "sessions.json";  // no data folder: the bare name
    set_status(app, "Export failed: disk full", StatusKind::Error);
    set_status_ok(app, "Session saved.");
    gui_.frame([&] { update_frame(app, gui_.ctx()); });
    // Both the green fill and the green text must be there and the error's fill must not, so the
    // later call replaced the earlier status together with its kind.
    EXPECT_GT(vertices_coloured("##status_row", rgb(0xE3F5EA)), 0u);
    EXPECT_EQ(vertices_coloured("##status_row", rgb(0xFDF1E1)), 0u);
    EXPECT_GT(vertices_coloured("##status_row", rgb(0x1A8F53)), 0u);
}

// ---- Help button and menu ------------------------------------------------

class HelpMenu : public Drawing {
protected:
    // Draws the button in a bar placed like the toolbar's. last_ is overwritten on each call, so
    // it describes the latest frame only; a test that needs the menu's state after a click draws
    // once more first.
    void draw() {
        const PanelRect bar{ImVec2(0, 3), ImVec2(1180, 79)};
        PanelFrame frame;
        // With the bar at x 0 and y 3, these margins put the button at x 8 and y 3 + 6 = 9, the
        // numbers checked in the first test.
        frame.margin_left = frame.margin_right = 8;
        frame.margin_top = frame.margin_bottom = 6;
        begin_panel("##bar", bar, frame);
        last_ = show_help_button(gui_.ctx(), check_updates_, show_about_);
        end_panel();
        // A window below, as the About window or a dialog would be.
        ImGui::SetNextWindowPos(ImVec2(0, 79));
        ImGui::SetNextWindowSize(ImVec2(1180, 600));
        // Begun after the button in each frame, so if the popup lies on top, that is not because
        // it was begun last.
        ImGui::Begin("##below", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::End();
    }
    void click(ImVec2 p) {
        gui_.click(p, [this] { draw(); });
    }
    void open_menu() {
        // The first frame fills last_.button, which the click needs as its target. The frame after
        // the click fills popup and items, which are empty while the menu is closed.
        gui_.frame([this] { draw(); });
        click(centre_of(last_.button));
        gui_.frame([this] { draw(); });
        ASSERT_TRUE(last_.popup);
        ASSERT_TRUE(last_.items);
    }

    HelpButtonResult last_;
    bool check_updates_ = false;
    bool show_about_ = false;
};

TEST_F(HelpMenu, TheButtonTogglesThePopupBelowIt) {
    gui_.frame([this] { draw(); });
    EXPECT_FALSE(last_.popup);
    EXPECT_FLOAT_EQ(last_.button.min.x, 8.0f);
    EXPECT_FLOAT_EQ(last_.button.min.y, 9.0f);
    EXPECT_FLOAT_EQ(last_.button.width(), 64.0f);  // "Help" is narrower than 48 points
    EXPECT_FLOAT_EQ(last_.button.height(), 58.0f);
    open_menu();
    // The menu hangs flush under the button, with the left edges in line. Its 210 points are a
    // least width, so longer texts may make it wider.
    EXPECT_FLOAT_EQ(last_.popup->min.x, last_.button.min.x);
    EXPECT_FLOAT_EQ(last_.popup->min.y, last_.button.max.y);
    EXPECT_GE(last_.popup->width(), 210.0f);
    // Drawn over the window below it.
    EXPECT_EQ(ImGui::FindWindowByName("##help_popup"), ImGui::GetCurrentContext()->Windows.back());
    // The entries in their order.
    const auto& i = *last_.items;
    // A strict comparison asks for a gap between two groups, the other kind lets the entries of
    // one group touch: updates, then the two languages, then website and About.
    EXPECT_LT(i.check_updates.max.y, i.english.min.y);
    EXPECT_LE(i.english.max.y, i.indonesian.min.y);
    EXPECT_LT(i.indonesian.max.y, i.website.min.y);
    EXPECT_LE(i.website.max.y, i.about.min.y);
    // A click on the button while the menu is open has to count once, as closing. If it also
    // counted as a click outside, the menu could close and open again at once. The flags stay
    // false because closing chooses nothing.
    click(centre_of(last_.button));
    gui_.frame([this] { draw(); });
    EXPECT_FALSE(last_.popup);
    EXPECT_FALSE(check_updates_);
    EXPECT_FALSE(show_about_);
}

TEST_F(HelpMenu, EscapeOrAClickElsewhereClosesIt) {
    open_menu();
    gui_.press_escape([this] { draw(); });
    EXPECT_FALSE(last_.popup);
    open_menu();
    // This point lies on ##below, well to the right of the menu under the button.
    click(ImVec2(700, 400));
    gui_.frame([this] { draw(); });
    EXPECT_FALSE(last_.popup);
    EXPECT_FALSE(check_updates_);
    EXPECT_FALSE(show_about_);
    // Leaving the menu must have no entry's effect, and a switched language would be the one the
    // two flags do not show.
    EXPECT_EQ(ui_language(), UiLanguage::English);
}

TEST_F(HelpMenu, CheckForUpdatesIsOnlyReported) {
    open_menu();
    click(centre_of(last_.items->check_updates));
    // The button code just sets the flag. Opening the updates window and asking the thread is done
    // by update_frame, which has its own test further down.
    EXPECT_TRUE(check_updates_);
    EXPECT_FALSE(show_about_);
    gui_.frame([this] { draw(); });
    EXPECT_FALSE(last_.popup);  // an entry's click closes the menu too
}

TEST_F(HelpMenu, AboutOpensTheAboutWindow) {
    open_menu();
    click(centre_of(last_.items->about));
    EXPECT_TRUE(show_about_);
    EXPECT_FALSE(check_updates_);
}

TEST_F(HelpMenu, TheWebsiteEntryOpensTheProductPage) {
    open_menu();
    click(centre_of(last_.items->website));
    // One call with one argument: the address reaches the opener whole and is opened once.
    EXPECT_EQ(opened(), (std::vector<std::vector<std::string>>{{"https://quorvane.org/aplikasi/quorvane"}}));
    EXPECT_EQ(std::string(kProductPage).substr(std::string(kProductPage).find("/aplikasi")), "/aplikasi/quorvane");
}

TEST_F(HelpMenu, TheLanguageEntriesSwitchBothWaysAndRememberIt) {
    // Lies under the test's HOME, so switching the language here leaves the user's own settings
    // alone.
    const fs::path settings = home_.path() / "Library/Application Support/Quorvane/settings.json";
    open_menu();
    // The current language's entry is drawn selected (the mouse is on the Help button).
    const auto selected = rgb(colours::kSelection);
    // The selected entry's fill may end where the next entry begins, and vertices_coloured allows
    // half a point beyond a rectangle. Cutting 2 points off the top and bottom keeps those edge
    // vertices out of the neighbour's count.
    auto inner = [](PanelRect r) {
        r.min.y += 2;
        r.max.y -= 2;
        return r;
    };
    EXPECT_GT(vertices_coloured("##help_popup", selected, &last_.items->english), 0u);
    const PanelRect indonesian = inner(last_.items->indonesian);
    EXPECT_EQ(vertices_coloured("##help_popup", selected, &indonesian), 0u);
    click(centre_of(last_.items->indonesian));
    EXPECT_EQ(ui_language(), UiLanguage::Indonesian);
    // Compared byte for byte: two spaces of indent and no newline at the end. The file is read
    // straight after the click, so the write may not be put off.
    EXPECT_EQ(test::read_file(settings), "{\n  \"language\": \"id\"\n}");
    gui_.frame([this] { draw(); });
    EXPECT_FALSE(last_.popup);

    open_menu();
    EXPECT_GT(vertices_coloured("##help_popup", selected, &last_.items->indonesian), 0u);
    // Taken from last_ again, since the Indonesian texts may have changed the menu's layout.
    const PanelRect english = inner(last_.items->english);
    EXPECT_EQ(vertices_coloured("##help_popup", selected, &english), 0u);
    // The menu's texts are Indonesian now: "Periksa pembaruan…" is wider.
    click(centre_of(last_.items->english));
    EXPECT_EQ(ui_language(), UiLanguage::English);
    EXPECT_EQ(test::read_file(settings), "{\n  \"language\": \"en\"\n}");

    // The entry of the current language switches (and writes) all the same.
    fs::remove(settings);
    open_menu();
    click(centre_of(last_.items->english));
    EXPECT_EQ(test::read_file(settings), "{\n  \"language\": \"en\"\n}");
}

TEST_F(HelpMenu, OpeningAndSwitchingAskForTheFrameThatShowsIt) {
    gui_.frame([this] { draw(); });
    // Takes out the frames already asked for within the next hour, so what next_due() finds
    // afterwards comes from the click. Without such a request the opened menu could stay unseen
    // until something else caused a frame.
    gui_.state().take_due(std::chrono::steady_clock::now() + 1h);
    click(centre_of(last_.button));
    EXPECT_TRUE(gui_.state().next_due());
}

// ---- About window --------------------------------------------------------

TEST_F(Drawing, AboutTextsFollowTheLanguageAndTheUpdateState) {
    EXPECT_EQ(about_update_text(UpdateNone{}), "checked automatically");
    EXPECT_EQ(about_update_text(UpdateAvailable{"1.2.0"}), "1.2.0 available");
    EXPECT_EQ(about_edition_label(), "portable");
    // The same calls now give Indonesian, so the texts are chosen at the call and not once at the
    // start. The version number passes through unchanged.
    set_ui_language(UiLanguage::Indonesian);
    EXPECT_EQ(about_update_text(UpdateNone{}), "diperiksa otomatis");
    EXPECT_EQ(about_update_text(UpdateAvailable{"1.2.0"}), "1.2.0 tersedia");
    EXPECT_EQ(about_edition_label(), "portabel");
}

TEST_F(Drawing, AboutSitsInTheMiddleAndItsCloseButtonClosesIt) {
    App app;
    app.dialogs.show_about = true;
    auto draw = [&] { update_frame(app, gui_.ctx()); };
    for (int i = 0; i < 3; ++i) gui_.frame(draw);  // auto-sized: settles after a frame
    // ImGui makes a window's ID from the part after ###, so the window stays the same one when the
    // title before it changes language. If the visible title were part of the ID, a switch would
    // create a second window.
    ImGuiWindow* w = ImGui::FindWindowByName("###about");
    ASSERT_NE(w, nullptr);
    // 590 and 380 are half of the 1180 by 760 display.
    EXPECT_NEAR(w->Pos.x + w->Size.x / 2, 590.0f, 1.0f);
    EXPECT_NEAR(w->Pos.y + w->Size.y / 2, 380.0f, 1.0f);
    EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoMove);
    EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoResize);
    EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoCollapse);

    // The language follows on the next frame (the size one frame later).
    EXPECT_EQ(about_window_title(), "About Quorvane###about");
    const float english_width = w->Size.x;
    set_ui_language(UiLanguage::Indonesian);
    EXPECT_EQ(about_window_title(), "Tentang Quorvane###about");
    for (int i = 0; i < 2; ++i) gui_.frame(draw);
    EXPECT_GT(w->Size.x, english_width);  // the Indonesian description is longer
    // Still centred after growing, so the position follows the new width and is not kept from the
    // first show.
    EXPECT_NEAR(w->Pos.x + w->Size.x / 2, 590.0f, 1.0f);

    const ImGuiStyle& style = ImGui::GetStyle();
    const float font = ImGui::GetFontSize();
    // The centre of the close button is worked out from the title bar: the button is a square of
    // the font size, one frame padding in from the right and the top, so its middle is another
    // half font size further.
    const ImVec2 close(w->Pos.x + w->Size.x - style.FramePadding.x - font / 2,
                       w->Pos.y + style.FramePadding.y + font / 2);
    gui_.click(close, draw);
    EXPECT_FALSE(app.dialogs.show_about);
    gui_.frame(draw);
    // ImGui keeps a closed window, so the lookup still finds it. Active tells whether the last
    // frame drew it, hence the extra frame before this check.
    EXPECT_FALSE(ImGui::FindWindowByName("###about")->Active);
}

TEST_F(Drawing, TheAboutIconIsTakenOnFirstShowAndKept) {
    App app;
    app.dialogs.show_about = true;
    gui_.frame([&] { update_frame(app, gui_.ctx()); });
    EXPECT_FALSE(app.dialogs.about_icon);  // this window has no picture: no icon, tried again later

    Texture icon;
    // The font atlas serves as the texture, so no picture has to be loaded. The uv corners are
    // what the kept icon is recognised by.
    icon.id = ImGui::GetIO().Fonts->TexID;
    icon.width = icon.height = kAboutIconPixels;
    icon.uv0 = ImVec2(0.25f, 0.25f);
    icon.uv1 = ImVec2(0.5f, 0.5f);
    gui_.state().pictures = {icon};
    AboutLayout layout;
    gui_.frame([&] { update_frame(app, gui_.ctx()); });
    ASSERT_TRUE(app.dialogs.about_icon);
    EXPECT_EQ(app.dialogs.about_icon->uv0.x, 0.25f);
    // With the list empty again, the icon drawn next can come only from the one kept in
    // app.dialogs.
    gui_.state().pictures.clear();
    gui_.frame([&] {
        // show_about_window is called directly here because its layout is needed, and update_frame
        // does not hand that out.
        bool open = true;
        layout = show_about_window(gui_.ctx(), open, "checked automatically", "portable", app.dialogs.about_icon);
    });
    EXPECT_TRUE(layout.icon_drawn);
    EXPECT_TRUE(app.dialogs.about_icon);  // kept for the rest of the run

    // Closed: nothing is drawn.
    gui_.frame([&] {
        // The icon is passed this time too, so icon_drawn is false because the window is closed
        // and not for want of a picture.
        bool open = false;
        layout = show_about_window(gui_.ctx(), open, "", "", app.dialogs.about_icon);
    });
    EXPECT_FALSE(layout.icon_drawn);
}

TEST_F(Drawing, TheWebsiteLinkOpensTheWebAddress) {
    bool open = true;
    AboutLayout layout;
    auto draw = [&] { layout = show_about_window(gui_.ctx(), open, "checked automatically", "portable", {}); };
    // The window sizes itself to its content, so the link's rectangle has to settle before it can
    // serve as the click's target.
    for (int i = 0; i < 3; ++i) gui_.frame(draw);
    EXPECT_GT(vertices_coloured("###about", rgb(colours::kAccent), &layout.website_link), 0u);
    gui_.click(centre_of(layout.website_link), draw);
    EXPECT_EQ(opened(), (std::vector<std::vector<std::string>>{{std::string(kWebAddress)}}));
    // Following the link must not close the window.
    EXPECT_TRUE(open);
}

// ---- the frame -----------------------------------------------------------

TEST_F(Drawing, CheckForUpdatesOpensTheUpdatesStateAndAsksTheThread) {
    App app;
    // The test holds the receiving end where the update thread would be, so it can see whether the
    // click sent a request. The started flag is set by hand to match.
    auto [tx, rx] = make_event_channel<UpdateRequest>();
    app.updater.update_requests = tx;
    app.updater.update_thread_started = true;
    // Left from an earlier check; a new one has to clear it, or the window would show an old
    // answer while waiting.
    app.updater.update_note = "old note";
    auto draw = [&] { update_frame(app, gui_.ctx()); };
    gui_.frame(draw);
    // y adds the stripe's 3 points, the bar's margin of 6 and half of the button's 58. x depends
    // on what the toolbar draws before the button, so a change there has to move this number.
    const ImVec2 help(365, 3 + 6 + 29);  // the Help button in the toolbar
    gui_.click(help, draw);
    gui_.frame(draw);
    ImGuiWindow* popup = ImGui::FindWindowByName("##help_popup");
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->Active);
    // The first entry of the menu.
    gui_.click(ImVec2(popup->Pos.x + 40, popup->Pos.y + ImGui::GetStyle().WindowPadding.y + 8), draw);
    EXPECT_TRUE(app.updater.show_updates);
    EXPECT_TRUE(app.updater.update_checking);
    EXPECT_FALSE(app.updater.update_note);
    // Waits 0 ms, so the request must already be in the channel once the click has been handled.
    EXPECT_TRUE(std::holds_alternative<UpdateRequest>(rx.recv_for(0ms)));

    // Without an update thread nothing is sent, and the window says so at
    // once instead of waiting for an answer that never comes.
    App lonely;
    // This app has a working channel too and lacks just the started flag, so the flag alone
    // decides the outcome. tx2 lives until the test ends, so the empty channel answers with a
    // Timeout below.
    auto [tx2, rx2] = make_event_channel<UpdateRequest>();
    lonely.updater.update_requests = tx2;
    auto draw2 = [&] { update_frame(lonely, gui_.ctx()); };
    gui_.frame(draw2);
    gui_.click(help, draw2);
    gui_.frame(draw2);
    // popup is still valid: both apps draw in the same ImGui context, which keeps its windows, so
    // ##help_popup is the same object with its current position.
    gui_.click(ImVec2(popup->Pos.x + 40, popup->Pos.y + ImGui::GetStyle().WindowPadding.y + 8), draw2);
    EXPECT_TRUE(lonely.updater.show_updates);
    EXPECT_FALSE(lonely.updater.update_checking);
    EXPECT_EQ(lonely.updater.update_note,
              "Could not check for updates: the update check is turned off (QUORVANE_NO_UPDATE)");
    EXPECT_TRUE(std::holds_alternative<EventReceiver<UpdateRequest>::Timeout>(rx2.recv_for(0ms)));
}

TEST_F(Drawing, TheFrameLaysOutItsPanelsFromTheEdges) {
    App app;
    app.store.sessions_path = "sessions.json";
    gui_.frame([&] { update_frame(app, gui_.ctx()); });
    ImGuiWindow* stripe = ImGui::FindWindowByName("##accent_stripe");
    ImGuiWindow* top = ImGui::FindWindowByName("##top_bar");
    ImGuiWindow* status = ImGui::FindWindowByName("##status_row");
    ImGuiWindow* central = ImGui::FindWindowByName("##central");
    ASSERT_TRUE(stripe && top && status && central);
    // The panels follow one another without a gap: the stripe from 0 to 3, the bar from 3 to 79,
    // the central panel from 79 to 740 and the status row from 740 to 760. The central panel gets
    // what the others leave.
    EXPECT_EQ(stripe->Pos.y, 0.0f);
    EXPECT_EQ(stripe->Size.y, 3.0f);
    EXPECT_EQ(top->Pos.y, 3.0f);
    EXPECT_EQ(top->Size.y, 76.0f);
    EXPECT_EQ(status->Pos.y, 740.0f);
    EXPECT_EQ(status->Size.y, 20.0f);
    EXPECT_EQ(central->Pos.y, 79.0f);
    EXPECT_EQ(central->Size.y, 740.0f - 79.0f);
    // The stripe's three colours, the top bar's fill and border.
    for (std::uint32_t c : {0x1B6EC2u, 0x1A8F53u, 0xD97206u}) {
        EXPECT_GT(vertices_coloured("##accent_stripe", rgb(c)), 0u);
    }
    EXPECT_GT(vertices_coloured("##top_bar", rgb(0xF4F6F8)), 0u);
    EXPECT_GT(vertices_coloured("##top_bar", rgb(0xD0D7DE)), 0u);
}

// ---- text field ------------------------------------------------------------

// One field in a window of its own, over `text_`.
class TextFieldDrawing : public ::testing::Test {
protected:
    // The slot in ImGui's KeysDown array used for Enter. SetUp enters it in KeyMap, where ImGui
    // looks the key up, and press_enter has to use the same one.
    static constexpr int kEnter = 257;

    void SetUp() override {
        saved_language_ = ui_language();
        set_ui_language(UiLanguage::English);
        apply_light_theme();
        ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnter;
    }
    void TearDown() override { set_ui_language(saved_language_); }

    void draw() {
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        ImGui::SetNextWindowSize(ImVec2(700, 200));
        ImGui::Begin("##field_window", nullptr, ImGuiWindowFlags_NoDecoration);
        last_ = text_field("##field", text_, options_);
        // Has to come right after the field, since ImGui tells the rectangle of the last item
        // submitted.
        last_item_ = PanelRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        // These count frames in which the field reported something, not letters or keys.
        if (last_.entered) ++entered_;
        if (last_.edited) ++edited_;
        ImGui::End();
    }
    void frame() { gui_.frame([this] { draw(); }); }
    void settle() {
        for (int i = 0; i < 3; ++i) frame();
    }
    // Half a second away from the field, so the next click is not a double click.
    void pause() {
        gui_.mouse_at(ImVec2(1, 1));
        // ImGui measures the double-click time on the clock of its frames, so frames have to pass
        // here, not a sleep. (1, 1) lies outside the field's window, which starts at (20, 20).
        for (int i = 0; i < 30; ++i) frame();
    }
    void click_field() {
        // Aims at the box of the last draw, so at least one frame must have been drawn before.
        gui_.click(centre_of(last_.box), [this] { draw(); });
        frame();
    }
    void type(const std::string& text) {
        // Goes byte by byte and therefore suits ASCII only; a longer UTF-8 character would arrive
        // as several others. The whole text lands in a single frame.
        for (char c : text) ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
        frame();
    }
    void press_enter() {
        // Down for one frame and up for the next: ImGui counts a press when the key goes from up
        // to down, so a key left down would make a later press_enter no new press.
        ImGui::GetIO().KeysDown[kEnter] = true;
        frame();
        ImGui::GetIO().KeysDown[kEnter] = false;
        frame();
    }
    // ImGui mixes the window into an item's ID, so the window has to be asked for it. The result
    // is compared with the active ID, the item that holds the keyboard.
    ImGuiID field_id() { return ImGui::FindWindowByName("##field_window")->GetID("##field"); }

    test::HeadlessGui gui_;
    UiLanguage saved_language_{};
    std::string text_;
    TextFieldOptions options_;
    TextField last_;
    PanelRect last_item_;  // the last item right after the field
    int entered_ = 0, edited_ = 0;
};

struct FieldTextCase {
    const char* name;
    std::string text;
    // True when the field must leave the text as it is and show the note instead of editing it.
    bool kept;
};

TEST_F(TextFieldDrawing, KeepsWhatItCannotHoldAndEditsTheRest) {
    // The kept texts are those that would not survive editing. The emoji needs more than the 16
    // bits of ImGui's default character type, a NUL would end a C string early, 0xFF is not UTF-8,
    // and the last text stops inside a character. The NUL case passes its length of 3, or the
    // string itself would end after the a. Some literals are split so that a hex escape does not
    // swallow the next digit.
    const FieldTextCase cases[] = {
        {"plain", "web-1", false},
        {"three-byte", "\xE2\x82\xAC" "5", false},
        {"emoji", "a\xF0\x9F\x93\x81" "b", true},
        {"nul", std::string("a\0b", 3), true},
        {"invalid", "a\xFF" "bc", true},
        {"truncated", "ab\xE2\x82", true},
    };
    // Masking changes how the text looks, not what the field can hold, so both kinds have to give
    // the same results.
    for (ImGuiInputTextFlags flags : {ImGuiInputTextFlags_None, ImGuiInputTextFlags_Password}) {
        for (const FieldTextCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (flags != 0 ? " masked" : ""));
            text_ = c.text;
            options_ = TextFieldOptions{.hint = "hint", .width = 200.0f, .flags = flags};
            settle();
            EXPECT_EQ(last_.kept, c.kept);
            EXPECT_NEAR(last_.box.width(), 200.0f, 0.01f);
            if (c.kept) {
                // The note is as wide as its own text, whatever the field's 200 points, and stands
                // under the box with the left edges in line.
                EXPECT_NEAR(last_.note.width(), text_size(kept_text_note()).x, 0.01f);
                EXPECT_FLOAT_EQ(last_.note.min.x, last_.box.min.x);
                EXPECT_GT(last_.note.min.y, last_.box.max.y);
                // The last item is the field with its note.
                EXPECT_FLOAT_EQ(last_item_.min.y, last_.box.min.y);
                EXPECT_FLOAT_EQ(last_item_.max.y, last_.note.max.y);
            } else {
                EXPECT_EQ(last_.note.width(), 0.0f);
                EXPECT_FLOAT_EQ(last_item_.max.y, last_.box.max.y);
            }
            click_field();
            EXPECT_EQ(ImGui::GetActiveID(), field_id()) << "a kept text is still selectable";
            type("x");
            // The click hits the middle of the 200-point box, behind these short texts, so the
            // caret is at the end and "web-1" becomes "web-1x". A kept text takes no key at all.
            EXPECT_EQ(text_, c.kept ? c.text : c.text + "x");
            // The NUL in "a\0b" must still be at position 1. In an edited text there must be none,
            // so the end mark of ImGui's buffer has not slipped into the string.
            EXPECT_EQ(text_.find('\0'), c.kept ? c.text.find('\0') : std::string::npos);
            // Lets go of the field before the next case changes text_. The pause keeps the next
            // click from being a double click, which would select text for the x to replace.
            ImGui::ClearActiveID();
            pause();
        }
    }
}

TEST_F(TextFieldDrawing, TheNoteInBothLanguages) {
    EXPECT_EQ(kept_text_note(), "This text has characters this field cannot edit; it is kept as it is.");
    set_ui_language(UiLanguage::Indonesian);
    EXPECT_EQ(kept_text_note(),
              "Teks ini berisi karakter yang tidak bisa diubah di kolom ini; teks disimpan apa adanya.");
}

TEST_F(TextFieldDrawing, EditedEachTypedFrameEnteredOnlyOnEnter) {
    // With this flag ImGui's own input call returns true for Enter alone, so typing has to be
    // noticed in another way for edited to be right.
    options_ = TextFieldOptions{.flags = ImGuiInputTextFlags_EnterReturnsTrue};
    settle();
    click_field();
    type("ab");
    type("c");
    EXPECT_EQ(text_, "abc");
    // Three letters but two frames, "ab" and then "c".
    EXPECT_EQ(edited_, 2);
    EXPECT_EQ(entered_, 0);
    press_enter();
    EXPECT_EQ(entered_, 1);
    EXPECT_EQ(ImGui::GetActiveID(), 0u) << "Enter leaves the field";

    // Without the flag Enter is not reported.
    options_ = TextFieldOptions{};
    // Just this counter starts again; the text stays "abc". The 0 at the end then speaks for the
    // field without the flag.
    entered_ = 0;
    pause();
    click_field();
    press_enter();
    EXPECT_EQ(entered_, 0);
}

TEST_F(TextFieldDrawing, AReplacedTextMakesTheFieldLetGo) {
    struct Case {
        const char* what;
        std::string first, second;
        // After typing, ImGui holds a changed buffer of its own, which could be written back over
        // the new text; after a mere click it holds an unchanged one. Both have to be given up.
        bool type_first;
    };
    const Case cases[] = {
        {"typed into", "first", "second", true},
        {"only clicked", "first", "second", false},
        {"kept, only clicked", "a\xF0\x9F\x93\x81", "b\xF0\x9F\x93\x81", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        text_ = c.first;
        pause();
        click_field();
        if (c.type_first) type("!");
        ASSERT_EQ(ImGui::GetActiveID(), field_id());
        // Replaced from outside while the field is active. ImGui edits a copy of its own during
        // that time, so a field that stayed active would put the first text back.
        text_ = c.second;
        frame();
        EXPECT_EQ(ImGui::GetActiveID(), 0u);
        // With no active field the x goes nowhere; one that still held the keyboard would change
        // text_ here.
        type("x");
        EXPECT_EQ(text_, c.second) << "the old text does not come back";
    }
}

TEST_F(TextFieldDrawing, AFieldThatKeepsTheKeyboardTakesItWithoutAClick) {
    options_ = TextFieldOptions{.keep_keyboard = true};
    // Draws frames without a click, so the field can have become active only through
    // keep_keyboard.
    settle();
    EXPECT_EQ(ImGui::GetActiveID(), field_id());
    type("typed");
    EXPECT_EQ(text_, "typed");
}

// ---- strong text -------------------------------------------------------------

// Where the vertices of that colour lie in a window's draw list, in drawing order.
std::vector<ImVec2> positions_coloured(const char* window, ImU32 colour) {
    // The order is kept because the caller takes the first half as one copy of the text and the
    // second half as the other. An unknown window gives an empty list.
    std::vector<ImVec2> out;
    if (ImGuiWindow* w = ImGui::FindWindowByName(window)) {
        for (const ImDrawVert& v : w->DrawList->VtxBuffer)
            if (v.col == colour) out.push_back(v.pos);
    }
    return out;
}

TEST_F(Drawing, StrongTextIsTheSameLinesDrawnAgainOnePixelRight) {
    const ImU32 colour = rgb(colours::kAccent);
    struct Case {
        const char* name;
        bool beside_button;  // the line's text sits lower than its cursor
        // The width in points at which the text breaks; 0 leaves it on one line.
        float wrap;
    };
    for (const Case& c : {Case{"alone", false, 0.0f}, Case{"beside a button", true, 0.0f}, Case{"wrapped", false, 70.0f}}) {
        ImVec2 item_min;
        float cursor_y = 0.0f, line = 0.0f;
        gui_.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(10, 10));
            ImGui::SetNextWindowSize(ImVec2(400, 200));
            ImGui::Begin("##strong", nullptr, ImGuiWindowFlags_NoDecoration);
            if (c.beside_button) {
                ImGui::Button("Framed");
                ImGui::SameLine();
            }
            // ImGui wants a position within the window, so the width is added to the cursor's x. A
            // 0 is not passed on, since ImGui would take it as wrapping at the window's edge.
            if (c.wrap > 0.0f) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + c.wrap);
            // Read before the text is drawn, because drawing moves the cursor on to the next line.
            cursor_y = ImGui::GetCursorScreenPos().y;
            line = ImGui::GetFontSize();
            strong_text("strong words here", colour, c.wrap);
            if (c.wrap > 0.0f) ImGui::PopTextWrapPos();
            item_min = ImGui::GetItemRectMin();
            ImGui::End();
        });
        const std::vector<ImVec2> v = positions_coloured("##strong", colour);
        ASSERT_FALSE(v.empty()) << c.name;
        ASSERT_EQ(v.size() % 2, 0u) << c.name;
        // Vertex i and vertex half + i are the same corner of the same letter in the two copies.
        // The 15 letters have 4 vertices each and spaces have none, so a copy has 60 and both have
        // 120.
        const std::size_t half = v.size() / 2;
        float top = v[0].y, bottom = v[0].y, left = v[0].x;
        for (std::size_t i = 0; i < half; ++i) {
            EXPECT_FLOAT_EQ(v[half + i].x, v[i].x + 1.0f) << c.name << " vertex " << i;
            EXPECT_FLOAT_EQ(v[half + i].y, v[i].y) << c.name << " vertex " << i;
            top = std::min(top, v[i].y);
            bottom = std::max(bottom, v[i].y);
            left = std::min(left, v[i].x);
        }
        // Both copies start where the line put its text, not at its cursor.
        EXPECT_EQ(item_min.y > cursor_y, c.beside_button) << c.name;
        EXPECT_GE(top, item_min.y) << c.name;
        // Letters begin a little below the top of their line, so half a line is allowed; text set
        // a whole line too low would fail.
        EXPECT_LT(top, item_min.y + line * 0.5f) << c.name;
        EXPECT_GE(left, item_min.x) << c.name;
        // The letters of one line span at most about a line's height, those of two lines clearly
        // more. At a font size of 13 the limit is 19.5 points.
        const bool broken = bottom - top > line * 1.5f;
        EXPECT_EQ(broken, c.wrap > 0.0f) << c.name;
    }
}

}  // namespace
}  // namespace qv
