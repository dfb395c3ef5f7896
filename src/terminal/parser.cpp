// The byte-level state machine for the xterm control sequences (the VT500
// parser states) and the dispatch of what it recognises to the screen model.
// All state lives in Impl, so a stream split anywhere parses the same.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "core/utf8.h"
#include "terminal/screen_impl.h"
#include "terminal/simd.h"

namespace qv::term {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::size_t kMaxOsc = 4096;

// A parameter of up to three digits at p, read four bytes at a time: returns
// how many digits there are, with their value in v (left at -1 for none); 4
// means "four or more", left for the caller to read with the digits unread.
int digit_run(const unsigned char* p, int& v) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    const std::uint32_t x = w - 0x30303030u;
    // Digits are the bytes with x in 0..9; adding 0x76 sets the high bit of larger ones.
    const std::uint32_t other = (x | (x + 0x76767676u)) & 0x80808080u;
    if (other == 0) return 4;
    const int len = std::countr_zero(other) >> 3;
    if (len == 0) return 0;
    // Leading zeros in front, then the usual pairwise sums.
    std::uint32_t d = (x << (8 * (4 - len))) & 0x0F0F0F0Fu;
    d = (d * 2561) >> 8;
    d = ((d & 0x00FF00FFu) * 6553601) >> 16;
    v = static_cast<int>(d & 0xFFFF);
    return len;
}

bool is_printable_ascii(unsigned char c) { return static_cast<unsigned char>(c - 0x20) < 0x5F; }

static_assert(std::endian::native == std::endian::little);

// End of the run of printable ASCII (0x20..0x7E) from p, sixteen bytes at a
// time: most runs end in the first sixteen, without a loop to leave.
const unsigned char* printable_run(const unsigned char* p, const unsigned char* end) {
#if QV_SSE2
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i t = _mm_sub_epi8(v, _mm_set1_epi8(0x20));
        const auto in = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(0x5E)), t)));
        if (in != 0xFFFF) return p + std::countr_zero(~in);
        p += 16;
    }
#endif
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        // A byte is outside the run when its high bit is set, it is below
        // 0x20, or it is 0x7F (adding 1 sets its high bit).
        const std::uint64_t special = (w | (w - ones * 0x20) | (w + ones)) & highs;
        if (special) return p + (std::countr_zero(special) >> 3);
        p += 8;
    }
    while (p < end && is_printable_ascii(*p)) ++p;
    return p;
}

}  // namespace

void Screen::Impl::feed(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        if (state == State::Ground) {
            if (utf8_need == 0) {
                p = ground_run(p, end);
                if (p == end) break;
            }
            ground_byte(*p++);
            continue;
        }
        if (state == State::CsiParam) {
            // Parameters come in runs of digits and separators.
            while (p < end && ((*p >= '0' && *p <= '9') || *p == ';' || *p == ':')) collect_param(*p++);
            if (p == end) break;
        } else if (state == State::OscString) {
            while (p < end && *p >= 0x20 && *p != 0x7F) {
                if (osc.size() < kMaxOsc) osc.push_back(static_cast<char>(*p));
                ++p;
            }
            if (p == end) break;
        } else if (state == State::IgnoredString) {
            while (p < end && *p != 0x1B && *p != 0x18 && *p != 0x1A) ++p;
            if (p == end) break;
        }
        sequence_byte(*p++);
    }
}

const unsigned char* Screen::Impl::ground_run(const unsigned char* p, const unsigned char* end) {
    for (;;) {
        const unsigned char c = *p;
        const unsigned char* q;
        if (c == 0x1B) {
            q = end - p > 1 && p[1] == '[' ? fast_csi(p, end) : nullptr;
            if (!q) q = fast_escape(p, end);
            if (!q) return p;
        } else if (is_printable_ascii(c)) {
            q = printable_run(p + 1, end);
            print_ascii(p, static_cast<std::size_t>(q - p));
        } else if (c < 0x20) {
            // ESC, the one control that leaves the ground state, is above.
            execute(c);
            q = p + 1;
        } else if (c >= 0x80) {
            q = fast_utf8(p, end);
            if (q == p) return p;
        } else {
            return p;
        }
        p = q;
        if (p == end) return p;
    }
}

