#pragma once
// Hands a path or a URL to the desktop's default application (xdg-open on
// Linux, /usr/bin/open on macOS) without waiting for it.

#include <string_view>

#include "core/error.h"

namespace qv {

// Starts the opener with the text as its one argument. Errors: an empty text,
// a text with a NUL byte, a text that starts with "-" (the openers have no
// "--"; make such a path "./-x" first), an opener that cannot be started.
// What the opener does afterwards is not reported.
Result<void> open_with_system_checked(std::string_view text);

// The same, ignoring every failure.
void open_with_system(std::string_view text);

}  // namespace qv
