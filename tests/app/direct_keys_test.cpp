// Keys sent to the shell when they are read: which of a read's keyboard
// events go at once and with what bytes (a table), and in headless frames
// when the last frame left the keyboard with the active tab's shell, so
// that the keys go straight to its session and never also through a frame.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/central.h"
#include "app/direct_keys.h"
#include "app/requests.h"
#include "app_test_util.h"
#include "core/language.h"
#include "tab_harness.h"

namespace qv {
namespace {
using test::make_tab;
using test::TabEnd;

// Builds keyboard events by hand and feeds them to two layers. The table test calls
// plan_direct_keys, which needs just the events and a DirectKeysTarget, and compares how many
// events it took and the bytes they became. The frame tests call send_direct_keys on an App with a
// connected tab and read the session's commands back through end_. Frames have to be drawn before
// those calls, because the answer rests on where the last one left the keyboard.
KeyboardEvent press(int key, int mods = 0) { return {KeyboardEvent::Kind::Key, key, GLFW_PRESS, 0, mods}; }
KeyboardEvent release(int key, int mods = 0) { return {KeyboardEvent::Kind::Key, key, GLFW_RELEASE, 0, mods}; }
KeyboardEvent typed(char32_t c, int mods = 0) { return {KeyboardEvent::Kind::Char, 0, 0, c, mods}; }
// A letter as GLFW reports it: the press, its character, the release.
std::vector<KeyboardEvent> letter(char c, int mods = 0) {
    // GLFW numbers its letter keys in a row, so 'c' gives GLFW_KEY_A + 2, which is GLFW_KEY_C.
    // This holds for 'a' to 'z' alone.
    const int key = GLFW_KEY_A + (c - 'a');
    // Three events a letter, which explains the counts in the table. The character comes even with
    // Ctrl held, so the Ctrl+C case also shows that no 'c' follows the 0x03.
    return {press(key, mods), typed(static_cast<char32_t>(c), mods), release(key, mods)};
}
std::vector<KeyboardEvent> operator+(std::vector<KeyboardEvent> a, const std::vector<KeyboardEvent>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr int kCtrl = GLFW_MOD_CONTROL, kShift = GLFW_MOD_SHIFT, kAlt = GLFW_MOD_ALT;

TEST(DirectKeys, PlainShellInputGoesAtOnceAndTheViewsOwnKeysStopTheRoute) {
    // The targets made from shell differ from it in one flag each, so a changed result can be
    // traced to that flag.
    const DirectKeysTarget shell{.shell_holds_keyboard = true};
    DirectKeysTarget find_open = shell;
    find_open.find_open = true;
    DirectKeysTarget selection = shell;
    selection.selection = true;
    DirectKeysTarget app_cursor = shell;
    app_cursor.application_cursor = true;
    DirectKeysTarget menu = shell;
    menu.focus_may_move = true;
    struct Case {
        const char* what;
        DirectKeysTarget target;
        std::vector<KeyboardEvent> events;
        // Events taken from the front of the read, releases and modifier presses included, whether
        // or not they gave bytes.
        std::size_t taken;
        std::string bytes;
    };
    // The route ends at the first key the view uses itself and does not resume behind it, or later
    // keys would overtake that one. The x, Ctrl+Shift+C, y case has 9 events: the first 3 are
    // taken and give "x", while the plain y has to wait. "\x1b" "b" is written in two pieces
    // because a hex escape would swallow the b as another digit.
    const std::vector<Case> cases = {
        {"a letter: its character", shell, letter('a'), 3, "a"},
        {"a word", shell, letter('l') + letter('s'), 6, "ls"},
        {"Enter", shell, {press(GLFW_KEY_ENTER), release(GLFW_KEY_ENTER)}, 2, "\r"},
        {"a character beyond ASCII", shell, {typed(U'é')}, 1, "\xc3\xa9"},
        {"Ctrl+C: the key, not its character",
         shell, std::vector<KeyboardEvent>{press(GLFW_KEY_LEFT_CONTROL, kCtrl)} + letter('c', kCtrl), 4, "\x03"},
        {"Alt is Meta: ESC and the character the key typed",
         shell, std::vector<KeyboardEvent>{press(GLFW_KEY_LEFT_ALT, kAlt)} + letter('b', kAlt), 4, "\x1b" "b"},
        {"Alt+Shift: the shifted character",
         shell, {press(GLFW_KEY_1, kAlt | kShift), typed(U'!', kAlt | kShift)}, 2, "\x1b!"},
        {"Alt with an arrow", shell, {press(GLFW_KEY_LEFT, kAlt)}, 1, "\x1b\x1b[D"},
        {"the arrows in application cursor mode", app_cursor, {press(GLFW_KEY_UP)}, 1, "\x1bOA"},
        {"F3 without a find bar", shell, {press(GLFW_KEY_F3)}, 1, "\x1bOR"},
        {"Ctrl+Shift+C copies: the keys before it go, it and what follows wait",
         shell, letter('x') + letter('c', kCtrl | kShift) + letter('y'), 3, "x"},
        {"Ctrl+Shift+V pastes in the frame", shell, letter('v', kCtrl | kShift) + letter('y'), 0, ""},
        {"Ctrl+Shift+F opens the find bar", shell, letter('f', kCtrl | kShift) + letter('y'), 0, ""},
        {"Ctrl+= grows the font", shell, {press(GLFW_KEY_EQUAL, kCtrl), press(GLFW_KEY_A)}, 0, ""},
        {"Ctrl+- shrinks it", shell, {press(GLFW_KEY_MINUS, kCtrl)}, 0, ""},
        {"Ctrl+0 resets it", shell, {press(GLFW_KEY_0, kCtrl)}, 0, ""},
        {"F3 steps through the find bar's hits", find_open, letter('a') + std::vector{press(GLFW_KEY_F3)}, 3, "a"},
        {"Enter over a selection also clears it", selection, letter('a') + std::vector{press(GLFW_KEY_ENTER)}, 3, "a"},
        {"Space over a selection too", selection, {press(GLFW_KEY_SPACE), typed(U' ')}, 0, ""},
        {"a focus change on its way", menu, letter('a'), 0, ""},
        {"the shell does not hold the keyboard", DirectKeysTarget{}, letter('a'), 0, ""},
    };
    for (const Case& c : cases) {
        const DirectKeysPlan plan = plan_direct_keys(c.events, c.target);
        EXPECT_EQ(plan.taken, c.taken) << c.what;
        EXPECT_EQ(plan.bytes, c.bytes) << c.what;
    }
}

class DirectKeysFrames : public ::testing::Test {
protected:
    void SetUp() override {
        set_ui_language(UiLanguage::English);
        env_.set("HOME", home_.path().string());
        env_.unset("DBUS_SESSION_BUS_ADDRESS");
        app_ = create_app(gui_.ctx(), AppOptions{.workers = 1, .start_update_thread = false,
                                                 .sessions_path = home_ / "sessions.json"});
        // The tab's other end is end_, so whatever goes to this session can be read by sent(). The
        // Connected state is set by hand; no server is involved.
        app_->panes.tabs.push_back(make_tab(1, "web", &end_));
        app_->panes.tabs[0].state.value = TabState::Connected{};
    }

    // One frame of the central area and its requests; `events` are its keys.
    void frame(std::vector<term::InputEvent> events = {}, const std::function<void()>& also = {}) {
        app_->panes.frame_input = std::move(events);
        gui_.frame([&] {
            PanelRect inner = begin_panel("##central", PanelRect{{20, 100}, {1020, 700}}, PanelFrame{});
            show_central_panel(*app_, gui_.ctx(), inner, false);
            end_panel();
            // Still inside the ImGui frame but after the panel has ended, so a popup opened here
            // is open when the frame is over.
            if (also) also();
        });
        apply_frame_requests(*app_, gui_.ctx());
        // The next frame() replaces the events anyway; clearing them leaves no old keys behind for
        // calls made between frames.
        app_->panes.frame_input.clear();
    }
    // The Input bytes the session got so far.
    std::string sent() {
        std::string out;
        // Taking empties end_, so a second call returns just what came since the first. Commands
        // other than Input are dropped along with it.
        for (SessionCommand& c : end_.taken())
            if (auto* in = std::get_if<SessionCommand::Input>(&c.value)) out.append(in->bytes.begin(), in->bytes.end());
        return out;
    }

    test::TempDir home_{"qv-direct-keys"};
    test::ScopedEnv env_;
    test::HeadlessGui gui_;
    // Declared after gui_, so the app is destroyed before the ImGui context it was created with.
    std::unique_ptr<App> app_;
    TabEnd end_;
};

TEST_F(DirectKeysFrames, KeysReadWhileTheShellHoldsTheKeyboardGoStraightToTheSession) {
    EXPECT_EQ(send_direct_keys(*app_, letter('a')), 0u) << "no frame has drawn the terminal yet";
    frame();
    frame();
    (void)sent();
    ASSERT_TRUE(direct_keys_target(*app_).shell_holds_keyboard);
    EXPECT_EQ(send_direct_keys(*app_, letter('l') + letter('s')), 6u);
    EXPECT_EQ(sent(), "ls") << "sent when read, before any frame";
    // This frame is given no events, so any byte now could come only from keys the app had kept
    // after sending them.
    frame();
    EXPECT_EQ(sent(), "") << "and never again by the frame";
}

TEST_F(DirectKeysFrames, TheFindFieldAMenuOrAnotherTabKeepTheKeysOnTheFramePath) {
    frame();
    frame();
    ASSERT_TRUE(direct_keys_target(*app_).shell_holds_keyboard);

    // Ctrl+Shift+F: the field takes the keyboard a frame later; until it
    // has, and while it holds it, typed keys are the field's.
    term::KeyMods ctrl_shift;
    ctrl_shift.ctrl = ctrl_shift.shift = true;
    frame({term::InputEvent::key_press(term::Key::F, ctrl_shift)});
    EXPECT_EQ(send_direct_keys(*app_, letter('q')), 0u) << "the focus request is on its way";
    frame();
    frame();
    ASSERT_TRUE(app_->panes.tabs[0].terminal.find);
    EXPECT_FALSE(direct_keys_target(*app_).shell_holds_keyboard) << "the find field holds the keyboard";
    EXPECT_EQ(send_direct_keys(*app_, letter('q')), 0u);
    app_->panes.tabs[0].terminal.find.reset();  // closed
    frame();
    frame();
    frame();
    ASSERT_TRUE(direct_keys_target(*app_).shell_holds_keyboard) << "the shell has it back";

    // A popup left open by the frame takes the next keys.
    frame({}, [] { ImGui::OpenPopup("##some_menu"); });
    EXPECT_TRUE(direct_keys_target(*app_).focus_may_move);
    EXPECT_EQ(send_direct_keys(*app_, letter('q')), 0u);
    // The popup was opened but nothing draws it, so there is no menu to close by a click; it is
    // taken off ImGui's stack by hand.
    ImGui::GetCurrentContext()->OpenPopupStack.resize(0);
    frame();
    frame();
    ASSERT_TRUE(direct_keys_target(*app_).shell_holds_keyboard);

    // Another tab made active after the frame: its terminal has not held
    // the keyboard yet.
    app_->panes.tabs.push_back(make_tab(2, "db"));
    // Connected like the first tab, so the refusal below cannot be put down to the tab's state.
    app_->panes.tabs[1].state.value = TabState::Connected{};
    app_->panes.active_tab = 1;
    EXPECT_EQ(send_direct_keys(*app_, letter('q')), 0u);
    // The first read of end_ in this test, so it covers the four refused sends and the
    // Ctrl+Shift+F frame together.
    EXPECT_EQ(sent(), "");
}

}  // namespace
}  // namespace qv
