#pragma once
// Inside of Screen: the line rings of both screens and the parser state.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "terminal/line.h"
#include "terminal/scrollback.h"
#include "terminal/screen.h"
#include "terminal/simd.h"

namespace qv::term {

// One screen: its rows in a ring, so scrolling the whole screen up only moves
// the ring's start, and its packed scrollback. The row ring holds line
// numbers, so moving rows around moves only those.
struct Buffer : PackedScrollback {
    std::vector<Line> lines;          // the rows, never reordered
    std::vector<std::uint32_t> ring;  // ring position -> index into lines
    std::size_t start = 0;            // ring position of row 0
    std::size_t offset = 0;   // scrollback offset of the view
    std::uint16_t rows = 0;
    // The newest held lines that all hold tail_fill (known fills only).
    std::size_t same_tail = 0;
    LineFill tail_fill;

    std::size_t position(std::size_t y) const {  // ring position of row y
        std::size_t i = start + y;
        return i >= ring.size() ? i - ring.size() : i;
    }
    Line& row(std::size_t y) { return lines[ring[position(y)]]; }
    const Line& row(std::size_t y) const { return lines[ring[position(y)]]; }
    std::uint32_t& slot(std::size_t y) { return ring[position(y)]; }
};

#if QV_SSE2
// The pen as a cell template without character and combining slot, straight
// from the pen's 16 bytes in a register.
inline __m128i cell_template(const Cell& pen) {
    static_assert(sizeof(Cell) == 16 && offsetof(Cell, ch) == 0 && offsetof(Cell, combining_) == 14);
    return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&pen)), _mm_set_epi32(0xFFFF, -1, -1, 0));
}

// Writes the cells of the k characters at p. Runs of four to eight take two
// overlapping groups of four instead of a loop, whose end the branch
// predictor cannot know.
inline void store_ascii(Cell* d, const unsigned char* p, int k, __m128i t) {
    const __m128i zero = _mm_setzero_si128();
    const auto group = [&](Cell* to, const unsigned char* from) {
        std::uint32_t w;
        std::memcpy(&w, from, 4);
        const __m128i x = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(w)), zero), zero);
        const __m128i lo = _mm_unpacklo_epi32(x, zero), hi = _mm_unpackhi_epi32(x, zero);
        auto* out = reinterpret_cast<__m128i*>(to);
        _mm_storeu_si128(out, _mm_or_si128(t, _mm_unpacklo_epi64(lo, zero)));
        _mm_storeu_si128(out + 1, _mm_or_si128(t, _mm_unpackhi_epi64(lo, zero)));
        _mm_storeu_si128(out + 2, _mm_or_si128(t, _mm_unpacklo_epi64(hi, zero)));
        _mm_storeu_si128(out + 3, _mm_or_si128(t, _mm_unpackhi_epi64(hi, zero)));
    };
    if (k >= 4) {
        int i = 0;
        for (; i + 8 < k; i += 4) group(d + i, p + i);
        group(d + i, p + i);
        group(d + k - 4, p + k - 4);
        return;
    }
    for (int i = 0; i < k; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(t, _mm_cvtsi32_si128(p[i])));
    }
}
#else
inline Cell cell_template(const Cell& pen) {
    Cell c = pen;
    c.ch = 0;
    c.combining_ = 0;
    return c;
}

inline void store_ascii(Cell* d, const unsigned char* p, int k, const Cell& tmpl) {
    for (int i = 0; i < k; ++i) {
        d[i] = tmpl;
        d[i].ch = p[i];
    }
}
#endif

