#pragma once
// The Tools page of the side panel: the tools in their groups, one row each.

#include <optional>
#include <utility>
#include <vector>

#include "app/ui.h"
#include "platform/window/window.h"
#include "tools/tool_kind.h"

namespace qv {

// Where the page drew, for callers that want to know.
struct ToolsPageLayout {
    std::vector<PanelRect> bands;                     // the group headers, in page order
    std::vector<std::pair<ToolKind, PanelRect>> rows;  // in page order
};

// Draws the page at the cursor, as wide as the space left; the tool whose
// row was clicked with the primary button in this frame.
std::optional<ToolKind> show_tools_page(const GuiContext& ctx, ToolsPageLayout* layout = nullptr);

}  // namespace qv
