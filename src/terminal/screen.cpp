// The screen model: cursor, scroll region, erasing and line moves on the
// rings of both screens.
#include "terminal/screen.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include <utf8proc.h>

#include "core/utf8.h"
#include "terminal/screen_impl.h"

namespace qv::term {

namespace {

constexpr std::size_t kMaxCombining = 8;  // per cell; more are dropped
constexpr std::size_t kMaxScrollback = 1'000'000;

void free_combining(Line& l, Cell& c) {
    if (c.combining_ == 0) return;
    l.combining[c.combining_ - 1].clear();
    c.combining_ = 0;
    while (!l.combining.empty() && l.combining.back().empty()) l.combining.pop_back();
}

bool line_is_blank(const Line& l) {
    if (l.wrapped) return false;
    for (const Cell& c : l.cells) {
        if (c.ch != 0 || !c.bg.is_default() || c.attrs != 0) return false;
    }
    return true;
}

// Cuts a line to `cols` cells without leaving half of a wide character.
void truncate_line(Line& l, int cols) {
    const auto n = static_cast<std::size_t>(cols);
    if (l.cells.size() <= n) return;
    for (std::size_t i = n; i < l.cells.size(); ++i) free_combining(l, l.cells[i]);
    l.cells.resize(n);
    Cell& last = l.cells.back();
    if (last.wide()) {
        free_combining(l, last);
        last.ch = 0;
        last.attrs &= static_cast<std::uint8_t>(~attr::wide);
    }
}

void init_buffer(Buffer& b, int rows, std::size_t limit) {
    b.limit = limit;
    b.rows = static_cast<std::uint16_t>(rows);
    b.lines.assign(limit + static_cast<std::size_t>(rows), Line{});
    b.ring.resize(b.lines.size());
    for (std::size_t i = 0; i < b.ring.size(); ++i) b.ring[i] = static_cast<std::uint32_t>(i);
    b.start = 0;
    b.held = 0;
    b.offset = 0;
}

}  // namespace

// ---------------------------------------------------------------- Row

std::u32string_view Row::combining(std::size_t col) const {
    if (col >= size_ || cells_[col].combining_ == 0 || !combining_) return {};
    return (*combining_)[cells_[col].combining_ - 1];
}

void Row::append_text(std::string& out, std::size_t col) const {
    if (col >= size_) return;
    const Cell& c = cells_[col];
    if (c.ch == 0) return;
    if (c.ch < 0x80) out.push_back(static_cast<char>(c.ch));
    else append_utf8(out, c.ch);
    for (char32_t m : combining(col)) append_utf8(out, m);
}

std::string Row::text(std::size_t from, std::size_t to) const {
    std::string out;
    const std::size_t end = std::min(to, size_);
    std::size_t spaces = 0;
    for (std::size_t col = from; col < end; ++col) {
        const Cell& c = cells_[col];
        if (c.wide_right_half()) continue;
        if (c.ch == 0) {
            ++spaces;
            continue;
        }
        out.append(spaces, ' ');
        spaces = 0;
        append_text(out, col);
    }
    return out;
}

// ---------------------------------------------------------------- Impl model

Screen::Impl::Impl(std::uint16_t r, std::uint16_t c, std::size_t scrollback) {
    rows = std::max<int>(1, r);
    cols = std::max<int>(2, c);
    init_buffer(primary, rows, std::min(scrollback, kMaxScrollback));
    init_buffer(alternate, rows, 0);
    top = 0;
    bottom = rows - 1;
    tabs.assign(static_cast<std::size_t>(cols), false);
    for (int x = 8; x < cols; x += 8) tabs[static_cast<std::size_t>(x)] = true;
}

void Screen::Impl::prepare_write_slow(Line& l, int from, int to) {
    const int size = static_cast<int>(l.cells.size());
    if (from < size && from > 0 && l.cells[static_cast<std::size_t>(from)].wide_right_half()) {
        Cell& left = l.cells[static_cast<std::size_t>(from - 1)];
        free_combining(l, left);
        left.ch = 0;
        left.attrs &= static_cast<std::uint8_t>(~attr::wide);
    }
    if (to < size && l.cells[static_cast<std::size_t>(to)].wide_right_half()) {
        l.cells[static_cast<std::size_t>(to)].attrs &= static_cast<std::uint8_t>(~attr::wide_right);
    }
    if (!l.combining.empty()) {
        const int end = std::min(to, size);
        for (int i = from; i < end; ++i) free_combining(l, l.cells[static_cast<std::size_t>(i)]);
    }
}

void Screen::Impl::erase_cells(Line& l, int from, int to) {
    to = std::min(to, cols);
    if (from >= to) return;
    prepare_write(l, from, to);
    const auto f = static_cast<std::size_t>(from);
    const auto t = static_cast<std::size_t>(to);
    if (plain_blank()) {
        if (t >= l.cells.size()) {
            if (f < l.cells.size()) l.cells.resize(f);
            return;
        }
    } else if (l.cells.size() < t) {
        l.cells.resize(t);
    }
    std::fill(l.cells.begin() + f, l.cells.begin() + t, blank());
}

void Screen::Impl::clear_line(Line& l) {
    l.clear();
    if (!plain_blank()) l.cells.assign(static_cast<std::size_t>(cols), blank());
}

void Screen::Impl::print_ascii_rows(const unsigned char* p, std::size_t n) {
    if (charset_graphics[static_cast<std::size_t>(gl)] || mode_insert) {
        for (std::size_t i = 0; i < n; ++i) print(p[i]);
        return;
    }
    const auto c = cell_template(pen);
    while (n > 0) {
        if (wrap_pending) {
            if (mode_autowrap) {
                do_wrap();
            } else {
                // Without autowrap every further character lands on the last column.
                p += n - 1;
                n = 1;
            }
        }
        Line& l = line(cy);
        const int x = cx;
        const int k = static_cast<int>(std::min<std::size_t>(n, static_cast<std::size_t>(cols - x)));
        prepare_write(l, x, x + k);
        if (l.cells.size() < static_cast<std::size_t>(x)) l.cells.resize(static_cast<std::size_t>(x));
        if (l.cells.size() < static_cast<std::size_t>(x + k)) l.cells.grow_for_overwrite(static_cast<std::size_t>(x + k));
        store_ascii(l.cells.data() + x, p, k, c);
        last_char = p[k - 1];
        last_x = x + k - 1;
        last_y = cy;
        last_print_valid = true;
        p += k;
        n -= static_cast<std::size_t>(k);
        if (x + k >= cols) {
            cx = cols - 1;
            wrap_pending = true;
        } else {
            cx = x + k;
            wrap_pending = false;
        }
    }
}

namespace {

// DEC special graphics for 0x5F..0x7E: the line-drawing set.
constexpr char32_t kDecGraphics[32] = {
    0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
    0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
    0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

// utf8proc's widths, with the Basic Multilingual Plane looked up once and
// packed two bits a character (16 KB, so the table stays in the cache).
const std::uint8_t* bmp_widths() {
    static const std::vector<std::uint8_t> table = [] {
        std::vector<std::uint8_t> t(0x10000 / 4);
        for (char32_t c = 0; c < 0x10000; ++c) {
            const int w = c < 0x300 ? 1 : std::clamp(utf8proc_charwidth(static_cast<utf8proc_int32_t>(c)), 0, 2);
            t[c / 4] |= static_cast<std::uint8_t>(w << (2 * (c % 4)));
        }
        return t;
    }();
    return table.data();
}

int char_width(char32_t cp, const std::uint8_t* bmp) {
    if (cp < 0x10000) return (bmp[cp / 4] >> (2 * (cp % 4))) & 3;
    return utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
}

int char_width(char32_t cp) {
    if (cp < 0x300) return 1;
    return char_width(cp, bmp_widths());
}

}  // namespace

void Screen::Impl::print(char32_t cp) {
    if (cp >= 0x5F && cp <= 0x7E && charset_graphics[static_cast<std::size_t>(gl)]) cp = kDecGraphics[cp - 0x5F];
    const int w = char_width(cp);
    if (w <= 0) {
        add_combining(cp);
        return;
    }
    if (wrap_pending && mode_autowrap) do_wrap();
    if (w == 2 && cx == cols - 1) {
        // A wide character does not fit in the last column.
        if (mode_autowrap) do_wrap();
        else cx = cols - 2;
    }
    if (mode_insert) insert_chars(w);
    Line& l = line(cy);
    prepare_write(l, cx, cx + w);
    if (l.cells.size() < static_cast<std::size_t>(cx)) l.cells.resize(static_cast<std::size_t>(cx));
    if (l.cells.size() < static_cast<std::size_t>(cx + w)) l.cells.grow_for_overwrite(static_cast<std::size_t>(cx + w));
    Cell c = pen;
    c.combining_ = 0;
    c.ch = cp;
    if (w == 2) {
        c.attrs |= attr::wide;
        l.cells[static_cast<std::size_t>(cx)] = c;
        c.ch = 0;
        c.attrs = static_cast<std::uint8_t>((pen.attrs & ~attr::wide) | attr::wide_right);
        l.cells[static_cast<std::size_t>(cx + 1)] = c;
    } else {
        l.cells[static_cast<std::size_t>(cx)] = c;
    }
    last_char = cp;
    last_x = cx;
    last_y = cy;
    last_print_valid = true;
    cx += w;
    wrap_pending = cx >= cols;
    if (wrap_pending) cx = cols - 1;
}

namespace {
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

const unsigned char* Screen::Impl::fast_utf8(const unsigned char* p, const unsigned char* end) {
    // A run of text: complete, valid UTF-8 sequences and printable ASCII,
    // written straight into the line while nothing special happens (wrap,
    // insert mode, line drawing); everything else goes to print() or back
    // to the state machine.
    Line* l = nullptr;
    const bool graphics = charset_graphics[static_cast<std::size_t>(gl)];
    const std::uint8_t* const widths = bmp_widths();
    // Cells as two 8-byte halves, the character or'ed into the first.
    std::uint64_t narrow_halves[2], wide_halves[2], right_halves[2];
    const auto tmpl = cell_template(pen);
    std::memcpy(narrow_halves, &tmpl, 16);
    std::memcpy(wide_halves, narrow_halves, 16);
    std::memcpy(right_halves, narrow_halves, 16);
    wide_halves[1] |= std::uint64_t{attr::wide} << 32;  // attrs is the fifth byte of the second half
    right_halves[1] |= std::uint64_t{attr::wide_right} << 32;
    const bool insert = mode_insert;
    int x = cx;
    char32_t last_run = 0;  // the last character written here, for combining marks and REP
    int last_x_run = -1;
    const auto write = [&](Cell* cell, char32_t cp, int w) {
        auto* d = reinterpret_cast<unsigned char*>(cell);
        const std::uint64_t* halves = w == 2 ? wide_halves : narrow_halves;
        const std::uint64_t first = halves[0] | cp;
        std::memcpy(d, &first, 8);
        std::memcpy(d + 8, &halves[1], 8);
        if (w == 2) std::memcpy(d + 16, right_halves, 16);
    };
    // The batch's line, and how many of its cells were in use before it.
    // Writing [from, to) one character after the other frees nothing in
    // between that the edges of the whole range would not: a wide character
    // cut at the end loses its right half's mark.
    std::size_t kept = 0;
    const auto end_batch = [&](int to) {
        if (!l) return;
        const auto t = static_cast<std::size_t>(to);
        if (t < kept && l->cells[t].wide_right_half()) l->cells[t].attrs &= static_cast<std::uint8_t>(~attr::wide_right);
        l->cells.set_size(std::max(kept, t));
        l = nullptr;
    };
    while (p < end) {
        const unsigned char c = *p;
        char32_t cp;
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F || graphics) break;
            cp = c;
            ++p;
        } else if (c >= 0xC2 && c <= 0xDF) {
            if (end - p < 2 || !is_continuation(p[1])) break;
            cp = (static_cast<char32_t>(c & 0x1F) << 6) | (p[1] & 0x3F);
            p += 2;
            if (cp < 0xA0) continue;  // C1 controls
        } else if (c >= 0xE0 && c <= 0xEF) {
            if (end - p < 3 || !is_continuation(p[1]) || !is_continuation(p[2])) break;
            if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F)) break;
            cp = (static_cast<char32_t>(c & 0x0F) << 12) | (static_cast<char32_t>(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            p += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            if (end - p < 4 || !is_continuation(p[1]) || !is_continuation(p[2]) || !is_continuation(p[3])) break;
            if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F)) break;
            cp = (static_cast<char32_t>(c & 0x07) << 18) | (static_cast<char32_t>(p[1] & 0x3F) << 12) |
                 (static_cast<char32_t>(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
            p += 4;
        } else {
            break;
        }
        const int w = cp < 0x300 ? 1 : char_width(cp, widths);
        if (w <= 0 || wrap_pending || insert || x + w > cols) {
            end_batch(x);
            cx = x;
            if (last_x_run >= 0) {
                last_x = last_x_run;
                last_y = cy;
                last_char = last_run;
                last_print_valid = true;
                last_x_run = -1;
            }
            print(cp);
            x = cx;
            l = nullptr;
            continue;
        }
        if (!l) {
            Line& at = line(cy);
            const auto ux = static_cast<std::size_t>(x);
            if (!at.combining.empty() || (ux < at.cells.size() && at.cells[ux].wide_right_half())) {
                // The slow checks, for this character only.
                prepare_write(at, x, x + w);
                if (at.cells.size() < ux) at.cells.resize(ux);
                if (at.cells.size() < ux + static_cast<std::size_t>(w)) at.cells.grow_for_overwrite(ux + static_cast<std::size_t>(w));
                write(at.cells.data() + ux, cp, w);
                last_run = cp;
                last_x_run = x;
                x += w;
                if (x >= cols) {
                    x = cols - 1;
                    wrap_pending = true;
                }
                continue;
            }
            // A batch: the cells from x on are written in place up to the
            // end of the run, with the line's length set once at its end.
            l = &at;
            if (at.cells.size() < ux) at.cells.resize(ux);
            kept = at.cells.size();
            at.cells.reserve_cells(static_cast<std::size_t>(cols));
        }
        write(l->cells.data() + x, cp, w);
        last_run = cp;
        last_x_run = x;
        x += w;
        if (x >= cols) {
            end_batch(x);
            x = cols - 1;
            wrap_pending = true;
        }
    }
    end_batch(x);
    cx = x;
    if (last_x_run >= 0) {
        last_x = last_x_run;
        last_y = cy;
        last_char = last_run;
        last_print_valid = true;
    }
    return p;
}

void Screen::Impl::add_combining(char32_t cp) {
    if (!last_print_valid) return;
    Line& l = line(last_y);
    if (static_cast<std::size_t>(last_x) >= l.cells.size()) return;
    Cell& c = l.cells[static_cast<std::size_t>(last_x)];
    if (c.ch == 0) return;
    if (c.combining_ == 0) {
        std::size_t slot = 0;
        while (slot < l.combining.size() && !l.combining[slot].empty()) ++slot;
        if (slot == l.combining.size()) l.combining.emplace_back();
        c.combining_ = static_cast<std::uint16_t>(slot + 1);
    }
    std::u32string& s = l.combining[c.combining_ - 1];
    if (s.size() < kMaxCombining) s.push_back(cp);
}

void Screen::Impl::do_wrap() {
    line(cy).wrapped = true;
    wrap_pending = false;
    cx = 0;
    if (cy == bottom) scroll_up(1);
    else if (cy < rows - 1) ++cy;
}

void Screen::Impl::index() {
    wrap_pending = false;
    if (cy == bottom) scroll_up(1);
    else if (cy < rows - 1) ++cy;
}

void Screen::Impl::linefeed() {
    index();
    if (mode_newline) cx = 0;
}

void Screen::Impl::reverse_index() {
    wrap_pending = false;
    if (cy == top) scroll_down(1);
    else if (cy > 0) --cy;
}

void Screen::Impl::carriage_return() {
    wrap_pending = false;
    cx = 0;
}

void Screen::Impl::backspace() {
    wrap_pending = false;
    if (cx > 0) --cx;
}

void Screen::Impl::tab_forward(int n) {
    // A pending wrap stays, as in xterm: the tab cannot move past the last column.
    if (cx < cols - 1) wrap_pending = false;
    while (n-- > 0 && cx < cols - 1) {
        ++cx;
        while (cx < cols - 1 && !tabs[static_cast<std::size_t>(cx)]) ++cx;
    }
}

void Screen::Impl::tab_backward(int n) {
    wrap_pending = false;
    while (n-- > 0 && cx > 0) {
        --cx;
        while (cx > 0 && !tabs[static_cast<std::size_t>(cx)]) --cx;
    }
}

namespace {

// Moves the rows [first, first + count) up by k (k > 0) or down by -k, round:
// the caller clears the rows that came round.
void rotate_rows(Buffer& b, int first, int count, int k, std::vector<std::uint32_t>& scratch) {
    const std::size_t from = b.position(b.held + static_cast<std::size_t>(first));
    if (from + static_cast<std::size_t>(count) <= b.ring.size()) {
        // The rows lie in one piece of the ring.
        const auto begin = b.ring.begin() + static_cast<std::ptrdiff_t>(from);
        std::rotate(begin, begin + ((k % count) + count) % count, begin + count);
        return;
    }
    scratch.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) scratch[static_cast<std::size_t>(i)] = b.slot(static_cast<std::size_t>(first + i));
    const int shift = ((k % count) + count) % count;
    std::rotate(scratch.begin(), scratch.begin() + shift, scratch.end());
    for (int i = 0; i < count; ++i) b.slot(static_cast<std::size_t>(first + i)) = scratch[static_cast<std::size_t>(i)];
}

}  // namespace

