#pragma once

#include <string>

namespace qv {

// A random version 4 UUID, hyphenated lower-case (36 characters), from the
// kernel's random source.
std::string new_uuid_v4();

}  // namespace qv
