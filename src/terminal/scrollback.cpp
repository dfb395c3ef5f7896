#include "terminal/scrollback.h"

#include <bit>
#include <cstring>

#include "terminal/simd.h"

namespace qv::term {

namespace {

// A packed run: the twelve bytes of a cell after its character, without the
// halves of wide characters, and how many cells in a row share them. The
// halves go with the characters, which are then four bytes each.
constexpr std::size_t kTail = sizeof(Cell) - sizeof(char32_t);
constexpr std::size_t kRunBytes = kTail + 2;
constexpr std::uint8_t kHalves = attr::wide | attr::wide_right;
constexpr int kHalvesShift = 25;  // attrs bits 4, 5 to bits 29, 30 of a stored character
static_assert(offsetof(Cell, ch) == 0 && offsetof(Cell, fg) == 4 && offsetof(Cell, attrs) == 12 && sizeof(Cell) == 16);
static_assert((std::uint32_t{kHalves} << kHalvesShift) > 0x10FFFF);

void emit_run(std::uint8_t*& run, const Cell& first, std::size_t count) {
    const auto* from = reinterpret_cast<const unsigned char*>(&first);
    std::uint64_t colours;
    std::uint32_t rest;  // attributes, reserved byte, combining slot
    std::memcpy(&colours, from + offsetof(Cell, fg), 8);
    std::memcpy(&rest, from + offsetof(Cell, attrs), 4);
    rest &= ~std::uint32_t{kHalves};
    const auto n = static_cast<std::uint16_t>(count);
    std::memcpy(run, &colours, 8);
    std::memcpy(run + 8, &rest, 4);
    std::memcpy(run + kTail, &n, 2);
    run += kRunBytes;
}

#if QV_SSE2
// The characters of four cells, one a lane.
inline __m128i char_lanes(__m128i v0, __m128i v1, __m128i v2, __m128i v3) {
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(v0, v1), _mm_unpacklo_epi32(v2, v3));
}

// The four characters as bytes at out; wider ones saturate (such a line is
// written again, four bytes a character).
inline void store_char_bytes(std::uint8_t* out, __m128i ch) {
    const __m128i pairs = _mm_packs_epi32(ch, ch);
    const int four = _mm_cvtsi128_si32(_mm_packus_epi16(pairs, pairs));
    std::memcpy(out, &four, 4);
}
#endif

// Whether b starts a new run after a: its fields after the character differ,
// the halves of wide characters aside.
bool new_run(const Cell& b, const Cell& a) {
    return std::memcmp(reinterpret_cast<const unsigned char*>(&a) + 4, reinterpret_cast<const unsigned char*>(&b) + 4, 8) != 0 ||
           ((a.attrs ^ b.attrs) & ~kHalves) != 0 || a.reserved_ != b.reserved_ || a.combining_ != b.combining_;
}

// Marks in start_bits (bit i of word i / 64) the cells of [0, n) that start a
// run, and writes the characters as bytes; returns whether they all fit in
// bytes, with no halves of wide characters.
bool find_runs(const Cell* cells, std::size_t n, std::uint64_t* start_bits, std::uint8_t* chars) {
    std::size_t i = 0;
    std::uint32_t chars_seen = 0;
    std::uint8_t attrs_seen = 0;
#if QV_SSE2
    const __m128i tail_mask = _mm_set_epi32(~static_cast<int>(kHalves), -1, -1, 0);
    __m128i prev = _mm_set1_epi32(-1);  // the masked tail of the cell before: at the start, one no cell has
    __m128i seen = _mm_setzero_si128();
    std::uint64_t bits = 0;             // the current word, stored when full
    for (; i + 4 <= n; i += 4) {
        const auto* at = reinterpret_cast<const __m128i*>(cells + i);
        const __m128i v0 = _mm_loadu_si128(at), v1 = _mm_loadu_si128(at + 1);
        const __m128i v2 = _mm_loadu_si128(at + 2), v3 = _mm_loadu_si128(at + 3);
        seen = _mm_or_si128(seen, _mm_or_si128(_mm_or_si128(v0, v1), _mm_or_si128(v2, v3)));
        store_char_bytes(chars + i, char_lanes(v0, v1, v2, v3));
        const __m128i t0 = _mm_and_si128(v0, tail_mask), t1 = _mm_and_si128(v1, tail_mask);
        const __m128i t2 = _mm_and_si128(v2, tail_mask), t3 = _mm_and_si128(v3, tail_mask);
        // Bytes 4k..4k+3: which lanes of cell k equal those of the cell
        // before; a run starts where not all do.
        const __m128i eq = _mm_packs_epi16(_mm_packs_epi32(_mm_cmpeq_epi32(t0, prev), _mm_cmpeq_epi32(t1, t0)),
                                           _mm_packs_epi32(_mm_cmpeq_epi32(t2, t1), _mm_cmpeq_epi32(t3, t2)));
        prev = t3;
        const int same = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(eq, _mm_set1_epi32(-1))));
        bits |= static_cast<std::uint64_t>(~same & 0xF) << (i % 64);
        if (i % 64 == 60) {
            start_bits[i / 64] = bits;
            bits = 0;
        }
    }
    if (i % 64 != 0) start_bits[i / 64] = bits;
    chars_seen = static_cast<std::uint32_t>(_mm_cvtsi128_si32(seen));
    attrs_seen = static_cast<std::uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(seen, 12)));