void Screen::Impl::scroll_up(int n) {
    const int height = bottom - top + 1;
    n = std::min(n, height);
    if (n <= 0) return;
    Buffer& b = *buf;
    if (top == 0) {
        for (int i = 0; i < n; ++i) {
            // The top row becomes the newest scrollback line: move the ring on.
            if (b.limit == 0 || b.held == b.limit) {
                b.start = b.position(1);
            } else {
                ++b.held;
            }
            if (b.limit > 0 && b.offset > 0) b.offset = std::min(b.offset + 1, b.held);
            clear_line(b.row(static_cast<std::size_t>(rows - 1)));
            for (int y = rows - 1; y > bottom; --y) {
                std::swap(b.slot(static_cast<std::size_t>(y)), b.slot(static_cast<std::size_t>(y - 1)));
            }
        }
        return;
    }
    rotate_rows(b, top, height, n, scratch);
    for (int y = bottom - n + 1; y <= bottom; ++y) clear_line(line(y));
}

void Screen::Impl::scroll_down(int n) {
    const int height = bottom - top + 1;
    n = std::min(n, height);
    if (n <= 0) return;
    rotate_rows(*buf, top, height, -n, scratch);
    for (int y = top; y < top + n; ++y) clear_line(line(y));
}

void Screen::Impl::insert_lines(int n) {
    if (cy < top || cy > bottom) return;
    const int height = bottom - cy + 1;
    n = std::min(n, height);
    rotate_rows(*buf, cy, height, -n, scratch);
    for (int y = cy; y < cy + n; ++y) clear_line(line(y));
    cx = 0;
    wrap_pending = false;
}

