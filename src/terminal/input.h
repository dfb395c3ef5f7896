#pragma once
// Keys, typed text and pastes to the bytes the shell receives.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::term {

enum class Key : std::uint8_t {
    Other,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Num0, Minus, Equals, Plus, Space,
    OpenBracket, Backslash, CloseBracket,
    ArrowUp, ArrowDown, ArrowRight, ArrowLeft, Home, End, Insert, Delete, PageUp, PageDown,
    Escape, Tab, Backspace, Enter,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

struct KeyMods {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;    // Alt; Option on macOS
    bool super = false;  // Super; Cmd on macOS
};

// Alt is Meta on Linux, as in every terminal there: ESC, then what the key
// gives without Alt. The macOS Option key composes characters instead, and
// only the keys of the sequence table take the ESC prefix.
#ifdef __APPLE__
inline constexpr bool kAltIsMeta = false;
#else
inline constexpr bool kAltIsMeta = true;
#endif

// One input event of a frame, in the order they happened.
struct InputEvent {
    enum class Kind : std::uint8_t { Text, Paste, Key };
    Kind kind = Kind::Text;
    std::string text;  // Text and Paste; for a Key, the character it typed with Alt held (Meta)
    Key key = Key::Other;
    bool pressed = true;  // a repeat counts as a press
    KeyMods mods;

    static InputEvent typed(std::string text) { return {Kind::Text, std::move(text), Key::Other, true, {}}; }
    static InputEvent paste(std::string text) { return {Kind::Paste, std::move(text), Key::Other, true, {}}; }
    static InputEvent key_press(Key key, KeyMods mods = {}) { return {Kind::Key, {}, key, true, mods}; }
    static InputEvent key_release(Key key, KeyMods mods = {}) { return {Kind::Key, {}, key, false, mods}; }
};

// The window's key and character events in the order they happened, taken
// once per frame: ImGui 1.86 keeps no ordered input queue of its own.
class TerminalInputQueue {
public:
    // A key press (a repeat counts as one) or release.
    void push_key(Key key, bool pressed, KeyMods mods);
    // A character with the modifiers held: typed text; one typed with Alt
    // held (Meta) goes with its key press, and one typed with Ctrl held is
    // left to its key.
    void push_char(char32_t code_point, KeyMods mods);

    void push(InputEvent event) { events_.push_back(std::move(event)); }
    // The events since the last call, in order.
    std::vector<InputEvent> take();

private:
    std::vector<InputEvent> events_;
};

// The bytes of a key without modifiers; empty for keys outside the table.
// In application cursor mode the arrows, Home and End use ESC O.
std::string key_sequence(Key key, bool application_cursor);

// The bytes of one key press with its modifiers. `typed` is the character
// the key gives with Shift applied, when one is known: a Meta chord sends it.
// The view's own chords (copy, paste, find) give nothing.
std::string key_press_bytes(Key key, KeyMods mods, bool application_cursor, std::string_view typed = {});

// CR LF and LF become CR; when bracketed, whatever could end the bracket
// early (the end marker, ESC and the C1 CSI) is removed and the text framed.
std::string convert_paste(std::string_view text, bool bracketed);

// The bytes of a frame's events (releases ignored).
std::string events_to_bytes(std::span<const InputEvent> events, bool bracketed_paste, bool application_cursor);

// The keys that the view takes itself on this platform: Ctrl for the font
// keys, Ctrl+Shift for find, copy and paste, so Ctrl+letter still reaches the
// shell; Cmd on macOS.
bool is_font_modifier(KeyMods mods);
bool is_find_shortcut(Key key, KeyMods mods);
bool is_copy_shortcut(Key key, KeyMods mods);
bool is_paste_shortcut(Key key, KeyMods mods);

}  // namespace qv::term
