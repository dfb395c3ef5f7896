// The screen model through its public interface: what remote programs write
// and what the view reads back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen_check.h"
#include "terminal/screen.h"

namespace qv::term {
namespace {

Screen fed(std::uint16_t rows, std::uint16_t cols, std::string_view bytes, std::size_t scrollback = 100) {
    // Everything goes in with one call to feed, so a sequence in the bytes is never split between
    // two calls here.
    Screen s(rows, cols, scrollback);
    s.feed(bytes);
    return s;
}

// Visible rows with trailing empty cells dropped; "." marks a gap.
std::vector<std::string> texts(const Screen& s) {
    std::vector<std::string> out;
    // row_text reads the visible rows, so with a scrollback offset set this lists the older lines
    // in view, not the live screen. There is one entry for each screen row, even when it is blank.
    for (std::uint16_t r = 0; r < s.rows(); ++r) out.push_back(s.row_text(r, 0, s.cols()));
    return out;
}

// The reference is used after the row it came from is gone, so read it while the screen is alive
// and before feeding it again. A column past the stored part of the row gives an empty cell.
const Cell& cell(const Screen& s, std::uint16_t row, std::size_t col) { return s.visible_row(row).cell(col); }

// ---------------------------------------------------------------- text and cursor

struct TextCase {
    const char* name;
    std::string input;
    std::vector<std::string> rows;  // the first rows of a 6 x 10 screen
    // Counted from zero, while the sequences count from one: "\x1b[3;4Hx" goes to row 2, column 3,
    // and writing x moves the cursor on to {2, 4}.
    CursorPos cursor;
};
// Names the case in test names instead of its raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class Text : public ::testing::TestWithParam<TextCase> {};

TEST_P(Text, RowsAndCursor) {
    const TextCase& c = GetParam();
    const Screen s = fed(6, 10, c.input);
    const auto got = texts(s);
    // Indexes the screen by the case's rows, so a case may list at most six.
    for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(got[i], c.rows[i]) << "row " << i;
    // Rows the case leaves out must be blank. An empty list therefore claims that the whole screen
    // is empty, as in EraseDisplayAll.
    for (std::size_t i = c.rows.size(); i < got.size(); ++i) EXPECT_EQ(got[i], "") << "row " << i;
    EXPECT_EQ(s.cursor(), c.cursor);
    EXPECT_EQ(test::screen_fault(s), std::nullopt);
}

// Ten characters fill a row and leave the cursor on column 9 with a wrap pending; the next
// character wraps first, so "0123456789ab" ends at {1, 2}, while a carriage return cancels the
// wrap. In "a\tb" the tab goes to column 8, so b leaves the cursor at 9. Literals such as "\x1b"
// "Db" are split because a hex escape takes in every hex digit after it: joined, D and b would
// become part of the escape.
const TextCase kTextCases[] = {
    {"Plain", "hello", {"hello"}, {0, 5}},
    {"CrLf", "ab\r\ncd", {"ab", "cd"}, {1, 2}},
    {"LfKeepsColumn", "ab\ncd", {"ab", "  cd"}, {1, 4}},
    {"Backspace", "abc\b\bX", {"aXc"}, {0, 2}},
    {"BackspaceStopsAtZero", "\b\bX", {"X"}, {0, 1}},
    {"TabStops", "a\tb", {"a       b"}, {0, 9}},
    {"TabToLastColumn", "\t\t\tx", {"         x"}, {0, 9}},
    {"TabClearAndSet", "\x1b[3g\x1b[4G\x1bH\r\tx", {"   x"}, {0, 4}},
    {"BackTab", "\x1b[10G\x1b[Zx", {"        x"}, {0, 9}},
    {"CursorPosition", "\x1b[3;4Hx", {"", "", "   x"}, {2, 4}},
    {"CursorPositionClamped", "\x1b[99;99Hx", {"", "", "", "", "", "         x"}, {5, 9}},
    {"CursorPositionDefaults", "abc\x1b[Hx", {"xbc"}, {0, 1}},
    {"CursorMoves", "\x1b[3;3H\x1b[A\x1b[2C\x1b[Bx\x1b[3D\x1b[2Ay", {"  y", "", "    x"}, {0, 3}},
    {"CursorMovesClamped", "\x1b[99A\x1b[99Dx\x1b[99B\x1b[99Cy", {"x", "", "", "", "", "         y"}, {5, 9}},
    {"ColumnAndRowAbsolute", "\x1b[5Gx\x1b[3dy", {"    x", "", "     y"}, {2, 6}},
    {"RelativeColumnAndRow", "\x1b[2ax\x1b[2ey", {"  x", "", "   y"}, {2, 4}},
    {"NextAndPreviousLine", "ab\x1b[2Ex\x1b[Fy", {"ab", "y", "x"}, {1, 1}},
    {"AutowrapPending", "0123456789", {"0123456789"}, {0, 9}},
    {"AutowrapWraps", "0123456789ab", {"0123456789", "ab"}, {1, 2}},
    {"CarriageReturnCancelsWrap", "0123456789\rx", {"x123456789"}, {0, 1}},
    {"AutowrapOff", "\x1b[?7l0123456789abc", {"012345678c"}, {0, 9}},
    {"WideCharacter", "a漢b", {"a漢b"}, {0, 4}},
    {"WideAtLastColumnWraps", "012345678漢", {"012345678", "漢"}, {1, 2}},
    {"WideAtLastColumnNoAutowrapDropped", "\x1b[?7l012345678漢", {"012345678"}, {0, 9}},
    {"OverwriteLeftHalf", "漢\rx", {"x"}, {0, 1}},
    {"OverwriteRightHalf", "漢\x1b[2Gx", {" x"}, {0, 2}},
    {"Combining", "e\xcc\x81x", {"e\xcc\x81x"}, {0, 2}},
    {"CombiningAfterWrapPending", "012345678e\xcc\x81", {"012345678e\xcc\x81"}, {0, 9}},
    {"CombiningWithoutBaseDropped", "\xcc\x81x", {"x"}, {0, 1}},
    {"InvalidUtf8", "a\xff" "b\xe2\x82" "c\xf0\x9f", {"a\xef\xbf\xbd" "b\xef\xbf\xbd" "c"}, {0, 5}},
    {"InvalidUtf8BeforeEscape", "\xe2\x82\x1b[2Cx", {"\xef\xbf\xbd  x"}, {0, 4}},
    {"OverlongAndSurrogate", "\xc0\xaf\xed\xa0\x80", {"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}, {0, 5}},
    {"C1AsUtf8Ignored", "a\xc2\x9b" "5Cb", {"a5Cb"}, {0, 4}},
    {"DecGraphics", "\x1b(0lqk\x1b(Bq", {"┌─┐q"}, {0, 4}},
    {"DecGraphicsThroughShiftOut", "\x1b)0a\x0elx\x0fx", {"a┌│x"}, {0, 4}},
    {"EraseLineRight", "abcdef\x1b[3G\x1b[K", {"ab"}, {0, 2}},
    {"EraseLineLeft", "abcdef\x1b[3G\x1b[1K", {"   def"}, {0, 2}},
    {"EraseLineAll", "abcdef\x1b[2K", {""}, {0, 6}},
    {"EraseDisplayBelow", "aa\r\nbb\r\ncc\x1b[2;2H\x1b[J", {"aa", "b"}, {1, 1}},
    {"EraseDisplayAbove", "aa\r\nbb\r\ncc\x1b[2;1H\x1b[1J", {"", " b", "cc"}, {1, 0}},
    {"EraseDisplayAll", "aa\r\nbb\x1b[2J", {}, {1, 2}},
    {"EraseLineDropsPendingWrap", "0123456789\x1b[Kx", {"012345678x"}, {0, 9}},
    {"EraseChars", "abcdef\x1b[2G\x1b[3X", {"a   ef"}, {0, 1}},
    {"InsertChars", "abcdef\x1b[2G\x1b[2@", {"a  bcdef"}, {0, 1}},
    {"InsertCharsPushOut", "0123456789\x1b[1G\x1b[3@", {"   0123456"}, {0, 0}},
    {"DeleteChars", "abcdef\x1b[2G\x1b[2P", {"adef"}, {0, 1}},
    {"DeleteCharsSplitsWide", "a漢b\x1b[3G\x1b[P", {"a b"}, {0, 2}},
    {"InsertMode", "abc\x1b[1G\x1b[4hxy\x1b[4lz", {"xyzbc"}, {0, 3}},
    {"InsertLines", "aa\r\nbb\r\ncc\x1b[2;1H\x1b[L", {"aa", "", "bb", "cc"}, {1, 0}},
    {"InsertLinesReturnToFirstColumn", "ab\x1b[2L", {"", "", "ab"}, {0, 0}},
    {"InsertCharsOutsideScrollRegion", "\x1b[2;4r\x1b[1;1Hab\x1b[1G\x1b[@", {" ab"}, {0, 0}},
    {"DeleteLines", "aa\r\nbb\r\ncc\x1b[1;2H\x1b[M", {"bb", "cc"}, {0, 0}},
    {"ScrollRegionLinefeed", "\x1b[2;3r\x1b[1;1Ha\r\nb\r\nc\r\nd", {"a", "c", "d"}, {2, 1}},
    {"ScrollRegionReverse", "a\r\nb\r\nc\x1b[2;3r\x1b[2;1H\x1bMx", {"a", "x", "b"}, {1, 1}},
    {"ScrollUpDown", "a\r\nb\r\nc\x1b[S", {"b", "c"}, {2, 1}},
    {"ScrollDown", "a\r\nb\x1b[2T", {"", "", "a", "b"}, {1, 1}},
    {"ReverseIndexAtTop", "a\x1bMb", {" b", "a"}, {0, 2}},
    {"IndexAndNextLine", "a\x1b" "Db\x1b" "Ec", {"a", " b", "c"}, {2, 1}},
    {"OriginMode", "\x1b[3;5r\x1b[?6h\x1b[1;1Hx\x1b[9;1Hy", {"", "", "x", "", "y"}, {4, 1}},
    {"SaveRestoreCursor", "\x1b[2;3H\x1b" "7\x1b[5;5Hx\x1b" "8y", {"", "  y", "", "", "    x"}, {1, 3}},
    {"SaveRestoreCsi", "\x1b[2;3H\x1b[s\x1b[5;5H\x1b[uy", {"", "  y"}, {1, 3}},
    {"Repeat", "ab\x1b[3b", {"abbbb"}, {0, 5}},
    {"RepeatWraps", "x\x1b[11b", {"xxxxxxxxxx", "xx"}, {1, 2}},
    {"ScreenAlignment", "\x1b#8", {"EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE"}, {0, 0}},
    {"NewlineMode", "\x1b[20hab\ncd", {"ab", "cd"}, {1, 2}},
    {"UnknownSequencesIgnored", "a\x1b[>4;1m\x1b[?1$p\x1b[6n\x1b[cb\x1b[5 q\x1b[>0q", {"ab"}, {0, 2}},
    {"OscTitleSkipped", "a\x1b]0;title\x07" "b\x1b]2;x\x1b\\c", {"abc"}, {0, 3}},
    {"DcsSkipped", "a\x1bP1$r0m\x1b\\b\x1b_apc\x1b\\c", {"abc"}, {0, 3}},
    {"CancelAbortsSequence", "a\x1b[3\x18" "Cb", {"aCb"}, {0, 3}},
    {"ControlInsideSequence", "ab\x1b[\b2Cx", {"ab x"}, {0, 4}},
    {"DeleteIgnored", "a\x7f" "b", {"ab"}, {0, 2}},
    {"FullReset", "abc\x1b[?1049h\x1b" "c", {}, {0, 0}},
    {"SoftReset", "\x1b[?7l\x1b[!p0123456789ab", {"0123456789", "ab"}, {1, 2}},
};

// The case name becomes part of the test name, so it must be unique in its table and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(Screen, Text, ::testing::ValuesIn(kTextCases), [](const auto& test) { return std::string(test.param.name); });

// Where xterm's pending wrap and margins decide, on a 50 x 200 screen.
class XtermEdge : public ::testing::TestWithParam<TextCase> {};

TEST_P(XtermEdge, RowsAndCursor) {
    // The same checks as for Text, but a case may list up to 50 rows here, and column 200 in a
    // sequence is index 199, the last one.
    const TextCase& c = GetParam();
    const Screen s = fed(50, 200, c.input);
    const auto got = texts(s);
    for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(got[i], c.rows[i]) << "row " << i;
    for (std::size_t i = c.rows.size(); i < got.size(); ++i) EXPECT_EQ(got[i], "") << "row " << i;
    EXPECT_EQ(s.cursor(), c.cursor);
    EXPECT_EQ(test::screen_fault(s), std::nullopt);
}

// Stands for the gap in front of a character: empty cells before the last used one read back as
// spaces. spaces(199) + "B" thus puts B in the last column.
std::string spaces(std::size_t n) { return std::string(n, ' '); }

// "\x1b[200GA" writes A in the last column and leaves a wrap pending. An erase cancels it, so B
// lands on column 199 of the same row; a save and restore keeps it, so B goes to row 1. The saved
// state wins over the current one: in RestoreWithoutSavedWrap the cursor is saved on column 199
// with no wrap pending, B then sets one, and after the restore C replaces B, which leaves "AC".
const TextCase kXtermEdgeCases[] = {
    {"WideAtMarginWithoutAutowrapDropped", "\x1b[?7l\x1b[200G\xe6\x97\xa5", {}, {0, 199}},
    {"WideAfterPendingWrapWithoutAutowrapDropped", "\x1b[?7l\x1b[199Gab\xe6\x97\xa5", {spaces(198) + "ab"}, {0, 199}},
    {"EraseLineLeftCancelsWrap", "\x1b[200GA\x1b[1KB", {spaces(199) + "B"}, {0, 199}},
    {"EraseLineAllCancelsWrap", "\x1b[200GA\x1b[2KB", {spaces(199) + "B"}, {0, 199}},
    {"EraseDisplayAboveCancelsWrap", "\x1b[200GA\x1b[1JB", {spaces(199) + "B"}, {0, 199}},
    {"EraseDisplayAllCancelsWrap", "\x1b[200GA\x1b[2JB", {spaces(199) + "B"}, {0, 199}},
    {"SaveRestoreKeepsWrap", "\x1b[200GA\x1b" "7\x1b" "8B", {spaces(199) + "A", "B"}, {1, 1}},
    {"SaveRestoreCsiKeepsWrap", "\x1b[200GA\x1b[s\x1b[uB", {spaces(199) + "A", "B"}, {1, 1}},
    {"RestoreBringsWrapBack", "\x1b[200GA\x1b" "7\x1b[10;10Hx\x1b" "8B", {spaces(199) + "A", "B", "", "", "", "", "", "", "", spaces(9) + "x"}, {1, 1}},
    {"RestoreWithoutSavedWrap", "\x1b[199GA\x1b" "7\x1b[200GB\x1b" "8C", {spaces(198) + "AC"}, {0, 199}},
    {"Mode1048KeepsWrap", "\x1b[200GA\x1b[?1048h\x1b[?1048lB", {spaces(199) + "A", "B"}, {1, 1}},
    {"Mode1049KeepsWrap", "\x1b[200GA\x1b[?1049hx\x1b[?1049lB", {spaces(199) + "A", "B"}, {1, 1}},
    {"Mode47KeepsAlternateContent", "\x1b[?47hX\x1b[?47l\x1b[?47h", {"X"}, {0, 1}},
    {"Mode1047ClearsAlternate", "\x1b[?1047hX\x1b[?1047l\x1b[?1047h", {}, {0, 1}},
};

INSTANTIATE_TEST_SUITE_P(Screen, XtermEdge, ::testing::ValuesIn(kXtermEdgeCases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------- cells

TEST(ScreenCells, WideCharacterHalves) {
    const Screen s = fed(3, 10, "a\xe6\xbc\xa2");
    EXPECT_TRUE(cell(s, 0, 1).wide());
    EXPECT_EQ(cell(s, 0, 1).ch, U'漢');
    EXPECT_TRUE(cell(s, 0, 2).wide_right_half());
    EXPECT_EQ(cell(s, 0, 2).ch, 0u);
    // The right half has no character of its own but still counts as used, so a zero ch alone does
    // not mean that a cell is empty.
    EXPECT_FALSE(cell(s, 0, 2).empty());
    std::string t;
    // The right half adds nothing to the text. Otherwise a wide character would bring a stray
    // character along whenever a row is read.
    s.visible_row(0).append_text(t, 2);
    EXPECT_EQ(t, "");
}

TEST(ScreenCells, EveryColumnHasACell) {
    const Screen s = fed(3, 10, "ab\r\n\x1b[5Gc");
    const Row row = s.visible_row(0);
    EXPECT_EQ(row.cells().size(), 2u);  // only the written part is stored
    EXPECT_EQ(row.cell(1).ch, U'b');
    EXPECT_TRUE(row.cell(2).empty());
    EXPECT_TRUE(row.cell(9).empty());
    EXPECT_TRUE(row.cell(9).fg.is_default());
    EXPECT_TRUE(s.visible_row(1).cell(0).empty());  // the gap before c
    EXPECT_EQ(s.visible_row(1).cell(4).ch, U'c');
    // The index is far past the three lines of this screen. Reading there gives a row of empty
    // cells instead of failing.
    EXPECT_TRUE(s.line(99).cell(0).empty());
}

TEST(ScreenCells, CombiningCharacters) {
    const Screen s = fed(3, 10, "e\xcc\x81\xcc\xa3x");
    // Marks are kept in the order they arrived, apart from the base character in ch. append_text
    // puts them back behind it, so the bytes come out as they went in.
    EXPECT_EQ(s.visible_row(0).combining(0), U"\u0301\u0323");
    EXPECT_TRUE(s.visible_row(0).combining(1).empty());
    std::string t;
    s.visible_row(0).append_text(t, 0);
    EXPECT_EQ(t, "e\xcc\x81\xcc\xa3");
}

TEST(ScreenCells, CombiningMarksAreCappedPerCell) {
    std::string many = "e";
    for (int i = 0; i < 40; ++i) many += "\xcc\x81";
    const Screen s = fed(3, 10, many);
    // Of the 40 marks the first cell keeps 8. Without a cap, a stream of marks could make a single
    // cell grow without end, since marks do not move the cursor.
    EXPECT_EQ(s.visible_row(0).combining(0).size(), 8u);
}

TEST(ScreenCells, OverwrittenCellLosesItsCombiningCharacters) {
    // The carriage return goes back to column 0, where a replaces e. If the old mark stayed with
    // the column, it would show up on the a.
    const Screen s = fed(3, 10, "e\xcc\x81\ra");
    EXPECT_EQ(cell(s, 0, 0).ch, U'a');
    EXPECT_TRUE(s.visible_row(0).combining(0).empty());
}

struct SgrCase {
    const char* name;
    // Only the parameters: the test adds the "\x1b[" in front and the m behind.
    std::string sgr;
    Color fg, bg;
    std::uint8_t attrs;
};
// Names the case in test names instead of its raw bytes.
void PrintTo(const SgrCase& c, std::ostream* os) { *os << c.name; }

class Sgr : public ::testing::TestWithParam<SgrCase> {};

TEST_P(Sgr, PenOfNextCharacter) {
    const SgrCase& c = GetParam();
    // Alone the sequence goes through the state machine; with bytes after
    // it, through the readers of whole sequences.
    for (const std::string tail : {"", "\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r"}) {
        // The tail is empty or all carriage returns, which move the cursor but write nothing, so x
        // stays in column 0 and both rounds must give the same cell. The tail size in the messages
        // tells which round failed.
        const Screen s = fed(2, 10, "\x1b[" + c.sgr + "mx" + tail);
        EXPECT_EQ(cell(s, 0, 0).fg, c.fg) << tail.size();
        EXPECT_EQ(cell(s, 0, 0).bg, c.bg) << tail.size();
        EXPECT_EQ(cell(s, 0, 0).attrs, c.attrs) << tail.size();
    }
}

// A colon ties a value to the parameter before it, a semicolon starts a new one: "4:0" turns
// underline off. A colour takes its own parameters with it, so in "38;2;1;2;3;4" only the last 4
// means underline, and in "58;2;1;2;3;3" only the last 3 counts, as italic; read one by one, the 1
// would also set bold. An RGB part above 255 is clamped, but an index above 255 drops the colour.
const SgrCase kSgrCases[] = {
    {"Reset", "1;31;0", {}, {}, 0},
    {"Empty", "", {}, {}, 0},
    {"Foreground16", "31", Color::indexed(1), {}, 0},
    {"BackgroundBright", "102", {}, Color::indexed(10), 0},
    {"ForegroundBright", "97", Color::indexed(15), {}, 0},
    {"Indexed256", "38;5;196", Color::indexed(196), {}, 0},
    {"Indexed256Colon", "48:5:21", {}, Color::indexed(21), 0},
    {"Rgb", "38;2;1;2;3", Color::rgb(1, 2, 3), {}, 0},
    {"RgbColon", "48:2:10:20:30", {}, Color::rgb(10, 20, 30), 0},
    {"RgbColonWithColourSpace", "38:2::10:20:30", Color::rgb(10, 20, 30), {}, 0},
    {"RgbColonWithColourSpaceId", "38:2:0:7:8:9", Color::rgb(7, 8, 9), {}, 0},
    {"RgbClamped", "38;2;300;2;3", Color::rgb(255, 2, 3), {}, 0},
    {"IndexOutOfRangeIgnored", "38;5;300", {}, {}, 0},
    {"IndexedOneDigit", "38;5;7", Color::indexed(7), {}, 0},
    {"IndexedLast", "48;5;255", {}, Color::indexed(255), 0},
    {"IndexedFourDigits", "38;5;0012", Color::indexed(12), {}, 0},
    {"RgbZeros", "48;2;0;0;0", {}, Color::rgb(0, 0, 0), 0},
    {"RgbLeadingZeros", "38;2;001;02;255", Color::rgb(1, 2, 255), {}, 0},
    {"RgbTooShortIgnored", "38;2;1;2", {}, {}, 0},
    {"RgbEmptyPart", "38;2;;2;3", Color::rgb(0, 2, 3), {}, 0},
    {"RgbThenAttribute", "38;2;1;2;3;4", Color::rgb(1, 2, 3), {}, attr::underline},
    {"MixedSeparators", "38;5:9", Color::indexed(9), {}, 0},
    {"DefaultColours", "31;41;39;49", {}, {}, 0},
    {"Bold", "1", {}, {}, attr::bold},
    {"BoldOff", "1;22", {}, {}, 0},
    {"Italic", "3", {}, {}, attr::italic},
    {"Underline", "4", {}, {}, attr::underline},
    {"UnderlineStyle", "4:3", {}, {}, attr::underline},
    {"UnderlineStyleOff", "4;4:0", {}, {}, 0},
    {"DoubleUnderline", "21", {}, {}, attr::underline},
    {"Inverse", "7", {}, {}, attr::inverse},
    {"InverseOff", "7;27", {}, {}, 0},
    {"Combined", "1;4;38;5;10;48;2;1;2;3;7", Color::indexed(10), Color::rgb(1, 2, 3),
     attr::bold | attr::underline | attr::inverse},
    {"AfterColourParameters", "38;5;10;1", Color::indexed(10), {}, attr::bold},
    {"UnderlineColourSkipped", "58;2;1;2;3;3", {}, {}, attr::italic},
    {"UnknownIgnored", "2;5;8;9;53", {}, {}, 0},
};

INSTANTIATE_TEST_SUITE_P(Screen, Sgr, ::testing::ValuesIn(kSgrCases), [](const auto& test) { return std::string(test.param.name); });

TEST(ScreenCells, EraseTakesTheCurrentColours) {
    // The pen is bold, underlined, green on blue when columns 0 and 1 are erased. The blank cells
    // take both colours but no attributes, or the gap would show an underline. Column 2 is outside
    // the two erased cells and keeps its c.
    const Screen s = fed(3, 10, "abc\x1b[1;4;32;44m\x1b[1G\x1b[2X");
    EXPECT_EQ(cell(s, 0, 0).ch, 0u);
    EXPECT_EQ(cell(s, 0, 0).bg, Color::indexed(4));
    EXPECT_EQ(cell(s, 0, 0).fg, Color::indexed(2));
    EXPECT_EQ(cell(s, 0, 0).attrs, 0);
    EXPECT_EQ(cell(s, 0, 2).ch, U'c');
}

TEST(ScreenCells, ScrolledInLinesTakeTheBackground) {
    // On two rows the first newline only moves down and the second one scrolls. The row that comes
    // in must have all four cells stored with the background, not be left as an unwritten row.
    const Screen s = fed(2, 4, "\x1b[44m\r\n\r\n");
    // Stops the test here if the row is short: the loop below would pass without checking anything
    // on a row with no cells.
    ASSERT_EQ(s.visible_row(1).cells().size(), 4u);
    for (const Cell& c : s.visible_row(1).cells()) EXPECT_EQ(c.bg, Color::indexed(4));
}

TEST(ScreenCells, LongParameterListsAreCut) {
    std::string seq = "\x1b[";
    for (int i = 0; i < 40; ++i) seq += "1;";
    seq += "31mx";
    const Screen s = fed(2, 10, seq);
    // The parameters that fit are still applied. A list that is too long is cut, not thrown away
    // as a whole.
    EXPECT_EQ(cell(s, 0, 0).attrs, attr::bold);
    EXPECT_TRUE(cell(s, 0, 0).fg.is_default());  // the 41st parameter is dropped
    // The number does not fit in 32 bits. It has to saturate, not wrap around to some small value,
    // so the cursor goes to the last column and stays there after x with a wrap pending.
    const Screen big = fed(2, 10, "\x1b[99999999999999999Cx");
    EXPECT_EQ(big.cursor(), (CursorPos{0, 9}));
}

TEST(ScreenParameters, NumbersOfEveryLength) {
    // Parameters are read several digits at a time when the bytes are there.
    const std::pair<std::string, int> cases[] = {
        {"", 0},       {"0", 0},        {"1", 0},        {"9", 8},        {"10", 9},      {"99", 98},
        {"100", 99},   {"007", 6},      {"999", 998},    {"1000", 999},   {"1234", 1233}, {"9999", 1999},
        {"65535", 1999}, {"99999999", 1999},
    };
    // col is the zero-based column expected on a screen 2000 wide: "007" gives 6, an empty number
    // and "0" both count as 1 and give 0, and "9999" stops at 1999.
    for (const auto& [digits, col] : cases) {
        // The tail changes how many bytes follow the number, so a reader that takes several digits
        // at once meets both the end of the input and characters that are not digits.
        for (const std::string tail : {"", "x", "xyz;"}) {
            Screen s(2, 2000, 0);
            s.feed("\x1b[" + digits + "G" + tail);
            // Each tail character moves the cursor one column: "1234" with "xyz;" ends at 1233 + 4
            // = 1237. Near the right margin the tail would wrap and the sum would no longer hold,
            // so those pairs are left out.
            if (tail.empty() || col < 1990) {
                EXPECT_EQ(s.cursor().col, col + static_cast<int>(tail.size())) << digits << tail;
            }
            Screen r(2, 2000, 0);
            // The same digits as a second parameter, after a semicolon and with nothing behind the
            // final letter. Row 2 in the sequence is row 1 of the cursor.
            r.feed("\x1b[2;" + digits + "H");
            EXPECT_EQ(r.cursor(), (CursorPos{1, static_cast<std::uint16_t>(col)})) << digits;
        }
    }
}

// ---------------------------------------------------------------- row text

TEST(ScreenRowText, GapsAndEnds) {
    // a is in column 0, b in 4, the wide character in 9 and 10, x in 11. The ranges below include
    // their first column and leave out their last.
    const Screen s = fed(3, 20, "a\x1b[5Gb\x1b[10G\xe6\xbc\xa2x");
    EXPECT_EQ(s.row_text(0, 0, 20), "a   b    漢x");
    EXPECT_EQ(s.row_text(0, 1, 4), "");       // only empty cells
    // One column more than the range above takes in b, so the three empty cells before it now
    // count as spaces. Empty cells are dropped only at the end of a range.
    EXPECT_EQ(s.row_text(0, 1, 5), "   b");
    EXPECT_EQ(s.row_text(0, 10, 12), "x");    // starts on the right half
    EXPECT_EQ(s.row_text(0, 9, 10), "漢");     // the left half alone
    EXPECT_EQ(s.row_text(0, 5, 5), "");
    // A range whose end lies before its start reads as empty, like one of no width.
    EXPECT_EQ(s.row_text(0, 12, 3), "");
    EXPECT_EQ(s.row_text(1, 0, 20), "");
}

TEST(ScreenRowText, WrittenSpacesCount) {
    // Typed spaces are characters in their cells, unlike cells never written, so they are not
    // dropped from the end of the row.
    const Screen s = fed(2, 10, "ab  ");
    EXPECT_EQ(s.row_text(0, 0, 10), "ab  ");
}

TEST(ScreenRowText, WrappedFlag) {
    // The flag is set when a character really moves on to the next row: a does so after the first
    // ten digits. The second full row is followed by a carriage return, which cancels the pending
    // wrap, so its flag stays off.
    const Screen s = fed(5, 10, "0123456789abc\r\nshort\r\n0123456789\r\n");
    EXPECT_TRUE(s.visible_row(0).wrapped());
    EXPECT_FALSE(s.visible_row(1).wrapped());
    EXPECT_FALSE(s.visible_row(2).wrapped());
    EXPECT_FALSE(s.visible_row(3).wrapped());  // exactly full, then a newline
}

TEST(ScreenRowText, EraseClearsWrappedFlag) {
    Screen s = fed(4, 10, "0123456789abc");
    ASSERT_TRUE(s.visible_row(0).wrapped());
    // Erases row 0 from column 4 to its end. The part that ran on into the next row is gone, so
    // the two rows no longer form one line.
    s.feed("\x1b[1;5H\x1b[K");
    EXPECT_FALSE(s.visible_row(0).wrapped());
}

// ---------------------------------------------------------------- scrollback

std::string numbered_lines(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += "\r\nline " + std::to_string(i);
    return s;
}

TEST(ScreenScrollback, LinesScrollIntoIt) {
    const Screen s = fed(3, 20, "line 0" + numbered_lines(1, 9));
    EXPECT_EQ(s.scrollback_length(), 7u);
    EXPECT_EQ(s.line_count(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(s.line(static_cast<std::uint64_t>(i)).text(0, 20), "line " + std::to_string(i));
    EXPECT_EQ(s.line(10).cells().size(), 0u);
    EXPECT_EQ(s.row_text(0, 0, 20), "line 7");
}

TEST(ScreenScrollback, KeepsAtMostItsLimit) {
    const Screen s = fed(3, 20, "line 0" + numbered_lines(1, 20), 5);
    EXPECT_EQ(s.scrollback_length(), 5u);
    EXPECT_EQ(s.line(0).text(0, 20), "line 13");
    EXPECT_EQ(s.line(7).text(0, 20), "line 20");
    EXPECT_EQ(test::screen_fault(s), std::nullopt);
}

TEST(ScreenScrollback, WithoutScrollback) {
    const Screen s = fed(3, 20, "line 0" + numbered_lines(1, 5), 0);
    EXPECT_EQ(s.scrollback_length(), 0u);
    EXPECT_EQ(s.row_text(0, 0, 20), "line 3");
    EXPECT_EQ(s.row_text(2, 0, 20), "line 5");
}

TEST(ScreenScrollback, OffsetShowsOlderLines) {
    Screen s = fed(3, 20, "line 0" + numbered_lines(1, 9));
    s.set_scrollback_offset(2);
    EXPECT_EQ(s.scrollback_offset(), 2u);
    EXPECT_EQ(s.row_text(0, 0, 20), "line 5");
    EXPECT_EQ(s.row_text(2, 0, 20), "line 7");
    s.set_scrollback_offset(100);
    EXPECT_EQ(s.scrollback_offset(), 7u);
    EXPECT_EQ(s.row_text(0, 0, 20), "line 0");
    EXPECT_EQ(s.cursor(), (CursorPos{2, 6}));  // the cursor stays on the live screen
}

TEST(ScreenScrollback, OffsetFollowsNewLines) {
    Screen s = fed(3, 20, "line 0" + numbered_lines(1, 9), 10);
    s.set_scrollback_offset(3);
    ASSERT_EQ(s.row_text(0, 0, 20), "line 4");
    s.feed(numbered_lines(10, 11));
    EXPECT_EQ(s.scrollback_offset(), 5u);
    EXPECT_EQ(s.row_text(0, 0, 20), "line 4");  // the same lines stay in view
    s.feed(numbered_lines(12, 20));              // the scrollback is full now
    EXPECT_EQ(s.scrollback_length(), 10u);
    EXPECT_EQ(s.scrollback_offset(), 10u);
    EXPECT_EQ(s.row_text(0, 0, 20), "line 8");
}

TEST(ScreenScrollback, OffsetZeroStaysLive) {
    Screen s = fed(3, 20, "line 0" + numbered_lines(1, 9));
    // An offset of zero is not moved along as in the test above, or the view would fall behind the
    // output as soon as a line scrolled out.
    s.feed(numbered_lines(10, 12));
    EXPECT_EQ(s.scrollback_offset(), 0u);
    EXPECT_EQ(s.row_text(2, 0, 20), "line 12");
}

TEST(ScreenScrollback, RegionAtTopFeedsIt) {
    // A scroll region from the top row pushes lines; one lower down does not.
    const Screen top = fed(4, 20, "\x1b[1;3r\x1b[3;1Ha\nb\nc");
    // The cursor starts on the region's last row, so each of the two linefeeds scrolls the region
    // once, and the rows leave at the top of the screen.
    EXPECT_EQ(top.scrollback_length(), 2u);
    const Screen lower = fed(4, 20, "\x1b[2;4r\x1b[4;1Ha\nb\nc");
    EXPECT_EQ(lower.scrollback_length(), 0u);
}

TEST(ScreenScrollback, EraseSavedLines) {
    Screen s = fed(3, 20, "line 0" + numbered_lines(1, 9));
    s.set_scrollback_offset(2);
    // The offset must go back to zero along with the lines it pointed at. The live rows stay as
    // they were.
    s.feed("\x1b[3J");
    EXPECT_EQ(s.scrollback_length(), 0u);
    EXPECT_EQ(s.scrollback_offset(), 0u);
    EXPECT_EQ(s.row_text(0, 0, 20), "line 7");
}

// Lines keep every detail in the scrollback: each case fills the rows of a
// 3-row screen, which then scroll out, come back with a resize and scroll
// out again.
struct KeptCase {
    const char* name;
    // Must fit in three rows: a fourth line would scroll out early and upset the counts the test
    // expects.
    std::string rows;
    std::uint16_t cols = 80;
};
// Names the case in test names instead of its raw bytes.
void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

std::string cells_of_every_kind() {
    std::string s;
    // Ten rounds of seven kinds. A round takes 1 + 1 + 1 + 2 + 1 + 2 + 2 = 10 columns, 100 in all,
    // so everything fits in one row of the 300-column case. The colour from case 0 lasts until the
    // reset in case 2, so b has both a foreground and a background.
    for (int i = 0; i < 70; ++i) {
        switch (i % 7) {
        case 0: s += "\x1b[38;5;" + std::to_string(i) + "m" + "a"; break;
        case 1: s += "\x1b[48;2;1;2;" + std::to_string(i) + "mb"; break;
        case 2: s += "\x1b[1;3;4;7mc\x1b[m"; break;
        case 3: s += "\xe6\xbc\xa2"; break;         // wide
        case 4: s += "e\xcc\x81"; break;             // combining mark
        // Erasing does not move the cursor. Without the step of two columns, the next characters
        // would overwrite the erased cells.
        case 5: s += "\x1b[44m\x1b[2X\x1b[2C\x1b[m"; break;  // erased with a background
        default: s += "\xc3\xa9\xe2\x94\x80"; break;  // Latin-1 and a narrow box line
        }
    }
    return s;
}

// Wrapped fills rows of 40, 40 and 20 characters, the first two with the wrapped flag. The last
// case fills all 300 columns and changes colour at column 130. Several cases leave blank or
// unwritten rows, which must come back just as exactly.
const KeptCase kKeptCases[] = {
    {"Plain", "one\r\ntwo two\r\nthree"},
    {"EmptyRows", "\r\n\r\nx"},
    {"Lengths", "a\r\nabc\r\nabcde"},
    {"RunsOfFourAndMore", "abcd\r\n" + std::string(63, 'x') + "\r\n" + std::string(65, 'y')},
    {"Colours", "\x1b[31mred\x1b[0m \x1b[38;5;200m256\x1b[m \x1b[38;2;10;20;30;48;5;17mrgb\x1b[m"},
    {"Attributes", "\x1b[1mb\x1b[3mi\x1b[4mu\x1b[7mr\x1b[22;23;24;27m plain"},
    {"BackgroundErase", "\x1b[42m\x1b[2K\r\nab\x1b[45m\x1b[K\x1b[m"},
    {"GapInTheMiddle", "a\x1b[10Cb"},
    {"WideCharacters", "\xe6\xbc\xa2\xe5\xad\x97 x \xe3\x83\x86\r\n\x1b[78G\xe6\xbc\xa2"},
    {"CombiningMarks", "e\xcc\x81\xcc\x82 a\xcc\x88\r\n\xe6\xbc\xa2\xcc\x81"},
    {"LatinOneAndWiderNarrow", "caf\xc3\xa9 \xe2\x94\x80\xe2\x94\x82 \xc3\xbf"},
    {"Wrapped", std::string(100, 'w'), 40},
    {"EveryKindMixed", cells_of_every_kind(), 300},
    {"LongerThanTwoHundredFiftySix", "\x1b[32m" + std::string(130, 'g') + "\x1b[33m" + std::string(170, 'h'), 300},
};

class KeptLines : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptLines, ScrollbackKeepsEveryCell) {
    const KeptCase& c = GetParam();
    Screen s(3, c.cols, 100);
    s.feed(c.rows);
    std::vector<std::string> rows;
    // Described while the rows are still live; every later comparison is against these texts.
    for (std::uint16_t r = 0; r < 3; ++r) rows.push_back(test::describe_row(s.visible_row(r)));
    const auto held = [&](const char* when) {
        ASSERT_EQ(s.scrollback_length(), 3u) << when;
        // Rows taken first and compared afterwards: each stays valid.
        std::vector<Row> lines;
        for (std::uint64_t i = 0; i < 3; ++i) lines.push_back(s.line(i));
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(test::describe_row(lines[i]), rows[i]) << when << ", row " << i;
        EXPECT_EQ(test::screen_fault(s), std::nullopt) << when;
    };
    // The colours are reset first so that the rows scrolled in are plain. From the bottom row,
    // three linefeeds push out exactly the three rows of the case.
    s.feed("\x1b[m\x1b[3;1H\n\n\n");
    held("scrolled out");
    // The three added rows are filled from the scrollback, so the lines return to the top of the
    // screen and none is left behind.
    s.resize(6, c.cols);
    ASSERT_EQ(s.scrollback_length(), 0u);
    for (std::uint16_t r = 0; r < 3; ++r) EXPECT_EQ(test::describe_row(s.visible_row(r)), rows[r]) << "back, row " << r;
    // The cursor has moved down with its row and is on the last one, so there are no blank rows
    // below it to drop. The three rows go out at the top again.
    s.resize(3, c.cols);
    held("resized out");
}

INSTANTIATE_TEST_SUITE_P(Screen, KeptLines, ::testing::ValuesIn(kKeptCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(ScreenScrollback, ReadersSeeTheSameRowTwice) {
    Screen s = fed(3, 20, "line 0" + numbered_lines(1, 9));
    s.set_scrollback_offset(4);
    EXPECT_EQ(s.visible_row(0).cells().data(), s.line(3).cells().data());
    EXPECT_EQ(s.visible_row(0).text(0, 20), "line 3");
}

// ---------------------------------------------------------------- alternate screen and modes

TEST(ScreenAlternate, Mode1049SavesAndRestores) {
    // Seven lines on four rows, so three are in the scrollback, and the cursor is moved away from
    // the end of the text. All of it has to come back after the alternate screen.
    Screen s = fed(4, 20, "shell" + numbered_lines(1, 6) + "\x1b[2;3H");
    const auto before = texts(s);
    const std::size_t held = s.scrollback_length();
    s.feed("\x1b[?1049h");
    EXPECT_TRUE(s.alternate_screen());
    EXPECT_EQ(s.scrollback_length(), 0u);
    EXPECT_EQ(texts(s), std::vector<std::string>(4, ""));
    s.feed("\x1b[Hfull screen" + numbered_lines(1, 10));
    EXPECT_EQ(s.scrollback_length(), 0u);  // no scrollback here
    s.feed("\x1b[?1049l");
    EXPECT_FALSE(s.alternate_screen());
    EXPECT_EQ(texts(s), before);
    EXPECT_EQ(s.scrollback_length(), held);
    EXPECT_EQ(s.cursor(), (CursorPos{1, 2}));
}

TEST(ScreenAlternate, OtherModesAndFreshContent) {
    // 1047 enters afresh; 47 shows what was left there.
    for (const auto& [mode, again] : {std::pair{"47", "       alt"}, std::pair{"1047", ""}}) {
        Screen s = fed(3, 10, "primary");
        // The h of "halt" ends the sequence, and "alt" is the text written on the alternate
        // screen.
        s.feed(std::string("\x1b[?") + mode + "halt");
        EXPECT_TRUE(s.alternate_screen()) << mode;
        // The cursor keeps its place when the screen changes: "primary" left it in column 7, so
        // seven empty cells come before the text.
        EXPECT_EQ(s.row_text(0, 0, 10), "       alt") << mode;
        s.feed(std::string("\x1b[?") + mode + "l");
        EXPECT_FALSE(s.alternate_screen()) << mode;
        EXPECT_EQ(s.row_text(0, 0, 10), "primary") << mode;
        s.feed(std::string("\x1b[?") + mode + "h");
        EXPECT_EQ(s.row_text(0, 0, 10), again) << mode;
    }
}

TEST(ScreenAlternate, OffsetIsPerScreen) {
    Screen s = fed(3, 20, "line 0" + numbered_lines(1, 9));
    s.set_scrollback_offset(4);
    s.feed("\x1b[?1049h");
    EXPECT_EQ(s.scrollback_offset(), 0u);
    // The alternate screen holds no older lines, so the offset is clamped to zero. The 4 set on
    // the primary screen must not be touched by this.
    s.set_scrollback_offset(3);
    EXPECT_EQ(s.scrollback_offset(), 0u);
    s.feed("\x1b[?1049l");
    EXPECT_EQ(s.scrollback_offset(), 4u);
}

struct ModeCase {
    const char* name;
    const char* on;
    const char* off;
    // The getter to check, so that one test body serves all the modes.
    bool (Screen::*get)() const;
};
// Names the case in test names instead of its raw bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class Modes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(Modes, SetAndReset) {
    const ModeCase& c = GetParam();
    Screen s(3, 10, 10);
    // Compared with the starting value instead of true or false, so a case only has to name a
    // sequence that changes the getter and one that changes it back.
    const bool initial = (s.*c.get)();
    s.feed(c.on);
    EXPECT_NE((s.*c.get)(), initial);
    s.feed(c.off);
    EXPECT_EQ((s.*c.get)(), initial);
}

const ModeCase kModeCases[] = {
    {"ApplicationCursorKeys", "\x1b[?1h", "\x1b[?1l", &Screen::application_cursor_keys},
    {"CursorHidden", "\x1b[?25l", "\x1b[?25h", &Screen::cursor_hidden},
    {"BracketedPaste", "\x1b[?2004h", "\x1b[?2004l", &Screen::bracketed_paste},
    {"Alternate", "\x1b[?1049h", "\x1b[?1049l", &Screen::alternate_screen},
    {"SeveralInOneSequence", "\x1b[?1;2004;25h\x1b[?25l", "\x1b[?1;2004l", &Screen::bracketed_paste},
    {"ResetByFullReset", "\x1b[?2004h", "\x1b" "c", &Screen::bracketed_paste},
};

INSTANTIATE_TEST_SUITE_P(Screen, Modes, ::testing::ValuesIn(kModeCases), [](const auto& test) { return std::string(test.param.name); });

TEST(ScreenTitle, OscZeroAndTwo) {
    Screen s(3, 10, 10);
    EXPECT_EQ(s.title(), "");
    s.feed("\x1b]0;first\x07");
    EXPECT_EQ(s.title(), "first");
    // This title ends with escape and backslash instead of the bell. The byte \xff is not valid
    // UTF-8 and becomes the replacement character.
    s.feed("\x1b]2;caf\xc3\xa9 \xff\x1b\\");
    EXPECT_EQ(s.title(), "caf\xc3\xa9 \xef\xbf\xbd");
    // Other kinds of the same sequence must leave the title alone.
    s.feed("\x1b]1;icon only\x07\x1b]7;file:///tmp\x07");
    EXPECT_EQ(s.title(), "caf\xc3\xa9 \xef\xbf\xbd");
    s.feed("\x1b]2;" + std::string(10000, 'x') + "\x07");
    EXPECT_EQ(s.title().size(), 4094u);  // a long string is cut
}

// ---------------------------------------------------------------- resize

TEST(ScreenResize, ShrinkMovesTopRowsIntoScrollback) {
    Screen s = fed(5, 20, "l0\r\nl1\r\nl2\r\nl3\r\nl4");
    // The cursor is on the last row, so no blank rows lie below it. Two rows leave at the top, and
    // the cursor goes from row 4 to row 2 to stay on l4.
    s.resize(3, 20);
    EXPECT_EQ(s.rows(), 3);
    EXPECT_EQ(s.scrollback_length(), 2u);
    EXPECT_EQ(texts(s), (std::vector<std::string>{"l2", "l3", "l4"}));
    EXPECT_EQ(s.cursor(), (CursorPos{2, 2}));
    s.resize(5, 20);  // and back
    EXPECT_EQ(s.scrollback_length(), 0u);
    EXPECT_EQ(texts(s), (std::vector<std::string>{"l0", "l1", "l2", "l3", "l4"}));
    EXPECT_EQ(s.cursor(), (CursorPos{4, 2}));
}

TEST(ScreenResize, ShrinkDropsBlankRowsBelowTheCursorFirst) {
    // The cursor is on row 1, with three blank rows below. Two of them are enough for the shrink,
    // so no text moves.
    Screen s = fed(5, 20, "l0\r\nl1");
    s.resize(3, 20);
    EXPECT_EQ(s.scrollback_length(), 0u);
    EXPECT_EQ(texts(s), (std::vector<std::string>{"l0", "l1", ""}));
    EXPECT_EQ(s.cursor(), (CursorPos{1, 2}));
}

TEST(ScreenResize, GrowAddsBlankRowsWithoutScrollback) {
    Screen s = fed(2, 20, "l0\r\nl1");
    // There are no older lines to bring back, so the text stays at the top and the new rows go
    // below it.
    s.resize(4, 20);
    EXPECT_EQ(texts(s), (std::vector<std::string>{"l0", "l1", "", ""}));
}

TEST(ScreenResize, ColumnsCutAndWidthClamps) {
    // The wide character covers columns 7 and 8, and the cursor ends up in column 14. A width of 8
    // cuts between the two halves.
    Screen s = fed(3, 20, "0123456789\x1b[2;8H\xe6\xbc\xa2\x1b[1;15H");
    s.resize(3, 8);
    EXPECT_EQ(s.cols(), 8);
    EXPECT_EQ(s.row_text(0, 0, 8), "01234567");
    EXPECT_EQ(s.row_text(1, 0, 8), "");  // the wide character lost its right half
    EXPECT_EQ(s.cursor(), (CursorPos{0, 7}));
    EXPECT_EQ(test::screen_fault(s), std::nullopt);
    // Writing in a row that was just cut must still work: a and b replace columns 1 and 2 and
    // leave the rest.
    s.feed("\r\x1b[Cab");
    EXPECT_EQ(s.row_text(0, 0, 8), "0ab34567");
}

TEST(ScreenResize, BothScreensAndSavedCursor) {
    // Again the h ends the sequence and "alt" is text, written at row 4, column 2, where the
    // cursor stood after l4.
    Screen s = fed(5, 20, "l0\r\nl1\r\nl2\r\nl3\r\nl4\x1b[?1049halt");
    s.resize(3, 10);
    EXPECT_TRUE(s.alternate_screen());
    EXPECT_EQ(texts(s), (std::vector<std::string>{"", "", "  alt"}));
    // The primary screen was resized while hidden. Its saved cursor moved from row 4 to row 2 with
    // l4, or the restore would put it outside the screen.
    s.feed("\x1b[?1049l");
    EXPECT_EQ(texts(s), (std::vector<std::string>{"l2", "l3", "l4"}));
    EXPECT_EQ(s.cursor(), (CursorPos{2, 2}));
}

TEST(ScreenResize, ScrollRegionResetsAndOffsetClamps) {
    Screen t = fed(6, 20, "line 0" + numbered_lines(1, 20));
    t.set_scrollback_offset(15);
    // Of the 15 lines held, 14 fill the added rows and one stays behind, so the offset of 15 drops
    // to 1.
    t.resize(20, 20);
    EXPECT_EQ(t.scrollback_length(), 1u);
    EXPECT_EQ(t.scrollback_offset(), 1u);
    t.set_scrollback_offset(0);
    t.feed("\x1b[2;3r");
    t.resize(20, 21);  // the region is gone: a newline at the bottom scrolls the whole screen
    t.feed("\x1b[20;1H\r\nend");
    EXPECT_EQ(t.row_text(19, 0, 20), "end");
    EXPECT_EQ(t.row_text(0, 0, 20), "line 2");
    EXPECT_EQ(test::screen_fault(t), std::nullopt);
}

TEST(ScreenResize, TinySizesAreRaised) {
    Screen s(0, 0, 10);
    EXPECT_EQ(s.rows(), 1);
    EXPECT_EQ(s.cols(), 2);
    // Two columns are the least that can hold a wide character. Each one fills the only row, so
    // the next character has to wrap and scroll at once.
    s.feed("\xe6\xbc\xa2\xe6\xbc\xa2x");
    EXPECT_EQ(test::screen_fault(s), std::nullopt);
    s.resize(0, 1);
    EXPECT_EQ(s.cols(), 2);
}

}  // namespace
}  // namespace qv::term
