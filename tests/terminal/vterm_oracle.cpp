/*
 * Reduces a libvterm terminal and the project's own Screen to the same plain strings, so that a
 * test can compare the two directly. Bytes enter through feed, and libvterm calls push_line and
 * set_prop while it parses them, which fills scrollback_ and altscreen_; visible cells and the
 * cursor are read only when asked for. Both sides share strip_end and append_style but have their
 * own colour formatters, which must spell equal colours alike.
 */
#include "vterm_oracle.h"

#include <vterm.h>

#include <cstdio>

#include "core/utf8.h"

namespace qv::test {

namespace {

// Makes trailing spaces that were written equal to cells that never were; a blank row becomes an
// empty string.
void strip_end(std::string& s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
}

std::string cells_text(const VTermScreenCell* cells, int cols) {
    std::string out;
    for (int c = 0; c < cols; ++c) {
        const VTermScreenCell& cell = cells[c];
        // An all-ones first character is libvterm's mark for the right half of a wide character.
        // The width check below steps over that half, so only one without its left half in front
        // of it gets here and counts as a space.
        if (cell.chars[0] == 0 || cell.chars[0] == static_cast<uint32_t>(-1)) {
            out.push_back(' ');
            continue;
        }
        for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k) append_utf8(out, cell.chars[k]);
        if (cell.width == 2) ++c;
    }
    strip_end(out);
    return out;
}

// The flag order is fixed, so equal styles give equal text: bold in indexed colour 1 on the
// default background is "i1/d/b ".
void append_style(std::string& out, const char* fg, const char* bg, bool bold, bool italic, bool underline,
                  bool inverse) {
    out += fg;
    out += '/';
    out += bg;
    out += '/';
    if (bold) out += 'b';
    if (italic) out += 'i';
    if (underline) out += 'u';
    if (inverse) out += 'r';
    out += ' ';
}

void vterm_color_text(char* buf, std::size_t size, const VTermColor& c, bool fg) {
    // Default is tested first because libvterm flags it on top of an ordinary RGB or indexed
    // value, which would otherwise be printed.
    if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) std::snprintf(buf, size, "d");
    else if (VTERM_COLOR_IS_INDEXED(&c)) std::snprintf(buf, size, "i%u", c.indexed.idx);
    else std::snprintf(buf, size, "#%02x%02x%02x", c.rgb.red, c.rgb.green, c.rgb.blue);
}

void color_text(char* buf, std::size_t size, term::Color c) {
    switch (c.kind()) {
    case term::Color::Kind::Default: std::snprintf(buf, size, "d"); break;
    case term::Color::Kind::Indexed: std::snprintf(buf, size, "i%u", c.index()); break;
    case term::Color::Kind::Rgb: std::snprintf(buf, size, "#%02x%02x%02x", c.red(), c.green(), c.blue()); break;
    }
}

void discard_output(const char*, size_t, void*) {}

}  // namespace

VtermOracle::VtermOracle(int rows, int cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    // Replies to queries in the input are dropped.
    vterm_output_set_callback(vt_, discard_output, nullptr);
    screen_ = vterm_obtain_screen(vt_);
    // Without this libvterm ignores a switch to the alternate screen.
    vterm_screen_enable_altscreen(screen_, 1);
    // Static because libvterm keeps the pointer, not a copy. The lambdas adapt its types to the
    // untyped members, which lets the header do without vterm.h.
    static VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks cb{};
        cb.sb_pushline = [](int width, const VTermScreenCell* cells, void* user) {
            return push_line(width, cells, user);
        };
        cb.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
            return set_prop(static_cast<int>(prop), value, user);
        };
        return cb;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // The screen needs a reset before its first input.
    vterm_screen_reset(screen_, 1);
}

// Frees the screen too, which belongs to the terminal.
VtermOracle::~VtermOracle() { vterm_free(vt_); }

