#pragma once
// GLFW's key codes and modifier bits to the terminal's keys: the window's
// key and character callbacks feed a TerminalInputQueue through these, and
// key_press_bytes (terminal/input.h) then gives the bytes for the shell.

#include "terminal/input.h"

namespace qv::term {

// The key of a GLFW key code; Key::Other for keys the terminal does not use.
Key key_from_glfw(int glfw_key);
KeyMods mods_from_glfw(int glfw_mods);

// A GLFW key event (GLFW_PRESS, GLFW_REPEAT or GLFW_RELEASE).
void push_glfw_key(TerminalInputQueue& queue, int glfw_key, int action, int glfw_mods);
// A GLFW character with the modifiers held.
void push_glfw_char(TerminalInputQueue& queue, char32_t code_point, int glfw_mods);

}  // namespace qv::term