void Screen::Impl::delete_lines(int n) {
    if (cy < top || cy > bottom) return;
    const int height = bottom - cy + 1;
    n = std::min(n, height);
    rotate_rows(*buf, cy, height, n, scratch);
    for (int y = bottom - n + 1; y <= bottom; ++y) clear_line(line(y));
    cx = 0;
    wrap_pending = false;
}

void Screen::Impl::insert_chars(int n) {
    wrap_pending = false;
    Line& l = line(cy);
    const auto size = static_cast<int>(l.cells.size());
    if (size <= cx && plain_blank()) return;
    n = std::min(n, cols - cx);
    prepare_write(l, cx, cx);  // a wide character split at the cursor loses both halves
    l.cells.resize(static_cast<std::size_t>(cols));
    for (int i = cols - n; i < cols; ++i) free_combining(l, l.cells[static_cast<std::size_t>(i)]);
    auto first = l.cells.begin() + cx;
    std::move_backward(first, l.cells.end() - n, l.cells.end());
    std::fill(first, first + n, blank());
    Cell& last = l.cells.back();
    if (last.wide()) {
        last.ch = 0;
        last.attrs &= static_cast<std::uint8_t>(~attr::wide);
        free_combining(l, last);
    }
}

void Screen::Impl::delete_chars(int n) {
    wrap_pending = false;
    Line& l = line(cy);
    const auto size = static_cast<int>(l.cells.size());
    if (size <= cx && plain_blank()) return;
    n = std::min(n, cols - cx);
    prepare_write(l, cx, cx + n);
    l.cells.resize(static_cast<std::size_t>(cols));
    auto first = l.cells.begin() + cx;
    std::move(first + n, l.cells.end(), first);
    std::fill(l.cells.end() - n, l.cells.end(), blank());
}

