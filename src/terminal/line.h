#pragma once
// A screen line as the screen writes it: its cells in a buffer that grows
// without filling, its combining characters, and what the whole line is
// known to hold.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "terminal/screen.h"
#include "terminal/simd.h"

namespace qv::term {

// n copies of c, a whole cell a store: a loop over the cell's fields would
// write them one by one.
inline void fill_cells(Cell* d, std::size_t n, const Cell& c) {
#if QV_SSE2
    static_assert(sizeof(Cell) == 16);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&c));
    auto* out = reinterpret_cast<__m128i*>(d);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        _mm_storeu_si128(out + i, v);
        _mm_storeu_si128(out + i + 1, v);
        _mm_storeu_si128(out + i + 2, v);
        _mm_storeu_si128(out + i + 3, v);
    }
    for (; i < n; ++i) _mm_storeu_si128(out + i, v);
#else
    std::fill_n(d, n, c);
#endif
}

// Elements of a trivial type. Unlike std::vector it can grow without filling
// the new ones first: the writer fills them (an all-zero Cell is an empty one).
template <class T>
class TrivialBuffer {
public:
    TrivialBuffer() = default;
    TrivialBuffer(const TrivialBuffer& o) { *this = o; }
    TrivialBuffer(TrivialBuffer&& o) noexcept
        : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), cap_(std::exchange(o.cap_, 0)) {}
    TrivialBuffer& operator=(const TrivialBuffer& o) {
        if (this != &o) {
            clear();
            if (o.size_ > 0) std::memcpy(grow_for_overwrite(o.size_), o.data_, o.size_ * sizeof(T));
        }
        return *this;
    }
    TrivialBuffer& operator=(TrivialBuffer&& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        std::swap(cap_, o.cap_);
        return *this;
    }
    ~TrivialBuffer() { std::free(data_); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }

    void clear() { size_ = 0; }
    // Grows to n elements and returns the first new one, left for the caller to fill.
    T* grow_for_overwrite(std::size_t n) {
        if (n > cap_) reallocate(std::max(n, cap_ * 2));
        T* first = data_ + size_;
        size_ = n;
        return first;
    }
    // Room for n elements without a reallocation; those past size() are the
    // caller's to fill before set_size takes them in.
    void reserve(std::size_t n) {
        if (n > cap_) reallocate(std::max(n, cap_ * 2));
    }
    void set_size(std::size_t n) { size_ = n; }
    void resize(std::size_t n) {
        if (n > size_) {
            const std::size_t old = size_;
            std::memset(static_cast<void*>(grow_for_overwrite(n)), 0, (n - old) * sizeof(T));
        } else {
            size_ = n;
        }
    }
    void assign(std::size_t n, const T& c) {
        clear();
        if constexpr (std::is_same_v<T, Cell>) fill_cells(grow_for_overwrite(n), n, c);
        else std::fill_n(grow_for_overwrite(n), n, c);
    }

    std::size_t capacity() const { return cap_; }
    void release() {
        std::free(data_);
        data_ = nullptr;
        size_ = cap_ = 0;
    }

private:
    void reallocate(std::size_t n) {
        void* p = std::realloc(data_, n * sizeof(T));
        if (!p) throw std::bad_alloc();
        data_ = static_cast<T*>(p);
        cap_ = n;
    }
    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t cap_ = 0;
};
static_assert(std::is_trivially_copyable_v<Cell>);
using CellBuffer = TrivialBuffer<Cell>;

// What a whole line is known to hold: `count` characters `cell` from column
// 0 (each `width` cells; wide ones with their right halves), then cells of
// the tail colours up to `size` cells, no combining characters. A write that
// cannot say what it leaves makes it unknown. While it is known, writing the
// same again or pushing one more such line into a scrollback of only such
// lines costs nothing: hostile output repeats a fill to make every byte
// expensive.
struct LineFill {
    // The lengths and flags first, in one word that a clear stores at once.
    std::uint16_t count = 0;
    std::uint16_t size = 0;
    std::uint8_t width = 1;
    bool wrapped = false;
    bool known = false;
    std::uint8_t unused_ = 0;
    Cell cell;  // the left half of a wide character
    Color tail_fg, tail_bg;

    Cell tail() const {
        Cell c;
        c.fg = tail_fg;
        c.bg = tail_bg;
        return c;
    }
    // The same contents; an unknown fill matches nothing. Field by field:
    // fills are often compared right after they were built, and a wider
    // load than the stores that made them would wait for those.
    friend bool same_fill(const LineFill& a, const LineFill& b) {
        if (!a.known || !b.known || a.count != b.count || a.size != b.size || a.width != b.width ||
            a.wrapped != b.wrapped) {
            return false;
        }
        if (a.count != 0 && std::memcmp(&a.cell, &b.cell, sizeof(Cell)) != 0) return false;
        return a.size <= a.count * a.width || (a.tail_fg == b.tail_fg && a.tail_bg == b.tail_bg);
    }
};
static_assert(sizeof(LineFill) == 32 && offsetof(LineFill, cell) == 8 && offsetof(LineFill, width) == 4 &&
              offsetof(LineFill, known) == 6);

// A line holds only the cells written so far; later columns are empty cells
// with default colours, so clearing a line is O(1).
struct Line {
    CellBuffer cells;
    std::vector<std::u32string> combining;  // slots; an empty string is a free slot
    bool wrapped = false;
    LineFill fill = empty_fill();

    static LineFill empty_fill() {
        LineFill f;
        f.known = true;
        return f;
    }
    void clear() {
        cells.clear();
        combining.clear();
        wrapped = false;
        // count 0, size 0, width 1, not wrapped, known: one store.
        constexpr std::uint64_t empty_meta = (std::uint64_t{1} << 32) | (std::uint64_t{1} << 48);
        std::memcpy(static_cast<void*>(&fill), &empty_meta, sizeof empty_meta);
    }
};

}  // namespace qv::term