namespace {

// What one SGR code does to the pen, as data: each colour and the attribute
// bits become (old & keep) | set, without branches on the code.
struct SgrAction {
    std::uint32_t fg_keep = ~0u, fg_set = 0;
    std::uint32_t bg_keep = ~0u, bg_set = 0;
    std::uint8_t keep = 0xFF, set = 0;
    bool extended = false;  // 38, 48, 58: more parameters follow
};
constexpr int kSgrCodes = 108;
constexpr std::size_t kSgrNothing = kSgrCodes;  // an entry that leaves the pen as it is

constexpr std::uint32_t colour_bits(Color c) { return std::bit_cast<std::uint32_t>(c); }

constexpr std::array<SgrAction, kSgrCodes + 1> make_sgr_table() {
    std::array<SgrAction, kSgrCodes + 1> t{};
    const auto set_fg = [&](int code, Color c) {
        t[static_cast<std::size_t>(code)].fg_keep = 0;
        t[static_cast<std::size_t>(code)].fg_set = colour_bits(c);
    };
    const auto set_bg = [&](int code, Color c) {
        t[static_cast<std::size_t>(code)].bg_keep = 0;
        t[static_cast<std::size_t>(code)].bg_set = colour_bits(c);
    };
    t[0].keep = 0;
    set_fg(0, Color{});
    set_bg(0, Color{});
    t[1].set = attr::bold;
    t[3].set = attr::italic;
    t[4].set = attr::underline;
    t[7].set = attr::inverse;
    t[21].set = attr::underline;
    t[22].keep = static_cast<std::uint8_t>(~attr::bold);
    t[23].keep = static_cast<std::uint8_t>(~attr::italic);
    t[24].keep = static_cast<std::uint8_t>(~attr::underline);
    t[27].keep = static_cast<std::uint8_t>(~attr::inverse);
    for (int i = 0; i < 8; ++i) {
        set_fg(30 + i, Color::indexed(static_cast<std::uint8_t>(i)));
        set_bg(40 + i, Color::indexed(static_cast<std::uint8_t>(i)));
        set_fg(90 + i, Color::indexed(static_cast<std::uint8_t>(8 + i)));
        set_bg(100 + i, Color::indexed(static_cast<std::uint8_t>(8 + i)));
    }
    set_fg(39, Color{});
    set_bg(49, Color{});
    t[38].extended = t[48].extended = t[58].extended = true;  // 58, the underline colour, is dropped
    return t;
}
constexpr auto kSgrTable = make_sgr_table();

}  // namespace

#if QV_SSE2
namespace {

// Bit i set when p[i] lies in [lo, lo + span], for the 16 bytes in v.
std::uint32_t range_mask(__m128i v, char lo, char span) {
    const __m128i t = _mm_sub_epi8(v, _mm_set1_epi8(lo));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(span)), t)));
}

// The parameter in the digits p[s, e) (at most four, e >= 2), as param_digit
// collects it: -1 for none. No branches: the digit counts of a stream are
// random.
[[gnu::always_inline]] inline int short_param(const unsigned char* p, int s, int e) {
    const int len = std::max(e - s, 0);
    const int off = std::max(e - 4, 0);
    std::uint32_t x;
    std::memcpy(&x, p + off, 4);
    // The digits to the top bytes, the bytes before them cleared: leading zeros.
    x <<= 8 * (4 - (e - off));
    x &= static_cast<std::uint32_t>(std::uint64_t{0xFFFFFFFFu} << (8 * (4 - len)));
    x &= 0x0F0F0F0Fu;
    x = (x * 2561) >> 8;
    x = ((x & 0x00FF00FFu) * 6553601) >> 16;
    return static_cast<int>(x & 0xFFFF) - (len == 0);
}

