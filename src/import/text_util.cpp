/*
 * Splits, trims and edits text without changing its input. The white space functions step through
 * decoded UTF-8 characters, while trimming and replacing compare bytes. Returned views point into
 * the caller's text, which has to outlive them.
 */
#include "import/text_util.h"

#include "core/unicode.h"
#include "core/utf8.h"
#include "platform/paths.h"

namespace qv::import_detail {

std::size_t find_white_space(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Char c = decode_utf8_char(text, pos);
        // An invalid sequence never counts as white space; it is stepped over by its decoded
        // length.
        if (c.valid && is_white_space(c.code_point)) return pos;
        pos += c.length;
    }
    return std::string_view::npos;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> out;
    // npos means that no piece is open. For "a  b", the space at offset 1 closes "a", offset 3
    // opens "b", and the check after the loop adds it.
    std::size_t start = std::string_view::npos;
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Char c = decode_utf8_char(text, pos);
        const bool space = c.valid && is_white_space(c.code_point);
        if (space && start != std::string_view::npos) {
            out.push_back(text.substr(start, pos - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = pos;
        }
        pos += c.length;
    }
    if (start != std::string_view::npos) out.push_back(text.substr(start));
    return out;
}

std::string_view trim_chars(std::string_view text, std::string_view chars) {
    const auto first = text.find_first_not_of(chars);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(chars);
    return text.substr(first, last - first + 1);
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    // An empty `from` would match at every position without moving `pos`, so the loop would never
    // end.
    if (from.empty()) return std::string(text);
    std::string out;
    std::size_t pos = 0;
    // Continuing behind the match keeps matches from overlapping: "aaa" with "aa" replaced by "b"
    // gives "ba".
    for (std::size_t at; (at = text.find(from, pos)) != std::string_view::npos; pos = at + from.size()) {
        out.append(text.substr(pos, at - pos));
        out.append(to);
    }
    out.append(text.substr(pos));
    return out;
}

std::optional<std::string> env_text(const char* name) {
    auto value = env_var(name);
    if (!value || !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

}  // namespace qv::import_detail
