/*
 * Works out what a terminal view shows and how output, scrolling, font changes, selection and find
 * alter it, without drawing anything. Shell bytes enter through feed_output, pointer and key input
 * through the scroll, font and cell functions, and build_frame turns the resulting state into runs
 * of cells that look alike. The scroll offset is held both in TerminalState and in its Screen, so
 * code that scrolls sets both. Selection and hit rows are absolute, counted from the oldest
 * scrollback line, so new output or a new grid marks a find stale, and a stale find paints no
 * hits.
 */
#include "terminal/terminal_state.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "core/unicode.h"

namespace qv::term {

namespace {

// Levels of the 6x6x6 colour cube: 0 stays 0, 1 gives 95 and 5 gives 255. v must lie in 0..5 for
// the result to fit a byte.
std::uint8_t cube_level(int v) { return v == 0 ? 0 : static_cast<std::uint8_t>(55 + 40 * v); }

std::uint16_t grid_dimension(float length, float cell, std::uint16_t minimum) {
    double n = std::floor(static_cast<double>(length) / static_cast<double>(cell));
    if (!(n >= minimum)) n = minimum;  // also catches NaN
    // The cap has to come before the cast, since converting a double beyond the range of uint16_t
    // is undefined.
    if (n > 65535.0) n = 65535.0;
    return std::max(static_cast<std::uint16_t>(n), minimum);
}

void mark_find_stale(TerminalState& state) {
    if (state.find) state.find->stale = true;
}

// Stores an offset that was already limited to 0..5000.
bool store_offset(TerminalState& state, std::uint64_t offset) {
    if (offset == state.scroll_offset) return false;
    // The test above compares the offset before this limit. With 120 lines held and the view at
    // 120, a request for 4000 gets this far, is cut to 120 and reports no change.
    offset = std::min<std::uint64_t>(offset, state.screen.scrollback_length());
    state.screen.set_scrollback_offset(offset);
    const bool changed = offset != state.scroll_offset;
    state.scroll_offset = offset;
    return changed;
}

}  // namespace

Rgb color_rgb(Color color, bool foreground) {
    switch (color.kind()) {
    case Color::Kind::Default:
        return foreground ? kDefaultForeground : kDefaultBackground;
    case Color::Kind::Rgb:
        return {color.red(), color.green(), color.blue()};
    case Color::Kind::Indexed:
        break;
    }
    const int index = color.index();
    if (index < 16) return kTerminalPalette[static_cast<std::size_t>(index)];
    if (index < 232) {
        // Index 110 gives n = 94, so the levels are 2, 3 and 4 and the colour is 135, 175, 215.
        const int n = index - 16;
        return {cube_level(n / 36), cube_level((n / 6) % 6), cube_level(n % 6)};
    }
    // The last 24 indices are greys in steps of 10, from 8 at index 232 to 238 at index 255.
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {grey, grey, grey};
}

float clamp_font_size(float size) {
    // std::clamp would hand a NaN back unchanged, so it is caught first.
    if (std::isnan(size)) return kDefaultFontSize;
    return std::clamp(std::round(size), kMinFontSize, kMaxFontSize);
}

// The insets come off before the division: a view of 812 by 488 with cells of 8 by 16 leaves 800
// by 480, so 100 columns and 30 rows. Cell sizes below 1 count as 1, which also keeps a zero size
// out of the division.
Grid compute_grid(float view_width, float view_height, float cell_width, float cell_height) {
    cell_width = std::max(cell_width, 1.0f);
    cell_height = std::max(cell_height, 1.0f);
    return {grid_dimension(view_width - 12.0f, cell_width, 20), grid_dimension(view_height - 8.0f, cell_height, 5)};
}

// A stored size passes the same clamp as any other, so a session that holds 100 opens at 32.
TerminalState::TerminalState(std::optional<double> session_font_size)
    : font_size(session_font_size ? clamp_font_size(static_cast<float>(*session_font_size)) : kDefaultFontSize) {}

bool apply_grid(TerminalState& state, Grid grid) {
    if (grid == state.grid) return false;
    // Screen::resize takes rows first, while Grid lists columns first.
    state.screen.resize(grid.rows, grid.cols);
    state.grid = grid;
    // The selection's rows and columns were taken on the old grid and need not fall on the same
    // text in the new one.
    state.selection.reset();
    mark_find_stale(state);
    return true;
}

void feed_output(TerminalState& state, std::string_view bytes) {
    ++state.output_fed;
    state.screen.feed(bytes);
    // Feeding may move the screen's own offset, so it is read back before anything else uses the
    // state's copy. During a drag that value stands, and the view is not pulled to the live screen
    // under the pointer.
    state.scroll_offset = state.screen.scrollback_offset();
    if (!state.selecting) {
        state.selection.reset();
        if (state.scroll_offset != 0) {
            state.scroll_offset = 0;
            state.screen.set_scrollback_offset(0);
        }
    }
    mark_find_stale(state);
}

std::uint64_t first_visible_row(const TerminalState& state) {
    const std::uint64_t held = state.screen.scrollback_length();
    // The offsets are unsigned, so an offset beyond the held lines must give 0 instead of
    // wrapping. With 200 lines held and an offset of 30, the top visible row is 170.
    return held > state.scroll_offset ? held - state.scroll_offset : 0;
}

bool scroll_to(TerminalState& state, std::int64_t offset) {
    // Limited while still signed: scrolling 5 lines down from offset 2 asks for -3, which as an
    // unsigned value would become a huge offset instead of 0.
    offset = std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(kScrollbackLines));
    return store_offset(state, static_cast<std::uint64_t>(offset));
}