// The same for up to eight digits, limited as param_digit limits them.
int long_param(const unsigned char* p, int s, int e) {
    const int off = e > 8 ? e - 8 : 0;
    std::uint64_t x;
    std::memcpy(&x, p + off, 8);
    x <<= 8 * (8 - (e - off));
    x &= ~std::uint64_t{0} << (8 * (8 - (e - s)));
    x &= 0x0F0F0F0F0F0F0F0FULL;
    x = (x * 2561) >> 8;
    x = ((x & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
    x = ((x & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
    return static_cast<int>(std::min<std::uint64_t>(x & 0xFFFFFFFFu, 65535));
}

}  // namespace

const unsigned char* Screen::Impl::fast_csi(const unsigned char* p, const unsigned char* end) {
    // Most sequences: at most two parameters of at most four digits, final
    // byte within the 16 bytes after "ESC [". No branches on the digit
    // counts, which are random in a stream.
    if (end - p < 19) return nullptr;  // the final byte may be the 17th after "ESC ["
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    const __m128i t = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const auto param_bytes = static_cast<std::uint32_t>(  // digits, ':' and ';'
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(11)), t)));
    const int f = std::countr_zero(~param_bytes);  // 0..16
    const unsigned char final = p[2 + f];
    const auto digit_bytes =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(9)), t)));
    const std::uint32_t below_final = (1u << f) - 1;
    const std::uint32_t seps = ~digit_bytes & below_final;
    const int e0 = std::countr_zero(seps | (1u << f));  // end of the first parameter
    const int len1 = f - e0 - 1;                        // digits of the second, -1 for none
    if (f > 8 || static_cast<unsigned char>(final - 0x40) > 0x3E || (seps & (seps - 1)) != 0 || e0 > 4 ||
        len1 > 4) {
        return end - p >= 32 ? csi_wide(p) : nullptr;
    }
    // The four bytes before the end of each parameter (leading zeros where
    // they start before the parameters), the first in the low half, the
    // second in the high half: both digit runs become numbers in the same two
    // multiplications.
    const auto lo = static_cast<std::uint64_t>(_mm_cvtsi128_si64(v));
    const auto x0 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(lo))
                                               << (32 - 8 * e0));
    const int digits1 = std::max(len1, 0);
    // f == 0 shifts by 0: no digits then, and the mask clears what it brings.
    auto x1 = static_cast<std::uint32_t>((lo << ((64 - 8 * f) & 63)) >> 32);
    x1 &= static_cast<std::uint32_t>(std::uint64_t{0xFFFFFFFFu} << (32 - 8 * digits1));
    std::uint64_t packed = ((static_cast<std::uint64_t>(x1) << 32) | x0) & 0x0F0F0F0F0F0F0F0FULL;
    packed = ((packed * 2561) >> 8) & 0x00FF00FF00FF00FFULL;
    packed = (packed * 6553601) >> 16;
    const int v0 = static_cast<int>(packed & 0xFFFF) - (e0 == 0);  // -1: none
    const int v1 = static_cast<int>((packed >> 32) & 0xFFFF) - (digits1 == 0);
    last_print_valid = false;
    if (final == 'H') {
        // CUP, most of a full-screen redraw; the sub-parameters do not matter.
        const int x = (v1 > 0 ? v1 : 1) - 1, y = (v0 > 0 ? v0 : 1) - 1;
        if (mode_origin) {
            move_to_origin(x, y);
        } else {
            cx = std::min(x, cols - 1);
            cy = std::min(y, rows - 1);
            wrap_pending = false;
        }
        return p + f + 3;
    }
    const int n = f == 0 ? 0 : (seps ? 2 : 1);
    if (final == 'K' && n == 0) {
        // EL 0 in the default colours over plain cells: erase_cells would
        // only shorten the line.
        Line& l = line(cy);
        const auto x = static_cast<std::size_t>(cx);
        if (plain_blank() && l.combining.empty() && !(x < l.cells.size() && l.cells[x].wide_right_half())) {
            touch(l);
            if (x < l.cells.size()) l.cells.set_size(x);
            l.wrapped = false;
            wrap_pending = false;
        } else {
            erase_in_line(0);
        }
        return p + f + 3;
    }
    params[0] = v0;
    params[1] = v1;
    nparams = n;
    const auto colons = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(':'))));
    subparam_mask = (colons & seps) != 0;
    if (final == 'm' && subparam_mask == 0) {
        sgr_short(n, v0, v1);
    } else {
        csi_plain(final);
    }
    return p + f + 3;
}

