#pragma once
// The status line's one message; the last one set in a frame stays.

#include <string>

#include "app/status_kind.h"

namespace qv {

struct StatusLine {
    std::string status_text;
    StatusKind status_kind = StatusKind::Neutral;
};

}  // namespace qv
