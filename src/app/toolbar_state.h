#pragma once
// What the toolbar keeps between frames: the quick connect box's text.

#include <string>

namespace qv {

struct ToolbarState {
    std::string quick_connect_text;
};

}  // namespace qv