const unsigned char* Screen::Impl::csi_wide(const unsigned char* p) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const std::uint32_t param_bytes = range_mask(a, '0', 11) | (range_mask(b, '0', 11) << 16);
    const std::uint32_t stop = ~param_bytes & ~3u;
    if (stop == 0) return nullptr;
    const int f = std::countr_zero(stop);
    if (static_cast<unsigned char>(p[f] - 0x40) > 0x3E) return nullptr;  // prefix, intermediate, control
    const std::uint32_t digits = range_mask(a, '0', 9) | (range_mask(b, '0', 9) << 16);
    std::uint32_t seps = param_bytes & ~digits & ((1u << f) - 1);
    if (p[f] == 'm' && f >= 8) {
        if (const unsigned char* q = sgr_colour(p, f, seps)) return q;
    }
    int n = 0;
    std::uint32_t colons = 0;
    if (f > 2) {
        const std::uint32_t colon_bytes = range_mask(a, ':', 0) | (range_mask(b, ':', 0) << 16);
        int s = 2;
        for (;;) {
            const int e = seps ? std::countr_zero(seps) : f;
            if (e - s > 8) return nullptr;
            params[static_cast<std::size_t>(n)] = e - s <= 4 ? short_param(p, s, e) : long_param(p, s, e);
            if (!seps) break;
            if (colon_bytes) colons |= ((colon_bytes >> e) & 1u) << n;
            ++n;
            s = e + 1;
            seps &= seps - 1;
        }
        ++n;
    }
    last_print_valid = false;
    nparams = n;
    subparam_mask = colons;
    csi_plain(p[f]);
    return p + f + 1;
}

// 38;5;n and 48;5;n, 38;2;r;g;b and 48;2;r;g;b, with ';' or ':' throughout:
// the colour changes of programs with more than 16 colours, read without the
// general loop over parameters. seps marks the separators before p[f].
const unsigned char* Screen::Impl::sgr_colour(const unsigned char* p, int f, std::uint32_t seps) {
    const unsigned char sep = p[4];
    if ((p[2] != '3' && p[2] != '4') || p[3] != '8' || (sep != ';' && sep != ':') || (p[5] != '5' && p[5] != '2') ||
        p[6] != sep) {
        return nullptr;
    }
    seps &= ~0x7Fu;  // those of the value parameters, from byte 7 on
    int ends[3];
    int count = 0;
    for (std::uint32_t m = seps; m != 0 && count < 3; m &= m - 1) ends[count++] = std::countr_zero(m);
    const int values = p[5] == '5' ? 1 : 3;
    if (count != values - 1) return nullptr;
    ends[count] = f;
    int v[3];
    int s = 7;
    for (int i = 0; i < values; ++i) {
        const int e = ends[i];
        if (e - s < 1 || e - s > 3 || (i + 1 < values && p[e] != sep)) return nullptr;
        v[i] = short_param(p, s, e);
        s = e + 1;
    }
    Color c;
    if (values == 1) {
        if (v[0] > 255) return nullptr;
        c = Color::indexed(static_cast<std::uint8_t>(v[0]));
    } else {
        const auto byte = [](int x) { return static_cast<std::uint8_t>(std::min(x, 255)); };
        c = Color::rgb(byte(v[0]), byte(v[1]), byte(v[2]));
    }
    last_print_valid = false;
    if (p[2] == '3') set_pen(colour_bits(c), colour_bits(pen.bg), pen.attrs);
    else set_pen(colour_bits(pen.fg), colour_bits(c), pen.attrs);
    return p + f + 1;
}

#else
const unsigned char* Screen::Impl::fast_csi(const unsigned char*, const unsigned char*) { return nullptr; }
const unsigned char* Screen::Impl::csi_wide(const unsigned char*) { return nullptr; }
#endif

