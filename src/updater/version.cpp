/*
 * Turns version texts into lists of numbers and compares two such lists position by position. A
 * part that cannot be read counts as 0 instead of raising an error, so the comparison gives an
 * answer for malformed texts too.
 */
#include "updater/version.h"

#include <algorithm>
#include <charconv>

#include "core/unicode.h"

namespace qv {

std::vector<std::uint64_t> parse_version(std::string_view text) {
    text = trim_white_space(text);
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    std::vector<std::uint64_t> numbers;
    for (;;) {
        const std::size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        // Only the leading digits are handed to from_chars: "12rc3" gives digits = 2 and the value
        // 12.
        std::size_t digits = 0;
        while (digits < part.size() && part[digits] >= '0' && part[digits] <= '9') ++digits;
        std::uint64_t value = 0;
        const auto [end, err] = std::from_chars(part.data(), part.data() + digits, value);
        if (digits == 0 || err != std::errc{} || end != part.data() + digits) value = 0;
        numbers.push_back(value);
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return numbers;
}

bool is_newer_version(std::string_view a, std::string_view b) {
    const std::vector<std::uint64_t> x = parse_version(a);
    const std::vector<std::uint64_t> y = parse_version(b);
    const std::size_t n = std::max(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) {
        // "1.2" against "1.2.1": at i = 2 x has run out, so 0 is compared with 1.
        const std::uint64_t p = i < x.size() ? x[i] : 0;
        const std::uint64_t q = i < y.size() ? y[i] : 0;
        if (p != q) return p > q;
    }
    return false;
}

}  // namespace qv