void Screen::Impl::erase_chars(int n) {
    wrap_pending = false;
    erase_cells(line(cy), cx, cx + std::min(n, cols - cx));
}

void Screen::Impl::erase_in_line(int mode) {
    Line& l = line(cy);
    switch (mode) {
    case 0:
        // As in xterm: with the right part cleared the line no longer wraps,
        // and a pending wrap is dropped.
        erase_cells(l, cx, cols);
        l.wrapped = false;
        wrap_pending = false;
        break;
    case 1:
        erase_cells(l, 0, cx + 1);
        break;
    case 2:
        clear_line(l);
        break;
    default:
        break;
    }
}

void Screen::Impl::erase_in_display(int mode) {
    switch (mode) {
    case 0:
        erase_in_line(0);
        for (int y = cy + 1; y < rows; ++y) clear_line(line(y));
        break;
    case 1:
        for (int y = 0; y < cy; ++y) clear_line(line(y));
        erase_in_line(1);
        break;
    case 2:
        for (int y = 0; y < rows; ++y) clear_line(line(y));
        break;
    case 3: {
        Buffer& b = primary;
        b.start = b.position(b.held);
        b.held = 0;
        b.offset = 0;
        break;
    }
    default:
        break;
    }
}

void Screen::Impl::move_to(int x, int y) {
    cx = std::clamp(x, 0, cols - 1);
    cy = std::clamp(y, 0, rows - 1);
    wrap_pending = false;
}