const unsigned char* Screen::Impl::fast_escape(const unsigned char* p, const unsigned char* end) {
    if (end - p < 3) return nullptr;
    const unsigned char c1 = p[1];
    if (c1 == '[') {
        clear_sequence();
        const unsigned char* q = p + 2;
        if (*q >= 0x3C && *q <= 0x3F) prefix = static_cast<char>(*q++);
        if (q == end) return nullptr;
        if (*q < 0x30 || *q > 0x3B) {
            // No parameters
            if (*q < 0x40 || *q > 0x7E) return nullptr;
        } else {
            // The same parameters as param_digit and param_separator collect.
            int n = 0;
            for (;;) {
                int v = -1;
                const int len = end - q >= 4 ? digit_run(q, v) : 4;
                if (len < 4) {
                    q += len;
                } else {
                    unsigned d;
                    while (q < end && (d = static_cast<unsigned>(*q) - '0') <= 9) {
                        v = v < 0 ? static_cast<int>(d) : std::min(v * 10 + static_cast<int>(d), 65535);
                        ++q;
                    }
                }
                if (q == end) return nullptr;
                if (n < kMaxParams) params[static_cast<std::size_t>(n++)] = v;
                const unsigned char c = *q;
                if (c != ';' && c != ':') break;
                if (c == ':' && n < kMaxParams) subparam_mask |= 1u << (n - 1);
                ++q;
            }
            nparams = n;
            if (*q < 0x40 || *q > 0x7E) return nullptr;
        }
        last_print_valid = false;
        csi_dispatch(*q);
        return q + 1;
    }
    if (c1 >= 0x30 && c1 <= 0x7E) {
        if (c1 == ']' || c1 == 'P' || c1 == 'X' || c1 == '^' || c1 == '_') return nullptr;
        clear_sequence();
        last_print_valid = false;
        esc_dispatch(c1);
        return p + 2;
    }
    if (c1 >= 0x20 && c1 <= 0x2F && p[2] >= 0x30 && p[2] <= 0x7E) {
        clear_sequence();
        last_print_valid = false;
        intermediate = static_cast<char>(c1);
        esc_dispatch(p[2]);
        return p + 3;
    }
    return nullptr;
}

void Screen::Impl::ground_byte(unsigned char c) {
    if (utf8_need > 0) {
        utf8_byte(c);
        return;
    }
    if (c < 0x20) execute(c);
    else if (c < 0x7F) print_ascii(&c, 1);
    else if (c >= 0x80) utf8_byte(c);
}

void Screen::Impl::utf8_byte(unsigned char c) {
    if (utf8_need > 0) {
        if (c >= utf8_lo && c <= utf8_hi) {
            utf8_cp = (utf8_cp << 6) | (c & 0x3F);
            utf8_lo = 0x80;
            utf8_hi = 0xBF;
            if (--utf8_need == 0) {
                // C1 controls arriving as UTF-8 are not acted on.
                if (utf8_cp < 0x80 || utf8_cp >= 0xA0) print(utf8_cp);
            }
            return;
        }
        // A broken sequence shows as one U+FFFD; the byte starts afresh.
        utf8_need = 0;
        print(kReplacement);
        ground_byte(c);
        return;
    }
    utf8_lo = 0x80;
    utf8_hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        utf8_need = 1;
        utf8_cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        utf8_need = 2;
        utf8_cp = c & 0x0F;
        if (c == 0xE0) utf8_lo = 0xA0;
        else if (c == 0xED) utf8_hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        utf8_need = 3;
        utf8_cp = c & 0x07;
        if (c == 0xF0) utf8_lo = 0x90;
        else if (c == 0xF4) utf8_hi = 0x8F;
    } else {
        print(kReplacement);
    }
}

void Screen::Impl::execute(unsigned char c) {
    last_print_valid = false;
    switch (c) {
    case 0x08: backspace(); break;
    case 0x09: tab_forward(1); break;
    case 0x0A:
    case 0x0B:
    case 0x0C: linefeed(); break;
    case 0x0D: carriage_return(); break;
    case 0x0E: gl = 1; break;
    case 0x0F: gl = 0; break;
    case 0x18:
    case 0x1A: state = State::Ground; break;
    case 0x1B:
        state = State::Escape;
        clear_sequence();
        break;
    default: break;  // BEL and the rest
    }
}

