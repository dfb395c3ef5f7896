#pragma once
// The side panel: which view it shows, its width, the session search, and
// the files dropped on the window for the Files view.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qv {

enum class SidePanelView : std::uint8_t { Sessions = 0, Files = 1, Tools = 2 };

inline constexpr float kSidePanelMinWidth = 190.0f;
inline constexpr float kSidePanelMaxWidth = 640.0f;

struct SidebarState {
    std::string search_text;
    std::vector<std::filesystem::path> dropped_files;
    bool files_hovering = false;
    SidePanelView side_panel = SidePanelView::Sessions;
    float side_panel_width = 260.0f;
    float side_panel_grab = 0.0f;  // where on its edge a drag took hold
};

}  // namespace qv
