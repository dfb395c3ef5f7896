#pragma once
// Fitting text into a width before it is drawn: a caption cut at its end
// with "…", a path shortened from its start, a name wrapped onto lines.
// Widths come from a measure the caller hands in (the toolkit's font when
// drawing), so these layouts are plain functions. Text is only ever cut
// between whole characters: a UTF-8 sequence stays together, and an invalid
// byte counts as one character, as the decoder reads it.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The drawn width of a text, in points.
using TextWidth = std::function<float(std::string_view)>;

inline constexpr std::string_view kEllipsis = "…";

struct FittedText {
    std::string text;  // what to draw
    bool cut = false;  // the text was shortened: show it whole elsewhere (a tooltip)
};

// The text itself when it fits; else its longest start that fits with "…"
// after it (blanks before the "…" dropped). A cut text is at least "…".
FittedText fit_end(std::string_view text, float max_width, const TextWidth& width);

// The text itself when it fits; else "…" and the longest end of it that fits.
FittedText fit_start(std::string_view text, float max_width, const TextWidth& width);

struct WrappedText {
    std::vector<std::string> lines;  // joined, they give the text back unless cut
    bool cut = false;                // more lines were needed: the last ends in "…"
};

// Lines of at most max_width each, broken after a blank or after one of
// @ . : - / _ , when the line has one, else after the last character that
// fits (a long name has no blanks); every line holds at least one
// character. With more than max_lines (at least 1) needed, the last line is
// cut with "…".
WrappedText wrap_text(std::string_view text, float max_width, std::size_t max_lines, const TextWidth& width);

}  // namespace qv