void Screen::Impl::move_to_origin(int x, int y) {
    if (mode_origin) {
        cx = std::clamp(x, 0, cols - 1);
        cy = std::clamp(y + top, top, bottom);
        wrap_pending = false;
    } else {
        move_to(x, y);
    }
}

void Screen::Impl::cursor_up(int n) {
    const int limit = cy >= top ? top : 0;
    cy = std::max(cy - n, limit);
    wrap_pending = false;
}

void Screen::Impl::cursor_down(int n) {
    const int limit = cy <= bottom ? bottom : rows - 1;
    cy = std::min(cy + n, limit);
    wrap_pending = false;
}

void Screen::Impl::set_margins(int t, int b) {
    t = std::clamp(t, 0, rows - 1);
    b = std::clamp(b, 0, rows - 1);
    if (t >= b) return;
    top = t;
    bottom = b;
    move_to_origin(0, 0);
}

void Screen::Impl::save_cursor() {
    SavedCursor& s = buf == &primary ? saved_primary : saved_alternate;
    s = SavedCursor{cx, cy, pen, mode_origin, charset_graphics, gl};
}

void Screen::Impl::restore_cursor() {
    const SavedCursor& s = buf == &primary ? saved_primary : saved_alternate;
    cx = std::clamp(s.x, 0, cols - 1);
    cy = std::clamp(s.y, 0, rows - 1);
    pen = s.pen;
    wrap_pending = false;  // the saved position, not a pending wrap
    mode_origin = s.origin;
    charset_graphics = s.charset_graphics;
    gl = s.gl;
}

