#pragma once
// A tab's terminal: the screen with its scrollback, the view's scroll
// position, selection, find state and font size, and the toolkit-free rules
// of the view (grid, colours, runs of a frame, selection text, scrolling).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "find/find.h"
#include "terminal/screen.h"

namespace qv::term {

inline constexpr std::size_t kScrollbackLines = 5000;
inline constexpr float kMinFontSize = 8.0f;
inline constexpr float kMaxFontSize = 32.0f;
inline constexpr float kDefaultFontSize = 13.0f;

// A cell by absolute row (0 = the oldest scrollback line of the current
// screen) and column.
struct CellPos {
    std::uint64_t row = 0;
    std::uint16_t col = 0;
    friend auto operator<=>(const CellPos&, const CellPos&) = default;
};

struct Selection {
    CellPos anchor;
    CellPos head;
    bool empty() const { return anchor == head; }
    CellPos start() const { return anchor < head ? anchor : head; }
    CellPos end() const { return anchor < head ? head : anchor; }
    bool contains(CellPos p) const { return !empty() && start() <= p && p <= end(); }
};

struct Grid {
    std::uint16_t cols = 100;
    std::uint16_t rows = 30;
    friend bool operator==(const Grid&, const Grid&) = default;
};

struct TerminalViewOutput {
    std::string outgoing;
    bool resized = false;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    // The view held the keyboard for the shell in this frame (not for its
    // find field), so keys read before the next frame are the shell's.
    bool keyboard = false;
    // The screen rectangle the view painted whole with its background: what
    // lies under it needs no fill of its own.
    float opaque_x0 = 0, opaque_y0 = 0, opaque_x1 = 0, opaque_y1 = 0;
};

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr std::array<Rgb, 16> kTerminalPalette{{
    {0x1C, 0x1F, 0x24}, {0xE5, 0x51, 0x51}, {0x4C, 0xAF, 0x50}, {0xD6, 0xA0, 0x3C},
    {0x4D, 0x8F, 0xD6}, {0xB4, 0x6B, 0xD6}, {0x3F, 0xB0, 0xA8}, {0xCC, 0xCC, 0xCC},
    {0x55, 0x5A, 0x63}, {0xFF, 0x6B, 0x6B}, {0x6E, 0xD0, 0x72}, {0xF2, 0xC4, 0x5F},
    {0x6F, 0xB0, 0xF5}, {0xD1, 0x8E, 0xF5}, {0x5A, 0xD4, 0xCB}, {0xFF, 0xFF, 0xFF},
}};
inline constexpr Rgb kDefaultForeground{0xCC, 0xCC, 0xCC};
inline constexpr Rgb kDefaultBackground{0x12, 0x14, 0x17};
inline constexpr Rgb kSelectionBackground{0x26, 0x4F, 0x78};
inline constexpr Rgb kCurrentHitBackground{0xF0, 0x8C, 0x1E};
inline constexpr Rgb kOtherHitBackground{0x8A, 0x6D, 0x1C};
inline constexpr Rgb kHitForeground{0x10, 0x10, 0x10};
inline constexpr Rgb kIndicatorText{0x8C, 0x8C, 0x8C};

// The colour of a cell colour value; the default colour depends on its use.
Rgb color_rgb(Color color, bool foreground);

// Rounds halves away from zero, then clamps to 8..32.
float clamp_font_size(float size);

// The grid for a view rectangle of the given size (insets 6 left and right,
// 4 top and bottom) and cell size; at least 20 columns and 5 rows.
Grid compute_grid(float view_width, float view_height, float cell_width, float cell_height);

struct TerminalState {
    // The session's stored font size, when it has one.
    explicit TerminalState(std::optional<double> session_font_size = std::nullopt);

    std::optional<Selection> selection;
    std::optional<FindState> find;
    Screen screen{30, 100, kScrollbackLines};
    std::uint64_t scroll_offset = 0;
    double last_autoscroll = 0.0;
    float font_size = kDefaultFontSize;
    Grid grid;
    bool selecting = false;
    // Counts the output fed, so a view can tell what it painted is old.
    std::uint64_t output_fed = 0;
};

// Applies a computed grid: resizes both screens, drops the selection and
// marks a find stale when it differs. True when the grid changed.
bool apply_grid(TerminalState& state, Grid grid);

// Shell output: feeds the parser, follows its scroll offset, and outside a
// drag drops the selection and returns to the live screen.
void feed_output(TerminalState& state, std::string_view bytes);

// Absolute row of visible row 0.
std::uint64_t first_visible_row(const TerminalState& state);

// Moves the view to `offset` lines back (limited to 0..5000, then to the
// scrollback); false when nothing changed.
bool scroll_to(TerminalState& state, std::int64_t offset);

// Wheel step with `amount` points (positive = towards older lines). With
// Ctrl (or Cmd) the font size changes by one instead. True when something
// changed that needs a repaint.
bool apply_wheel(TerminalState& state, float amount, bool font_modifier, float cell_height);

// One auto-scroll step of a drag whose pointer is `above` points above the
// text area top (negative: below its bottom; 0: inside). Returns true when a
// repaint should follow in 40 ms.
bool drag_autoscroll(TerminalState& state, float above, float cell_height, double now);

// Font shortcuts seen in one frame; returns true when any was present.
bool apply_font_shortcuts(TerminalState& state, bool plus, bool minus, bool zero);

// The cell under a point given relative to the text area's top-left corner.
CellPos cell_at(const TerminalState& state, float x, float y, float cell_width, float cell_height);

// The text to copy: CR LF between lines, wrapped rows joined; nothing for no
// selection, an empty one, or one of blank cells only.
std::optional<std::string> selection_text(const TerminalState& state);

// One run of cells of a row that look alike.
struct CellRun {
    std::uint16_t col = 0;    // first column
    std::uint16_t cells = 0;  // number of columns covered
    std::string text;         // UTF-8, one space per blank cell
    Rgb fg;
    Rgb bg;
    bool underline = false;
    friend bool operator==(const CellRun&, const CellRun&) = default;
};

struct FrameRows {
    std::vector<std::vector<CellRun>> rows;  // one entry per visible row
};

// The runs of every visible row as painted in this frame. Sets the parser's
// scroll offset to scroll_offset first.
void build_frame(TerminalState& state, bool has_focus, FrameRows& out);

// The scroll indicator text, empty while the view is live.
std::string scroll_indicator_text(const TerminalState& state);

// Rows of the current screen (scrollback first, then the live screen) as the
// find matches them.
std::vector<FindRow> find_rows(const TerminalState& state);

// Runs the search now and, when the query changed, centres on the current hit.
void run_find_search(TerminalState& state, bool query_changed, FindClock::time_point now);

// Steps to the next or previous hit and centres on it.
void step_find_hit(TerminalState& state, FindDirection direction);

// Scrolls so that a hit row is in the middle; drops the selection outside a drag.
void centre_on_hit(TerminalState& state, std::uint64_t hit_row);

}  // namespace qv::term