bool apply_wheel(TerminalState& state, float amount, bool font_modifier, float cell_height) {
    // Written as a negated comparison so that a NaN amount is ignored too.
    if (!(std::fabs(amount) > 0.5f)) return false;
    if (font_modifier) {
        state.font_size = clamp_font_size(state.font_size + (amount > 0 ? 1.0f : -1.0f));
        return true;  // a repaint is asked for even at the limits
    }
    // An amount of 40 with cells 16 high is 2.5 and rounds to 3 lines. An amount of 7 rounds to 0
    // lines, so scroll_to finds nothing changed and returns false.
    const auto lines = static_cast<std::int64_t>(std::round(amount / std::max(cell_height, 1.0f)));
    return scroll_to(state, static_cast<std::int64_t>(state.scroll_offset) + lines);
}

bool drag_autoscroll(TerminalState& state, float above, float cell_height, double now) {
    const float a = above / std::max(cell_height, 1.0f);
    if (a == 0.0f) return false;
    // Steps are at least 0.04 seconds apart however often frames come. The pointer's distance sets
    // their size: 50 points outside with cells 16 high is 3.125 cells, so 4 lines, and 10 at most.
    if (now - state.last_autoscroll >= 0.04) {
        state.last_autoscroll = now;
        const auto step = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(std::fabs(a))), 1, 10);
        const auto current = static_cast<std::int64_t>(state.scroll_offset);
        scroll_to(state, a > 0 ? current + step : current - step);
    }
    // True even when no step was due, because the drag needs further frames for its next step
    // while the pointer rests outside.
    return true;
}

bool apply_font_shortcuts(TerminalState& state, bool plus, bool minus, bool zero) {
    // When several shortcuts fall in one frame only one acts: zero wins over plus, and plus over
    // minus.
    if (zero) {
        state.font_size = kDefaultFontSize;
    } else if (plus) {
        state.font_size = clamp_font_size(state.font_size + 1.0f);
    } else if (minus) {
        state.font_size = clamp_font_size(state.font_size - 1.0f);
    }
    return plus || minus || zero;
}

CellPos cell_at(const TerminalState& state, float x, float y, float cell_width, float cell_height) {
    auto index = [](float v, float cell, std::uint16_t count) {
        const double n = std::floor(static_cast<double>(v) / std::max(cell, 1.0f));
        // Points left of or above the area, and NaN, land on the first cell; points past the far
        // edge land on the last. A drag that leaves the text thus still selects up to its border.
        if (!(n > 0)) return std::uint16_t{0};
        return static_cast<std::uint16_t>(std::min<double>(n, count - 1));
    };
    const std::uint16_t col = index(x, cell_width, state.grid.cols);
    const std::uint16_t row = index(y, cell_height, state.grid.rows);
    // The row is made absolute here, so a later scroll leaves the position's row number valid.
    return {first_visible_row(state) + row, col};
}

std::optional<std::string> selection_text(const TerminalState& state) {
    if (!state.selection || state.selection->empty()) return std::nullopt;
    const CellPos start = state.selection->start();
    const CellPos end = state.selection->end();
    const std::uint64_t count = state.screen.line_count();
    const std::size_t cols = state.grid.cols;
    std::string text;
    for (std::uint64_t r = start.row; r <= end.row; ++r) {
        const bool exists = r < count;
        Row row;
        if (exists) {
            row = state.screen.line(r);
            const std::size_t from = r == start.row ? start.col : 0;
            // The end cell belongs to the selection, while `to` is exclusive. A selection from row
            // 10, column 5 to row 12, column 3 takes row 10 from column 5, all of row 11 and
            // columns 0 to 3 of row 12.
            const std::size_t to = r == end.row ? std::min<std::size_t>(end.col + 1u, cols) : cols;
            if (from < to) text += row.text(from, to);
        }
        // A row past the last line adds no text but still a line break, unless it is the final
        // row.
        if (r != end.row && !(exists && row.wrapped())) text += "\r\n";
    }
    // Trimming serves only this test; the returned text keeps its blanks.
    if (trim_white_space(text).empty()) return std::nullopt;
    return text;
}