int VtermOracle::push_line(int cols, const void* cells, void* user) {
    auto* self = static_cast<VtermOracle*>(user);
    // Turned into text at once, since the cells are libvterm's and only lent for the call.
    self->scrollback_.push_back(cells_text(static_cast<const VTermScreenCell*>(cells), cols));
    return 1;
}

int VtermOracle::set_prop(int prop, const void* value, void* user) {
    auto* self = static_cast<VtermOracle*>(user);
    // The value is a union, so the boolean is read only for the property that holds one.
    if (prop == VTERM_PROP_ALTSCREEN) self->altscreen_ = static_cast<const VTermValue*>(value)->boolean;
    return 1;
}

void VtermOracle::feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

std::vector<std::string> VtermOracle::rows_text() const {
    int rows = 0, cols = 0;
    vterm_get_size(vt_, &rows, &cols);
    std::vector<std::string> out;
    std::vector<VTermScreenCell> cells(static_cast<std::size_t>(cols));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) vterm_screen_get_cell(screen_, VTermPos{r, c}, &cells[static_cast<std::size_t>(c)]);
        out.push_back(cells_text(cells.data(), cols));
    }
    return out;
}

std::vector<std::string> VtermOracle::rows_style() const {
    int rows = 0, cols = 0;
    vterm_get_size(vt_, &rows, &cols);
    std::vector<std::string> out;
    for (int r = 0; r < rows; ++r) {
        std::string line;
        for (int c = 0; c < cols; ++c) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
            // Nothing is skipped by width here, so each column has exactly one entry.
            if (cell.chars[0] == static_cast<uint32_t>(-1)) {
                line += "- ";
                continue;
            }
            // Clears the flags only; the colours of an empty cell are still compared.
            if (cell.chars[0] == 0) cell.attrs = VTermScreenCellAttrs{};
            char fg[16], bg[16];
            vterm_color_text(fg, sizeof fg, cell.fg, true);
            vterm_color_text(bg, sizeof bg, cell.bg, false);
            append_style(line, fg, bg, cell.attrs.bold, cell.attrs.italic, cell.attrs.underline != 0, cell.attrs.reverse);
        }
        out.push_back(line);
    }
    return out;
}

term::CursorPos VtermOracle::cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return term::CursorPos{static_cast<std::uint16_t>(pos.row), static_cast<std::uint16_t>(pos.col)};
}

std::string line_text(const term::Row& row, std::size_t cols) {
    std::string out;
    const auto cells = row.cells();
    for (std::size_t c = 0; c < cols; ++c) {
        // A row may hold fewer cells than the screen has columns; the rest read as blanks.
        if (c >= cells.size() || cells[c].empty()) out.push_back(' ');
        else row.append_text(out, c);
    }
    strip_end(out);
    return out;
}

std::vector<std::string> rows_text(const term::Screen& s) {
    std::vector<std::string> out;
    for (std::uint16_t r = 0; r < s.rows(); ++r) out.push_back(line_text(s.line(s.scrollback_length() + r), s.cols()));
    return out;
}

std::vector<std::string> rows_style(const term::Screen& s) {
    std::vector<std::string> out;
    for (std::uint16_t r = 0; r < s.rows(); ++r) {
        const auto cells = s.line(s.scrollback_length() + r).cells();
        std::string line;
        for (std::size_t c = 0; c < s.cols(); ++c) {
            // A copy, so clearing the flags below leaves the screen untouched.
            term::Cell cell = c < cells.size() ? cells[c] : term::Cell{};
            if (cell.wide_right_half()) {
                line += "- ";
                continue;
            }
            if (cell.empty()) cell.attrs = 0;
            char fg[16], bg[16];
            color_text(fg, sizeof fg, cell.fg);
            color_text(bg, sizeof bg, cell.bg);
            append_style(line, fg, bg, cell.bold(), cell.italic(), cell.underline(), cell.inverse());
        }
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> scrollback_text(const term::Screen& s) {
    std::vector<std::string> out;
    for (std::uint64_t i = 0; i < s.scrollback_length(); ++i) out.push_back(line_text(s.line(i), s.cols()));
    return out;
}

}  // namespace qv::test