#endif
    for (; i < n; ++i) {
        chars_seen |= cells[i].ch;
        attrs_seen |= cells[i].attrs;
        chars[i] = static_cast<std::uint8_t>(cells[i].ch);
        start_bits[i / 64] |= std::uint64_t{i == 0 || new_run(cells[i], cells[i - 1])} << (i % 64);
    }
    return chars_seen <= 0xFF && (attrs_seen & kHalves) == 0;
}

// The characters four bytes each, with the halves of wide characters.
void store_wide_chars(const Cell* cells, std::size_t n, std::uint8_t* chars) {
    std::size_t i = 0;
#if QV_SSE2
    for (; i + 4 <= n; i += 4) {
        const auto* at = reinterpret_cast<const __m128i*>(cells + i);
        const __m128i v0 = _mm_loadu_si128(at), v1 = _mm_loadu_si128(at + 1);
        const __m128i v2 = _mm_loadu_si128(at + 2), v3 = _mm_loadu_si128(at + 3);
        const __m128i ch = char_lanes(v0, v1, v2, v3);
        const __m128i attrs = _mm_unpackhi_epi64(_mm_unpackhi_epi32(v0, v1), _mm_unpackhi_epi32(v2, v3));
        const __m128i halves = _mm_slli_epi32(_mm_and_si128(attrs, _mm_set1_epi32(kHalves)), kHalvesShift);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chars + 4 * i), _mm_or_si128(ch, halves));
    }
#endif
    for (; i < n; ++i) {
        const std::uint32_t v = cells[i].ch | (std::uint32_t{static_cast<std::uint8_t>(cells[i].attrs & kHalves)} << kHalvesShift);
        std::memcpy(chars + 4 * i, &v, 4);
    }
}

}  // namespace

void pack_line(const Line& l, PackedLine& out, std::uint64_t serial) {
    const Cell* cells = l.cells.data();
    const std::size_t n = l.cells.size();
    // The slot keeps its buffer from line to line: the lines of a stream need
    // about the same room, and each allocation here touches cold memory (the
    // slot was last written a whole scrollback ago). Only a buffer far larger
    // than this line could need goes, after a long line.
    if (out.data.capacity() > 8 * n + 512) out.data.release();
    // Mostly one run of one-byte characters: one pass writes them and sees
    // whether that holds. A line that ends in other colours than it starts
    // has its runs found in that pass instead.
    out.data.clear();
    out.data.grow_for_overwrite(n + kRunBytes);
    std::uint8_t* chars = out.data.data();
    std::uint64_t starts[4] = {};  // run starts of rows of up to 256 columns; wider ones take the vector
    std::vector<std::uint64_t> long_starts;
    std::uint64_t* start_bits = starts;
    if (n > 256) {
        long_starts.resize((n + 63) / 64);
        start_bits = long_starts.data();
    }
    bool uniform = true;
    bool narrow = true;
    bool found = false;  // the runs are in start_bits
    std::size_t i = 0;
    if (n > 0 && new_run(cells[n - 1], cells[0])) {
        uniform = false;
        narrow = find_runs(cells, n, start_bits, chars);
        found = true;
        i = n;
    }
#if QV_SSE2
    if (i < n) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells));
        __m128i diff = _mm_setzero_si128();  // bits in which some cell differs from the first
        __m128i chars_or = _mm_setzero_si128();
        for (; i + 4 <= n; i += 4) {
            const auto* at = reinterpret_cast<const __m128i*>(cells + i);
            const __m128i v0 = _mm_loadu_si128(at), v1 = _mm_loadu_si128(at + 1);
            const __m128i v2 = _mm_loadu_si128(at + 2), v3 = _mm_loadu_si128(at + 3);
            diff = _mm_or_si128(diff, _mm_or_si128(_mm_or_si128(_mm_xor_si128(v0, first), _mm_xor_si128(v1, first)),
                                                   _mm_or_si128(_mm_xor_si128(v2, first), _mm_xor_si128(v3, first))));
            const __m128i ch = char_lanes(v0, v1, v2, v3);
            chars_or = _mm_or_si128(chars_or, ch);
            store_char_bytes(chars + i, ch);
        }
        chars_or = _mm_or_si128(chars_or, _mm_srli_si128(chars_or, 8));
        chars_or = _mm_or_si128(chars_or, _mm_srli_si128(chars_or, 4));
        // A cell has a half of a wide character when the first has that bit or differs in it.
        const auto attrs_seen =
            static_cast<std::uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(_mm_or_si128(diff, first), 12)));
        const __m128i tail_mask = _mm_set_epi32(~static_cast<int>(kHalves), -1, -1, 0);
        uniform = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(diff, tail_mask), _mm_setzero_si128())) == 0xFFFF;
        narrow = static_cast<std::uint32_t>(_mm_cvtsi128_si32(chars_or)) <= 0xFF && (attrs_seen & kHalves) == 0;
    }
