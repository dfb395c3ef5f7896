/*
 * Collects key and character events in order and turns them into the bytes a shell reads. push_key
 * and push_char fill the queue, take empties it, and events_to_bytes sends pastes through
 * convert_paste and key presses through key_press_bytes, which falls back on key_sequence. A plain
 * character travels as a Text event, so its own key press yields nothing. Outside the queue no
 * state is kept: the cursor and paste modes come in as arguments.
 */
#include "terminal/input.h"

#include "core/utf8.h"

namespace qv::term {

namespace {

// Relies on A to Z standing together and in order in Key, as does the letter arithmetic in
// key_press_bytes.
bool is_letter(Key key) { return key >= Key::A && key <= Key::Z; }

}  // namespace

void TerminalInputQueue::push_key(Key key, bool pressed, KeyMods mods) {
    InputEvent e = InputEvent::key_press(key, mods);
    e.pressed = pressed;
    events_.push_back(std::move(e));
}

void TerminalInputQueue::push_char(char32_t code_point, KeyMods mods) {
    if (mods.ctrl) return;
    std::string text;
    append_utf8(text, code_point);
    if (mods.alt && kAltIsMeta) {
        // The window reports the character right after its key.
        if (!events_.empty() && events_.back().kind == InputEvent::Kind::Key && events_.back().pressed &&
            events_.back().mods.alt && events_.back().text.empty()) {
            events_.back().text = std::move(text);
        } else {
            // Without a waiting Alt press the character gets a press of its own. Key::Other has no
            // sequence, so key_press_bytes sends ESC and this text.
            InputEvent e = InputEvent::key_press(Key::Other, mods);
            e.text = std::move(text);
            events_.push_back(std::move(e));
        }
        return;
    }
    events_.push_back(InputEvent::typed(std::move(text)));
}

std::vector<InputEvent> TerminalInputQueue::take() {
    std::vector<InputEvent> out;
    out.swap(events_);
    return out;
}

std::string key_sequence(Key key, bool application_cursor) {
    const char* csi = application_cursor ? "\x1bO" : "\x1b[";
    switch (key) {
    case Key::ArrowUp: return std::string(csi) + "A";
    case Key::ArrowDown: return std::string(csi) + "B";
    case Key::ArrowRight: return std::string(csi) + "C";
    case Key::ArrowLeft: return std::string(csi) + "D";
    case Key::Home: return std::string(csi) + "H";
    case Key::End: return std::string(csi) + "F";
    case Key::Insert: return "\x1b[2~";
    case Key::Delete: return "\x1b[3~";
    case Key::PageUp: return "\x1b[5~";
    case Key::PageDown: return "\x1b[6~";
    case Key::Escape: return "\x1b";
    case Key::Tab: return "\t";
    case Key::Backspace: return "\x7f";
    case Key::Enter: return "\r";
    case Key::F1: return "\x1bOP";
    case Key::F2: return "\x1bOQ";
    case Key::F3: return "\x1bOR";
    case Key::F4: return "\x1bOS";
    case Key::F5: return "\x1b[15~";
    case Key::F6: return "\x1b[17~";
    case Key::F7: return "\x1b[18~";
    case Key::F8: return "\x1b[19~";
    case Key::F9: return "\x1b[20~";
    case Key::F10: return "\x1b[21~";
    case Key::F11: return "\x1b[23~";
    case Key::F12: return "\x1b[24~";
    default: return {};
    }
}

std::string key_press_bytes(Key key, KeyMods mods, bool application_cursor, std::string_view typed) {
    // Comes before the Ctrl branch, which ignores Shift and would turn Ctrl+Shift+C into byte 3.
    if (is_find_shortcut(key, mods) || is_copy_shortcut(key, mods) || is_paste_shortcut(key, mods)) return {};
    if (mods.alt && kAltIsMeta) {
        KeyMods without_alt = mods;
        without_alt.alt = false;
        // Recurses once at most, since Alt is now off. Ctrl+Alt+C gets byte 3 here and leaves as
        // ESC and byte 3.
        std::string bytes = key_press_bytes(key, without_alt, application_cursor);
        if (bytes.empty() && !mods.ctrl) {
            if (!typed.empty()) {
                bytes = typed;
            } else if (is_letter(key)) {
                // With no character known, the letter is rebuilt from the key: Alt+Shift+B gives
                // 'A' + 1, so ESC B.
                const char base = mods.shift ? 'A' : 'a';
                bytes = std::string(1, static_cast<char>(base + (static_cast<int>(key) - static_cast<int>(Key::A))));
            }
        }
        // A key that gives nothing must not send a lone ESC.
        return bytes.empty() ? bytes : "\x1b" + bytes;
    }
    if (mods.ctrl && !mods.alt) {
        // A is 1 and Z is 26, so Ctrl+C gives 2 + 1 = 3.
        if (is_letter(key)) return std::string(1, static_cast<char>(static_cast<int>(key) - static_cast<int>(Key::A) + 1));
        if (key == Key::OpenBracket) return "\x1b";
        if (key == Key::Backslash) return "\x1c";
        if (key == Key::CloseBracket) return "\x1d";
        return key_sequence(key, application_cursor);
    }
    // Reached only where Alt is not Meta; a letter has no sequence and sends nothing from its key.
    if (mods.alt) {
        std::string seq = key_sequence(key, application_cursor);
        return seq.empty() ? seq : "\x1b" + seq;
    }
    return key_sequence(key, application_cursor);
}

std::string convert_paste(std::string_view text, bool bracketed) {
    std::string out;
    out.reserve(text.size() + 12);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR LF pair is taken as one, or it would give two CRs: "a\r\nb\n" becomes "a\rb\r". A
        // lone CR is kept as it is.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += '\r';
            ++i;
        } else if (text[i] == '\n') {
            out += '\r';
        } else {
            out += text[i];
        }
    }
    if (!bracketed) return out;
    // Dropping only the end marker could join a new one out of its halves,
    // so every ESC and every C1 CSI (U+009B) goes too.
    std::string body;
    body.reserve(out.size());
    constexpr std::string_view end_marker = "\x1b[201~";
    for (std::size_t i = 0; i < out.size();) {
        // The whole marker is tested before the single ESC; the other way round, its "[201~" would
        // stay behind as text.
        if (std::string_view(out).substr(i, end_marker.size()) == end_marker) {
            i += end_marker.size();
        } else if (out[i] == '\x1b') {
            ++i;
        } else if (out[i] == '\xc2' && i + 1 < out.size() && out[i + 1] == '\x9b') {
            i += 2;
        } else {
            body += out[i++];
        }
    }
    return "\x1b[200~" + body + std::string(end_marker);
}

