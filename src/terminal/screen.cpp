// The screen model: cursor, scroll region, erasing and line moves on the
// rings of both screens.
#include "terminal/screen.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>

#include <utf8proc.h>

#include "core/utf8.h"
#include "terminal/screen_impl.h"
#include "terminal/simd.h"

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
    b.lines.assign(static_cast<std::size_t>(rows), Line{});
    b.ring.resize(b.lines.size());
    for (std::size_t i = 0; i < b.ring.size(); ++i) b.ring[i] = static_cast<std::uint32_t>(i);
    b.start = 0;
    b.scrollback.clear();
    b.scrollback_start = 0;
    b.held = 0;
    b.offset = 0;
    b.same_tail = 0;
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
    tabs.reset(cols);
}

void Screen::Impl::changed(Line& l, int from) {
    if (!settled_spare) {
        settled_spare = &l;
        spare_fill = l.fill;
        spare_clean = l.fill.known ? l.fill.size : 0;
    } else if (settled_spare != &l) {
        settled = false;
        return;
    }
    spare_clean = std::min(spare_clean, from);
}

void Screen::Impl::push_scrollback(Buffer& b, const Line& l) {
    const bool known = l.fill.known;
    if (known && b.same_tail == b.held && b.held == b.limit && same_fill(l.fill, b.tail_fill)) {
        // Every held line is this one already: pushing it changes nothing.
        assert(check_fill(l, l.fill));
        return;
    }
    if (known && b.same_tail > 0 && same_fill(l.fill, b.tail_fill)) {
        // The newest held line is this one: a copy of its packed form.
        // By index: push_slot may grow the ring, which moves its slots.
        const std::size_t newest_at = (b.scrollback_start + b.held - 1) % b.scrollback.size();
        PackedLine& slot = b.push_slot();
        const PackedLine& newest = b.scrollback[newest_at];
        if (&slot != &newest) {
            slot.data = newest.data;
            slot.combining = newest.combining;
            slot.cells = newest.cells;
            slot.runs = newest.runs;
            slot.wide_chars = newest.wide_chars;
            slot.wrapped = newest.wrapped;
        }
        slot.serial = next_serial++;
        b.same_tail = std::min(b.same_tail + 1, b.held);
        return;
    }
    pack_line(l, b.push_slot(), next_serial++);
    if (!known) {
        b.same_tail = 0;
    } else {
        b.same_tail = 1;
        b.tail_fill = l.fill;
    }
    // With the ring full, the slot a line takes was last written a whole
    // scrollback ago and is out of the cache: fetch the buffer of the one
    // three lines on while the lines before it are written.
    if (b.held == b.limit && b.held == b.scrollback.size()) {
        const PackedLine& slot = b.scrollback[(b.scrollback_start + 2) % b.scrollback.size()];
        const auto* d = reinterpret_cast<const char*>(slot.data.data());
        const std::size_t bytes = std::min<std::size_t>(slot.data.capacity(), 1024);
        for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(d + at, 1);
    }
}

void Screen::Impl::push_scrollback_repeated(Buffer& b, const Line& l, std::size_t times) {
    // Past the limit only the count matters: the ring holds nothing else.
    const std::size_t pushes = std::min(times, b.limit);
    for (std::size_t i = 0; i < pushes; ++i) {
        if (l.fill.known && b.same_tail == b.held && b.held == b.limit && same_fill(l.fill, b.tail_fill)) break;
        push_scrollback(b, l);
    }
    // As `times` scrolls move a scrolled-back view, one line each.
    if (b.offset > 0) b.offset = std::min(b.offset + times, b.held);
}

namespace {

// Whether the n cells at p repeat the `period` cells at pattern (1 or 2).
bool cells_repeat(const Cell* p, std::size_t n, const Cell* pattern, std::size_t period) {
    std::size_t i = 0;
#if QV_SSE2
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + period - 1));
    for (; i + 4 <= n; i += 4) {
        const auto* at = reinterpret_cast<const __m128i*>(p + i);
        const __m128i d = _mm_or_si128(
            _mm_or_si128(_mm_xor_si128(_mm_loadu_si128(at), a), _mm_xor_si128(_mm_loadu_si128(at + 1), b)),
            _mm_or_si128(_mm_xor_si128(_mm_loadu_si128(at + 2), a), _mm_xor_si128(_mm_loadu_si128(at + 3), b)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_setzero_si128())) != 0xFFFF) return false;
    }
