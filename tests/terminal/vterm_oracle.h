#pragma once
// libvterm as the oracle of the differential test: the same bytes go to it
// and to our screen, and the visible characters must agree.

#include <string>
#include <string_view>
#include <vector>

#include "terminal/screen.h"

struct VTerm;
struct VTermScreen;

namespace qv::test {

class VtermOracle {
public:
    VtermOracle(int rows, int cols);
    VtermOracle(const VtermOracle&) = delete;
    VtermOracle& operator=(const VtermOracle&) = delete;
    ~VtermOracle();

    void feed(std::string_view bytes);
    std::vector<std::string> rows_text() const;
    // Per row, the colours and the bold, italic, underline and inverse flags
    // of every cell (see rows_style).
    std::vector<std::string> rows_style() const;
    // Every line that scrolled off the primary screen, oldest first.
    const std::vector<std::string>& scrollback_text() const { return scrollback_; }
    term::CursorPos cursor() const;
    bool alternate_screen() const { return altscreen_; }

private:
    static int push_line(int cols, const void* cells, void* user);
    static int set_prop(int prop, const void* value, void* user);

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    std::vector<std::string> scrollback_;
    bool altscreen_ = false;
};

// Our screen in the same form: one string per row, each cell's characters
// (a space for an empty cell, nothing for the right half of a wide one),
// trailing spaces removed.
std::vector<std::string> rows_text(const term::Screen& s);
std::string line_text(const term::Row& row, std::size_t cols);
std::vector<std::string> scrollback_text(const term::Screen& s);
// Per row and cell: "fg/bg/flags " with d for a default colour, iN for an
// indexed and #rrggbb for an RGB one, and the flags as the letters b i u r.
// Flags of empty cells and the right halves of wide characters are left
// out: libvterm 0.1.4 keeps the whole pen on erased cells and leaves the
// right half's old colours, where we follow xterm (colours only, and the
// right half takes the character's colours).
std::vector<std::string> rows_style(const term::Screen& s);

}  // namespace qv::test
