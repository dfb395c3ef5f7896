/*
 * Shortens and wraps text by binary search over character counts, measuring a candidate string at
 * each step. A table of byte offsets translates a count into a cut position, so the searches never
 * deal with bytes. They rely on a longer text not measuring narrower. Wrapping fills line after
 * line and leaves the last permitted one to fit_end, which is where a text that is too long gets
 * its ellipsis.
 */
#include "app/text_fit.h"

#include <algorithm>

#include "core/utf8.h"

namespace qv {
namespace {

// Byte offsets where characters begin, and the text's end.
std::vector<std::size_t> boundaries(std::string_view text) {
    // Holds one entry more than there are characters: "aé" gives 0, 1, 3, and an empty text gives
    // just 0.
    std::vector<std::size_t> at;
    at.reserve(text.size() + 1);
    for (std::size_t pos = 0; pos < text.size();) {
        at.push_back(pos);
        // Advances by at least one byte, so a decoded length of 0 cannot stall the loop.
        pos += std::max<std::size_t>(1, decode_utf8_char(text, pos).length);
    }
    at.push_back(text.size());
    return at;
}

// The largest index i in [lo, hi] with fits(i), given fits(lo) and that
// fits is true up to some index and false after it.
template <class Fits>
std::size_t last_fitting(std::size_t lo, std::size_t hi, const Fits& fits) {
    while (lo < hi) {
        // Rounded up because lo = mid must make progress: with lo 3 and hi 4, rounding down would
        // try 3 for ever. fits(lo) is never tested, so lo is returned even when it does not fit.
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (fits(mid)) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

bool is_break_after(char c) {
    switch (c) {
        case ' ': case '\t': case '@': case '.': case ':': case '-': case '/': case '_': case ',':
            return true;
        default:
            return false;
    }
}

}  // namespace

FittedText fit_end(std::string_view text, float max_width, const TextWidth& width) {
    if (text.empty() || width(text) <= max_width) return FittedText{std::string(text), false};
    const std::vector<std::size_t> at = boundaries(text);
    auto with_ellipsis = [&](std::size_t count) {
        // Dropping blanks keeps the search valid: for "ab cd", counts 2 and 3 both give "ab…" and
        // thus the same width.
        std::string s(text.substr(0, at[count]));
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
        s += kEllipsis;
        return s;
    };
    // count characters kept, 0 .. all but one (all of them did not fit).
    const std::size_t count = last_fitting(0, at.size() - 2, [&](std::size_t n) {
        return width(with_ellipsis(n)) <= max_width;
    });
    return FittedText{with_ellipsis(count), true};
}

FittedText fit_start(std::string_view text, float max_width, const TextWidth& width) {
    if (text.empty() || width(text) <= max_width) return FittedText{std::string(text), false};
    const std::vector<std::size_t> at = boundaries(text);
    const std::size_t characters = at.size() - 1;
    auto with_ellipsis = [&](std::size_t count) {
        std::string s(kEllipsis);
        // A count of 0 starts at the text's size, where substr returns an empty view, leaving the
        // ellipsis alone.
        s += text.substr(at[characters - count]);
        return s;
    };
    const std::size_t count = last_fitting(0, characters - 1, [&](std::size_t n) {
        return width(with_ellipsis(n)) <= max_width;
    });
    return FittedText{with_ellipsis(count), true};
}

WrappedText wrap_text(std::string_view text, float max_width, std::size_t max_lines, const TextWidth& width) {
    WrappedText out;
    // With 0 the equality test in the loop would never match, and the number of lines would be
    // unlimited.
    max_lines = std::max<std::size_t>(1, max_lines);
    const std::vector<std::size_t> at = boundaries(text);
    const std::size_t characters = at.size() - 1;
    std::size_t first = 0;  // the first character of the line being made
    // The test comes last so that an empty text still yields one empty line.
    do {
        const std::string_view rest = text.substr(at[first]);
        if (out.lines.size() + 1 == max_lines) {
            const FittedText last = fit_end(rest, max_width, width);
            out.lines.push_back(last.text);
            out.cut = last.cut;
            break;
        }
        if (width(rest) <= max_width) {
            out.lines.emplace_back(rest);
            break;
        }
        auto line_of = [&](std::size_t end) { return text.substr(at[first], at[end] - at[first]); };
        // At least one character, however wide.
        std::size_t end = last_fitting(first + 1, characters,
                                       [&](std::size_t e) { return width(line_of(e)) <= max_width; });
        // Walks back from the longest fit to the nearest break. With room for 7 characters,
        // "user@host" first ends after "user@ho", then moves back to "user@", leaving "host" for
        // the next line. Looking at a single byte is enough, since bytes of multi-byte UTF-8
        // characters never equal ASCII ones. A break after the line's first character is not
        // looked for.
        for (std::size_t e = end; e > first + 1; --e) {
            if (is_break_after(text[at[e] - 1])) {
                end = e;
                break;
            }
        }
        out.lines.emplace_back(line_of(end));
        first = end;
    } while (first < characters);
    return out;
}

}  // namespace qv