#endif
    for (; i < n; ++i) {
        if (std::memcmp(p + i, pattern + i % period, sizeof(Cell)) != 0) return false;
    }
    return true;
}

// The two cells of a wide character c.
std::array<Cell, 2> wide_pair(const Cell& c) {
    Cell right = c;
    right.ch = 0;
    right.attrs = static_cast<std::uint8_t>((c.attrs & ~attr::wide) | attr::wide_right);
    return {c, right};
}

}  // namespace

bool Screen::Impl::fill_holds(const Line& l, const LineFill& f, int from) const {
    if (!f.known) return true;
    if (l.wrapped != f.wrapped || !l.combining.empty() || l.cells.size() != f.size) return false;
    const std::size_t head = static_cast<std::size_t>(f.count) * f.width;
    if (head > l.cells.size()) return false;
    const std::array<Cell, 2> pattern = f.width == 2 ? wide_pair(f.cell) : std::array<Cell, 2>{f.cell, f.cell};
    const Cell tail = f.tail();
    const std::size_t start = std::min(head, static_cast<std::size_t>(from - from % f.width));
    return cells_repeat(l.cells.data() + start, head - start, pattern.data(), f.width) &&
           cells_repeat(l.cells.data() + head, l.cells.size() - head, &tail, 1);
}

const Line& Screen::Impl::held_line(const Buffer& b, std::size_t n) const {
    const PackedLine& p = b.packed(n);
    auto [it, fresh] = unpacked_by_serial.try_emplace(p.serial, nullptr);
    if (fresh) {
        Line& l = unpacked.emplace_back();
        unpack_line(p, l);
        it->second = &l;
    }
    return *it->second;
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
    fill_cells(l.cells.data() + f, t - f, blank());
}

