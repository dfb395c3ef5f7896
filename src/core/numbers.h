#pragma once
// Numbers typed or read from files.

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv {

// A decimal port number from 0 to 65535: digits only after one optional "+",
// leading zeros allowed, nothing else.
std::optional<std::uint16_t> parse_port(std::string_view text);

}  // namespace qv
