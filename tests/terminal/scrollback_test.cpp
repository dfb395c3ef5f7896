/*
 * Checks the packed form in which lines are kept in the scrollback. The helpers build lines cell
 * by cell, pack_line and unpack_line take them to the packed form and back, and expect_same
 * compares the result with the line that went in. The last test packs into slots of the ring and
 * uses the serial numbers to see which lines are left. Each test builds its own lines and slots,
 * so nothing is shared between them.
 */
#include "terminal/scrollback.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qv::term {
namespace {

constexpr Color kRed = Color::indexed(1);
constexpr Color kBlue = Color::rgb(0x10, 0x20, 0xF0);

Cell cell(char32_t ch, Color fg = {}, Color bg = {}, std::uint8_t attrs = 0) {
    Cell c;
    c.ch = ch;
    c.fg = fg;
    c.bg = bg;
    c.attrs = attrs;
    return c;
}

// The two cells of a wide character.
void push_wide(Line& l, char32_t ch, Color fg = {}) {
    l.cells.grow_for_overwrite(l.cells.size() + 1)[0] = cell(ch, fg, {}, attr::wide);
    // The right half has no character but the same colour, and must come directly after the left
    // half.
    l.cells.grow_for_overwrite(l.cells.size() + 1)[0] = cell(0, fg, {}, attr::wide_right);
}

void push(Line& l, const Cell& c, std::size_t times = 1) {
    Cell* d = l.cells.grow_for_overwrite(l.cells.size() + times);
    // The pointer is to the first added cell, not the start of the line.
    for (std::size_t i = 0; i < times; ++i) d[i] = c;
}

Line ascii(std::string_view text, Color fg = {}, Color bg = {}, std::uint8_t attrs = 0) {
    Line l;
    // One cell per byte, so ASCII text only. The cast keeps a signed char from turning into a huge
    // character value.
    for (char ch : text) push(l, cell(static_cast<unsigned char>(ch), fg, bg, attrs));
    return l;
}

void expect_same(const Line& got, const Line& want) {
    ASSERT_EQ(got.cells.size(), want.cells.size());
    for (std::size_t i = 0; i < want.cells.size(); ++i) {
        // Compares all bytes of the cell, so the combining slot and any field added later are
        // covered too.
        EXPECT_EQ(std::memcmp(&got.cells[i], &want.cells[i], sizeof(Cell)), 0) << "cell " << i;
    }
    EXPECT_EQ(got.combining, want.combining);
    EXPECT_EQ(got.wrapped, want.wrapped);
}

TEST(PackedScrollback, LinesComeBackAsTheyWerePacked) {
    struct Case {
        const char* name;
        Line line;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", Line{}});
    cases.push_back({"one run of ASCII", ascii("hello, world")});
    cases.push_back({"attributes and colours kept", ascii("bold", kRed, kBlue, attr::bold | attr::underline)});
    {
        Line l = ascii("ab", kRed);
        push(l, cell('c'));
        push(l, cell('d', {}, kBlue));
        cases.push_back({"runs in the middle", std::move(l)});
    }
    {
        Line l = ascii("starts plain ");
        push(l, cell('!', kRed), 3);
        cases.push_back({"ends in other colours than it starts", std::move(l)});
    }
    {
        Line l = ascii("x");
        push_wide(l, U'\u4E2D');
        push_wide(l, U'\u6587', kRed);
        push(l, cell('y'));
        cases.push_back({"wide characters with their halves", std::move(l)});
    }
    cases.push_back({"characters above one byte", [] {
                         Line l;
                         for (char32_t ch : {U'\u03A9', U'\u00E9', U'\U0001F600', U'a'}) push(l, cell(ch));
                         return l;
                     }()});
    for (std::size_t n : {255u, 256u, 257u, 300u, 1000u}) {
        Line l;
        // Letters change in every cell and the colour every seven: cells 0 to 6 are plain, 7 to 13
        // red.
        for (std::size_t i = 0; i < n; ++i) push(l, cell(static_cast<char32_t>('a' + i % 26), (i / 7) % 2 ? kRed : Color{}));
        cases.push_back({"runs on a wide row", std::move(l)});
    }
    {
        Line l = ascii("e");  // the combining slot is the line's; the cell names it
        l.cells[0].combining_ = 1;
        l.combining = {U"\u0301\u0302"};
        l.wrapped = true;
        cases.push_back({"combining characters and the wrap flag", std::move(l)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(c.line.cells.size());
        PackedLine packed;
        pack_line(c.line, packed, 7);
        EXPECT_EQ(packed.serial, 7u);
        Line back;
        unpack_line(packed, back);
        expect_same(back, c.line);
    }
}

TEST(PackedScrollback, ASlotReusedForAShorterLineHoldsOnlyIt) {
    Line long_line;
    for (int i = 0; i < 400; ++i) push(long_line, cell(U'\u03A9', i % 3 ? kRed : kBlue));
    long_line.combining = {U"\u0301"};
    const Line short_line = ascii("ok");
    PackedLine slot;
    pack_line(long_line, slot, 1);
    // Nothing of the first line may remain: its 400 cells, its colours or its combining mark would
    // otherwise turn up in "ok".
    pack_line(short_line, slot, 2);
    Line back;
    unpack_line(slot, back);
    expect_same(back, short_line);
    EXPECT_EQ(slot.serial, 2u);
}

TEST(PackedScrollback, TheRingDropsTheOldestWhenFull) {
    PackedScrollback ring;
    ring.limit = 3;
    for (std::uint64_t i = 0; i < 5; ++i) pack_line(ascii(std::to_string(i)), ring.push_slot(), i);
    ASSERT_EQ(ring.held, 3u);
    EXPECT_EQ(ring.scrollback.size(), 3u);
    for (std::size_t n = 0; n < 3; ++n) {
        EXPECT_EQ(ring.packed(n).serial, n + 2);
        Line back;
        unpack_line(ring.packed(n), back);
        expect_same(back, ascii(std::to_string(n + 2)));
    }
}

}  // namespace
}  // namespace qv::term