void Screen::Impl::clear_line(Line& l) {
    if (holds_blank(l.fill)) {
        assert(check_fill(l, blank_fill()));
        return;
    }
    const bool plain = plain_blank();
    if (settled) changed(l);
    l.clear();
    if (!plain) {
        l.cells.assign(static_cast<std::size_t>(cols), blank());
        l.fill.tail_fg = pen.fg;
        l.fill.tail_bg = pen.bg;
        l.fill.size = static_cast<std::uint16_t>(cols);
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

// Whether every line-drawing character takes one cell, so that runs of them
// can be written like ASCII.
bool graphics_narrow() {
    static const bool narrow = std::all_of(std::begin(kDecGraphics), std::end(kDecGraphics),
                                           [](char32_t c) { return char_width(c) == 1; });
    return narrow;
}

}  // namespace

void Screen::Impl::print_ascii_rows(const unsigned char* p, std::size_t n) {
    const bool graphics = charset_graphics[static_cast<std::size_t>(gl)];
    if (graphics && !graphics_narrow()) {
        for (std::size_t i = 0; i < n; ++i) print(p[i]);
        return;
    }
    const auto c = cell_template(pen);
    const auto mapped = [&](unsigned char ch) -> char32_t {
        return graphics && ch >= 0x5F && ch <= 0x7E ? kDecGraphics[ch - 0x5F] : ch;
    };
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
        // In insert mode one shift for the whole run: k shifts by one each
        // leave the same line.
        if (mode_insert) insert_chars(k);
        prepare_write(l, x, x + k);
        if (l.cells.size() < static_cast<std::size_t>(x)) l.cells.resize(static_cast<std::size_t>(x));
        if (l.cells.size() < static_cast<std::size_t>(x + k)) l.cells.grow_for_overwrite(static_cast<std::size_t>(x + k));
        if (graphics) {
            Cell cell = pen;
            cell.combining_ = 0;
            for (int i = 0; i < k; ++i) {
                cell.ch = mapped(p[i]);
                l.cells[static_cast<std::size_t>(x + i)] = cell;
            }
        } else {
            store_ascii(l.cells.data() + x, p, k, c);
        }
        last_char = mapped(p[k - 1]);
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

void Screen::Impl::print(char32_t cp) {
    if (cp >= 0x5F && cp <= 0x7E && charset_graphics[static_cast<std::size_t>(gl)]) cp = kDecGraphics[cp - 0x5F];
    const int w = char_width(cp);
    if (w <= 0) {
        add_combining(cp);
        return;
    }
    if (wrap_pending && mode_autowrap) do_wrap();
    if (w == 2 && cx == cols - 1) {
        // A wide character does not fit in the last column; without
        // autowrap it is dropped, as in xterm.
        if (!mode_autowrap) return;
        do_wrap();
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
// Characters of width w (1 or 2) in x cells, without a division.
int per_width(int x, int w) { return w == 2 ? x >> 1 : x; }
}  // namespace

void Screen::Impl::write_run(const Cell& c, int w, int k) {
    Line& l = line(cy);
    const int x = cx;
    const int end = x + k * w;
    const LineFill before = l.fill;
    const std::size_t old_size = l.cells.size();
    const int head = before.count * before.width;
    // A known line whose head the run continues or rewrites stays known.
    const bool extends = before.known && (w == 1 || x % 2 == 0) && x <= head &&
                         (before.count == 0 || (before.width == w && std::memcmp(&before.cell, &c, sizeof c) == 0));
    const bool insert = mode_insert;
    if (extends && !insert && end <= head) {
        // The row holds these characters already.
        assert(check_fill(l, before));
    } else {
        LineFill after = before;
        after.cell = c;
        after.width = static_cast<std::uint8_t>(w);
        after.count = static_cast<std::uint16_t>(per_width(std::max(head, end), w));
        after.size = static_cast<std::uint16_t>(std::max<std::size_t>(old_size, static_cast<std::size_t>(end)));
        bool known = extends;
        if (insert && !(old_size <= static_cast<std::size_t>(x) && plain_blank())) {
            // insert_chars widens the line to the screen and moves the head
            // and tail right: the tail stays one kind of cell when it was
            // empty cells or reached the end of the line already.
            known = extends && (before.count + k) * w <= cols &&
                    ((before.tail_fg.is_default() && before.tail_bg.is_default()) ||
                     old_size + static_cast<std::size_t>(k * w) >= static_cast<std::size_t>(cols));
            after.count = static_cast<std::uint16_t>(before.count + k);
            after.size = static_cast<std::uint16_t>(cols);
        }
        if (!known && x == 0 && end == cols) {
            // The whole row, whatever it held.
            after = LineFill{};
            after.cell = c;
            after.width = static_cast<std::uint8_t>(w);
            after.count = static_cast<std::uint16_t>(k);
            after.size = static_cast<std::uint16_t>(cols);
            after.wrapped = l.wrapped;
            known = true;
        }
        after.known = known;

        // One shift for the whole run: k shifts by w each leave the same line.
        if (insert) insert_chars(k * w);
        prepare_write(l, x, end);
        if (l.cells.size() < static_cast<std::size_t>(x)) l.cells.resize(static_cast<std::size_t>(x));
        if (l.cells.size() < static_cast<std::size_t>(end)) l.cells.grow_for_overwrite(static_cast<std::size_t>(end));
        Cell* d = l.cells.data() + x;
        if (w == 1) {
            fill_cells(d, static_cast<std::size_t>(k), c);
        } else {
            const auto pair = wide_pair(c);
            for (int i = 0; i < k; ++i) {
                d[2 * i] = pair[0];
                d[2 * i + 1] = pair[1];
            }
        }
        if (known) l.fill = after;
        assert(check_fill(l, l.fill));
    }
    last_char = c.ch;
    last_x = end - w;
    last_y = cy;
    last_print_valid = true;
    cx = end;
    wrap_pending = cx >= cols;
    if (wrap_pending) cx = cols - 1;
}

bool Screen::Impl::repeat_settled(const Cell& c, int w, int n, const LineFill& full) {
    // The bottom row as a repeat leaves it: m characters on a line that
    // scrolled in, the cursor after them.
    const int q = full.count;
    const int at = cx + (wrap_pending ? 1 : 0);
    if (w == 2 && at % 2 != 0) return false;
    const int m = per_width(at, w);
    if (m > q || n <= q - m) return false;  // what stays on the row is cheap anyway
    LineFill partial = blank_fill();
    partial.cell = c;
    partial.width = static_cast<std::uint8_t>(w);
    partial.count = static_cast<std::uint16_t>(m);
    partial.size = std::max<std::uint16_t>(partial.size, static_cast<std::uint16_t>(m * w));
    Line& l = line(bottom);
    if (!l.fill.known) {
        // Written by other means since, maybe the same: as far as no write
        // reached, as it was when last known.
        int clean = 0;
        if (settled && settled_spare == &l && spare_fill.known && spare_fill.width == w && spare_fill.count > 0 &&
            std::memcmp(&spare_fill.cell, &c, sizeof c) == 0) {
            clean = std::min(spare_clean, std::min<int>(spare_fill.count, m) * w);
        }
        if (fill_holds(l, partial, clean)) l.fill = partial;
    }
    if (!same_fill(l.fill, partial)) return false;

    // Each row the rest fill scrolls one full row off the top of the
    // region; the region above the bottom row stays full rows, and the
    // bottom row ends with the last r characters.
    const int rest = n - (q - m);
    const int scrolls = (rest + q - 1) / q;
    const int r = rest - (scrolls - 1) * q;
    if (top == 0 && buf->limit > 0) {
        assert(check_fill(line(top), line(top).fill));
        push_scrollback_repeated(*buf, line(top), static_cast<std::size_t>(scrolls));
    }
    if (r > m) {
        cx = m * w;
        wrap_pending = false;
        write_run(c, w, r - m);
    } else {
        // Fewer than before: the cells after them go back to the blank tail.
        touch(l);
        if (plain_blank()) {
            l.cells.set_size(static_cast<std::size_t>(r * w));
        } else {
            fill_cells(l.cells.data() + r * w, static_cast<std::size_t>((m - r) * w), blank());
        }
        LineFill left = blank_fill();
        left.cell = c;
        left.width = static_cast<std::uint8_t>(w);
        left.count = static_cast<std::uint16_t>(r);
        left.size = std::max<std::uint16_t>(left.size, static_cast<std::uint16_t>(r * w));
        l.fill = left;
        assert(check_fill(l, l.fill));
        last_char = c.ch;
        last_x = (r - 1) * w;
        last_y = cy;
        last_print_valid = true;
        cx = r * w;
        wrap_pending = cx >= cols;
        if (wrap_pending) cx = cols - 1;
    }
    LineFill full_wrapped = full;
    full_wrapped.wrapped = true;
    settle(top, bottom - 1, full_wrapped, &line(bottom));
    return true;
}

void Screen::Impl::repeat_last(int n) {
    if (last_char == 0) return;
    char32_t cp = last_char;
    if (cp >= 0x5F && cp <= 0x7E && charset_graphics[static_cast<std::size_t>(gl)]) cp = kDecGraphics[cp - 0x5F];
    const int w = char_width(cp);
    if (w < 1 || w > 2) {
        // A mark goes onto the cell before, which takes only a few.
        for (int i = std::min(n, static_cast<int>(kMaxCombining) + 1); i > 0; --i) print(cp);
        return;
    }
    Cell c = pen;
    c.combining_ = 0;
    c.ch = cp;
    if (w == 2) c.attrs |= attr::wide;
    const int q = per_width(cols, w);  // characters in a full row
    // A full row on a line that scrolled in, before and after it wraps.
    LineFill full = blank_fill();
    full.cell = c;
    full.width = static_cast<std::uint8_t>(w);
    full.count = static_cast<std::uint16_t>(q);
    full.size = std::max<std::uint16_t>(full.size, static_cast<std::uint16_t>(q * w));
    LineFill full_wrapped = full;
    full_wrapped.wrapped = true;

    // Rows clean_from..bottom - 1 of the region are known to hold full rows.
    const bool at_bottom = cy == bottom;
    const bool above_full =
        at_bottom && is_settled(top, bottom - 1, full_wrapped) && (!settled_spare || settled_spare == &line(bottom));
    int clean_from = bottom;
    if (above_full) {
        clean_from = top;
    } else if (at_bottom) {
        // The rows may hold them all the same, left by an earlier repeat and
        // scrolled since: as far up as they do.
        while (clean_from > top && same_fill(line(clean_from - 1).fill, full_wrapped)) --clean_from;
    }
    if (clean_from == top && at_bottom && mode_autowrap && top < bottom && repeat_settled(c, w, n, full)) return;
    bool region_full = false;  // at the last row end: the whole region held full rows
    const auto wrap = [&] {
        if (cy != bottom) {
            do_wrap();
            return;
        }
        Line& l = line(bottom);
        if (!l.fill.known && fill_holds(l, full)) l.fill = full;  // written by other means, the same
        const bool was_full = same_fill(l.fill, full);
        do_wrap();
        clean_from = was_full ? std::max(top, clean_from - 1) : bottom;
    };
    while (n > 0) {
        // As print() does before each character.
        if (wrap_pending && mode_autowrap) wrap();
        if (w == 2 && cx == cols - 1) {
            if (!mode_autowrap) return;  // dropped, as every further one
            wrap();
        }
        const int k = std::min(n, per_width(cols - cx, w));
        write_run(c, w, k);
        n -= k;
        if (n == 0) break;
        // At the end of the row: without autowrap the rest land on the last
        // column again (or are dropped), which changes nothing.
        if (!mode_autowrap) break;
        region_full = false;
        if (cy != bottom) {
            // Below the region the last row takes every further row in
            // turn: past one of them the rest rewrite it.
            if (cy == rows - 1 && n > 2 * q) n = q + (n - 1) % q + 1;
            continue;
        }
        Line& l = line(bottom);
        if (!l.fill.known && clean_from == top && fill_holds(l, full)) l.fill = full;
        region_full = clean_from == top && same_fill(l.fill, full);
        if (!region_full || n <= q) continue;
        // Every further full row only scrolls one more such row off the
        // top of the region; all but the last are counted, not written.
        const int skip = (n - 1) / q;
        n -= skip * q;
        if (top == 0 && buf->limit > 0) {
            Line& off = line(top);  // a full row that wrapped; with a region of one row the bottom row
            if (top == bottom) {
                off.wrapped = true;
                off.fill.wrapped = true;
            }
            assert(same_fill(off.fill, full_wrapped) && check_fill(off, full_wrapped));
            push_scrollback_repeated(*buf, off, static_cast<std::size_t>(skip));
        }
    }
    // After a last row that scrolled a full region up, the region above
    // the bottom row holds full rows, as the next repeat will want.
    if (region_full) settle(top, bottom - 1, full_wrapped, &line(bottom));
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
            touch(at, x > 0 ? x - 1 : 0);
            if (at.cells.size() < ux) at.cells.resize(ux);
            kept = at.cells.size();
            at.cells.reserve(static_cast<std::size_t>(cols));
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
    touch(l);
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
    Line& l = line(cy);
    if (settled && !l.wrapped) changed(l);
    l.wrapped = true;
    l.fill.wrapped = true;
    wrap_pending = false;
    cx = 0;
    if (cy == bottom) scroll_up_one();
    else if (cy < rows - 1) ++cy;
}

void Screen::Impl::index() {
    wrap_pending = false;
    if (cy == bottom) scroll_up_one();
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
        const int stop = tabs.next(cx);
        cx = stop < 0 ? cols - 1 : std::min(stop, cols - 1);
    }
}

void Screen::Impl::tab_backward(int n) {
    wrap_pending = false;
    while (n-- > 0 && cx > 0) cx = std::max(tabs.previous(cx), 0);
}

namespace {

// Moves the rows [first, first + count) up by k (k > 0) or down by -k, round:
// the caller clears the rows that came round.
void rotate_rows(Buffer& b, int first, int count, int k, std::vector<std::uint32_t>& scratch) {
    const std::size_t from = b.position(static_cast<std::size_t>(first));
    const int shift = ((k % count) + count) % count;
    if (from + static_cast<std::size_t>(count) <= b.ring.size()) {
        // The rows lie in one piece of the ring. A line feed in a region
        // moves them by one, for which a plain move beats std::rotate.
        std::uint32_t* r = b.ring.data() + from;
        if (count == 2) {
            if (shift == 1) std::swap(r[0], r[1]);
        } else if (shift == 1) {
            const std::uint32_t top_row = r[0];
            std::memmove(r, r + 1, static_cast<std::size_t>(count - 1) * sizeof *r);
            r[count - 1] = top_row;
        } else if (shift == count - 1) {
            const std::uint32_t bottom_row = r[count - 1];
            std::memmove(r + 1, r, static_cast<std::size_t>(count - 1) * sizeof *r);
            r[0] = bottom_row;
        } else if (shift != 0) {
            std::rotate(r, r + shift, r + count);
        }
        return;
    }
    scratch.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) scratch[static_cast<std::size_t>(i)] = b.slot(static_cast<std::size_t>(first + i));
    std::rotate(scratch.begin(), scratch.begin() + shift, scratch.end());
    for (int i = 0; i < count; ++i) b.slot(static_cast<std::size_t>(first + i)) = scratch[static_cast<std::size_t>(i)];
}

}  // namespace

bool Screen::Impl::settled_blank(int first, int last) const {
    return settled && settled_buf == buf && settled_first == first && settled_last == last && holds_blank(settled_fill);
}

bool Screen::Impl::rows_blank(int first, int last) const {
    if (first > last) return true;
    return settled_blank(first, last) && (!settled_spare || holds_blank(settled_spare->fill));
}

void Screen::Impl::clear_rows(int first, int last) {
    if (first > last) return;
    if (!settled_blank(first, last)) {
        for (int y = first; y <= last; ++y) clear_line(line(y));
    } else if (settled_spare) {
        // The one line written since; it is a row of the range when the
        // range is every row, else it must be blank already.
        if (first == 0 && last == rows - 1) clear_line(*settled_spare);
        else if (!holds_blank(settled_spare->fill)) {
            for (int y = first; y <= last; ++y) clear_line(line(y));
        }
    }
    settle(first, last, blank_fill(), nullptr);
}

void Screen::Impl::scroll_up_one() {
    // What every line feed at the bottom of a region at the top does: its
    // own short way.
    if (top != 0 || bottom == 0) {
        scroll_up(1);
        return;
    }
    Buffer& b = *buf;
    // A region at the top with rows below it: a few rows, into which line
    // feeds can come without end. Blank rows that scroll blank lines into a
    // scrollback of only those change nothing.
    const bool was_blank = bottom < rows - 1 && rows_blank(0, bottom);
    if (was_blank && (b.limit == 0 || (b.same_tail == b.held && b.held == b.limit && holds_blank(b.tail_fill)))) {
        if (b.limit > 0 && b.offset > 0) b.offset = std::min(b.offset + 1, b.held);
        return;
    }
    rows_moved();
    if (b.limit > 0) {
        push_scrollback(b, b.row(0));
        if (b.offset > 0) b.offset = std::min(b.offset + 1, b.held);
    }
    if (bottom == rows - 1) {
        b.start = b.position(1);
        clear_line(b.row(static_cast<std::size_t>(rows - 1)));
        return;
    }
    const bool top_blank = holds_blank(line(0).fill);
    rotate_rows(b, 0, bottom + 1, 1, scratch);
    clear_line(line(bottom));
    bool blank = was_blank;
    for (int y = 0; !blank && top_blank && y <= bottom; ++y) {
        if (!holds_blank(line(y).fill)) break;
        if (y == bottom) blank = true;
    }
    if (blank) settle(0, bottom, blank_fill(), nullptr);
}

void Screen::Impl::scroll_up(int n) {
    const int height = bottom - top + 1;
    n = std::min(n, height);
    if (n <= 0) return;
    Buffer& b = *buf;
    const bool pushes = top == 0 && b.limit > 0;  // the top rows become the newest scrollback lines
    if (n == height) {
        // The whole region goes: nothing moves, every row is cleared.
        if (pushes && rows_blank(0, bottom) && b.same_tail == b.held && b.held == b.limit &&
            holds_blank(b.tail_fill)) {
            // Blank rows into a scrollback of only blank lines.
            if (b.offset > 0) b.offset = std::min(b.offset + static_cast<std::size_t>(n), b.held);
        } else if (pushes) {
            for (int i = 0; i < n; ++i) {
                push_scrollback(b, b.row(static_cast<std::size_t>(i)));
                if (b.offset > 0) b.offset = std::min(b.offset + 1, b.held);
            }
        }
        clear_rows(top, bottom);
        return;
    }
    rows_moved();
    if (top == 0 && rows - 1 - bottom <= height) {
        for (int i = 0; i < n; ++i) {
            if (pushes) {
                push_scrollback(b, b.row(0));
                if (b.offset > 0) b.offset = std::min(b.offset + 1, b.held);
            }
            // The top row's line becomes the new bottom row: move the ring
            // on, and back past the rows below the region.
            b.start = b.position(1);
            clear_line(b.row(static_cast<std::size_t>(rows - 1)));
            for (int y = rows - 1; y > bottom; --y) {
                std::swap(b.slot(static_cast<std::size_t>(y)), b.slot(static_cast<std::size_t>(y - 1)));
            }
        }
        return;
    }
    // A region with more rows below it than in it: only its rows go round.
    if (pushes) {
        for (int i = 0; i < n; ++i) {
            push_scrollback(b, b.row(static_cast<std::size_t>(i)));
            if (b.offset > 0) b.offset = std::min(b.offset + 1, b.held);
        }
    }
    rotate_rows(b, top, height, n, scratch);
    for (int y = bottom - n + 1; y <= bottom; ++y) clear_line(line(y));
}

void Screen::Impl::scroll_down(int n) {
    const int height = bottom - top + 1;
    n = std::min(n, height);
    if (n <= 0) return;
    if (n == height) {
        clear_rows(top, bottom);
        return;
    }
    rows_moved();
    rotate_rows(*buf, top, height, -n, scratch);
    for (int y = top; y < top + n; ++y) clear_line(line(y));
}

void Screen::Impl::insert_lines(int n) {
    if (cy < top || cy > bottom) return;
    const int height = bottom - cy + 1;
    n = std::min(n, height);
    if (n == height) {
        clear_rows(cy, bottom);
    } else {
        rows_moved();
        rotate_rows(*buf, cy, height, -n, scratch);
        for (int y = cy; y < cy + n; ++y) clear_line(line(y));
    }
    cx = 0;
    wrap_pending = false;
}

void Screen::Impl::delete_lines(int n) {
    if (cy < top || cy > bottom) return;
    const int height = bottom - cy + 1;
    n = std::min(n, height);
    if (n == height) {
        clear_rows(cy, bottom);
    } else {
        rows_moved();
        rotate_rows(*buf, cy, height, n, scratch);
        for (int y = bottom - n + 1; y <= bottom; ++y) clear_line(line(y));
    }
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
    if (!l.combining.empty()) {
        for (int i = cols - n; i < cols; ++i) free_combining(l, l.cells[static_cast<std::size_t>(i)]);
    }
    auto first = l.cells.begin() + cx;
    std::move_backward(first, l.cells.end() - n, l.cells.end());
    fill_cells(&*first, static_cast<std::size_t>(n), blank());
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
    fill_cells(l.cells.end() - n, static_cast<std::size_t>(n), blank());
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
        wrap_pending = false;
        break;
    case 2:
        clear_line(l);
        wrap_pending = false;
        break;
    default:
        break;
    }
}

