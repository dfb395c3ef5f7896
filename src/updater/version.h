#pragma once
// Version texts as the release service writes them: "1.1.20", "v2.0-beta".

#include <cstdint>
#include <string_view>
#include <vector>

namespace qv {

// White space trimmed, every leading lower-case "v" dropped, split at each
// "."; each part gives the number of its leading ASCII digits, 0 when it has
// none or when they do not fit in 64 bits. "" gives {0}, "1..4" {1, 0, 4}.
std::vector<std::uint64_t> parse_version(std::string_view text);

// a is strictly newer than b; the shorter list counts as padded with zeros,
// so "1.2" and "1.2.0" are equal.
bool is_newer_version(std::string_view a, std::string_view b);

}  // namespace qv
