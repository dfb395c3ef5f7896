#pragma once
// The terminal view drawn with Dear ImGui: one call per frame paints a tab's
// screen with draw lists and turns the frame's input into bytes for the shell.

#include <imgui.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "terminal/input.h"
#include "terminal/terminal_state.h"

namespace qv::term {

// ImGui 1.86 keeps no ordered input queue, so the view gets its own: the
// window's key and character events in the order they happened, taken once
// per frame.
class TerminalInputQueue {
public:
    // A GLFW key event (GLFW_PRESS, GLFW_REPEAT or GLFW_RELEASE).
    void push_glfw_key(int glfw_key, int action, int glfw_mods);
    // A GLFW character with the modifiers held: typed text; one typed with
    // Alt held (Meta) goes with its key press, and one typed with Ctrl held
    // is left to its key.
    void push_glfw_char(char32_t code_point, int glfw_mods);

    void push(InputEvent event) { events_.push_back(std::move(event)); }
    // The events since the last call, in order.
    std::vector<InputEvent> take();

private:
    std::vector<InputEvent> events_;
};

// Whether, as the frame starts, a widget other than a terminal view holds
// the toolkit's keyboard (a text field being typed into, say): that frame's
// keys are the widget's, also the Enter or Escape with which it lets go, and
// must not reach a shell as well.
bool keyboard_held_elsewhere();

// The key of a GLFW key code; Key::Other for keys the view does not use.
Key key_from_glfw(int glfw_key);
KeyMods mods_from_glfw(int glfw_mods);

// Every size the view draws its monospace font at (8 to 32 points, whole
// sizes; the scroll indicator's 11 among them): ImGui 1.86 needs them all in
// the atlas.
std::vector<float> terminal_font_sizes();

// What the view needs from the program around it.
struct TerminalViewEnv {
    // The monospace font baked at that size; null uses the current font.
    std::function<ImFont*(float size)> font_for;
    // A frame after the delay (0 = as soon as possible).
    std::function<void(std::chrono::milliseconds)> repaint;
    // The clipboard's plain text, for a secondary-click or shortcut paste.
    std::function<std::optional<std::string>()> clipboard_text;
    // Places text on the clipboard.
    std::function<void(const std::string&)> copy_text;
};

// Draws the view in the space left in the current ImGui window. `events` are
// this frame's input events; the ones the view takes for itself (find, font
// and paste shortcuts, F3 while the find bar shows) are removed.
TerminalViewOutput show_terminal(TerminalState& state, bool active, std::vector<InputEvent>& events,
                                 const TerminalViewEnv& env);

}  // namespace qv::term
