#pragma once
// Keys go to the shell when they are read, not at the end of the next frame.
//
// The window offers each read's keyboard events to a hook before any frame
// takes them (GuiContext::set_keyboard_read_hook), only while nothing queued
// ahead of them could move the keyboard (a click, a key the hook left). The
// hook sends them to the active tab's session at once when that tab's
// terminal held the keyboard for its shell at the last frame and still does,
// no menu, dialog or focus request is on its way, and the keys are plain
// shell input: the view's own chords (find, copy, paste, font size), F3 of
// an open find bar, and Enter or Space over a selection (which they also
// clear) stop the direct route, and they and everything after them take the
// frame path. What the hook took never reaches the frame's keyboard, so no
// byte goes twice.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/window/window.h"

namespace qv {

struct App;

// What the last frame left for the keys read now.
struct DirectKeysTarget {
    // The active tab's terminal holds the keyboard for its shell.
    bool shell_holds_keyboard = false;
    // A menu or dialog is open, or a focus change waits for the next frame.
    bool focus_may_move = false;
    bool find_open = false;
    bool selection = false;
    bool bracketed_paste = false;
    bool application_cursor = false;
};

struct DirectKeysPlan {
    std::size_t taken = 0;  // the first events that go now
    std::string bytes;      // what they send
};

// Which of the first events go to the shell now, and their bytes; no event
// when the target does not hold the keyboard or focus may move. A key with
// Alt held and the character it typed right after it go together.
DirectKeysPlan plan_direct_keys(std::span<const KeyboardEvent> events, const DirectKeysTarget& target);

// After the terminal view of that tab was drawn in this frame: whether it
// held the keyboard for its shell (TerminalViewOutput::keyboard).
void note_terminal_keyboard(std::uint64_t tab_id, bool held);

// The target as the last frame left it, for the App's active tab.
DirectKeysTarget direct_keys_target(const App& app);

// Sends what plan_direct_keys takes of `events` to the active tab's
// session; returns how many events it took.
std::size_t send_direct_keys(App& app, std::span<const KeyboardEvent> events);

// Hooks send_direct_keys into the window's keyboard reads; `app` must
// outlive the window's loop (the window drops the hook before the app).
void install_direct_keys(App& app, const GuiContext& ctx);

}  // namespace qv
