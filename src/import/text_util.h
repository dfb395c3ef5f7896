#pragma once
// Small text helpers shared by the readers (not part of the module's API).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::import_detail {

// The pieces between runs of Unicode white space; none empty.
std::vector<std::string_view> split_white_space(std::string_view text);

// The position of the first Unicode white space character, or npos.
std::size_t find_white_space(std::string_view text);

// Removes every leading and trailing character that is in `chars` (ASCII only).
std::string_view trim_chars(std::string_view text, std::string_view chars);

// Every occurrence of `from` replaced by `to`, left to right, without rescanning.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// The value of an environment variable when it is set and valid UTF-8.
std::optional<std::string> env_text(const char* name);

}  // namespace qv::import_detail
