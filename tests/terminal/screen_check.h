#pragma once
// Whole-screen views for the tests and the fuzzer: a full description to
// compare two screens, and the invariants every screen keeps.

#include <optional>
#include <string>

#include "terminal/screen.h"

namespace qv::test {

// One row cell by cell: characters, combining marks, colours, attributes,
// and the wrapped flag.
std::string describe_row(const term::Row& row);

// Every line of the current screen (scrollback included) cell by cell, the
// cursor, the modes, the offsets and the title.
std::string describe_screen(const term::Screen& s);

// The same as comparing describe_screen of both, without building the
// descriptions (the fuzzer compares large screens many times).
bool same_screen(const term::Screen& a, const term::Screen& b);

// The first broken invariant, if any: cursor inside the screen, wide
// characters paired with their right halves, live rows no wider than the
// screen, scrollback and offset within their limits.
std::optional<std::string> screen_fault(const term::Screen& s);

}  // namespace qv::test
