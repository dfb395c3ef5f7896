#pragma once
// How a new SSH tab is placed, and the tab record the application keeps.

#include <cstdint>

namespace qv {

// Travels with a tab id, which only Split and Replace use.
enum class ConnectMode : std::uint8_t { NewTab = 0, Split = 1, Replace = 2 };

// One open SSH tab. Its members (title, session copy, state, terminal, Files
// panel, session link, split partner ...) come with the tab's own work; the
// application state only keeps the list.
struct Tab {};

}  // namespace qv
