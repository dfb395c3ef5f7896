#pragma once
// The kinds of a status line message; status.h gives their colours.

#include <cstdint>

namespace qv {

enum class StatusKind : std::uint8_t { Neutral = 0, Success = 1, Error = 2 };

}  // namespace qv
