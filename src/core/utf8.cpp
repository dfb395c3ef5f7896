/*
 * Decodes, checks, repairs and encodes UTF-8. decode_utf8_char() is the core: it reads one
 * sequence and returns a code point or an invalid stretch, in both cases at least one byte long,
 * so the loops that advance by its length always move on. Validation and lossy decoding skip ASCII
 * runs first and decode only what lies between them.
 */
#include "core/utf8.h"

#include <cstdint>
#include <cstring>

namespace qv {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the ASCII run starting at pos, eight bytes at a time.
std::size_t ascii_run(std::string_view s, std::size_t pos) {
    const std::size_t start = pos;
    while (pos + 8 <= s.size()) {
        std::uint64_t word;
        // memcpy allows a read at any alignment. Byte order does not matter, since the mask tests
        // the top bit of all eight bytes alike; the loop below then finds the exact place.
        std::memcpy(&word, s.data() + pos, 8);
        if (word & 0x8080808080808080ULL) break;
        pos += 8;
    }
    while (pos < s.size() && static_cast<unsigned char>(s[pos]) < 0x80) ++pos;
    return pos - start;
}

}  // namespace

// `pos` must be below s.size(), as the first byte is read unchecked. An invalid result covers only
// the bytes that were a good start, so decoding resumes at the offending byte: E2 82 41 gives an
// invalid length of 2, then "A" on its own.
Utf8Char decode_utf8_char(std::string_view s, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) return {b0, 1, true};

    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    char32_t cp;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII. They end in
    // the last branch, together with lone continuation bytes and F5 and above.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;       // overlong below U+0800
        else if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;       // overlong below U+10000
        else if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return {kReplacement, 1, false};
    }

    std::size_t len = 1;
    for (std::size_t i = 1; i <= need; ++i) {
        if (pos + i >= s.size()) return {kReplacement, len, false};
        const unsigned char b = byte(i);
        const unsigned char min = i == 1 ? lo : 0x80;
        const unsigned char max = i == 1 ? hi : 0xBF;
        if (b < min || b > max) return {kReplacement, len, false};
        // Each further byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
        ++len;
    }
    return {cp, len, true};
}

bool is_valid_utf8(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        pos += ascii_run(s, pos);
        if (pos == s.size()) break;
        const Utf8Char c = decode_utf8_char(s, pos);
        if (!c.valid) return false;
        pos += c.length;
    }
    return true;
}

std::string decode_utf8_lossy(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    std::string out;
    // Just a starting size: a replacement takes three bytes and may stand for a single bad one.
    out.reserve(s.size() + 8);
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t run = ascii_run(s, pos);
        out.append(s.substr(pos, run));
        pos += run;
        if (pos == s.size()) break;
        const Utf8Char c = decode_utf8_char(s, pos);
        if (c.valid) out.append(s.substr(pos, c.length));
        else append_utf8(out, kReplacement);
        pos += c.length;
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    // Surrogates and values above U+10FFFF have no valid UTF-8 form, so what is appended is always
    // well formed.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // U+00E9 becomes C3 A9: the top bits 3 go into the first byte, the low six bits 0x29 into
        // the second.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool fits_16_bit_text_field(std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();) {
        const Utf8Char c = decode_utf8_char(s, pos);
        // Code points above U+FFFF would need two 16-bit units in UTF-16; zero is refused as well.
        if (!c.valid || c.code_point == 0 || c.code_point > 0xFFFF) return false;
        pos += c.length;
    }
    return true;
}

std::string for_16_bit_text_field(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) {
        const Utf8Char c = decode_utf8_char(s, pos);
        // One U+FFFD replaces each refused character or invalid stretch. It fits 16 bits itself,
        // so the result passes fits_16_bit_text_field().
        if (!c.valid || c.code_point == 0 || c.code_point > 0xFFFF) append_utf8(out, kReplacement);
        else out.append(s.substr(pos, c.length));
        pos += c.length;
    }
    return out;
}

}  // namespace qv
