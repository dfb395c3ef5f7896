#pragma once
// What every fuzzer checks besides "no crash": a broken promise aborts, so
// libFuzzer keeps the input that broke it.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "session/session.h"

namespace qv::fuzz {

inline void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

// A font size that is not finite is written as null and so reads back absent.
inline std::vector<Session> as_written(std::vector<Session> sessions) {
    for (Session& s : sessions) {
        if (s.font_size && !(*s.font_size - *s.font_size == 0.0f)) s.font_size.reset();
    }
    return sessions;
}

// Reader errors name the place: "... at line L column C".
inline void require_placed(const std::string& text) {
    const auto at = text.rfind(" at line ");
    require(at != std::string::npos && text.find(" column ", at) != std::string::npos, "error without a place");
}

}  // namespace qv::fuzz