// Tab stops, a bit a column, so that a tab with a huge count walks the
// stops a word at a time.
class TabStops {
public:
    // Every eighth column from 8 on.
    void reset(int cols) {
        cols_ = cols;
        words_.assign(static_cast<std::size_t>((cols + 63) / 64), 0);
        for (int x = 8; x < cols; x += 8) set(x, true);
    }
    // New columns get the default stops; the old ones stay.
    void resize(int cols) {
        const int old = cols_;
        cols_ = cols;
        words_.resize(static_cast<std::size_t>((cols + 63) / 64), 0);
        if (cols < old) {
            for (int x = cols; x < static_cast<int>(words_.size()) * 64; ++x) set(x, false);
        }
        for (int x = old; x < cols; ++x) set(x, x % 8 == 0);
    }
    void set(int x, bool on) {
        const std::uint64_t bit = std::uint64_t{1} << (x % 64);
        std::uint64_t& w = words_[static_cast<std::size_t>(x / 64)];
        w = on ? (w | bit) : (w & ~bit);
    }
    void clear_all() { std::fill(words_.begin(), words_.end(), 0); }
    // The first stop after x, or -1.
    int next(int x) const {
        ++x;
        if (x >= cols_) return -1;
        std::size_t i = static_cast<std::size_t>(x / 64);
        std::uint64_t w = words_[i] & (~std::uint64_t{0} << (x % 64));
        while (w == 0) {
            if (++i == words_.size()) return -1;
            w = words_[i];
        }
        const int at = static_cast<int>(i * 64) + std::countr_zero(w);
        return at < cols_ ? at : -1;
    }
    // The last stop before x, or -1.
    int previous(int x) const {
        if (x <= 0) return -1;
        --x;
        std::size_t i = static_cast<std::size_t>(x / 64);
        std::uint64_t w = words_[i] & (~std::uint64_t{0} >> (63 - x % 64));
        while (w == 0) {
            if (i == 0) return -1;
            w = words_[--i];
        }
        return static_cast<int>(i * 64) + 63 - std::countl_zero(w);
    }

private:
    std::vector<std::uint64_t> words_;
    int cols_ = 0;
};

struct SavedCursor {
    int x = 0, y = 0;
    Cell pen;
    bool origin = false;
    std::array<bool, 2> charset_graphics{false, false};  // G0, G1 hold the DEC graphics set
    int gl = 0;                                          // 0: G0, 1: G1
    bool wrap_pending = false;  // as in xterm, a cursor saved in the last column keeps its pending wrap
};

struct Screen::Impl {
    enum class State : std::uint8_t {
        Ground,
        Escape,
        EscapeIntermediate,
        CsiEntry,
        CsiParam,
        CsiIntermediate,
        CsiIgnore,
        OscString,
        IgnoredString,  // DCS, SOS, PM and APC: skipped up to the string terminator
    };

    Impl(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback);

    // ---- model (screen.cpp)
    Buffer primary, alternate;
    std::uint64_t next_serial = 1;
    // Scrollback lines unpacked for readers, by serial; the addresses stay
    // put until drop_unpacked().
    mutable std::deque<Line> unpacked;
    mutable std::unordered_map<std::uint64_t, const Line*> unpacked_by_serial;
    Buffer* buf = &primary;
    int rows = 0, cols = 0;

    int cx = 0, cy = 0;
    bool wrap_pending = false;
    Cell pen;  // ch unused; colours and attributes of new text
    int top = 0, bottom = 0;  // scroll region, inclusive
    TabStops tabs;
    bool mode_autowrap = true;
    bool mode_origin = false;
    bool mode_insert = false;
    bool mode_newline = false;  // LNM
    bool mode_cursor_hidden = false;
    bool mode_bracketed_paste = false;
    bool mode_app_cursor = false;
    std::array<bool, 2> charset_graphics{false, false};
    int gl = 0;
    SavedCursor saved_primary, saved_alternate;
    std::string title;
    std::vector<std::uint32_t> scratch;  // for rotating rows

    // The last printed character, for combining marks and REP.
    char32_t last_char = 0;
    bool last_print_valid = false;
    int last_x = 0, last_y = 0;