void Screen::Impl::erase_in_display(int mode) {
    switch (mode) {
    case 0:
        erase_in_line(0);
        clear_rows(cy + 1, rows - 1);
        break;
    case 1:
        clear_rows(0, cy - 1);
        erase_in_line(1);
        break;
    case 2:
        clear_rows(0, rows - 1);
        wrap_pending = false;
        break;
    case 3: {
        Buffer& b = primary;
        b.scrollback_start = 0;
        b.held = 0;
        b.offset = 0;
        b.same_tail = 0;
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
    s = SavedCursor{cx, cy, pen, mode_origin, charset_graphics, gl, wrap_pending};
}

void Screen::Impl::restore_cursor() {
    const SavedCursor& s = buf == &primary ? saved_primary : saved_alternate;
    cx = std::clamp(s.x, 0, cols - 1);
    cy = std::clamp(s.y, 0, rows - 1);
    pen = s.pen;
    wrap_pending = s.wrap_pending;
    mode_origin = s.origin;
    charset_graphics = s.charset_graphics;
    gl = s.gl;
}

void Screen::Impl::switch_screen(bool to_alternate, bool clear_alternate) {
    if (to_alternate == (buf == &alternate)) return;
    buf = to_alternate ? &alternate : &primary;
    settled = false;
    if (to_alternate && clear_alternate) {
        for (int y = 0; y < rows; ++y) line(y).clear();
    }
    last_print_valid = false;
}

void Screen::Impl::screen_alignment() {
    top = 0;
    bottom = rows - 1;
    LineFill f;
    f.cell.ch = U'E';
    f.count = static_cast<std::uint16_t>(cols);
    f.size = static_cast<std::uint16_t>(cols);
    f.known = true;
    const auto align = [&](Line& l) {
        if (same_fill(l.fill, f)) return;
        l.clear();
        l.cells.assign(static_cast<std::size_t>(cols), f.cell);
        l.fill = f;
    };
    // Only rows that changed since are written again.
    if (is_settled(0, rows - 1, f)) {
        if (settled_spare) align(*settled_spare);
    } else {
        for (int y = 0; y < rows; ++y) align(line(y));
    }
    settle(0, rows - 1, f, nullptr);
#ifndef NDEBUG
    if (check_credit >= static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols + 1)) {
        for (int y = 0; y < rows; ++y) assert(check_fill(line(y), f) && same_fill(line(y).fill, f));
    }
#endif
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
    tabs.reset(cols);
    settled = false;
    last_char = 0;
    last_print_valid = false;
    move_to(0, 0);
}

namespace {

// Resizes one screen. `cursor_y` is the cursor row that belongs to this
// screen; it follows the lines that move into or out of the scrollback.
void resize_buffer(Buffer& b, int new_rows, int new_cols, int& cursor_y, std::uint64_t& next_serial) {
    const int old_rows = b.rows;
    std::vector<Line> live;
    live.reserve(static_cast<std::size_t>(std::max(old_rows, new_rows)));
    for (int y = 0; y < old_rows; ++y) live.push_back(std::move(b.row(static_cast<std::size_t>(y))));

    if (new_rows < old_rows) {
        int excess = old_rows - new_rows;
        // Blank rows below the cursor go first, then the top rows scroll away.
        while (excess > 0 && static_cast<int>(live.size()) - 1 > cursor_y && line_is_blank(live.back())) {
            live.pop_back();
            --excess;
        }
        if (b.limit > 0) {
            for (int i = 0; i < excess; ++i) pack_line(live[static_cast<std::size_t>(i)], b.push_slot(), next_serial++);
        }
        live.erase(live.begin(), live.begin() + excess);
        cursor_y -= excess;
    } else if (new_rows > old_rows) {
        // The newest scrollback lines come back above the rows.
        const auto pull = std::min<std::size_t>(static_cast<std::size_t>(new_rows - old_rows), b.held);
        std::vector<Line> back(pull);
        for (std::size_t i = 0; i < pull; ++i) unpack_line(b.packed(b.held - pull + i), back[i]);
        b.held -= pull;
        live.insert(live.begin(), std::make_move_iterator(back.begin()), std::make_move_iterator(back.end()));
        cursor_y += static_cast<int>(pull);
        while (live.size() < static_cast<std::size_t>(new_rows)) live.emplace_back();
    }

    b.rows = static_cast<std::uint16_t>(new_rows);
    b.lines = std::move(live);
    b.ring.resize(b.lines.size());
    for (std::size_t i = 0; i < b.ring.size(); ++i) b.ring[i] = static_cast<std::uint32_t>(i);
    b.start = 0;
    b.offset = std::min(b.offset, b.held);
    b.same_tail = 0;
    for (int y = 0; y < new_rows; ++y) {
        Line& l = b.row(static_cast<std::size_t>(y));
        truncate_line(l, new_cols);
        l.fill.known = false;
    }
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
    drop_unpacked();
    resize_buffer(primary, new_rows, new_cols, primary_y, next_serial);
    resize_buffer(alternate, new_rows, new_cols, alternate_y, next_serial);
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
    tabs.resize(cols);
    settled = false;
    cx = std::clamp(cx, 0, cols - 1);
    wrap_pending = false;
    for (SavedCursor* s : {&saved_primary, &saved_alternate}) {
        s->x = std::clamp(s->x, 0, cols - 1);
        s->y = std::clamp(s->y, 0, rows - 1);
        s->wrap_pending = false;  // dropped, as the live cursor's is
    }
    last_print_valid = false;
}

// ---------------------------------------------------------------- Screen

Screen::Screen(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback_lines)
    : impl_(std::make_unique<Impl>(rows, cols, scrollback_lines)) {}
Screen::Screen(Screen&&) noexcept = default;
Screen& Screen::operator=(Screen&&) noexcept = default;
Screen::~Screen() = default;

void Screen::feed(std::string_view bytes) {
#ifndef NDEBUG
    impl_->check_credit = std::min<std::size_t>(impl_->check_credit + 64 * bytes.size(), std::size_t{1} << 24);
#endif
    // Unpacked lines stay for the next frames while they are few (the view
    // scrolled back), and go after a long read such as a search.
    if (impl_->unpacked.size() > 4u * static_cast<unsigned>(impl_->rows) + 64) impl_->drop_unpacked();
    impl_->feed(bytes);
}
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
    const auto n = static_cast<std::size_t>(absolute);
    const Line& l = n < b.held ? impl_->held_line(b, n) : b.row(n - b.held);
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
