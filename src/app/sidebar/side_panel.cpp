#include "app/sidebar/side_panel.h"

#include <imgui.h>

#include "app/app.h"
#include "app/icons.h"

namespace qv {

void show_side_panel(App& app, const GuiContext& ctx, const PanelRect& inner) {
    const bool files_available =
        app.active_tab < app.tabs.size() && app.tabs[app.active_tab].session.protocol == Protocol::Ssh;
    if (!files_available && app.side_panel == SidePanelView::Files) app.side_panel = SidePanelView::Sessions;
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::SetCursorScreenPos(ImVec2(inner.min.x, ImGui::GetCursorScreenPos().y));
    show_side_panel_tabs(ctx, app.side_panel, files_available);
    float y = ImGui::GetCursorScreenPos().y + 2.0f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(inner.min.x, y), ImVec2(inner.max.x, y),
                                        ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
}

}  // namespace qv