#endif
    for (; i < n; ++i) {
        chars[i] = static_cast<std::uint8_t>(cells[i].ch);
        narrow &= cells[i].ch <= 0xFF && (cells[i].attrs & kHalves) == 0;
        uniform &= !new_run(cells[i], cells[0]);
    }
    std::size_t runs = n > 0 ? 1 : 0;
    if (uniform && narrow) {
        std::uint8_t* run = chars + n;
        if (n > 0) emit_run(run, cells[0], n);
        else out.data.clear();
    } else {
        if (uniform) start_bits[0] = 1;  // wide characters, one run
        else if (!found) find_runs(cells, n, start_bits, chars);
        runs = 0;
        for (std::size_t w = 0; w < (n + 63) / 64; ++w) runs += static_cast<std::size_t>(std::popcount(start_bits[w]));
        const std::size_t char_bytes = narrow ? 1 : 4;
        const std::size_t size = n * char_bytes + runs * kRunBytes;
        if (size > out.data.size()) out.data.grow_for_overwrite(size);  // the narrow characters stay
        else out.data.set_size(size);
        chars = out.data.data();
        if (!narrow) store_wide_chars(cells, n, chars);
        std::uint8_t* run = chars + n * char_bytes;
        std::size_t last = 0;
        for (std::size_t w = 0; w < (n + 63) / 64; ++w) {
            for (std::uint64_t b = start_bits[w]; b; b &= b - 1) {
                const std::size_t at = w * 64 + static_cast<std::size_t>(std::countr_zero(b));
                if (at > 0) emit_run(run, cells[last], at - last);
                last = at;
            }
        }
        emit_run(run, cells[last], n - last);
    }
    if (!l.combining.empty() || !out.combining.empty()) out.combining = l.combining;
    out.serial = serial;
    out.cells = static_cast<std::uint16_t>(n);
    out.runs = static_cast<std::uint16_t>(runs);
    out.wide_chars = !narrow;
    out.wrapped = l.wrapped;
}

void unpack_line(const PackedLine& p, Line& out) {
    out.cells.clear();
    Cell* d = out.cells.grow_for_overwrite(p.cells);
    const std::uint8_t* chars = p.data.data();
    const std::uint8_t* run = chars + static_cast<std::size_t>(p.cells) * (p.wide_chars ? 4 : 1);
    std::size_t i = 0;
    for (std::uint16_t r = 0; r < p.runs; ++r, run += kRunBytes) {
        Cell c;
        std::memcpy(reinterpret_cast<unsigned char*>(&c) + 4, run, kTail);
        std::uint16_t count;
        std::memcpy(&count, run + kTail, 2);
        const std::uint8_t attrs = c.attrs;
        for (const std::size_t end = i + count; i < end; ++i) {
            if (p.wide_chars) {
                std::uint32_t v;
                std::memcpy(&v, chars + 4 * i, 4);
                c.ch = v & 0x1FFFFF;
                c.attrs = static_cast<std::uint8_t>(attrs | ((v >> kHalvesShift) & kHalves));
            } else {
                c.ch = chars[i];
            }
            d[i] = c;
        }
    }
    out.combining = p.combining;
    out.wrapped = p.wrapped;
}

}  // namespace qv::term