namespace {

// The runs of one row, built into the row's entries of the last frame so
// that their strings keep their room from frame to frame.
class RunWriter {
public:
    explicit RunWriter(std::vector<CellRun>& runs) : runs_(runs) {}
    // Drops entries left from a previous frame in which the row had more runs. The row is complete
    // only once the writer is destroyed.
    ~RunWriter() { runs_.resize(used_); }
    // A copy would cut the same row to its own count when destroyed.
    RunWriter(const RunWriter&) = delete;
    RunWriter& operator=(const RunWriter&) = delete;

    // The run that `count` cells of this look at `col` join, or a new one.
    std::string& add(std::uint16_t col, std::uint16_t count, Rgb fg, Rgb bg, bool underline) {
        if (used_ > 0) {
            CellRun& last = runs_[used_ - 1];
            // Only the look is compared, not the column, so callers must add cells from left to
            // right without gaps. The returned string is good until the next call, which may
            // reallocate the runs.
            if (last.fg == fg && last.bg == bg && last.underline == underline) {
                last.cells = static_cast<std::uint16_t>(last.cells + count);
                return last.text;
            }
        }
        if (used_ == runs_.size()) runs_.emplace_back();
        CellRun& run = runs_[used_++];
        run.col = col;
        run.cells = count;
        run.text.clear();
        run.fg = fg;
        run.bg = bg;
        run.underline = underline;
        return run.text;
    }

private:
    std::vector<CellRun>& runs_;
    std::size_t used_ = 0;
};

// color_rgb for a run of cells, which mostly repeat the colour before.
class ColorMemo {
public:
    // rgb_ starts as the colour of the same default value that last_ holds, so the first
    // comparison is already valid.
    explicit ColorMemo(bool foreground) : foreground_(foreground), rgb_(color_rgb(Color(), foreground)) {}
    Rgb operator()(Color c) {
        if (!(c == last_)) {
            last_ = c;
            rgb_ = color_rgb(c, foreground_);
        }
        return rgb_;
    }

private:
    bool foreground_;
    Color last_;
    Rgb rgb_;
};

}  // namespace

void build_frame(TerminalState& state, bool has_focus, FrameRows& out) {
    Screen& screen = state.screen;
    // visible_row below reads through the screen's offset, so it has to be set before any row is
    // fetched.
    screen.set_scrollback_offset(std::min<std::uint64_t>(state.scroll_offset, screen.scrollback_length()));
    const std::uint64_t first = first_visible_row(state);
    const std::uint16_t rows = state.grid.rows;
    const std::uint16_t cols = state.grid.cols;
    const bool cursor_on = state.scroll_offset == 0 && has_focus && !screen.cursor_hidden();
    const CursorPos cursor = screen.cursor();
    const Selection* selection = state.selection && !state.selection->empty() ? &*state.selection : nullptr;
    const FindState* find = state.find && !state.find->stale && !state.find->hits.empty() ? &*state.find : nullptr;
    // Hit rows are counted against the scrollback as it was when searched, so the top row is
    // worked out from that length. With 200 lines then and an offset of 30, visible row 4 looks
    // for hits in row 174.
    const std::uint64_t hit_base =
        find ? (find->searched_scrollback > state.scroll_offset ? find->searched_scrollback - state.scroll_offset : 0)
             : 0;

    out.rows.resize(rows);
    ColorMemo fg_of(true), bg_of(false);
    for (std::uint16_t i = 0; i < rows; ++i) {
        RunWriter runs(out.rows[i]);
        const Row row = screen.visible_row(i);
        // The hits of this row, found once: they are sorted by row.
        const FindHit* row_hits = nullptr;
        const FindHit* row_hits_end = nullptr;
        if (find) {
            const std::uint64_t hit_row = hit_base + i;
            auto lo = std::lower_bound(find->hits.begin(), find->hits.end(), hit_row,
                                       [](const FindHit& h, std::uint64_t r) { return h.row < r; });
            auto hi = std::find_if(lo, find->hits.end(), [&](const FindHit& h) { return h.row != hit_row; });
            row_hits = find->hits.data() + (lo - find->hits.begin());
            row_hits_end = find->hits.data() + (hi - find->hits.begin());
        }
        const std::uint64_t at = first + i;
        const bool cursor_row = cursor_on && cursor.row == i;
        // Tested once per row, so that contains runs only for cells of rows the selection touches.
        const bool selected_row = selection && selection->start().row <= at && at <= selection->end().row;
        // Past the written cells every cell is a blank of the default
        // colours: one run, unless a selection, hit or the cursor is there.
        const bool plain_tail = !cursor_row && !selected_row && row_hits == row_hits_end;
        const std::uint16_t end = plain_tail ? static_cast<std::uint16_t>(std::min<std::size_t>(row.cells().size(), cols))
                                             : cols;
        for (std::uint16_t c = 0; c < end; ++c) {
            const Cell& cell = row.cell(c);
            Rgb fg = fg_of(cell.fg);
            Rgb bg = bg_of(cell.bg);
            // The order decides what shows on top: inverse first, then the selection's background,
            // then a hit's two colours, and the cursor last. The cursor swaps whatever is there,
            // so on an inverse cell without selection or hit it shows the plain colours again.
            if (cell.inverse()) std::swap(fg, bg);
            if (selected_row && selection->contains({at, c})) bg = kSelectionBackground;
            for (const FindHit* h = row_hits; h != row_hits_end; ++h) {
                if (h->start_col <= c && c <= h->end_col) {
                    // A hit's place in the full list, not within this row, is what find->current
                    // names.
                    const bool current = find->current && *find->current == static_cast<std::size_t>(h - find->hits.data());
                    bg = current ? kCurrentHitBackground : kOtherHitBackground;
                    fg = kHitForeground;
                    break;
                }
            }
            if (cursor_row && cursor.col == c) std::swap(fg, bg);
            std::string& text = runs.add(c, 1, fg, bg, cell.underline());
            if (cell.ch == 0) {
                text.push_back(' ');
            } else if (cell.ch < 0x80 && !cell.has_combining()) {
                text.push_back(static_cast<char>(cell.ch));
            } else {
                const std::size_t before = text.size();
                row.append_text(text, c);
                // A column for which the row adds no text still gets a space.
                if (text.size() == before) text.push_back(' ');
            }
        }
        if (end < cols) {
            const auto blanks = static_cast<std::uint16_t>(cols - end);
            // With 12 of 100 cells written, this adds 88 blanks. They join the last run when it
            // has the default colours and no underline; an empty row becomes a single run.
            runs.add(end, blanks, kDefaultForeground, kDefaultBackground, false).append(blanks, ' ');
        }
    }
}

