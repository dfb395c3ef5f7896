#pragma once
// The ASCII table tool: codes 0 to 127 in four groups of 32, with the names
// of the control codes.

#include <string>
#include <string_view>

namespace qv {

inline constexpr int kAsciiRows = 32;
inline constexpr int kAsciiGroups = 4;

// The code shown in a row (0..31) of a group (0..3).
constexpr int ascii_code_at(int row, int group) { return row + kAsciiRows * group; }

// The control codes 0 to 31 and DEL.
constexpr bool is_ascii_control(int code) { return code < 32 || code == 127; }

// "0".."127".
std::string ascii_decimal(int code);
// "00".."7F".
std::string ascii_hex(int code);
// The control code's abbreviation (NUL .. US, DEL), "SP" for 32, else the
// character itself. The same in every language.
std::string ascii_char(int code);

// The note below the table, in the current language.
std::string_view ascii_ctrl_note();

}  // namespace qv
