#pragma once
// The terminal screen: an xterm-compatible parser for the shell's output and
// the screen model it draws into (primary screen with scrollback, alternate
// screen without). Main thread only; Row values stay valid until the next
// feed, resize or scrollback change.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::term {

// A cell colour: the default colour, one of the 256 indexed colours, or RGB.
class Color {
public:
    enum class Kind : std::uint8_t { Default, Indexed, Rgb };

    constexpr Color() = default;
    static constexpr Color indexed(std::uint8_t index) { return Color(Kind::Indexed, index, 0, 0); }
    static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return Color(Kind::Rgb, r, g, b);
    }

    constexpr Kind kind() const { return kind_; }
    constexpr bool is_default() const { return kind_ == Kind::Default; }
    constexpr std::uint8_t index() const { return a_; }  // Indexed only
    constexpr std::uint8_t red() const { return a_; }    // Rgb only
    constexpr std::uint8_t green() const { return b_; }
    constexpr std::uint8_t blue() const { return c_; }

    friend constexpr bool operator==(Color, Color) = default;

private:
    constexpr Color(Kind k, std::uint8_t a, std::uint8_t b, std::uint8_t c) : kind_(k), a_(a), b_(b), c_(c) {}
    Kind kind_ = Kind::Default;
    std::uint8_t a_ = 0, b_ = 0, c_ = 0;
};

// Bits of Cell::attrs.
namespace attr {
inline constexpr std::uint8_t bold = 0x01;
inline constexpr std::uint8_t italic = 0x02;
inline constexpr std::uint8_t underline = 0x04;
inline constexpr std::uint8_t inverse = 0x08;
inline constexpr std::uint8_t wide = 0x10;        // left half of a wide character
inline constexpr std::uint8_t wide_right = 0x20;  // right half: holds no text of its own
}  // namespace attr

struct Cell {
    char32_t ch = 0;  // base character; 0 = empty (never written, or erased)
    Color fg;
    Color bg;
    std::uint8_t attrs = 0;
    std::uint8_t reserved_ = 0;
    std::uint16_t combining_ = 0;  // slot of the combining characters in the row, 0 = none

    constexpr bool empty() const { return ch == 0 && !(attrs & attr::wide_right); }
    constexpr bool bold() const { return attrs & attr::bold; }
    constexpr bool italic() const { return attrs & attr::italic; }
    constexpr bool underline() const { return attrs & attr::underline; }
    constexpr bool inverse() const { return attrs & attr::inverse; }
    constexpr bool wide() const { return attrs & attr::wide; }
    constexpr bool wide_right_half() const { return attrs & attr::wide_right; }
    constexpr bool has_combining() const { return combining_ != 0; }
};

// One row of the screen or of the scrollback.
class Row {
public:
    Row() = default;

    // The cells written so far, from column 0: every later column of the row
    // is an empty cell with default colours. A scrollback line made before
    // the screen got narrower may have more cells than Screen::cols().
    std::span<const Cell> cells() const { return {cells_, size_}; }
    // The cell at any column, an empty one after the written cells.
    const Cell& cell(std::size_t col) const { return col < size_ ? cells_[col] : kEmpty; }
    // The line continues on the next row (the text was wrapped there).
    bool wrapped() const { return wrapped_; }

    // The combining characters of a cell, in order (usually none).
    std::u32string_view combining(std::size_t col) const;
    // Appends the UTF-8 text of a cell: its base character and combining
    // characters; nothing for an empty cell or the right half of a wide one.
    void append_text(std::string& out, std::size_t col) const;
    // UTF-8 text of the columns [from, to): an empty cell before a later
    // character gives a space, empty cells at the end give nothing.
    std::string text(std::size_t from, std::size_t to) const;

private:
    friend class Screen;
    static constexpr Cell kEmpty{};
    Row(const Cell* cells, std::size_t size, bool wrapped, const std::vector<std::u32string>* combining)
        : cells_(cells), size_(size), wrapped_(wrapped), combining_(combining) {}
    const Cell* cells_ = nullptr;
    std::size_t size_ = 0;
    bool wrapped_ = false;
    const std::vector<std::u32string>* combining_ = nullptr;
};

struct CursorPos {
    std::uint16_t row = 0;
    std::uint16_t col = 0;
    friend bool operator==(const CursorPos&, const CursorPos&) = default;
};

class Screen {
public:
    // Rows and columns are raised to at least 1 and 2; the scrollback keeps
    // at most a million lines.
    Screen(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback_lines);
    Screen(Screen&&) noexcept;
    Screen& operator=(Screen&&) noexcept;
    ~Screen();

    // Interprets terminal output. Any split of a byte stream into calls gives
    // the same screen as the whole stream in one call.
    void feed(std::string_view bytes);

    // Both screens take the new size; lines that no longer fit move into the
    // scrollback and come back from it when the screen grows again.
    void resize(std::uint16_t rows, std::uint16_t cols);

    std::uint16_t rows() const;
    std::uint16_t cols() const;
    std::size_t scrollback_limit() const;

    // Lines held in the scrollback of the current screen (always 0 on the
    // alternate screen).
    std::size_t scrollback_length() const;
    // How far the visible rows are moved back into the scrollback, kept per
    // screen. While it is not 0 it grows by one for every line that scrolls
    // into the scrollback, so the same lines stay in view.
    std::size_t scrollback_offset() const;
    void set_scrollback_offset(std::size_t offset);  // limited to scrollback_length()

    // Visible row i (0 <= i < rows()): the last scrollback_offset() lines of
    // the scrollback followed by the live screen.
    Row visible_row(std::uint16_t i) const;
    // Row text of visible row i between the columns [from, to).
    std::string row_text(std::uint16_t i, std::size_t from, std::size_t to) const;

    // Every line of the current screen by absolute number: 0 is the oldest
    // scrollback line, scrollback_length() the first row of the live screen.
    // Numbers from line_count() on give an empty row.
    std::uint64_t line_count() const;
    Row line(std::uint64_t absolute) const;

    // On the live screen (scrollback offset not applied).
    CursorPos cursor() const;

    bool alternate_screen() const;
    bool cursor_hidden() const;
    bool bracketed_paste() const;
    bool application_cursor_keys() const;  // DECCKM: arrows as ESC O A
    // The last window title set by OSC 0 or 2, valid UTF-8.
    const std::string& title() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qv::term