std::string scroll_indicator_text(const TerminalState& state) {
    if (state.scroll_offset == 0) return {};
    return trf("\u2014 scrolled {} lines up \u2014", "\u2014 menggulir {} baris ke atas \u2014", state.scroll_offset);
}

std::vector<FindRow> find_rows(const TerminalState& state) {
    const Screen& screen = state.screen;
    const std::uint64_t count = screen.line_count();
    const std::uint16_t cols = state.grid.cols;
    // The index in this list is the absolute row, the same numbering the view uses for scrolling
    // and painting.
    std::vector<FindRow> rows(count);
    for (std::uint64_t r = 0; r < count; ++r) {
        const Row row = screen.line(r);
        FindRow& chars = rows[r];
        chars.reserve(cols);
        for (std::uint16_t c = 0; c < cols; ++c) {
            const Cell& cell = row.cell(c);
            // A wide character counts once, at its left column; an entry for its right half would
            // come between it and the next character.
            if (cell.wide_right_half()) continue;
            if (cell.ch == 0) {
                chars.push_back({U' ', c});
                continue;
            }
            chars.push_back({cell.ch, c});
            // Marks carry the column of their base character: an e with a combining accent in
            // column 7 gives two entries, both for column 7.
            for (char32_t mark : row.combining(c)) chars.push_back({mark, c});
        }
    }
    return rows;
}

void centre_on_hit(TerminalState& state, std::uint64_t hit_row) {
    if (!state.find) return;
    std::uint64_t offset = centre_offset(state.find->searched_scrollback, state.grid.rows, hit_row);
    // The offset comes from the scrollback length at search time, so it is limited to what is held
    // now.
    offset = std::min<std::uint64_t>(offset, state.screen.scrollback_length());
    state.screen.set_scrollback_offset(offset);
    state.scroll_offset = offset;
    if (!state.selecting) state.selection.reset();
}

void run_find_search(TerminalState& state, bool query_changed, FindClock::time_point now) {
    if (!state.find) return;
    const std::vector<FindRow> rows = find_rows(state);
    store_search(*state.find, find_matches(rows, state.find->query, state.find->match_case),
                 state.screen.scrollback_length(), query_changed, now);
    // A repeated search for an unchanged query leaves the view where the user put it.
    if (query_changed && state.find->current) centre_on_hit(state, state.find->hits[*state.find->current].row);
}

void step_find_hit(TerminalState& state, FindDirection direction) {
    if (!state.find) return;
    step_find(*state.find, direction);
    // With no current hit the view stays where it is.
    if (state.find->current) centre_on_hit(state, state.find->hits[*state.find->current].row);
}

}  // namespace qv::term
