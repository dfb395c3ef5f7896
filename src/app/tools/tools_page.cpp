#include "app/tools/tools_page.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "app/theme.h"
#include "core/text.h"

namespace qv {
namespace {

constexpr float kBandHeight = 22.0f;
constexpr float kRowHeight = 24.0f;
constexpr float kGroupTitleSize = 12.0f;
constexpr float kToolTitleSize = 12.5f;

ImU32 colour_of(Rgb c) { return IM_COL32(c.r, c.g, c.b, 255); }

void add_space(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points); }

// Text of that size drawn by the painter, its top-left corner at `at`.
void paint_text(const GuiContext& ctx, float size, ImVec2 at, ImU32 colour, std::string_view text) {
    ImFont* font = font_of_size(ctx, size);
    if (font == nullptr) font = ImGui::GetFont();
    ImGui::GetWindowDrawList()->AddText(font, size, at, colour, text.data(), text.data() + text.size());
}

ImVec2 measure(const GuiContext& ctx, float size, std::string_view text) {
    ImFont* font = font_of_size(ctx, size);
    if (font == nullptr) font = ImGui::GetFont();
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

PanelRect last_item() { return PanelRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

void show_band(const GuiContext& ctx, const ToolGroup& group, float width, ToolsPageLayout* layout) {
    ImGui::Dummy(ImVec2(width, kBandHeight));
    const PanelRect band = last_item();
    if (layout) layout->bands.push_back(band);
    if (!ImGui::IsItemVisible()) return;
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(band.min, band.max, rgb(colours::kPanel), 3.0f);
    list->AddRect(band.min, band.max, rgb(colours::kBorder), 3.0f, 0, 1.0f);
    const std::string_view title = group.title.get();
    const ImVec2 size = measure(ctx, kGroupTitleSize, title);
    paint_text(ctx, kGroupTitleSize,
               ImVec2(band.min.x + (band.width() - size.x) * 0.5f, band.min.y + (band.height() - size.y) * 0.5f),
               rgb(colours::kMuted), title);
}

bool show_row(const GuiContext& ctx, ToolKind kind, float width, ToolsPageLayout* layout) {
    const std::string id = "##tool-row-" + std::to_string(tool_id(kind));
    const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(width, kRowHeight), ImGuiButtonFlags_MouseButtonLeft);
    const PanelRect row = last_item();
    if (layout) layout->rows.emplace_back(kind, row);
    const bool hovered = ImGui::IsItemHovered();
    if (ImGui::IsItemVisible()) {
        ImDrawList* list = ImGui::GetWindowDrawList();
        if (hovered) list->AddRectFilled(row.min, row.max, rgb(colours::kAccent, 18), 4.0f);
        const float mid = (row.min.y + row.max.y) * 0.5f;
        const ImVec2 icon_centre(row.min.x + 13.0f, mid);
        list->AddRectFilled(ImVec2(icon_centre.x - 5.0f, icon_centre.y - 5.0f),
                            ImVec2(icon_centre.x + 5.0f, icon_centre.y + 5.0f), colour_of(tool_icon_colour(kind)), 2.5f);
        const std::string_view title = tool_title(kind);
        const ImVec2 size = measure(ctx, kToolTitleSize, title);
        paint_text(ctx, kToolTitleSize, ImVec2(row.min.x + 26.0f, mid - size.y * 0.5f), rgb(colours::kText), title);
    }
    if (hovered) {
        const std::string_view description = tool_description(kind);
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(description.data(), description.data() + description.size());
        ImGui::EndTooltip();
    }
    return clicked;
}

}  // namespace

std::optional<ToolKind> show_tools_page(const GuiContext& ctx, ToolsPageLayout* layout) {
    std::optional<ToolKind> clicked;
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    for (const ToolGroup& group : tool_groups()) {
        show_band(ctx, group, width, layout);
        add_space(2.0f);
        for (ToolKind kind : group.tools) {
            if (show_row(ctx, kind, width, layout)) clicked = kind;
        }
        add_space(6.0f);
    }
    // The space after the last group counts as content.
    ImGui::Dummy(ImVec2(0, 0));
    return clicked;
}

}  // namespace qv