void Screen::Impl::switch_screen(bool to_alternate, bool clear_alternate) {
    if (to_alternate == (buf == &alternate)) return;
    buf = to_alternate ? &alternate : &primary;
    if (to_alternate && clear_alternate) {
        for (int y = 0; y < rows; ++y) line(y).clear();
    }
    last_print_valid = false;
}

void Screen::Impl::screen_alignment() {
    top = 0;
    bottom = rows - 1;
    for (int y = 0; y < rows; ++y) {
        Line& l = line(y);
        l.clear();
        Cell c;
        c.ch = U'E';
        l.cells.assign(static_cast<std::size_t>(cols), c);
    }
    move_to(0, 0);
}

void Screen::Impl::soft_reset() {
    mode_cursor_hidden = false;
    mode_origin = false;
    mode_autowrap = true;
    mode_insert = false;
    mode_app_cursor = false;
    top = 0;
    bottom = rows - 1;
    pen = Cell{};
    charset_graphics = {false, false};
    gl = 0;
    saved_primary = SavedCursor{};
    saved_alternate = SavedCursor{};
    wrap_pending = false;
}

void Screen::Impl::full_reset() {
    soft_reset();
    switch_screen(false, false);
    for (int y = 0; y < rows; ++y) line(y).clear();
    for (int y = 0; y < rows; ++y) alternate.row(static_cast<std::size_t>(y)).clear();
    mode_newline = false;
    mode_bracketed_paste = false;
    tabs.assign(static_cast<std::size_t>(cols), false);
    for (int x = 8; x < cols; x += 8) tabs[static_cast<std::size_t>(x)] = true;
    last_char = 0;
    last_print_valid = false;
    move_to(0, 0);
}

