#pragma once
// Unicode White_Space trimming and lower-casing (ICU), independent of the
// user's locale.

#include <string>
#include <string_view>

namespace qv {

// Unicode White_Space: ASCII \t \n \v \f \r and blank, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
// U+200B and U+FEFF are not white space.
bool is_white_space(char32_t c);

// Remove White_Space at both ends / at the end only. Invalid UTF-8 bytes are
// not white space and stay.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

// Full lower-case mapping of the root locale: "İ" gives "i̇" (two code
// points), a final capital sigma gives "ς". Invalid UTF-8 sequences are
// replaced by U+FFFD first, so the result is always valid UTF-8.
std::string to_lower_full(std::string_view text);

// Only A-Z change.
std::string ascii_lower(std::string_view text);

}  // namespace qv