void Screen::Impl::clear_sequence() {
    nparams = 0;
    params_full = false;
    subparam_mask = 0;
    prefix = 0;
    intermediate = 0;
    intermediate2 = 0;
}

void Screen::Impl::collect_param(unsigned char c) {
    if (c >= '0' && c <= '9') param_digit(c - '0');
    else param_separator(c == ':');
}

int Screen::Impl::param(int i, int def) const {
    if (i >= nparams) return def;
    const int v = params[static_cast<std::size_t>(i)];
    return v > 0 ? v : def;
}

int Screen::Impl::param_raw(int i, int def) const {
    if (i >= nparams) return def;
    const int v = params[static_cast<std::size_t>(i)];
    return v >= 0 ? v : def;
}

void Screen::Impl::sequence_byte(unsigned char c) {
    // Bytes that act the same in every sequence state.
    if (c == 0x18 || c == 0x1A) {
        state = State::Ground;
        return;
    }
    if (c == 0x1B) {
        if (state == State::OscString) osc_dispatch();
        state = State::Escape;
        clear_sequence();
        return;
    }
    switch (state) {
    case State::Ground: ground_byte(c); return;
    case State::OscString:
        if (c == 0x07) {
            osc_dispatch();
            state = State::Ground;
        } else if (c >= 0x80 && osc.size() < kMaxOsc) {
            osc.push_back(static_cast<char>(c));
        }
        return;
    case State::IgnoredString: return;
    default: break;
    }
    if (c < 0x20) {
        execute(c);
        return;
    }
    if (c == 0x7F) return;
    if (c >= 0x80) {
        // Not part of any sequence: the sequence ends, the byte is text.
        state = State::Ground;
        ground_byte(c);
        return;
    }
    switch (state) {
    case State::Escape:
        if (c <= 0x2F) {
            intermediate = static_cast<char>(c);
            state = State::EscapeIntermediate;
        } else if (c == '[') {
            state = State::CsiEntry;
        } else if (c == ']') {
            osc.clear();
            state = State::OscString;
        } else if (c == 'P' || c == 'X' || c == '^' || c == '_') {
            state = State::IgnoredString;
        } else {
            state = State::Ground;
            esc_dispatch(c);
        }
        return;
    case State::EscapeIntermediate:
        if (c <= 0x2F) {
            intermediate2 = static_cast<char>(c);
        } else {
            state = State::Ground;
            esc_dispatch(c);
        }
        return;
    case State::CsiEntry:
    case State::CsiParam:
        if ((c >= '0' && c <= '9') || c == ';' || c == ':') {
            collect_param(c);
            state = State::CsiParam;
        } else if (c >= 0x3C && c <= 0x3F) {
            if (state == State::CsiEntry) {
                prefix = static_cast<char>(c);
                state = State::CsiParam;
            } else {
                state = State::CsiIgnore;
            }
        } else if (c <= 0x2F) {
            intermediate = static_cast<char>(c);
            state = State::CsiIntermediate;
        } else {
            state = State::Ground;
            csi_dispatch(c);
        }
        return;
    case State::CsiIntermediate:
        if (c <= 0x2F) {
            intermediate2 = static_cast<char>(c);
        } else if (c <= 0x3F) {
            state = State::CsiIgnore;
        } else {
            state = State::Ground;
            csi_dispatch(c);
        }
        return;
    case State::CsiIgnore:
        if (c >= 0x40) state = State::Ground;
        return;
    default: return;
    }
}

void Screen::Impl::esc_dispatch(unsigned char final) {
    if (intermediate == 0) {
        switch (final) {
        case '7': save_cursor(); break;
        case '8': restore_cursor(); break;
        case 'D': index(); break;
        case 'E':
            index();
            cx = 0;
            break;
        case 'H': tabs.set(cx, true); break;
        case 'M': reverse_index(); break;
        case 'c': full_reset(); break;
        default: break;  // keypad modes, single shifts, ST
        }
        return;
    }
    if (intermediate2 != 0) return;
    if (intermediate == '(' || intermediate == ')') {
        charset_graphics[intermediate == '(' ? 0 : 1] = final == '0';
    } else if (intermediate == '#' && final == '8') {
        screen_alignment();
    }
}

