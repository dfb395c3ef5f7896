#pragma once
// The pointer over a terminal: selecting with the primary button (drag,
// auto-scroll past the text's edge, Shift to extend, copy on release), the
// wheel, and the secondary click that copies or pastes. The view reads its
// toolkit's pointer into a PointerFrame once a frame and hands it here.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "terminal/terminal_state.h"

namespace qv::term {

// One frame of the pointer over a view. Positions are in points from the
// text area's top-left corner.
struct PointerFrame {
    float x = 0.0f, y = 0.0f;
    bool position_known = true;  // false while the pointer is outside the window
    float press_x = 0.0f, press_y = 0.0f;  // where the primary button went down
    bool primary_down = false;
    // The primary press began on the view and has moved past the drag threshold.
    bool dragging = false;
    // The press that began on the view ended in this frame.
    bool press_ended = false;
    bool primary_released = false;  // the primary button came up in this frame
    bool hovered = false;           // over the view, nothing in front of it
    float wheel = 0.0f;             // notches; positive = towards older lines
    bool secondary_click = false;   // on the view
    bool shift = false;
    bool font_modifier = false;  // Ctrl, or Cmd on macOS
    double now = 0.0;            // seconds, paces the auto-scroll

    float cell_width = 1.0f;
    float cell_height = 1.0f;
    float text_height = 0.0f;  // of the text area
};

struct PointerResult {
    std::optional<std::string> copy;  // for the clipboard
    std::string outgoing;             // for the shell: a paste
    std::optional<std::chrono::milliseconds> repaint;
};

// The primary button. A drag selects from the cell it was pressed on (with
// Shift it moves the end of the selection there instead) to the pointer,
// scrolling while the pointer is above or below the text; its end copies. A
// click leaves an empty selection at its cell, or with Shift extends the
// selection to it and copies.
PointerResult apply_primary_pointer(TerminalState& state, const PointerFrame& frame);

// The wheel, then the secondary click. Three rows a notch, the font size
// with the font modifier. A secondary click copies the selection and drops
// it; with none, and with the keyboard, it pastes the clipboard's text.
PointerResult apply_wheel_and_secondary(TerminalState& state, const PointerFrame& frame, bool has_focus,
                                        const std::function<std::optional<std::string>()>& clipboard);

}  // namespace qv::term
