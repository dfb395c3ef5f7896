/*
 * Translates GLFW key codes, modifier bits and window events into the view's own Key and KeyMods
 * values and puts them on a TerminalInputQueue, so that code reading the queue needs no GLFW
 * constants.
 */
#include "terminal/view/glfw_keys.h"

#include <GLFW/glfw3.h>

namespace qv::term {

Key key_from_glfw(int k) {
    // Letters and function keys are mapped by their distance from the first one, so Key must keep
    // A to Z and F1 to F12 in unbroken order.
    if (k >= GLFW_KEY_A && k <= GLFW_KEY_Z) return static_cast<Key>(static_cast<int>(Key::A) + (k - GLFW_KEY_A));
    if (k >= GLFW_KEY_F1 && k <= GLFW_KEY_F12) return static_cast<Key>(static_cast<int>(Key::F1) + (k - GLFW_KEY_F1));
    switch (k) {
    // Keypad twins share a key with the main block, except that keypad add is Plus while the main
    // key is Equals.
    case GLFW_KEY_0: case GLFW_KEY_KP_0: return Key::Num0;
    case GLFW_KEY_MINUS: case GLFW_KEY_KP_SUBTRACT: return Key::Minus;
    case GLFW_KEY_EQUAL: return Key::Equals;
    case GLFW_KEY_KP_ADD: return Key::Plus;
    case GLFW_KEY_SPACE: return Key::Space;
    case GLFW_KEY_LEFT_BRACKET: return Key::OpenBracket;
    case GLFW_KEY_BACKSLASH: return Key::Backslash;
    case GLFW_KEY_RIGHT_BRACKET: return Key::CloseBracket;
    case GLFW_KEY_UP: return Key::ArrowUp;
    case GLFW_KEY_DOWN: return Key::ArrowDown;
    case GLFW_KEY_RIGHT: return Key::ArrowRight;
    case GLFW_KEY_LEFT: return Key::ArrowLeft;
    case GLFW_KEY_HOME: return Key::Home;
    case GLFW_KEY_END: return Key::End;
    case GLFW_KEY_INSERT: return Key::Insert;
    case GLFW_KEY_DELETE: return Key::Delete;
    case GLFW_KEY_PAGE_UP: return Key::PageUp;
    case GLFW_KEY_PAGE_DOWN: return Key::PageDown;
    case GLFW_KEY_ESCAPE: return Key::Escape;
    case GLFW_KEY_TAB: return Key::Tab;
    case GLFW_KEY_BACKSPACE: return Key::Backspace;
    case GLFW_KEY_ENTER: case GLFW_KEY_KP_ENTER: return Key::Enter;
    // The digits 1 to 9 end up here too; the text they type arrives through push_glfw_char.
    default: return Key::Other;
    }
}

KeyMods mods_from_glfw(int m) {
    // The values are given by position: control, shift, alt, super.
    return {(m & GLFW_MOD_CONTROL) != 0, (m & GLFW_MOD_SHIFT) != 0, (m & GLFW_MOD_ALT) != 0, (m & GLFW_MOD_SUPER) != 0};
}

void push_glfw_key(TerminalInputQueue& queue, int glfw_key, int action, int glfw_mods) {
    // GLFW_REPEAT counts as pressed, so a held key queues further presses.
    queue.push_key(key_from_glfw(glfw_key), action != GLFW_RELEASE, mods_from_glfw(glfw_mods));
}

void push_glfw_char(TerminalInputQueue& queue, char32_t code_point, int glfw_mods) {
    queue.push_char(code_point, mods_from_glfw(glfw_mods));
}

}  // namespace qv::term
