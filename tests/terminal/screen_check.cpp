/*
 * Turns a terminal screen into readable text, compares two screens and checks the rules that a
 * screen must keep. The description and the comparison cover the same properties, so two screens
 * that differ can be told apart by printing them. The rule check looks at one screen on its own
 * and reports the first broken rule with its place.
 */
#include "screen_check.h"

#include <cstdio>

namespace qv::test {

namespace {

// The prefixes keep the kinds apart: d is the default, i1 is palette entry 1, and # starts an RGB
// value. The default returns early because buf has not been written in that case.
void append_color(std::string& out, term::Color c) {
    char buf[24];
    switch (c.kind()) {
    case term::Color::Kind::Default: out += 'd'; return;
    case term::Color::Kind::Indexed: std::snprintf(buf, sizeof buf, "i%u", c.index()); break;
    case term::Color::Kind::Rgb: std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.red(), c.green(), c.blue()); break;
    }
    out += buf;
}

}  // namespace

// Writes a cell as character, combining marks, foreground, background and attributes, with numbers
// in hex. A plain A is "41/d/d/0 ", and with U+0301 on it "41/+301d/d/0 ". Control characters and
// blanks thus stay visible in a failure message.
std::string describe_row(const term::Row& row) {
    std::string out;
    char buf[64];
    out += row.wrapped() ? "W|" : " |";
    const auto cells = row.cells();
    for (std::size_t c = 0; c < cells.size(); ++c) {
        const term::Cell& cell = cells[c];
        std::snprintf(buf, sizeof buf, "%x/", static_cast<unsigned>(cell.ch));
        out += buf;
        for (char32_t m : row.combining(c)) {
            std::snprintf(buf, sizeof buf, "+%x", static_cast<unsigned>(m));
            out += buf;
        }
        append_color(out, cell.fg);
        out += '/';
        append_color(out, cell.bg);
        std::snprintf(buf, sizeof buf, "/%x ", cell.attrs);
        out += buf;
    }
    return out;
}

std::string describe_screen(const term::Screen& s) {
    std::string out;
    char buf[160];
    std::snprintf(buf, sizeof buf, "size %ux%u cursor %u,%u alt %d hidden %d paste %d appcursor %d sb %zu off %zu\n",
                  s.rows(), s.cols(), s.cursor().row, s.cursor().col, s.alternate_screen(), s.cursor_hidden(),
                  s.bracketed_paste(), s.application_cursor_keys(), s.scrollback_length(), s.scrollback_offset());
    out += buf;
    out += "title " + s.title() + "\n";
    // Lines count from the start of the scrollback, with the live rows after it, so hidden lines
    // are described as well.
    for (std::uint64_t i = 0; i < s.line_count(); ++i) out += describe_row(s.line(i)) + '\n';
    return out;
}

// Compares the single values first and the cells last. A property added here belongs in
// describe_screen too, or a mismatch would print two equal texts.
bool same_screen(const term::Screen& a, const term::Screen& b) {
    if (a.rows() != b.rows() || a.cols() != b.cols() || a.cursor() != b.cursor() ||
        a.alternate_screen() != b.alternate_screen() || a.cursor_hidden() != b.cursor_hidden() ||
        a.bracketed_paste() != b.bracketed_paste() || a.application_cursor_keys() != b.application_cursor_keys() ||
        a.scrollback_length() != b.scrollback_length() || a.scrollback_offset() != b.scrollback_offset() ||
        a.title() != b.title() || a.line_count() != b.line_count()) {
        return false;
    }
    for (std::uint64_t i = 0; i < a.line_count(); ++i) {
        const term::Row ra = a.line(i), rb = b.line(i);
        const auto ca = ra.cells(), cb = rb.cells();
        // The sizes have to agree before the cell loop, which uses the column count of one row to
        // index both.
        if (ra.wrapped() != rb.wrapped() || ca.size() != cb.size()) return false;
        for (std::size_t c = 0; c < ca.size(); ++c) {
            // What describe_row shows of a cell: no combining slot number.
            const term::Cell& x = ca[c];
            const term::Cell& y = cb[c];
            if (x.ch != y.ch || x.fg != y.fg || x.bg != y.bg || x.attrs != y.attrs || ra.combining(c) != rb.combining(c)) {
                return false;
            }
        }
    }
    return true;
}

// Returns nothing when every rule holds. The order matters, since later checks rely on earlier
// ones: the subtraction near the end cannot go below zero once the offset is known to be within
// the scrollback.
std::optional<std::string> screen_fault(const term::Screen& s) {
    char buf[160];
    const auto fault = [&](const char* what, std::uint64_t line, std::size_t col) {
        // For faults of the whole screen the two numbers carry the offending values instead of a
        // place, such as the scrollback length that is over its limit.
        std::snprintf(buf, sizeof buf, "%s (line %llu, column %zu)", what, static_cast<unsigned long long>(line), col);
        return std::optional<std::string>(buf);
    };
    // Two columns are the least that can hold a wide character.
    if (s.rows() < 1 || s.cols() < 2) return fault("screen too small", 0, 0);
    if (s.cursor().row >= s.rows() || s.cursor().col >= s.cols()) return fault("cursor outside", s.cursor().row, s.cursor().col);
    if (s.scrollback_length() > s.scrollback_limit()) return fault("scrollback over its limit", s.scrollback_length(), 0);
    if (s.alternate_screen() && s.scrollback_length() != 0) return fault("alternate screen with scrollback", 0, 0);
    if (s.scrollback_offset() > s.scrollback_length()) return fault("offset beyond scrollback", s.scrollback_offset(), 0);
    if (s.line_count() != s.scrollback_length() + s.rows()) return fault("line count", s.line_count(), 0);
    for (std::uint64_t i = 0; i < s.line_count(); ++i) {
        const term::Row row = s.line(i);
        const auto cells = row.cells();
        // The width limit applies to live rows only; scrollback rows may be wider than the present
        // screen, and live rows may be shorter.
        if (i >= s.scrollback_length() && cells.size() > s.cols()) return fault("live row wider than the screen", i, cells.size());
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const term::Cell& cell = cells[c];
            if (cell.wide() && cell.wide_right_half()) return fault("both halves at once", i, c);
            // Together with the next check this ties the halves from both sides: a wide character
            // at column 4 needs its right half at 5, and that half needs the character at 4. The
            // bounds are tested first so that neither index leaves the row.
            if (cell.wide() && (c + 1 >= cells.size() || !cells[c + 1].wide_right_half()))
                return fault("wide character without its right half", i, c);
            if (cell.wide_right_half() && (c == 0 || !cells[c - 1].wide())) return fault("right half alone", i, c);
            if (cell.wide_right_half() && cell.ch != 0) return fault("text in a right half", i, c);
            if (cell.wide() && cell.ch == 0) return fault("empty wide character", i, c);
            if (!row.combining(c).empty() && cell.ch == 0) return fault("combining marks without a base", i, c);
            // Zero marks a cell without text and is allowed. Surrogates, values beyond the Unicode
            // range and control codes below 0x20 are not.
            if (cell.ch > 0x10FFFF || (cell.ch >= 0xD800 && cell.ch <= 0xDFFF) || (cell.ch != 0 && cell.ch < 0x20))
                return fault("not a printable character", i, c);
        }
    }
    for (std::uint16_t r = 0; r < s.rows(); ++r) {
        const term::Row a = s.visible_row(r);
        const term::Row b = s.line(s.scrollback_length() - s.scrollback_offset() + r);
        if (a.cells().data() != b.cells().data()) return fault("visible row is not the offset line", r, 0);
    }
    return std::nullopt;
}

}  // namespace qv::test
