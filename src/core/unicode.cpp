/*
 * Trims White_Space and lower-cases UTF-8 text, using ICU's character data and the decoder of
 * core/utf8.h. Trimming returns views into the caller's text, valid only as long as that text is;
 * lower-casing returns new strings.
 */
#include "core/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include "core/utf8.h"

namespace qv {

namespace {

bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Byte length of the White_Space code point that ends `s`, or 0.
std::size_t trailing_white_space(std::string_view s) {
    // `s` must not be empty, or n - 1 would wrap around; trim_white_space_end() checks this before
    // each call.
    const std::size_t n = s.size();
    std::size_t start = n - 1;
    // A code point starts at its first byte outside 0x80..0xBF, at most 3 back.
    while (start > 0 && n - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
        --start;
    const Utf8Char c = decode_utf8_char(s, start);
    // The code point must reach exactly to the end. For a blank followed by a stray 0x80, start
    // moves back to the blank, whose length 1 falls short of 2, so nothing is trimmed.
    return c.valid && start + c.length == n && is_white_space(c.code_point) ? c.length : 0;
}

std::string_view trim_start(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        const Utf8Char c = decode_utf8_char(s, pos);
        if (!c.valid || !is_white_space(c.code_point)) break;
        pos += c.length;
    }
    return s.substr(pos);
}

}  // namespace

bool is_white_space(char32_t c) {
    // The range is checked first because UChar32 is signed and a huge value would turn negative.
    return c <= 0x10FFFF && u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string_view trim_white_space_end(std::string_view text) {
    while (!text.empty()) {
        const std::size_t len = trailing_white_space(text);
        if (len == 0) break;
        text.remove_suffix(len);
    }
    return text;
}

std::string_view trim_white_space(std::string_view text) {
    return trim_white_space_end(trim_start(text));
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string to_lower_full(std::string_view text) {
    if (is_ascii(text)) return ascii_lower(text);

    // Declared out here because `text` may view it until the function returns.
    std::string repaired;
    if (!is_valid_utf8(text)) {
        repaired = decode_utf8_lossy(text);
        text = repaired;
    }

    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    // "" is the root locale: no Turkish or Lithuanian rules whatever LANG says.
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                              sink, nullptr, status);
    // If ICU fails, the text comes back with its case unchanged but already repaired.
    if (U_FAILURE(status)) return std::string(text);
    return out;
}

}  // namespace qv
