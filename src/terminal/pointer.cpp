/*
 * Turns one frame of pointer input into selection changes, scrolling, and text to copy or paste.
 * Both functions change the TerminalState they are given and return side effects in a
 * PointerResult for the caller to carry out. A drag lives across frames through state.selecting,
 * which the primary handler sets and either handler can clear.
 */
#include "terminal/pointer.h"

#include "terminal/input.h"

namespace qv::term {

namespace {

CellPos cell_of(const TerminalState& state, const PointerFrame& p, float x, float y) {
    return cell_at(state, x, y, p.cell_width, p.cell_height);
}

}  // namespace

PointerResult apply_primary_pointer(TerminalState& state, const PointerFrame& p) {
    PointerResult result;
    if (p.dragging && state.selecting && p.primary_down && p.position_known) {
        // Signed distance outside the text: y = -5 gives 5, y = 410 with a text height of 400
        // gives -10, and inside it is 0.
        const float above = p.y < 0.0f ? -p.y : (p.y > p.text_height ? -(p.y - p.text_height) : 0.0f);
        if (drag_autoscroll(state, above, p.cell_height, p.now)) result.repaint = std::chrono::milliseconds(40);
    }
    if (p.dragging && !state.selecting && p.primary_down) {
        const CellPos c = cell_of(state, p, p.press_x, p.press_y);
        // Shift keeps the existing anchor and moves only the head. The pointer's own cell is first
        // used in the next frame, once selecting is set.
        if (!p.shift || !state.selection) state.selection = Selection{c, c};
        else state.selection->head = c;
        state.selecting = true;
    } else if (p.dragging && state.selecting && p.primary_down && state.selection && p.position_known) {
        state.selection->head = cell_of(state, p, p.x, p.y);
    }
    // Ending a drag needs no known position: the head stays at the last cell it was given.
    if (p.press_ended && state.selecting) {
        state.selecting = false;
        result.copy = selection_text(state);
    } else if (p.press_ended && p.primary_released) {
        if (!p.position_known) {
            state.selection.reset();
        } else if (p.shift && state.selection) {
            state.selection->head = cell_of(state, p, p.x, p.y);
            result.copy = selection_text(state);
        } else {
            const CellPos c = cell_of(state, p, p.x, p.y);
            // Equal ends keep an anchor for a later Shift click, while a secondary click still
            // treats the selection as empty and can paste.
            state.selection = Selection{c, c};
        }
    }
    return result;
}

PointerResult apply_wheel_and_secondary(TerminalState& state, const PointerFrame& p, bool has_focus,
                                        const std::function<std::optional<std::string>()>& clipboard) {
    PointerResult result;
    if (p.hovered && p.wheel != 0.0f) {
        if (apply_wheel(state, p.wheel * 3.0f * p.cell_height, p.font_modifier, p.cell_height))
            result.repaint = std::chrono::milliseconds(0);
    }
    if (p.secondary_click) {
        if (state.selection && !state.selection->empty()) {
            result.copy = selection_text(state);
            state.selection.reset();
            // Left set, this would stop a drag still in progress from starting a new selection.
            state.selecting = false;
        } else if (has_focus && clipboard) {
            if (auto text = clipboard()) result.outgoing = convert_paste(*text, state.screen.bracketed_paste());
        }
    }
    return result;
}

}  // namespace qv::term
