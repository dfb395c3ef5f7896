/*
 * Checks the terminal state behind the view without opening a window: program output goes in
 * through feed_output, and the tests read back the scroll offset, selection, font size, copied
 * text and painted runs. Rows in selections, hits and cell positions are absolute, counted from
 * the oldest line held, while scroll_offset counts lines up from the live screen;
 * first_visible_row links the two. Each test builds its own TerminalState, so order matters only
 * inside a test, where a build_frame call shows the state as it stood at that moment. The
 * interface language is the exception, being set outside any state.
 */
#include "terminal/terminal_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/language.h"

namespace qv::term {
namespace {

// Cell size used throughout: 8 x 16 points.
constexpr float kCw = 8.0f;
// Both sizes are powers of two, so a distance such as 1.5f * kCh divides back to exactly 1.5 and
// the rounding checks do not hang on float error.
constexpr float kCh = 16.0f;

// Each line ends in a line break, so the cursor finishes on an empty row below the last one. On
// the default 30 rows, lines(100) fills 101 rows and leaves 71 in the scrollback. Pass `first` to
// carry on the numbering of an earlier call.
std::string lines(int count, int first = 0) {
    std::string out;
    for (int i = first; i < first + count; ++i) out += "line " + std::to_string(i) + "\r\n";
    return out;
}

// The text of a painted row, from its runs.
std::string painted(const std::vector<CellRun>& runs) {
    std::string text;
    for (const CellRun& r : runs) text += r.text;
    return text;
}

// A column without a run is recorded as a failure, but the test goes on, so a value must still be
// returned. The result normally points into `runs` and must not be used after the frame is
// rebuilt.
const CellRun& run_at(const std::vector<CellRun>& runs, std::uint16_t col) {
    for (const CellRun& r : runs)
        if (r.col <= col && col < r.col + r.cells) return r;
    // Static, because the reference returned below must outlive the call.
    static const CellRun none;
    ADD_FAILURE() << "no run at column " << col;
    return none;
}

// The grid is columns, then rows. The insets come off first, the division rounds down, and the
// result is held between 20 x 5 and 65535 each way. For 811.9 x 487.9 at 8 x 16, 799.9 / 8 gives
// 99 columns and 479.9 / 16 gives 29 rows, one less each than the case above it.
TEST(TerminalGrid, FromTheViewRectangle) {
    struct Case {
        float w, h, cw, ch;
        Grid grid;
    };
    const std::vector<Case> cases = {
        {100, 400, 4.8f, 10, {20, 39}},   // 88 / 4.8 = 18 -> raised to 20
        {100, 400, 19.2f, 38, {20, 10}},  // at the largest font too
        {812, 488, 8, 16, {100, 30}},     // insets 6 + 6 and 4 + 4
        {811.9f, 487.9f, 8, 16, {99, 29}},
        {400, 3 * 16 + 8, 8, 16, {48, 5}},  // three rows fit -> 5
        {0, 0, 8, 16, {20, 5}},
        {-50, -50, 8, 16, {20, 5}},
        {2e6f, 2e6f, 8, 16, {65535, 65535}},
        {30, 20, 0.1f, 0.5f, {20, 12}},  // cells below 1 point count as 1
    };
    for (const Case& c : cases) EXPECT_EQ(compute_grid(c.w, c.h, c.cw, c.ch), c.grid) << c.w << "x" << c.h;
}

// Indexes 16 to 231 form a 6 x 6 x 6 cube and 232 to 255 a grey ramp. Index 67 is 51 into the
// cube, 1 * 36 + 2 * 6 + 3, so its levels are 1, 2, 3, which are 95, 135, 175. Index 255 is the
// 24th grey, 8 + 23 * 10 = 238. The flag matters only for the default colour, which differs
// between text and background.
TEST(TerminalColors, IndexedRgbAndDefault) {
    struct Case {
        Color color;
        bool fg;
        Rgb rgb;
    };
    const std::vector<Case> cases = {
        {Color(), true, {0xCC, 0xCC, 0xCC}},
        {Color(), false, {0x12, 0x14, 0x17}},
        {Color::indexed(0), true, {0x1C, 0x1F, 0x24}},
        {Color::indexed(1), true, {0xE5, 0x51, 0x51}},
        {Color::indexed(9), false, {0xFF, 0x6B, 0x6B}},
        {Color::indexed(15), true, {0xFF, 0xFF, 0xFF}},
        {Color::indexed(16), true, {0, 0, 0}},
        {Color::indexed(21), true, {0, 0, 0xFF}},
        {Color::indexed(196), true, {0xFF, 0, 0}},
        {Color::indexed(231), true, {0xFF, 0xFF, 0xFF}},
        {Color::indexed(67), true, {95, 135, 175}},
        {Color::indexed(232), true, {8, 8, 8}},
        {Color::indexed(255), true, {0xEE, 0xEE, 0xEE}},
        {Color::rgb(1, 2, 3), false, {1, 2, 3}},
    };
    for (const Case& c : cases) EXPECT_EQ(color_rgb(c.color, c.fg), c.rgb);
}

TEST(TerminalFontSize, RoundedAndClamped) {
    EXPECT_EQ(TerminalState().font_size, 13.0f);
    EXPECT_EQ(TerminalState(14.5).font_size, 15.0f);
    EXPECT_EQ(TerminalState(2.0).font_size, 8.0f);
    EXPECT_EQ(TerminalState(99.0).font_size, 32.0f);

    TerminalState s(32.0);
    // The result says that a shortcut was applied, not that the size changed: at the upper limit
    // it is still true.
    EXPECT_TRUE(apply_font_shortcuts(s, true, false, false));
    EXPECT_EQ(s.font_size, 32.0f);
    EXPECT_TRUE(apply_font_shortcuts(s, true, false, true));  // Ctrl+0 wins
    EXPECT_EQ(s.font_size, 13.0f);
    apply_font_shortcuts(s, false, true, false);
    EXPECT_EQ(s.font_size, 12.0f);
    EXPECT_FALSE(apply_font_shortcuts(s, false, false, false));
    EXPECT_EQ(s.font_size, 12.0f);
}

TEST(TerminalState, OpensAt100x30WithFiveThousandLines) {
    TerminalState s;
    EXPECT_EQ(s.grid, (Grid{100, 30}));
    EXPECT_EQ(s.screen.rows(), 30);
    EXPECT_EQ(s.screen.cols(), 100);
    EXPECT_EQ(s.screen.scrollback_limit(), 5000u);
    // 6000 lines would push 5971 rows off the 30-row screen, so the limit has to discard the
    // oldest.
    feed_output(s, lines(6000));
    EXPECT_EQ(s.screen.scrollback_length(), 5000u);
}

TEST(TerminalState, ResizeDropsSelectionAndMarksFindStale) {
    TerminalState s;
    s.selection = Selection{{0, 0}, {0, 5}};
    s.selecting = true;
    s.find.emplace();
    // An unchanged grid must do nothing. A resize on every call would drop the user's selection
    // each time.
    EXPECT_FALSE(apply_grid(s, {100, 30}));
    EXPECT_TRUE(s.selection);
    EXPECT_TRUE(apply_grid(s, {80, 24}));
    EXPECT_FALSE(s.selection);
    EXPECT_TRUE(s.selecting);  // left as it is
    EXPECT_TRUE(s.find->stale);
    EXPECT_EQ(s.screen.rows(), 24);
    EXPECT_EQ(s.screen.cols(), 80);
}

// New output jumps to the bottom and clears the selection when no drag is under way, even if the
// selected rows still exist. Both the state's offset and the screen's own must return to 0, as
// they are kept in step.
TEST(TerminalOutput, OutsideADragReturnsToTheLiveScreen) {
    TerminalState s;
    feed_output(s, lines(100));
    ASSERT_TRUE(scroll_to(s, 12));
    s.selection = Selection{{80, 0}, {80, 3}};
    feed_output(s, "x");
    EXPECT_EQ(s.scroll_offset, 0u);
    EXPECT_EQ(s.screen.scrollback_offset(), 0u);
    EXPECT_FALSE(s.selection);
}

// Five new lines move the offset from 12 to 17, so the same absolute row stays on top: 71 - 12 and
// 76 - 17 are both 59. The selection therefore still names the text under the pointer.
TEST(TerminalOutput, DuringADragTheViewStaysOnItsLines) {
    TerminalState s;
    feed_output(s, lines(100));
    ASSERT_TRUE(scroll_to(s, 12));
    const std::uint64_t first = first_visible_row(s);
    const std::string top = s.screen.row_text(0, 0, 100);
    const std::string second = s.screen.row_text(1, 0, 4);
    s.selection = Selection{{first, 0}, {first + 1, 3}};
    s.selecting = true;
    feed_output(s, lines(5, 100));
    EXPECT_EQ(s.scroll_offset, 17u);
    EXPECT_EQ(first_visible_row(s), first);
    EXPECT_EQ(s.screen.row_text(0, 0, 100), top);
    ASSERT_TRUE(s.selection);
    EXPECT_EQ(selection_text(s), top + "\r\n" + second);
}

// Both end cells are included, so columns 2 to 10 give nine characters whichever end was the
// anchor. Equal ends count as no selection, so a single cell cannot be selected. Trailing blanks
// are dropped but the break between rows stays: starting at column 50 of "ab" yields an empty
// first line, then "c".
TEST(TerminalSelection, ReadingOrderAndCopy) {
    TerminalState s;
    feed_output(s, "0123456789abcdef\r\nab\r\ncd");
    const std::uint64_t base = first_visible_row(s);
    struct Case {
        CellPos anchor, head;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {{base, 10}, {base, 2}, "23456789a"},      // backwards drag
        {{base, 2}, {base, 10}, "23456789a"},
        {{base, 4}, {base, 4}, std::nullopt},      // empty
        {{base + 1, 0}, {base + 2, 1}, "ab\r\ncd"},
        {{base + 2, 1}, {base + 1, 0}, "ab\r\ncd"},
        {{base + 1, 50}, {base + 2, 0}, "\r\nc"},
        {{base + 5, 0}, {base + 8, 99}, std::nullopt},  // blank cells only
        {{base + 2, 0}, {base + 2, 99}, "cd"},
    };
    for (const Case& c : cases) {
        s.selection = Selection{c.anchor, c.head};
        EXPECT_EQ(selection_text(s), c.text);
    }
    s.selection.reset();
    EXPECT_EQ(selection_text(s), std::nullopt);
}

TEST(TerminalSelection, WrappedRowsJoinWithoutABreak) {
    TerminalState s;
    apply_grid(s, {20, 5});
    const std::string command = "echo aaaaaaaaaaaaaaaaaaaaaaaa";  // 29 characters on 20 columns
    feed_output(s, command + "\r\nok");
    const std::uint64_t base = first_visible_row(s);
    // The command fills row 0 and nine cells of row 1, so "ok" lands on row 2. Only the break the
    // program sent may appear in the copy.
    s.selection = Selection{{base, 0}, {base + 2, 19}};
    EXPECT_EQ(selection_text(s), command + "\r\nok");
}

TEST(TerminalSelection, ReachesIntoTheScrollback) {
    TerminalState s;
    feed_output(s, lines(60));
    // Absolute rows are independent of the view's scroll position.
    s.selection = Selection{{3, 0}, {4, 99}};
    EXPECT_EQ(selection_text(s), "line 3\r\nline 4");
    EXPECT_EQ(s.screen.scrollback_offset(), 0u);
}

TEST(TerminalPointer, CellAtClampsToTheGrid) {
    TerminalState s;
    feed_output(s, lines(40));
    scroll_to(s, 3);
    const std::uint64_t first = first_visible_row(s);
    // 17 / 8 and 33 / 16 both round down to 2. The row is counted from the first visible one, so
    // the scroll position is part of the answer.
    EXPECT_EQ(cell_at(s, 17, 33, kCw, kCh), (CellPos{first + 2, 2}));
    EXPECT_EQ(cell_at(s, -5, -5, kCw, kCh), (CellPos{first, 0}));
    EXPECT_EQ(cell_at(s, 1e5f, 1e5f, kCw, kCh), (CellPos{first + 29, 99}));
}

TEST(TerminalWheel, ScrollsAndChangesFontSize) {
    TerminalState s;
    feed_output(s, lines(100));
    // 0.4 points is a small fraction of a 16-point row and rounds to zero lines, so nothing moves
    // and the result is false.
    EXPECT_FALSE(apply_wheel(s, 0.4f, false, kCh));
    EXPECT_EQ(s.scroll_offset, 0u);
    EXPECT_TRUE(apply_wheel(s, 3 * kCh, false, kCh));
    EXPECT_EQ(s.scroll_offset, 3u);
    EXPECT_EQ(s.screen.scrollback_offset(), 3u);
    EXPECT_TRUE(apply_wheel(s, 1.5f * kCh, false, kCh));  // halves away from zero
    EXPECT_EQ(s.scroll_offset, 5u);
    EXPECT_TRUE(apply_wheel(s, -1000 * kCh, false, kCh));
    EXPECT_EQ(s.scroll_offset, 0u);
    EXPECT_TRUE(apply_wheel(s, 1e6f, false, kCh));  // limited to the lines held
    EXPECT_EQ(s.scroll_offset, s.screen.scrollback_length());
    s.selection = Selection{{2, 0}, {2, 3}};
    apply_wheel(s, -kCh, false, kCh);
    EXPECT_TRUE(s.selection);  // the wheel leaves it alone

    TerminalState f(32.0);
    // With the font flag set, the amount gives only the direction. As with the shortcuts, the
    // result is true even when the size is already at its limit.
    EXPECT_TRUE(apply_wheel(f, 40, true, kCh));
    EXPECT_EQ(f.font_size, 32.0f);
    EXPECT_TRUE(apply_wheel(f, -400, true, kCh));  // one step whatever the amount
    EXPECT_EQ(f.font_size, 31.0f);
    EXPECT_EQ(f.scroll_offset, 0u);
}

// The arguments are the distance past the edge, the row height and the time in seconds. A step
// moves at least one line and at most ten, and needs enough time since the previous step: 0.02 is
// too short, 0.0625 is enough. The zero-distance call does not start that wait, since the next
// call steps at the same time.
TEST(TerminalDrag, AutoScrollSteps) {
    TerminalState s;
    feed_output(s, lines(400));
    EXPECT_FALSE(drag_autoscroll(s, 0, kCh, 1.0));
    EXPECT_TRUE(drag_autoscroll(s, 3.5f * kCh, kCh, 1.0));
    EXPECT_EQ(s.scroll_offset, 4u);
    EXPECT_TRUE(drag_autoscroll(s, 3.5f * kCh, kCh, 1.02));  // too soon: no step, still a repaint
    EXPECT_EQ(s.scroll_offset, 4u);
    drag_autoscroll(s, 3.5f * kCh, kCh, 1.0625);
    EXPECT_EQ(s.scroll_offset, 8u);
    drag_autoscroll(s, 0.2f * kCh, kCh, 1.125);
    EXPECT_EQ(s.scroll_offset, 9u);
    drag_autoscroll(s, 50 * kCh, kCh, 1.1875);  // at most 10 lines a step
    EXPECT_EQ(s.scroll_offset, 19u);
    drag_autoscroll(s, -2 * kCh, kCh, 1.25);  // below the bottom: towards the live screen
    EXPECT_EQ(s.scroll_offset, 17u);
    // From offset 17, 354 of the 371 lines remain, so 36 full steps reach the top; the many
    // further calls check that the offset stops there.
    for (double t = 2; t < 60; t += 0.05) drag_autoscroll(s, 10 * kCh, kCh, t);
    EXPECT_EQ(s.scroll_offset, s.screen.scrollback_length());
}

TEST(TerminalPaint, RunsColoursAndInverse) {
    TerminalState s;
    apply_grid(s, {20, 5});
    feed_output(s, "\x1b[31mred\x1b[0m \x1b[7minv\x1b[0m \x1b[4;38;2;1;2;3;48;5;21mu\x1b[0m");
    FrameRows frame;
    build_frame(s, false, frame);
    ASSERT_EQ(frame.rows.size(), 5u);
    const auto& row = frame.rows[0];
    EXPECT_EQ(painted(row), "red inv u           ");
    EXPECT_EQ(run_at(row, 0).fg, kTerminalPalette[1]);
    EXPECT_EQ(run_at(row, 0).cells, 3);
    EXPECT_EQ(run_at(row, 4).fg, kDefaultBackground);  // inverse swaps
    EXPECT_EQ(run_at(row, 4).bg, kDefaultForeground);
    EXPECT_EQ(run_at(row, 8).fg, (Rgb{1, 2, 3}));
    EXPECT_EQ(run_at(row, 8).bg, (Rgb{0, 0, 0xFF}));
    EXPECT_TRUE(run_at(row, 8).underline);
    EXPECT_FALSE(run_at(row, 9).underline);
    EXPECT_EQ(run_at(row, 19).bg, kDefaultBackground);
    // Runs cover every column once.
    for (const auto& r : frame.rows) {
        // Each run must start where the last ended, which rules out gaps and overlaps; the final
        // sum rules out a short row.
        std::uint16_t next = 0;
        for (const CellRun& run : r) {
            EXPECT_EQ(run.col, next);
            next += run.cells;
        }
        EXPECT_EQ(next, 20);
    }
    EXPECT_EQ(frame.rows[1].size(), 1u);  // a blank row is one run
}

TEST(TerminalPaint, WideCharacterRightHalfIsASpace) {
    TerminalState s;
    apply_grid(s, {20, 5});
    feed_output(s, "a\u4e2db");
    FrameRows frame;
    build_frame(s, false, frame);
    // The wide character takes columns 1 and 2, and the second is painted as a space to keep "b"
    // at column 3. The six compared are bytes: one for "a", three for the wide character, one each
    // for the space and "b".
    EXPECT_EQ(painted(frame.rows[0]).substr(0, 6), "a\u4e2d b");
}

TEST(TerminalPaint, CursorSelectionAndHitOrder) {
    TerminalState s;
    apply_grid(s, {20, 5});
    feed_output(s, "abcdef");  // cursor at column 6 of row 0
    FrameRows frame;
    build_frame(s, true, frame);
    EXPECT_EQ(run_at(frame.rows[0], 6).bg, kDefaultForeground);
    build_frame(s, false, frame);  // no focus: no cursor
    EXPECT_EQ(run_at(frame.rows[0], 6).bg, kDefaultBackground);
    feed_output(s, "\x1b[?25l");
    build_frame(s, true, frame);  // hidden by the program
    EXPECT_EQ(run_at(frame.rows[0], 6).bg, kDefaultBackground);
    feed_output(s, "\x1b[?25h");

    s.selection = Selection{{0, 1}, {0, 4}};
    s.selecting = true;  // keep the selection through the output below
    s.find.emplace();
    // Row 0, columns 3 to 6, last column included: the hit overlaps the selection at 3 and 4 and
    // the cursor at 6, so one frame shows which colour wins.
    s.find->hits = {{0, 3, 6}};
    s.find->current = 0;
    build_frame(s, true, frame);
    const auto& row = frame.rows[0];
    EXPECT_EQ(run_at(row, 0).bg, kDefaultBackground);
    EXPECT_EQ(run_at(row, 1).bg, kSelectionBackground);
    EXPECT_EQ(run_at(row, 3).bg, kCurrentHitBackground);  // the hit wins over the selection
    EXPECT_EQ(run_at(row, 3).fg, kHitForeground);
    EXPECT_EQ(run_at(row, 6).bg, kHitForeground);  // cursor inside the hit: swapped
    EXPECT_EQ(run_at(row, 6).fg, kCurrentHitBackground);
    s.find->current.reset();
    build_frame(s, false, frame);
    EXPECT_EQ(run_at(frame.rows[0], 3).bg, kOtherHitBackground);
}

TEST(TerminalPaint, NoCursorWhileScrolledBack) {
    TerminalState s;
    apply_grid(s, {20, 5});
    feed_output(s, lines(10) + "zz");
    scroll_to(s, 2);
    FrameRows frame;
    build_frame(s, true, frame);
    EXPECT_EQ(s.screen.scrollback_offset(), 2u);
    // The text is plain, so only a cursor cell could have the default foreground as its
    // background.
    for (const auto& row : frame.rows)
        for (const CellRun& r : row) EXPECT_NE(r.bg, kDefaultForeground);
}

TEST(TerminalPaint, ScrollIndicatorText) {
    TerminalState s;
    EXPECT_EQ(scroll_indicator_text(s), "");
    feed_output(s, lines(50));
    scroll_to(s, 12);
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(scroll_indicator_text(s), "\u2014 scrolled 12 lines up \u2014");
    set_ui_language(UiLanguage::Indonesian);
    EXPECT_EQ(scroll_indicator_text(s), "\u2014 menggulir 12 baris ke atas \u2014");
    // The language outlives this test, so it is put back for whatever runs next in the process.
    set_ui_language(UiLanguage::English);
}

}  // namespace
}  // namespace qv::term