std::string events_to_bytes(std::span<const InputEvent> events, bool bracketed_paste, bool application_cursor) {
    std::string out;
    for (const InputEvent& e : events) {
        switch (e.kind) {
        case InputEvent::Kind::Paste: out += convert_paste(e.text, bracketed_paste); break;
        case InputEvent::Kind::Text: out += e.text; break;
        case InputEvent::Kind::Key:
            // For a Key event, text holds the character push_char attached to an Alt press, and is
            // empty otherwise.
            if (e.pressed) out += key_press_bytes(e.key, e.mods, application_cursor, e.text);
            break;
        }
    }
    return out;
}

bool is_font_modifier(KeyMods mods) { return mods.ctrl || mods.super; }

// Ctrl+F without Shift is no shortcut and still reaches the shell as byte 6. Alt is not looked at,
// so holding it as well changes nothing.
bool is_find_shortcut(Key key, KeyMods mods) { return key == Key::F && (mods.super || (mods.ctrl && mods.shift)); }

bool is_copy_shortcut(Key key, KeyMods mods) { return key == Key::C && (mods.super || (mods.ctrl && mods.shift)); }

bool is_paste_shortcut(Key key, KeyMods mods) { return key == Key::V && (mods.super || (mods.ctrl && mods.shift)); }

}  // namespace qv::term