    // Rows settled_first..settled_last of *settled_buf all hold settled_fill,
    // but for settled_spare (when it is one of them), and no row moved
    // since: a screen alignment or a repeat that meets the screen as it left
    // it, or with one line written, has (almost) nothing to write.
    bool settled = false;
    Buffer* settled_buf = nullptr;
    int settled_first = 0, settled_last = -1;
    LineFill settled_fill;
    Line* settled_spare = nullptr;
    // The spare line's fill when it was last known (when settled, or when it
    // became the spare), and how many of its first cells no write has
    // reached since: a repeat after one character need not look at the rest.
    LineFill spare_fill;
    int spare_clean = 0;

    Line& line(int y) { return buf->row(static_cast<std::size_t>(y)); }
    // Before anything in l changes in a way its fill does not tell, from
    // column `from` on (0: anywhere).
    void touch(Line& l, int from = 0) {
        if (settled) [[unlikely]] changed(l, from);
        l.fill.known = false;
    }
    // l changes from column `from` on: one line may, a second one ends what
    // settled says.
    [[gnu::cold, gnu::noinline]] void changed(Line& l, int from = 0);
    // Rows move: what settled says of rows by number no longer holds.
    void rows_moved() { settled = false; }
    void settle(int first, int last, const LineFill& f, Line* spare) {
        settled = true;
        settled_buf = buf;
        settled_first = first;
        settled_last = last;
        settled_fill = f;
        settled_spare = spare;
        if (spare) {
            spare_fill = spare->fill;
            spare_clean = spare->fill.known ? spare->fill.size : 0;
        }
    }
    bool is_settled(int first, int last, const LineFill& f) const {
        return settled && settled_buf == buf && settled_first == first && settled_last == last &&
               same_fill(settled_fill, f);
    }
    // What clear_line leaves with the current pen.
    LineFill blank_fill() const {
        LineFill f = Line::empty_fill();
        if (!plain_blank()) {
            f.tail_fg = pen.fg;
            f.tail_bg = pen.bg;
            f.size = static_cast<std::uint16_t>(cols);
        }
        return f;
    }
    // Whether f is what clear_line leaves with the current pen. Field by
    // field against the pen: a fill built to compare with would be read
    // back before its stores are done, which costs more than a clear.
    bool holds_blank(const LineFill& f) const {
        if (!f.known || f.count != 0 || f.wrapped) return false;
        return plain_blank() ? f.size == 0 : f.size == cols && f.tail_fg == pen.fg && f.tail_bg == pen.bg;
    }
    bool settled_blank(int first, int last) const;
    // Whether l holds what f says (checks of the debug builds and fuzzers).
    // With `from`, the cells before that column are taken as read.
    bool fill_holds(const Line& l, const LineFill& f, int from = 0) const;
    // The same where the bytes fed pay for the look, else true: the checks
    // must not change how the work grows with the input.
    bool check_fill(const Line& l, const LineFill& f) {
        const std::size_t cells = l.cells.size() + 1;
        if (cells > check_credit) return true;
        check_credit -= cells;
        return fill_holds(l, f);
    }
    std::size_t check_credit = 0;  // cells; debug builds add some for every byte fed
    void push_scrollback(Buffer& b, const Line& l);  // limit > 0
    // The same line `times` times, as that many scrolls would push it.
    void push_scrollback_repeated(Buffer& b, const Line& l, std::size_t times);
    const Line& held_line(const Buffer& b, std::size_t n) const;  // unpacked, cached until drop_unpacked()
    void drop_unpacked() {
        unpacked.clear();
        unpacked_by_serial.clear();
    }
    Cell blank() const {  // an erased cell: the current colours, no attributes
        Cell c;
        c.fg = pen.fg;
        c.bg = pen.bg;
        return c;
    }
    // The pen in one 16-byte store: the text printed right after reads it
    // whole, and a load over several smaller stores waits until they retire.
    void set_pen(std::uint32_t fg, std::uint32_t bg, std::uint8_t attrs) {
        static_assert(offsetof(Cell, fg) == 4 && offsetof(Cell, bg) == 8 && offsetof(Cell, attrs) == 12);
        std::uint64_t half[2];
        std::memcpy(half, &pen, sizeof half);
        half[0] = (half[0] & 0xFFFFFFFFu) | (std::uint64_t{fg} << 32);
        half[1] = (half[1] & ~std::uint64_t{0xFFFFFFFFFF}) | bg | (std::uint64_t{attrs} << 32);
#if QV_SSE2
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&pen),
                         _mm_set_epi64x(static_cast<long long>(half[1]), static_cast<long long>(half[0])));
