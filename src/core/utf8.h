#pragma once
// Strict UTF-8: no overlong forms, no surrogates (U+D800..U+DFFF), nothing
// above U+10FFFF.

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

bool is_valid_utf8(std::string_view bytes);

// Every invalid sequence becomes one U+FFFD per maximal subpart (the longest
// start of a valid sequence, or one byte), as WHATWG decoders and Rust's
// String::from_utf8_lossy do.
std::string decode_utf8_lossy(std::string_view bytes);

// One decoding step at `pos` (< bytes.size()). An invalid sequence gives
// U+FFFD, valid == false and the length of its maximal subpart.
struct Utf8Char {
    char32_t code_point;
    std::size_t length;
    bool valid;
};
Utf8Char decode_utf8_char(std::string_view bytes, std::size_t pos);

// Appends the UTF-8 form of a scalar value; other values append U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

// The interface toolkit's text fields keep each character in 16 bits and end
// text at a NUL byte. Whether such a field gives back exactly these bytes:
// strict UTF-8 with no NUL and nothing above U+FFFF.
bool fits_16_bit_text_field(std::string_view bytes);

// What such a field can show of any bytes: each invalid sequence (as in
// decode_utf8_lossy), each NUL and each character above U+FFFF becomes U+FFFD.
std::string for_16_bit_text_field(std::string_view bytes);

}  // namespace qv