void Screen::Impl::csi_dispatch(unsigned char final) {
    if (intermediate2 != 0) return;
    if (prefix == '?') {
        if (intermediate != 0) return;
        switch (final) {
        case 'h': set_private_mode(true); break;
        case 'l': set_private_mode(false); break;
        case 'J': erase_in_display(param_raw(0, 0)); break;  // selective erase, as plain erase
        case 'K': erase_in_line(param_raw(0, 0)); break;
        default: break;
        }
        return;
    }
    if (prefix != 0) return;
    if (intermediate != 0) {
        if (intermediate == '!' && final == 'p') soft_reset();
        return;
    }
    csi_plain(final);
}

void Screen::Impl::csi_plain(unsigned char final) {
    const int n = param(0, 1);
    switch (final) {
    case '@': insert_chars(n); break;
    case 'A': cursor_up(n); break;
    case 'B':
    case 'e': cursor_down(n); break;
    case 'C':
    case 'a':
        cx = std::min(cx + n, cols - 1);
        wrap_pending = false;
        break;
    case 'D':
        cx = std::max(cx - n, 0);
        wrap_pending = false;
        break;
    case 'E':
        cursor_down(n);
        cx = 0;
        break;
    case 'F':
        cursor_up(n);
        cx = 0;
        break;
    case 'G':
    case '`':
        cx = std::min(n - 1, cols - 1);
        wrap_pending = false;
        break;
    case 'H':
    case 'f': move_to_origin(param(1, 1) - 1, n - 1); break;
    case 'I': tab_forward(n); break;
    case 'J': erase_in_display(param_raw(0, 0)); break;
    case 'K': erase_in_line(param_raw(0, 0)); break;
    case 'L': insert_lines(n); break;
    case 'M': delete_lines(n); break;
    case 'P': delete_chars(n); break;
    case 'S': scroll_up(n); break;
    case 'T':
        if (nparams <= 1) scroll_down(n);  // more parameters: mouse tracking
        break;
    case 'X': erase_chars(n); break;
    case 'Z': tab_backward(n); break;
    case 'b': repeat_last(n); break;
    case 'd': move_to_origin(cx, n - 1); break;
    case 'g':
        if (param_raw(0, 0) == 0) tabs.set(cx, false);
        else if (param_raw(0, 0) == 3) tabs.clear_all();
        break;
    case 'h': set_mode(true); break;
    case 'l': set_mode(false); break;
    case 'm': sgr(); break;
    case 'r': set_margins(param(0, 1) - 1, param(1, rows) - 1); break;
    case 's': save_cursor(); break;
    case 'u': restore_cursor(); break;
    default: break;  // reports and window operations: no replies are sent
    }
}

void Screen::Impl::set_mode(bool on) {
    for (int i = 0; i < std::max(nparams, 1); ++i) {
        switch (param_raw(i, 0)) {
        case 4: mode_insert = on; break;
        case 20: mode_newline = on; break;
        default: break;
        }
    }
}

void Screen::Impl::set_private_mode(bool on) {
    for (int i = 0; i < std::max(nparams, 1); ++i) {
        switch (param_raw(i, 0)) {
        case 1: mode_app_cursor = on; break;
        case 6:
            mode_origin = on;
            move_to_origin(0, 0);
            break;
        case 7: mode_autowrap = on; break;
        case 25: mode_cursor_hidden = !on; break;
        case 47: switch_screen(on, false); break;  // only 1047 and 1049 enter afresh
        case 1047: switch_screen(on, true); break;
        case 1048:
            if (on) save_cursor();
            else restore_cursor();
            break;
        case 1049:
            if (on) {
                save_cursor();
                switch_screen(true, true);
            } else {
                switch_screen(false, false);
                restore_cursor();
            }
            break;
        case 2004: mode_bracketed_paste = on; break;
        default: break;
        }
    }
}

