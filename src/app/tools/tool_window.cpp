#include "app/tools/tool_window.h"

#include <string>

#include <fmt/format.h>
#include <imgui.h>

namespace qv {

bool begin_tool_window(ToolKind kind, std::string_view title, ToolWindowSize default_size, bool* open) {
    // After "###" the identity: the tool's, whatever the title says.
    const std::string label = fmt::format("{}###tool-{}", title, tool_id(kind));
    ImGui::SetNextWindowSize(ImVec2(default_size.width, default_size.height), ImGuiCond_FirstUseEver);
    return ImGui::Begin(label.c_str(), open);
}

void end_tool_window() { ImGui::End(); }

}  // namespace qv
