#pragma once
// The terminal view drawn with Dear ImGui: one call per frame paints a tab's
// screen with draw lists and hands the frame's keys and pointer to the
// terminal's rules (input.h, pointer.h), which give the bytes for the shell.

#include <imgui.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "terminal/input.h"
#include "terminal/terminal_state.h"

namespace qv::term {

// Whether, as the frame starts, a widget other than a terminal view holds
// the toolkit's keyboard (a text field being typed into, say): that frame's
// keys are the widget's, also the Enter or Escape with which it lets go, and
// must not reach a shell as well.
bool keyboard_held_elsewhere();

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

// What repaint_in_place changed: no pixel outside this rectangle (display
// coordinates) differs from what the last frame's draw data drew. Empty
// when the painted rows changed under nothing that shows.
struct InPlaceArea {
    ImVec2 min, max;
    bool empty() const { return max.x <= min.x || max.y <= min.y; }
};

// Output shown before the window's next frame is laid out: between frames,
// with the last frame's draw data still whole, paints the rows of `state`
// that changed again where that frame painted them, in its draw list. None,
// changing nothing, when the last frame did not paint this state, its output
// is the one painted or shows no change, or the rows cannot be painted in
// place (a find bar, a list that would outgrow its 16-bit indices). The next
// frame lays the window out as always.
std::optional<InPlaceArea> repaint_in_place(TerminalState& state);

}  // namespace qv::term