// 38/48/58 colours, at params[i]; i ends on the last parameter used.
void Screen::Impl::extended_color(int& i, Color& out) {
    const auto at = [&](int k) { return k < nparams ? params[static_cast<std::size_t>(k)] : -1; };
    const auto byte = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
    if (subparam_mask & (1u << i)) {
        // 38:5:n, 38:2:r:g:b or 38:2:colourspace:r:g:b
        int last = i;
        while (last < nparams - 1 && (subparam_mask & (1u << last))) ++last;
        const int count = last - i;  // sub-parameters after the 38
        const int kind = at(i + 1);
        if (kind == 5 && count >= 2 && at(i + 2) >= 0 && at(i + 2) <= 255) {
            out = Color::indexed(static_cast<std::uint8_t>(at(i + 2)));
        } else if (kind == 2 && count >= 4) {
            const int first = count >= 5 ? i + 3 : i + 2;
            out = Color::rgb(byte(at(first)), byte(at(first + 1)), byte(at(first + 2)));
        }
        i = last;
        return;
    }
    const int kind = at(i + 1);
    if (kind == 5) {
        if (i + 2 < nparams && at(i + 2) >= 0 && at(i + 2) <= 255) {
            out = Color::indexed(static_cast<std::uint8_t>(at(i + 2)));
        }
        i = std::min(i + 2, nparams - 1);
    } else if (kind == 2) {
        if (i + 4 < nparams) out = Color::rgb(byte(at(i + 2)), byte(at(i + 3)), byte(at(i + 4)));
        i = std::min(i + 4, nparams - 1);
    } else {
        i = std::min(i + 1, nparams - 1);
    }
}

void Screen::Impl::sgr_short(int n, int v0, int v1) {
    if (n == 0) {
        pen = Cell{};
        return;
    }
    const auto code = [](int v) { return std::min(static_cast<std::size_t>(std::max(v, 0)), kSgrNothing); };
    const SgrAction& a = kSgrTable[code(v0)];
    const SgrAction& b = kSgrTable[n == 2 ? code(v1) : kSgrNothing];
    if (a.extended || b.extended) {
        sgr();
        return;
    }
    std::uint32_t fg = colour_bits(pen.fg), bg = colour_bits(pen.bg);
    fg = (((fg & a.fg_keep) | a.fg_set) & b.fg_keep) | b.fg_set;
    bg = (((bg & a.bg_keep) | a.bg_set) & b.bg_keep) | b.bg_set;
    set_pen(fg, bg, static_cast<std::uint8_t>((((pen.attrs & a.keep) | a.set) & b.keep) | b.set));
}

void Screen::Impl::sgr() {
    if (nparams == 0) {
        pen = Cell{};
        return;
    }
    // Locals, written back once: the pen's fields stay out of memory meanwhile.
    std::uint32_t fg = colour_bits(pen.fg), bg = colour_bits(pen.bg);
    std::uint8_t attrs = pen.attrs;
    for (int i = 0; i < nparams; ++i) {
        const int v = std::max(params[static_cast<std::size_t>(i)], 0);
        if (v < kSgrCodes) {
            const SgrAction& a = kSgrTable[static_cast<std::size_t>(v)];
            if (a.extended) {
                Color c = std::bit_cast<Color>(v == 38 ? fg : bg);
                extended_color(i, c);
                if (v == 38) fg = colour_bits(c);
                else if (v == 48) bg = colour_bits(c);
                continue;
            }
            attrs = static_cast<std::uint8_t>((attrs & a.keep) | a.set);
            fg = (fg & a.fg_keep) | a.fg_set;
            bg = (bg & a.bg_keep) | a.bg_set;
            if (v == 4 && (subparam_mask & (1u << i)) && i + 1 < nparams && params[static_cast<std::size_t>(i + 1)] == 0) {
                attrs &= static_cast<std::uint8_t>(~attr::underline);  // 4:0, no underline
            }
        }
        // Sub-parameters of anything else are skipped.
        while (i < nparams - 1 && (subparam_mask & (1u << i))) ++i;
    }
    set_pen(fg, bg, attrs);
}

void Screen::Impl::osc_dispatch() {
    const std::string_view s = osc;
    const auto semi = s.find(';');
    if (semi == std::string_view::npos) return;
    const std::string_view code = s.substr(0, semi);
    if (code == "0" || code == "2") title = decode_utf8_lossy(s.substr(semi + 1));
}

}  // namespace qv::term