namespace {

// Resizes one screen's ring. `cursor_y` is the cursor row that belongs to
// this screen; it follows the lines that move into or out of the scrollback.
void resize_buffer(Buffer& b, int new_rows, int new_cols, int& cursor_y) {
    const int old_rows = b.rows;
    std::vector<Line> all;
    const std::size_t total = b.held + static_cast<std::size_t>(old_rows);
    all.reserve(total + static_cast<std::size_t>(std::max(0, new_rows - old_rows)));
    for (std::size_t i = 0; i < total; ++i) all.push_back(std::move(b.at(i)));
    std::size_t held = b.held;

    if (new_rows < old_rows) {
        int excess = old_rows - new_rows;
        // Blank rows below the cursor go first, then the top rows scroll away.
        while (excess > 0 && static_cast<int>(all.size() - held) - 1 > cursor_y && line_is_blank(all.back())) {
            all.pop_back();
            --excess;
        }
        held += static_cast<std::size_t>(excess);
        cursor_y -= excess;
    } else if (new_rows > old_rows) {
        const auto pull = std::min<std::size_t>(static_cast<std::size_t>(new_rows - old_rows), held);
        held -= pull;
        cursor_y += static_cast<int>(pull);
        while (all.size() - held < static_cast<std::size_t>(new_rows)) all.emplace_back();
    }
    std::size_t drop = held > b.limit ? held - b.limit : 0;
    held -= drop;

    b.rows = static_cast<std::uint16_t>(new_rows);
    b.lines.clear();
    b.lines.resize(b.limit + static_cast<std::size_t>(new_rows));
    for (std::size_t i = drop; i < all.size(); ++i) b.lines[i - drop] = std::move(all[i]);
    b.ring.resize(b.lines.size());
    for (std::size_t i = 0; i < b.ring.size(); ++i) b.ring[i] = static_cast<std::uint32_t>(i);
    b.start = 0;
    b.held = held;
    b.offset = std::min(b.offset, b.held);
    for (int y = 0; y < new_rows; ++y) truncate_line(b.row(static_cast<std::size_t>(y)), new_cols);
    cursor_y = std::clamp(cursor_y, 0, new_rows - 1);
}

}  // namespace