#else
        std::memcpy(&pen, half, sizeof half);
#endif
    }
    // Erased cells look like the implicit empty cells after a line's end.
    bool plain_blank() const { return pen.fg.is_default() && pen.bg.is_default(); }

    [[gnu::always_inline]] inline void print_ascii(const unsigned char* p, std::size_t n);
    void print_ascii_rows(const unsigned char* p, std::size_t n);  // across rows, line drawing, insert mode
    void print(char32_t cp);
    // REP: the last printed character n more times, in work bounded by the
    // screen: full rows past what the scroll region and scrollback can hold
    // only count, they are not written.
    void repeat_last(int n);
    // k characters c of width w from the cursor on its row, as k print()s
    // that stay on the row.
    void write_run(const Cell& c, int w, int k);
    // repeat_last when the region above the bottom row holds the full rows
    // of an earlier repeat and the bottom row what it left: false when not.
    bool repeat_settled(const Cell& c, int w, int n, const LineFill& full);
    void add_combining(char32_t cp);
    void do_wrap();
    void index();     // IND: down one row, scrolling at the bottom margin
    void linefeed();  // LF, VT, FF: index, and return in newline mode
    void reverse_index();
    void carriage_return();
    void backspace();
    void tab_forward(int n);
    void tab_backward(int n);
    void scroll_up(int n);    // inside the scroll region
    void scroll_up_one();
    void scroll_down(int n);  // inside the scroll region
    void insert_lines(int n);
    void delete_lines(int n);
    void insert_chars(int n);
    void delete_chars(int n);
    void erase_chars(int n);
    void erase_in_line(int mode);
    void erase_in_display(int mode);
    void move_to(int x, int y);      // absolute screen coordinates, clamped
    void move_to_origin(int x, int y);  // relative to the origin when DECOM is set
    void cursor_up(int n);
    void cursor_down(int n);
    void set_margins(int top, int bottom);
    void save_cursor();
    void restore_cursor();
    void switch_screen(bool alternate, bool clear_alternate);
    void screen_alignment();
    void soft_reset();
    void full_reset();
    void resize(int rows, int cols);

    // Line helpers
    void erase_cells(Line& l, int from, int to);  // [from, to), keeps the length rules
    // Before cells [from, to) are overwritten: wide characters cut at either
    // edge lose their other half, and combining slots in the range come free.
    void prepare_write(Line& l, int from, int to) {
        // A wide character cut at `from` loses its left half, one column before.
        touch(l, from > 0 ? from - 1 : 0);
        const auto size = l.cells.size();
        const auto f = static_cast<std::size_t>(from);
        const auto t = static_cast<std::size_t>(to);
        if ((f < size && l.cells[f].wide_right_half()) || (t < size && l.cells[t].wide_right_half()) ||
            !l.combining.empty()) {
            prepare_write_slow(l, from, to);
        }
    }
    void prepare_write_slow(Line& l, int from, int to);
    void clear_line(Line& l);  // whole line with the current background
    // Rows first..last with clear_line; nothing to do when they are blank
    // from the last time.
    void clear_rows(int first, int last);
    bool rows_blank(int first, int last) const;  // known to be blank as clear_line leaves them

    // ---- parser (parser.cpp)
    State state = State::Ground;
    // UTF-8 decoding across feeds
    int utf8_need = 0;
    char32_t utf8_cp = 0;
    unsigned char utf8_lo = 0x80, utf8_hi = 0xBF;
    // Control sequence collection
    static constexpr int kMaxParams = 32;
    std::array<int, kMaxParams> params{};
    std::uint32_t subparam_mask = 0;  // bit i: params[i] followed by ':'
    int nparams = 0;                  // parameters started, at most kMaxParams
    bool params_full = false;         // further parameters are dropped
    char prefix = 0;  // private marker < = > ?
    char intermediate = 0;
    char intermediate2 = 0;
    std::string osc;

    void feed(std::string_view bytes);
    void ground_byte(unsigned char c);
    void utf8_byte(unsigned char c);
    void execute(unsigned char c);
    void sequence_byte(unsigned char c);  // any state but Ground
    void clear_sequence();
    void collect_param(unsigned char c);
    void param_digit(int d) {
        if (params_full) return;
        if (nparams == 0) {
            nparams = 1;
            params[0] = -1;
        }
        int& v = params[static_cast<std::size_t>(nparams - 1)];
        v = v < 0 ? d : std::min(v * 10 + d, 65535);
    }
    void param_separator(bool colon) {
        if (nparams == 0) {
            nparams = 1;
            params[0] = -1;
        }
        if (nparams == kMaxParams) {
            params_full = true;
            return;
        }
        if (colon) subparam_mask |= 1u << (nparams - 1);
        params[static_cast<std::size_t>(nparams++)] = -1;
    }
    // Whole sequences and characters that lie complete in the buffer, without
    // the state machine; nullptr leaves the bytes to it.
    const unsigned char* fast_escape(const unsigned char* p, const unsigned char* end);
    // CSI with only digits, ';' and ':' before the final byte, read from the
    // buffer in one go; nullptr leaves it to fast_escape. csi_wide takes the
    // longer ones, with 32 bytes at p in the buffer.
    [[gnu::always_inline]] inline const unsigned char* fast_csi(const unsigned char* p, const unsigned char* end);
    const unsigned char* csi_wide(const unsigned char* p);
    const unsigned char* sgr_colour(const unsigned char* p, int f, std::uint32_t seps);
    // Text, controls and sequences in the ground state, as far as the fast
    // paths go; returns where the state machine has to take over.
    const unsigned char* ground_run(const unsigned char* p, const unsigned char* end);
    const unsigned char* fast_utf8(const unsigned char* p, const unsigned char* end);
    void extended_color(int& i, Color& out);
    void csi_dispatch(unsigned char final);
    void csi_plain(unsigned char final);  // no prefix, no intermediates
    void esc_dispatch(unsigned char final);
    void osc_dispatch();
    void sgr();
    [[gnu::always_inline]] inline void sgr_short(int n, int v0, int v1);  // n <= 2 parameters in v0, v1, no sub-parameters
    void set_mode(bool on);
    void set_private_mode(bool on);
    int param(int i, int def) const;      // def when missing or 0 (counts, positions)
    int param_raw(int i, int def) const;  // def only when missing
};

inline void Screen::Impl::print_ascii(const unsigned char* p, std::size_t n) {
    const int x = cx;
    if (charset_graphics[static_cast<std::size_t>(gl)] || mode_insert || wrap_pending ||
        n > static_cast<std::size_t>(cols - x)) {
        print_ascii_rows(p, n);
        return;
    }
    // The usual case: the run fits on the cursor's row.
    const int k = static_cast<int>(n);
    Line& l = line(cy);
    prepare_write(l, x, x + k);
    if (l.cells.size() < static_cast<std::size_t>(x + k)) {
        if (l.cells.size() < static_cast<std::size_t>(x)) l.cells.resize(static_cast<std::size_t>(x));
        l.cells.grow_for_overwrite(static_cast<std::size_t>(x + k));
    }
    store_ascii(l.cells.data() + x, p, k, cell_template(pen));
    last_char = p[k - 1];
    last_x = x + k - 1;
    last_y = cy;
    last_print_valid = true;
    if (x + k >= cols) {
        cx = cols - 1;
        wrap_pending = true;
    } else {
        cx = x + k;
    }
}

}  // namespace qv::term
