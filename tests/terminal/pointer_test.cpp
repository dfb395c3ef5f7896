/*
 * Drives the terminal's pointer handling with scripted gestures and checks the selection, the
 * copied text, the outgoing bytes, the repaint requests and the scroll offset. A script is a list
 * of Step values in cell units; run turns each into one PointerFrame, passes it to
 * apply_primary_pointer and then apply_wheel_and_secondary, and collects their results in an
 * Outcome. What lasts between gestures lives in TerminalState, so a script can be split over
 * several runs on the same state. The table test uses this to prepare a selection or a scroll
 * position first and then check only the steps of interest.
 */
#include "terminal/pointer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qv::term {
namespace {

// Cell size used throughout: 8 x 16 points.
constexpr float kCw = 8.0f;
constexpr float kCh = 16.0f;

std::string lines(int count, int first = 0) {
    std::string out;
    for (int i = first; i < first + count; ++i) out += "line " + std::to_string(i) + "\r\n";
    return out;
}

// One frame of the pointer, at a cell of the visible grid (fractions and
// negative rows reach past the text's edges).
struct Step {
    // Drag stands for a frame in which the button is held and the drag threshold has been passed,
    // even if the pointer is still on the pressed cell.
    enum class Kind { Press, Drag, Release, Wheel, Secondary };
    Kind kind;
    float col = 0, row = 0;
    bool shift = false;
    // False means that the pointer's position is not available in this frame, as when it has left
    // the window; col and row then must not count.
    bool known = true;
    float notches = 0;
    bool font_modifier = false;
    bool hovered = true;
};

// These helpers fill Step by position, so the order of its first four fields matters to them.
Step press(float col, float row, bool shift = false) { return {Step::Kind::Press, col, row, shift}; }
Step drag(float col, float row, bool shift = false) { return {Step::Kind::Drag, col, row, shift}; }
Step release(float col, float row, bool shift = false) { return {Step::Kind::Release, col, row, shift}; }
Step release_outside() {
    Step s{Step::Kind::Release};
    s.known = false;
    return s;
}
Step wheel(float notches, bool font_modifier = false, bool hovered = true) {
    Step s{Step::Kind::Wheel};
    s.notches = notches;
    s.font_modifier = font_modifier;
    s.hovered = hovered;
    return s;
}
Step secondary() { return {Step::Kind::Secondary}; }

// A press, the frame in which it passes the drag threshold (which starts the
// selection at the pressed cell), a move, and the release.
std::vector<Step> drag_select(float col, float row, float to_col, float to_row) {
    return {press(col, row), drag(col, row), drag(to_col, to_row), release(to_col, to_row)};
}

// Copies and repaints are kept as lists, so a gesture that copies twice or asks for one frame too
// many shows up; outgoing bytes are simply joined in order.
struct Outcome {
    std::vector<std::string> copies;
    std::string outgoing;
    std::vector<std::chrono::milliseconds> repaints;
};

// Feeds the steps one frame each, the two halves in the order the view
// calls them, 50 ms apart.
Outcome run(TerminalState& s, const std::vector<Step>& steps, bool has_focus, const std::string& clipboard) {
    Outcome out;
    // One frame object serves the whole run, so the button state and the pressed position carry
    // over from step to step as they would in a real window.
    PointerFrame p;
    p.cell_width = kCw;
    p.cell_height = kCh;
    p.text_height = static_cast<float>(s.grid.rows) * kCh;
    double now = 1.0;
    for (const Step& step : steps) {
        // Clears what holds for a single frame. The primary_down flag is left out on purpose: it
        // stays set from the press until a release step clears it.
        p.dragging = p.press_ended = p.primary_released = p.secondary_click = false;
        p.wheel = 0;
        p.shift = step.shift;
        p.font_modifier = step.font_modifier;
        p.hovered = step.hovered;
        p.position_known = step.known;
        // One point past the cell's corner puts the pointer inside the cell: column 2 gives 17,
        // and 17 / 8 is still 2. Row -2.5 gives -39, above the text.
        const float x = step.col * kCw + 1.0f;
        const float y = step.row * kCh + 1.0f;
        switch (step.kind) {
        case Step::Kind::Press:
            p.primary_down = true;
            // Only a press sets the pressed position; later drags move x and y alone, which lets
            // the handler start the selection where the button went down.
            p.press_x = p.x = x;
            p.press_y = p.y = y;
            break;
        case Step::Kind::Drag:
            p.primary_down = true;
            p.dragging = true;
            p.x = x;
            p.y = y;
            break;
        case Step::Kind::Release:
            p.primary_down = false;
            // The end of the press and the release of the button are reported in the same frame.
            p.press_ended = p.primary_released = true;
            p.x = x;
            p.y = y;
            break;
        case Step::Kind::Wheel: p.wheel = step.notches; break;
        case Step::Kind::Secondary: p.secondary_click = true; break;
        }
        p.now = now;
        now += 0.05;
        // The elements of a braced list are evaluated left to right, so the primary button is
        // handled before the wheel and the secondary click. Both have changed the state by the
        // time the first result is read.
        for (PointerResult r : {apply_primary_pointer(s, p),
                                apply_wheel_and_secondary(s, p, has_focus, [&] { return clipboard; })}) {
            if (r.copy) out.copies.push_back(*r.copy);
            out.outgoing += r.outgoing;
            if (r.repaint) out.repaints.push_back(*r.repaint);
        }
    }
    return out;
}

using std::chrono::milliseconds;

// A selection by visible row at the start of the checked steps; negative
// rows were above it.
struct Expected {
    // Rows are signed because scrolling back during a drag can move the head above the row that
    // was at the top, as in the case that expects -3.
    std::int64_t anchor_row;
    std::uint16_t anchor_col;
    std::int64_t head_row;
    std::uint16_t head_col;
};

// The copy of lines(100) from row `from`, column 1, to row `to`, column 1.
std::string copied_lines(int from, int to) {
    std::string text = "ine " + std::to_string(from);
    for (int r = from + 1; r < to; ++r) text += "\r\nline " + std::to_string(r);
    return text + "\r\nli";
}

TEST(TerminalPointer, SequencesGiveSelectionCopiesAndBytes) {
    // Row 0 "0123456789abcdef", row 1 "ab", row 2 "cd"; with `scrolled` the
    // screen holds 100 lines, visible row 6 being "line 77".
    struct Case {
        // Each default stands for no effect, so a case names only what it expects to happen;
        // without a selection entry the test requires that none is left. Designated initializers
        // have to follow the order of these fields.
        const char* name = "";
        bool scrolled = false;
        std::string mode = {};           // output before the steps
        std::vector<Step> before = {};   // steps whose effects are not checked
        std::vector<Step> steps = {};
        bool has_focus = true;
        std::optional<Expected> selection = {};
        std::vector<std::string> copies = {};
        std::string outgoing = {};
        std::vector<milliseconds> repaints = {};
        std::uint64_t scroll_offset = 0;
    };
    const std::string paste_text = "a\nb";
    const std::vector<Case> cases = {
        {.name = "drag selects and its end copies",
         .steps = {press(2, 0), drag(6, 0), drag(10, 0), release(10, 0)},
         .selection = Expected{0, 2, 0, 10}, .copies = {"23456789a"}},
        {.name = "drag upwards over rows",
         .steps = drag_select(1, 2, 1, 0),
         .selection = Expected{2, 1, 0, 1}, .copies = {"123456789abcdef\r\nab\r\ncd"}},
        {.name = "a click leaves an empty selection and copies nothing",
         .before = drag_select(2, 0, 8, 0),
         .steps = {press(4, 1), release(4, 1)},
         .selection = Expected{1, 4, 1, 4}},
        {.name = "shift click extends and copies",
         .before = drag_select(2, 0, 5, 0),
         .steps = {press(10, 0, true), release(10, 0, true)},
         .selection = Expected{0, 2, 0, 10}, .copies = {"23456789a"}},
        {.name = "shift click without a selection is a click",
         .steps = {press(3, 0, true), release(3, 0, true)},
         .selection = Expected{0, 3, 0, 3}},
        {.name = "shift drag moves the end from where it was pressed",
         .before = drag_select(2, 0, 5, 0),
         .steps = {press(12, 0, true), drag(12, 0, true), drag(14, 0, true), release(14, 0, true)},
         .selection = Expected{0, 2, 0, 14}, .copies = {"23456789abcde"}},
        {.name = "a drag over blank cells copies nothing",
         .steps = drag_select(20, 5, 30, 8),
         .selection = Expected{5, 20, 8, 30}},
        {.name = "a drag past the edge clamps to the grid",
         .steps = drag_select(2, 0, 500, 0),
         .selection = Expected{0, 2, 0, 99}, .copies = {"23456789abcdef"}},
        {.name = "a drag with the pointer outside keeps its end",
         .steps = {press(2, 0), drag(2, 0), drag(6, 0), {Step::Kind::Drag, 40, 9, false, false}, release(6, 0)},
         .selection = Expected{0, 2, 0, 6}, .copies = {"23456"}},
        {.name = "a click released outside the window drops the selection",
         .before = drag_select(2, 0, 6, 0),
         .steps = {press(4, 0), release_outside()}},
        {.name = "secondary click copies the selection and drops it",
         .before = drag_select(2, 0, 6, 0),
         .steps = {secondary()},
         .copies = {"23456"}},
        {.name = "secondary click pastes without a selection",
         .steps = {secondary()},
         .outgoing = "a\rb"},
        {.name = "secondary click pastes bracketed",
         .mode = "\x1b[?2004h",
         .steps = {secondary()},
         .outgoing = "\x1b[200~a\rb\x1b[201~"},
        {.name = "secondary click after a click pastes: the selection is empty",
         .before = {press(4, 0), release(4, 0)},
         .steps = {secondary()},
         .selection = Expected{0, 4, 0, 4}, .outgoing = "a\rb"},
        {.name = "secondary click without the keyboard pastes nothing",
         .steps = {secondary()},
         .has_focus = false},
        {.name = "a wheel notch is three rows",
         .scrolled = true,
         .steps = {wheel(1), wheel(2)},
         .repaints = {milliseconds(0), milliseconds(0)}, .scroll_offset = 9},
        {.name = "the wheel outside the view does nothing",
         .scrolled = true,
         .steps = {wheel(1, false, false)}},
        {.name = "the wheel back to the live screen",
         .scrolled = true,
         .before = {wheel(2)},
         .steps = {wheel(-5)},
         .repaints = {milliseconds(0)}},
        {.name = "a drag above the text scrolls back",
         .scrolled = true,
         .steps = {press(1, 6), drag(1, 4), drag(1, -2.5f), release(1, -2.5f)},
         .selection = Expected{6, 1, -3, 1}, .copies = {copied_lines(68, 77)},
         .repaints = {milliseconds(40)}, .scroll_offset = 3},
        {.name = "a drag below the text scrolls towards the live screen",
         .scrolled = true,
         .before = {wheel(3)},
         .steps = {press(1, 6), drag(1, 8), drag(1, 31.5f), release(1, 31.5f)},
         .selection = Expected{6, 1, 31, 1}, .copies = {copied_lines(68, 93)},
         .repaints = {milliseconds(40)}, .scroll_offset = 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalState s;
        feed_output(s, c.scrolled ? lines(100) : "0123456789abcdef\r\nab\r\ncd");
        if (!c.mode.empty()) feed_output(s, c.mode);
        run(s, c.before, true, paste_text);
        const std::int64_t base = static_cast<std::int64_t>(first_visible_row(s));
        const Outcome out = run(s, c.steps, c.has_focus, paste_text);
        if (c.selection) {
            auto at = [&](std::int64_t row, std::uint16_t col) {
                // The sum is formed while still signed, so a negative row goes up from the base
                // before the cast.
                return CellPos{static_cast<std::uint64_t>(base + row), col};
            };
            ASSERT_TRUE(s.selection.has_value());
            EXPECT_EQ(s.selection->anchor, at(c.selection->anchor_row, c.selection->anchor_col));
            EXPECT_EQ(s.selection->head, at(c.selection->head_row, c.selection->head_col));
        } else {
            EXPECT_FALSE(s.selection.has_value());
        }
        // A selecting flag left on would let later pointer frames go on changing the selection.
        EXPECT_FALSE(s.selecting);
        EXPECT_EQ(out.copies, c.copies);
        EXPECT_EQ(out.outgoing, c.outgoing);
        EXPECT_EQ(out.repaints, c.repaints);
        EXPECT_EQ(s.scroll_offset, c.scroll_offset);
    }
}

TEST(TerminalPointer, TheWheelWithTheFontModifierSizesTheFont) {
    TerminalState s;
    feed_output(s, lines(100));
    // Two notches up and one down leave the font one point larger. The text must not scroll
    // meanwhile, and each of the three frames asks for a repaint.
    const Outcome out = run(s, {wheel(1, true), wheel(1, true), wheel(-1, true)}, true, "");
    EXPECT_EQ(s.font_size, kDefaultFontSize + 1.0f);
    EXPECT_EQ(s.scroll_offset, 0u);
    EXPECT_EQ(out.repaints.size(), 3u);
}

TEST(TerminalPointer, OutputDuringADragKeepsTheSelection) {
    TerminalState s;
    feed_output(s, "0123456789abcdef\r\n");
    // The run ends with the button still down, so the selection is open when new output arrives.
    run(s, {press(2, 0), drag(6, 0)}, true, "");
    ASSERT_TRUE(s.selecting);
    feed_output(s, "more\r\n");
    // This run starts with a fresh PointerFrame, so the drag continues from what TerminalState
    // holds. The anchor stays at column 2 and the head moves to 8, which gives seven characters.
    const Outcome out = run(s, {drag(8, 0), release(8, 0)}, true, "");
    ASSERT_EQ(out.copies.size(), 1u);
    EXPECT_EQ(out.copies[0], "2345678");
}

}  // namespace
}  // namespace qv::term
