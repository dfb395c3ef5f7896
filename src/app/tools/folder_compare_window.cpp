// The folders diff window: two folder fields, Compare, and the rows of the
// last compare.

#include <fmt/format.h>

#include "app/app.h"
#include "app/text_field.h"
#include "app/theme.h"
#include "app/tools/local_tool_ui.h"
#include "app/tools/local_tool_windows.h"
#include "app/tools/tool_window.h"
#include "app/ui.h"
#include "core/text.h"
#include "platform/dialogs.h"
#include "tools/folder_compare.h"

namespace qv {
namespace {

constexpr float kFieldWidth = 420.0f;

// Identical leaves the switch and shares the muted colour with a value that no case names.
ImU32 status_colour(DiffStatus status) {
    switch (status) {
        case DiffStatus::OnlyLeft: return rgb(colours::kAccent);
        case DiffStatus::OnlyRight: return rgb(colours::kGreen);
        case DiffStatus::Different: return rgb(colours::kOrange);
        case DiffStatus::Identical: break;
    }
    return rgb(colours::kMuted);
}

void folder_picker_row(const char* id, std::string_view label, std::string& field) {
    // Both rows use the same field id and button text; this fixed id keeps them apart, and unlike
    // the label it does not change with the language.
    ImGui::PushID(id);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    text_unformatted(label);
    ImGui::TableNextColumn();
    text_field("##folder", field, {.width = kFieldWidth});
    ImGui::TableNextColumn();
    // The temporary string lives until Button returns, which is as long as its pointer is needed.
    // When the dialog gives no folder, the field keeps its text.
    if (ImGui::Button(std::string(tr("Browse…", "Pilih…")).c_str())) {
        // The path's own bytes: a name that is not UTF-8 stays the folder it names
        // (the field then shows it read-only).
        if (auto chosen = pick_folder_dialog("")) field = chosen->native();
    }
    ImGui::PopID();
}

void show_compare_folder_pickers(FolderCompareState& state) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4.0f, 3.0f));  // 8 between columns, 6 between rows
    if (ImGui::BeginTable("##compare-pickers", 3, ImGuiTableFlags_SizingFixedFit)) {
        folder_picker_row("left", tr("Left", "Kiri"), state.left);
        folder_picker_row("right", tr("Right", "Kanan"), state.right);
        ImGui::EndTable();
    }
    // Popped whether or not the table was drawn, since the push came before that test; EndTable
    // belongs only to a BeginTable that returned true.
    ImGui::PopStyleVar();
}

void show_compare_controls(const GuiContext& ctx, FolderCompareState& state) {
    ImGui::BeginDisabled(!can_start_compare(state));
    if (ImGui::Button(std::string(tr("Compare", "Bandingkan")).c_str())) {
        // ctx is captured by copy, so the callback does not depend on this frame's reference.
        start_folder_compare(state, [ctx] { ctx.request_repaint(); });
    }
    local_tool_rects().compare = tool_item_rect();
    // Ends before the checkbox, which therefore stays usable during a compare: it only filters
    // rows that are already there.
    ImGui::EndDisabled();
    if (state.job) {
        ImGui::SameLine();
        spinner(ctx);
    }
    ImGui::SameLine();
    ImGui::Checkbox(std::string(tr("Show identical files", "Tampilkan berkas yang sama")).c_str(),
                    &state.show_identical);
}

// Fills the table that show_compare_grid has begun, so it must run between BeginTable and
// EndTable.
void show_compare_rows(const std::vector<DiffRow>& rows, bool show_identical) {
    // Filtered before clipping, so that the clipper's indexes count shown rows. The pointers lead
    // into `rows` and are dropped when this call ends.
    const std::vector<const DiffRow*> shown = visible_diff_rows(rows, show_identical);
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(shown.size()));
    // Only the rows in view are submitted, which keeps a long result cheap to draw. The clipper
    // works from one row height, so a cell that wrapped onto a second line would upset the
    // scrolling.
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const DiffRow& row = *shown[static_cast<std::size_t>(i)];
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            coloured_text(diff_status_text(row.status), status_colour(row.status));
            ImGui::TableNextColumn();
            text_unformatted(row.path);
        }
    }
}

// Reads state.rows without a test; the caller has to make sure there are rows.
void show_compare_grid(const FolderCompareState& state) {
    ScopedBakedFont font(12.0f, false);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(7.0f, 1.5f));  // 14 between columns, 3 between rows
    if (ImGui::BeginTable("##compare-grid", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        show_compare_rows(*state.rows, state.show_identical);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

void show_folder_compare_body(const GuiContext& ctx, FolderCompareState& state) {
    show_compare_folder_pickers(state);
    show_compare_controls(ctx, state);
    if (state.error) coloured_text(*state.error, rgb(colours::kRed));
    // An error and the rows are independent: both can be on screen together, and without rows the
    // window ends here.
    if (!state.rows) return;
    // Counts all rows, not the filtered ones, so hiding identical files leaves the "identical"
    // number as it is.
    const DiffCounts c = count_diff_rows(*state.rows);
    {
        ScopedFont font(ctx, 11.5f);
        coloured_text(trf("{} only left, {} only right, {} different, {} identical",
                          "{} hanya di kiri, {} hanya di kanan, {} berbeda, {} sama", c.only_left, c.only_right,
                          c.different, c.identical),
                      rgb(colours::kMuted));
    }
    ImGui::Separator();
    if (ImGui::BeginChild("##compare-scroll", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_HorizontalScrollbar)) {
        show_compare_grid(state);
    }
    // Called even when BeginChild returns false, unlike EndTable.
    ImGui::EndChild();
}

}  // namespace

void show_folder_compare_window(App& app, const GuiContext& ctx) {
    note_tool_gui_context(ctx);
    if (!app.tools.folders_diff_tool) return;
    // Comes before the drawing, so that what it changes in the state shows in this same frame.
    take_compare_outcome(*app.tools.folders_diff_tool);
    // Cleared through the pointer when the window is closed. The tool is dropped only after the
    // window has ended, because the body still works on its state.
    bool open = true;
    if (begin_tool_window(ToolKind::FoldersDiff, tool_title(ToolKind::FoldersDiff), {680.0f, 480.0f}, &open)) {
        show_folder_compare_body(ctx, *app.tools.folders_diff_tool);
    }
    end_tool_window();
    // A compare still running finishes into a slot nobody reads.
    if (!open) app.tools.folders_diff_tool.reset();
}

}  // namespace qv