void Screen::Impl::resize(int new_rows, int new_cols) {
    new_rows = std::max(1, new_rows);
    new_cols = std::max(2, new_cols);
    if (new_rows == rows && new_cols == cols) return;
    const bool alt = buf == &alternate;
    int primary_y = alt ? saved_primary.y : cy;
    int alternate_y = alt ? cy : saved_alternate.y;
    resize_buffer(primary, new_rows, new_cols, primary_y);
    resize_buffer(alternate, new_rows, new_cols, alternate_y);
    if (alt) {
        cy = alternate_y;
        saved_primary.y = primary_y;
    } else {
        cy = primary_y;
        saved_alternate.y = alternate_y;
    }
    rows = new_rows;
    cols = new_cols;
    top = 0;
    bottom = rows - 1;
    const std::size_t old_tabs = tabs.size();
    tabs.resize(static_cast<std::size_t>(cols), false);
    for (std::size_t x = old_tabs; x < tabs.size(); ++x) tabs[x] = x % 8 == 0;
    cx = std::clamp(cx, 0, cols - 1);
    wrap_pending = false;
    for (SavedCursor* s : {&saved_primary, &saved_alternate}) {
        s->x = std::clamp(s->x, 0, cols - 1);
        s->y = std::clamp(s->y, 0, rows - 1);
    }
    last_print_valid = false;
}

// ---------------------------------------------------------------- Screen

Screen::Screen(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback_lines)
    : impl_(std::make_unique<Impl>(rows, cols, scrollback_lines)) {}
Screen::Screen(Screen&&) noexcept = default;
Screen& Screen::operator=(Screen&&) noexcept = default;
Screen::~Screen() = default;

void Screen::feed(std::string_view bytes) { impl_->feed(bytes); }
void Screen::resize(std::uint16_t rows, std::uint16_t cols) { impl_->resize(rows, cols); }

std::uint16_t Screen::rows() const { return static_cast<std::uint16_t>(impl_->rows); }
std::uint16_t Screen::cols() const { return static_cast<std::uint16_t>(impl_->cols); }
std::size_t Screen::scrollback_limit() const { return impl_->primary.limit; }
std::size_t Screen::scrollback_length() const { return impl_->buf->held; }
std::size_t Screen::scrollback_offset() const { return impl_->buf->offset; }

void Screen::set_scrollback_offset(std::size_t offset) {
    impl_->buf->offset = std::min(offset, impl_->buf->held);
}

std::uint64_t Screen::line_count() const { return impl_->buf->held + static_cast<std::size_t>(impl_->rows); }

Row Screen::line(std::uint64_t absolute) const {
    const Buffer& b = *impl_->buf;
    if (absolute >= line_count()) return Row{};
    const Line& l = b.at(static_cast<std::size_t>(absolute));
    return Row(l.cells.data(), l.cells.size(), l.wrapped, &l.combining);
}

Row Screen::visible_row(std::uint16_t i) const {
    const Buffer& b = *impl_->buf;
    return line(b.held - std::min(b.offset, b.held) + i);
}

std::string Screen::row_text(std::uint16_t i, std::size_t from, std::size_t to) const {
    return visible_row(i).text(from, to);
}

CursorPos Screen::cursor() const {
    return CursorPos{static_cast<std::uint16_t>(impl_->cy), static_cast<std::uint16_t>(impl_->cx)};
}

bool Screen::alternate_screen() const { return impl_->buf == &impl_->alternate; }
bool Screen::cursor_hidden() const { return impl_->mode_cursor_hidden; }
bool Screen::bracketed_paste() const { return impl_->mode_bracketed_paste; }
bool Screen::application_cursor_keys() const { return impl_->mode_app_cursor; }
const std::string& Screen::title() const { return impl_->title; }

}  // namespace qv::term
