/*
 * Checks the path from a key, a typed character, a paste or a GLFW event to the bytes a terminal
 * program reads. Key presses go through key_press_bytes one at a time, whole frames of events
 * through events_to_bytes, and pasted text through convert_paste. The GLFW part pushes raw window
 * events into a TerminalInputQueue, takes them out as view events and converts those, so it covers
 * the whole chain. What Alt does depends on the constant kAltIsMeta, and the expectations change
 * with it. The remaining tests cover shortcut recognition, key and modifier mapping and the list
 * of font sizes.
 */
#include "terminal/input.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "terminal/view/glfw_keys.h"
#include "terminal/view/terminal_view.h"

#include <vector>

namespace qv::term {
namespace {

// Leaves out the typed text, so each result depends on the key, the modifiers and the cursor mode
// alone. Application cursor mode turns ESC [ into ESC O for the arrows, Home and End, while Page
// Up keeps its ~ form.
TEST(KeyInput, SequencesByModifiers) {
    // Empty bytes mean that the press itself sends nothing: a plain A or Space reaches the program
    // as typed text, and sending it here too would double it.
    struct Case {
        Key key;
        KeyMods mods;
        bool app_cursor;
        std::string bytes;
    };
    const KeyMods none{}, ctrl{.ctrl = true}, alt{.alt = true}, ctrl_alt{.ctrl = true, .alt = true},
        cmd{.super = true}, shift{.shift = true};
    // Ctrl keeps the low five bits of the character: C is 0x43 and gives 0x03, and the open
    // bracket is 0x5b and gives 0x1b, the same byte as Escape. Ctrl leaves an arrow's sequence as
    // it is, while Alt puts one more ESC in front of it.
    const std::vector<Case> cases = {
        {Key::ArrowUp, none, false, "\x1b[A"},     {Key::ArrowLeft, cmd, false, "\x1b[D"},
        {Key::ArrowUp, none, true, "\x1bOA"},      {Key::ArrowDown, none, true, "\x1bOB"},
        {Key::ArrowRight, none, true, "\x1bOC"},   {Key::ArrowLeft, none, true, "\x1bOD"},
        {Key::Home, none, true, "\x1bOH"},         {Key::End, none, true, "\x1bOF"},
        {Key::Home, none, false, "\x1b[H"},        {Key::End, none, false, "\x1b[F"},
        {Key::PageUp, none, true, "\x1b[5~"},      {Key::Delete, none, false, "\x1b[3~"},
        {Key::Insert, none, false, "\x1b[2~"},     {Key::PageDown, none, false, "\x1b[6~"},
        {Key::Escape, none, false, "\x1b"},        {Key::Tab, shift, false, "\t"},
        {Key::Backspace, none, false, "\x7f"},     {Key::Enter, none, false, "\r"},
        {Key::F1, none, false, "\x1bOP"},          {Key::F3, none, false, "\x1bOR"},
        {Key::F5, none, false, "\x1b[15~"},        {Key::F12, none, false, "\x1b[24~"},
        {Key::C, ctrl, false, "\x03"},             {Key::A, ctrl, false, "\x01"},
        {Key::Z, ctrl, false, "\x1a"},             {Key::OpenBracket, ctrl, false, "\x1b"},
        {Key::Backslash, ctrl, false, "\x1c"},     {Key::CloseBracket, ctrl, false, "\x1d"},
        {Key::Space, ctrl, false, ""},             {Key::ArrowUp, ctrl, false, "\x1b[A"},
        {Key::Backspace, alt, false, "\x1b\x7f"},  {Key::ArrowUp, ctrl_alt, true, "\x1b\x1bOA"},
        {Key::Space, none, false, ""},             {Key::A, none, false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(key_press_bytes(c.key, c.mods, c.app_cursor), c.bytes) << static_cast<int>(c.key);
}

// The platform's chords: Alt is Meta on Linux (ESC, then what the key gives
// without it), Ctrl+Shift+C copies instead of interrupting; the macOS Option
// key only prefixes the keys of the sequence table.
TEST(KeyInput, PlatformChords) {
    // Here typed is the text that came with the press; it is empty when no character event
    // accompanied the key.
    struct Case {
        Key key;
        KeyMods mods;
        std::string typed;
        std::string bytes;
    };
    const KeyMods alt{.alt = true}, alt_shift{.shift = true, .alt = true}, ctrl_alt{.ctrl = true, .alt = true},
        ctrl_shift{.ctrl = true, .shift = true}, cmd{.super = true};
    // With Alt as Meta and no typed text, a letter key falls back on its own letter, with Shift
    // choosing the case, while Key::Other has nothing to fall back on and sends nothing.
    // Ctrl+Shift gives no bytes for C, V and F, but D still gives 0x04. Literals such as "\x1b"
    // "b" are split because b is a hex digit and would otherwise be read as part of the escape.
    const std::vector<Case> cases = kAltIsMeta ? std::vector<Case>{
        {Key::B, alt, "b", "\x1b" "b"},         {Key::F, alt, "f", "\x1b" "f"},
        {Key::D, alt, "d", "\x1b" "d"},         {Key::X, alt, "x", "\x1b" "x"},
        {Key::Other, alt, ".", "\x1b."},        {Key::B, alt_shift, "B", "\x1b" "B"},
        {Key::Other, alt_shift, ">", "\x1b>"},  {Key::Space, alt, " ", "\x1b "},
        {Key::B, alt, "", "\x1b" "b"},          {Key::B, alt_shift, "", "\x1b" "B"},
        {Key::Other, alt, "", ""},               {Key::C, ctrl_alt, "c", "\x1b\x03"},
        {Key::Backspace, alt, "", "\x1b\x7f"},  {Key::Enter, alt, "", "\x1b\r"},
        {Key::C, ctrl_shift, "", ""},            {Key::V, ctrl_shift, "", ""},
        {Key::F, ctrl_shift, "", ""},            {Key::C, cmd, "", ""},
        {Key::C, {.ctrl = true}, "", "\x03"},   {Key::D, ctrl_shift, "", "\x04"},
        {Key::C, {.ctrl = true, .shift = true, .alt = true}, "", ""},
    } : std::vector<Case>{
        {Key::B, alt, "b", ""},                  {Key::C, ctrl_alt, "c", ""},
        {Key::Backspace, alt, "", "\x1b\x7f"},  {Key::C, ctrl_shift, "", ""},
        {Key::C, {.ctrl = true}, "", "\x03"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(key_press_bytes(c.key, c.mods, false, c.typed), c.bytes)
            << static_cast<int>(c.key) << " typed '" << c.typed << "'";
}

// The window's GLFW events as the queue turns them into the view's events:
// a character typed with Alt goes with its key, one with Ctrl is its key's.
TEST(KeyInput, GlfwEventsBecomeTheViewsEvents) {
    TerminalInputQueue queue;
    // The press of L gives no bytes and the character gives "l", so the letter arrives once; the
    // release adds nothing.
    push_glfw_key(queue, GLFW_KEY_L, GLFW_PRESS, 0);
    push_glfw_char(queue, U'l', 0);
    push_glfw_key(queue, GLFW_KEY_L, GLFW_RELEASE, 0);
    push_glfw_key(queue, GLFW_KEY_B, GLFW_PRESS, GLFW_MOD_ALT);
    push_glfw_char(queue, U'b', GLFW_MOD_ALT);
    // The character carries what the layout made of the key, here > from Shift and the period key,
    // which the key code alone does not tell.
    push_glfw_key(queue, GLFW_KEY_PERIOD, GLFW_PRESS, GLFW_MOD_ALT | GLFW_MOD_SHIFT);
    push_glfw_char(queue, U'>', GLFW_MOD_ALT | GLFW_MOD_SHIFT);
    // The press already yields 0x03, so the character c that follows with Ctrl held must be
    // dropped or the program would read both.
    push_glfw_key(queue, GLFW_KEY_C, GLFW_PRESS, GLFW_MOD_CONTROL);
    push_glfw_char(queue, U'c', GLFW_MOD_CONTROL);
    push_glfw_key(queue, GLFW_KEY_BACKSPACE, GLFW_REPEAT, 0);
    push_glfw_char(queue, U'\u00e9', GLFW_MOD_SHIFT);
    const std::vector<InputEvent> events = queue.take();
    // The first take empties the queue; events left behind would be sent again in the next frame.
    EXPECT_TRUE(queue.take().empty());
    // One of these two strings is empty on each platform: Alt text either gets an ESC in front of
    // each character or stays plain text.
    const std::string meta = kAltIsMeta ? "\x1b" "b\x1b>" : "";
    const std::string typed_with_alt = kAltIsMeta ? "" : "b>";
    EXPECT_EQ(events_to_bytes(events, false, false), "l" + meta + typed_with_alt + "\x03\x7f\u00e9");
}

TEST(KeyInput, FrameEventsInOrderReleasesIgnored) {
    // The list mixes typed text, keys and a paste in one frame, since grouping them by kind would
    // change what the program reads.
    const std::vector<InputEvent> events = {
        InputEvent::typed("l"),
        InputEvent::key_press(Key::Backspace),
        InputEvent::key_press(Key::Backspace),  // a repeat counts as a press
        InputEvent::key_release(Key::Backspace),
        InputEvent::typed("s \u00e9"),
        InputEvent::paste("a\nb"),
        InputEvent::key_press(Key::Enter),
    };
    EXPECT_EQ(events_to_bytes(events, false, false), "l\x7f\x7fs \u00e9a\rb\r");
    // Bracketing wraps the pasted part alone; the typed text before it and the Enter after it stay
    // outside the markers.
    EXPECT_EQ(events_to_bytes(events, true, false), "l\x7f\x7fs \u00e9\x1b[200~a\rb\x1b[201~\r");
}

// CR LF and a lone LF both become one CR, the byte that Enter sends. An empty bracketed paste
// still sends both markers, and tabs pass unchanged.
TEST(PasteInput, LineEndsAndBracketing) {
    EXPECT_EQ(convert_paste("a\r\nb\nc", false), "a\rb\rc");
    EXPECT_EQ(convert_paste("a\r\nb\nc", true), "\x1b[200~a\rb\rc\x1b[201~");
    EXPECT_EQ(convert_paste("", true), "\x1b[200~\x1b[201~");
    EXPECT_EQ(convert_paste("x\x1b[201~y", false), "x\x1b[201~y");
    // An end marker inside the text would close the paste early and make the rest look typed, so
    // it is removed, but only when bracketing is on.
    EXPECT_EQ(convert_paste("x\x1b[201~y", true), "\x1b[200~xy\x1b[201~");
    // Removing the marker once must not leave a new one built from its halves.
    EXPECT_EQ(convert_paste("\x1b[20\x1b[201~1~rm", true), "\x1b[200~[201~rm\x1b[201~");
    // The bytes C2 9B are U+009B, the single-character form of ESC [, so it goes too and leaves
    // "201~" as plain text. The literal is split because the 2 would otherwise extend the hex
    // escape.
    EXPECT_EQ(convert_paste("a\xc2\x9b" "201~b", true), "\x1b[200~a201~b\x1b[201~");
    EXPECT_EQ(convert_paste("tab\tstays\r", true), "\x1b[200~tab\tstays\r\x1b[201~");
}

// Ctrl+F and Ctrl+V alone are control characters that shell programs use, so find and paste need
// Shift as well; for find, Super alone also works.
TEST(Shortcuts, CtrlLettersStayWithTheShell) {
    EXPECT_TRUE(is_find_shortcut(Key::F, {.ctrl = true, .shift = true}));
    EXPECT_TRUE(is_find_shortcut(Key::F, {.super = true}));
    EXPECT_FALSE(is_find_shortcut(Key::F, {.ctrl = true}));
    EXPECT_TRUE(is_paste_shortcut(Key::V, {.ctrl = true, .shift = true}));
    EXPECT_FALSE(is_paste_shortcut(Key::V, {.ctrl = true}));
    EXPECT_TRUE(is_font_modifier({.ctrl = true}));
    EXPECT_FALSE(is_font_modifier({.shift = true}));
}

TEST(KeyInput, GlfwKeysAndModifiers) {
    // The first and last of the letters and of the function keys show a mapping that is shifted by
    // one. The keypad's Enter becomes the ordinary Enter, and F13, past the last mapped function
    // key, becomes Other.
    EXPECT_EQ(key_from_glfw(GLFW_KEY_A), Key::A);
    EXPECT_EQ(key_from_glfw(GLFW_KEY_Z), Key::Z);
    EXPECT_EQ(key_from_glfw(GLFW_KEY_F1), Key::F1);
    EXPECT_EQ(key_from_glfw(GLFW_KEY_F12), Key::F12);
    EXPECT_EQ(key_from_glfw(GLFW_KEY_UP), Key::ArrowUp);
    EXPECT_EQ(key_from_glfw(GLFW_KEY_KP_ENTER), Key::Enter);
    EXPECT_EQ(key_from_glfw(GLFW_KEY_LEFT_BRACKET), Key::OpenBracket);
    EXPECT_EQ(key_from_glfw(GLFW_KEY_EQUAL), Key::Equals);
    EXPECT_EQ(key_from_glfw(GLFW_KEY_F13), Key::Other);
    const KeyMods m = mods_from_glfw(GLFW_MOD_CONTROL | GLFW_MOD_SHIFT);
    EXPECT_TRUE(m.ctrl && m.shift && !m.alt && !m.super);
    EXPECT_TRUE(mods_from_glfw(GLFW_MOD_SUPER).super);
    EXPECT_TRUE(mods_from_glfw(GLFW_MOD_ALT).alt);
}

TEST(KeyInput, QueueKeepsTheOrder) {
    TerminalInputQueue queue;
    queue.push(InputEvent::typed("a"));
    queue.push(InputEvent::key_press(Key::Enter));
    const auto events = queue.take();
    // Stops the test here on a wrong count, because the next lines index both events.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].text, "a");
    EXPECT_EQ(events[1].key, Key::Enter);
    EXPECT_TRUE(queue.take().empty());
}

TEST(FontSizes, EveryWholeSizeFromEightToThirtyTwo) {
    const std::vector<float> sizes = terminal_font_sizes();
    // Both ends count, so 32 - 8 + 1 = 25 sizes; whole numbers this small are exact in a float,
    // which makes plain equality right.
    ASSERT_EQ(sizes.size(), 25u);
    EXPECT_EQ(sizes.front(), 8.0f);
    EXPECT_EQ(sizes.back(), 32.0f);
}

}  // namespace
}  // namespace qv::term
