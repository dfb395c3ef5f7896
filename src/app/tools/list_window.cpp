/*
 * Draws the window that the table tools share: a filter bar, status and error lines, the question
 * before a process is ended, and a sortable table. list_window_frame sets the order: take finished
 * work, draw, end the window, then apply what was clicked. Refresh, sorting and a confirmed end
 * are collected in ListFrameRequests while drawing, so the table stays put under the row pointers;
 * the filter and the open question are changed directly in the state. Rectangles go to the
 * caller's layout and to a stored one for the tool.
 */
#include "app/tools/list_window.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "app/text_field.h"
#include "app/theme.h"
#include "app/tools/tool_window.h"
#include "core/text.h"
#include "platform/platform_names.h"
#include "platform/window/fonts.h"

namespace qv {
namespace {

constexpr float kNoteSize = 11.5f;
constexpr float kCellSize = 12.0f;
constexpr float kFilterWidth = 220.0f;

PanelRect last_item() { return PanelRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

void note(const GuiContext& ctx, std::string_view text) {
    ScopedFont font(ctx, kNoteSize);
    coloured_text(text, rgb(colours::kMuted));
}

// A button whose label may change language; `id` keeps its identity.
bool button(std::string_view label, std::string_view id) {
    // ImGui takes the id from "###" onwards, so "Refresh###refresh" and "Muat ulang###refresh" are
    // the same button and a language switch does not disturb it.
    std::string full(label);
    full += "###";
    full += id;
    return ImGui::Button(full.c_str());
}

bool red_button(std::string_view label, std::string_view id) {
    ImGui::PushStyleColor(ImGuiCol_Text, rgb(colours::kRed));
    const bool clicked = button(label, id);
    ImGui::PopStyleColor();
    return clicked;
}

// A line across the window with `spacing` points shared above and below it.
void spaced_separator(float spacing) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // With a spacing of 6 the line lies 3 points down, and the Dummy below moves the cursor by the
    // full 6.
    const float y = at.y + spacing * 0.5f;
    // The content region is relative to the window, while the draw list wants screen positions.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, y), ImVec2(right, y), ImGui::GetColorU32(ImGuiCol_Separator),
                                        1.0f);
    ImGui::Dummy(ImVec2(0, spacing));
}

void show_list_filter_bar(const GuiContext& ctx, ListToolState& state, ListFrameRequests& requests,
                          ListWindowLayout* layout) {
    // Edits state.filter in place, so the rows picked later in this frame already follow the new
    // text.
    TextField field = text_field("##list-filter", state.filter, {.hint = tr("Filter…", "Saring…"), .width = kFilterWidth});
    if (layout) layout->filter = field.box;
    ImGui::SameLine();
    if (button(tr("Refresh", "Muat ulang"), "refresh")) requests.refresh_requested = true;
    if (layout) layout->refresh = last_item();
    if (state.load_job || state.end_job) {
        ImGui::SameLine();
        spinner(ctx);
    }
    if (state.table) {
        ImGui::SameLine();
        // The size of the whole table, whatever the filter hides.
        note(ctx, trf("{} rows", "{} baris", state.table->rows.size()));
    }
}

void show_end_process_confirm(ListToolState& state, ListFrameRequests& requests, ListWindowLayout* layout) {
    // A copy, because Cancel clears state.confirm before this function ends.
    const EndProcessQuestion question = *state.confirm;
    coloured_text(trf("End {} (PID {})? Unsaved work in it is lost.",
                      "Akhiri {} (PID {})? Pekerjaan yang belum disimpan akan hilang.", question.name, question.pid),
                  rgb(colours::kRed));
    ImGui::SameLine();
    // Uses the PID stored when the question was asked, so a refresh that reorders the table cannot
    // turn it to another process.
    if (red_button(tr("End process", "Akhiri proses"), "end-process")) requests.end_request = question.pid;
    if (layout) layout->end_process = last_item();
    ImGui::SameLine();
    if (button(tr("Cancel", "Batal"), "cancel")) state.confirm.reset();
    if (layout) layout->cancel = last_item();
}

void show_list_rows(const GuiContext& ctx, ListToolState& state, const std::vector<const ListRow*>& rows,
                    std::size_t data_columns, ListFrameRequests& requests, ListWindowLayout* layout) {
    const ListTable& table = *state.table;
    // The header: frameless buttons that sort by their column.
    // A plain row, so that the names count when the columns fit their content.
    ImGui::TableNextRow();
    // Transparent and without padding, so that the names line up with the cells; popped before the
    // rows, whose End buttons have a look of their own.
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32_BLACK_TRANS);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    for (std::size_t c = 0; c < data_columns; ++c) {
        ImGui::TableSetColumnIndex(static_cast<int>(c));
        // A column without a name still gets a button, with an empty label, and can be sorted.
        std::string label = c < table.columns.size() ? table.columns[c] : std::string();
        label += sort_mark(state.sort, c);
        // The id uses the column's index, so a sort mark that comes or goes does not make it a
        // different button.
        label += "###header-" + std::to_string(c);
        // Only noted here: `rows` is already sorted for this frame, so the new order shows in the
        // next one.
        if (ImGui::Button(label.c_str())) requests.sort_change = next_sort(state.sort, c);
        if (layout) layout->headers.push_back(last_item());
    }
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();

    ImFont* mono = nullptr;
    if (table.monospace) {
        if (const Fonts* fonts = ctx.fonts()) mono = fonts->mono_for(kCellSize);
    }
    const std::size_t shown = std::min(rows.size(), kListRowCap);
    for (std::size_t r = 0; r < shown; ++r) {
        const ListRow& row = *rows[r];
        ImGui::TableNextRow();
        // The End buttons share one id, so the row's position tells them apart.
        ImGui::PushID(static_cast<int>(r));
        if (mono) ImGui::PushFont(mono);
        // A short row leaves its last cells empty; cells beyond data_columns are not drawn.
        for (std::size_t c = 0; c < row.size() && c < data_columns; ++c) {
            ImGui::TableSetColumnIndex(static_cast<int>(c));
            text_unformatted(row[c]);
        }
        if (mono) ImGui::PopFont();
        if (table.end_columns) {
            // The End button goes into the extra column right after the data columns.
            ImGui::TableSetColumnIndex(static_cast<int>(data_columns));
            // No taller than the cells, so the rows stay even.
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6.0f, 0.0f));
            const bool end = button(tr("End", "Akhiri"), "end");
            ImGui::PopStyleVar();
            if (end) {
                // Clicking End only asks. The cells are copied into strings, so the question
                // outlives this table, and it appears in the next frame because its line is drawn
                // above the grid.
                state.confirm = EndProcessQuestion{std::string(cell_at(row, table.end_columns->first)),
                                                   std::string(cell_at(row, table.end_columns->second))};
            }
            if (layout) {
                layout->end_buttons.push_back(last_item());
                layout->end_pids.emplace_back(cell_at(row, table.end_columns->first));
            }
        }
        ImGui::PopID();
    }
    if (layout) layout->rows_laid_out = shown;
}

void show_list_grid(const GuiContext& ctx, ListToolState& state, const std::vector<const ListRow*>& rows,
                    ListFrameRequests& requests, ListWindowLayout* layout) {
    const ListTable& table = *state.table;
    // A row with more cells than there are names still shows them all.
    std::size_t data_columns = std::max<std::size_t>(table.columns.size(), 1);
    // Looks only at rows that will be laid out. With 3 names and a row of 5 cells, data_columns
    // becomes 5, and an End column makes 6 in all.
    for (std::size_t r = 0; r < rows.size() && r < kListRowCap; ++r) data_columns = std::max(data_columns, rows[r]->size());
    const std::size_t columns = data_columns + (table.end_columns ? 1 : 0);
    // A table id for each tool keeps ImGui's column state of one list apart from another's.
    const std::string id = "##tool-grid-" + std::to_string(tool_id(state.list_kind));
    ScopedFont font(ctx, kCellSize);
    // 14 points between columns, 4 between rows.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(7.0f, 2.0f));
    if (ImGui::BeginTable(id.c_str(), static_cast<int>(std::min<std::size_t>(columns, 64)),
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoHostExtendX)) {
        // Leaves room for the End column within the limit: 70 data columns plus End are cut to 64,
        // of which 63 hold data and index 63 holds the button.
        show_list_rows(ctx, state, rows, std::min<std::size_t>(data_columns, 64 - (table.end_columns ? 1 : 0)), requests,
                       layout);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    // rows has already been filtered, so the total in this note is the number of matches.
    if (rows.size() > kListRowCap) {
        note(ctx, trf("First {} of {} shown; filter to narrow down.",
                      "{} pertama dari {} ditampilkan; saring untuk mempersempit.", kListRowCap, rows.size()));
    }
}

}  // namespace

Wake wake_of(const GuiContext& ctx) {
    // Holds its own copy of ctx, as the callback may be called after the frame that made it.
    return [ctx] { ctx.request_repaint(); };
}

void show_list_tool_window(const GuiContext& ctx, ListToolState& state, ListFrameRequests& requests,
                           ListWindowLayout* layout) {
    show_list_filter_bar(ctx, state, requests, layout);
    if (state.list_kind == ToolKind::OpenPorts) note(ctx, open_ports_note().get());
    if (state.status) coloured_text(state.status->text, rgb(state.status->ok ? colours::kGreen : colours::kRed));
    if (state.confirm) show_end_process_confirm(state, requests, layout);
    if (state.error) coloured_text(*state.error, rgb(colours::kRed));
    spaced_separator(6.0f);
    // No table yet, so only the lines above are drawn.
    if (!state.table) return;
    // The pointers lead into state.table, which must not be replaced before the grid is drawn.
    const std::vector<const ListRow*> rows = visible_rows(*state.table, state.filter, state.sort);
    // A child of its own, so the filter bar stays in place while the rows scroll.
    ImGui::BeginChild("##list-scroll", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    show_list_grid(ctx, state, rows, requests, layout);
    ImGui::EndChild();
}

namespace {

ListWindowLayout& stored_layout(ToolKind kind) {
    static ListWindowLayout layouts[kToolCount];
    // The remainder keeps the index inside the array whatever tool_id gives.
    return layouts[tool_id(kind) % kToolCount];
}

}  // namespace

// A reference to the tool's slot, which its next frame overwrites.
const ListWindowLayout& last_list_window_layout(ToolKind list_kind) { return stored_layout(list_kind); }

bool list_window_frame(ListToolState& state, const GuiContext& ctx, ListWindowLayout* layout) {
    ListWindowLayout& stored = stored_layout(state.list_kind);
    // Cleared before drawing, since headers and End buttons are appended and would otherwise pile
    // up from frame to frame.
    stored = ListWindowLayout{};
    if (layout == nullptr) layout = &stored;
    const Wake wake = wake_of(ctx);
    // Comes before the window is drawn, so that the outcomes it takes are shown in this frame.
    take_list_outcomes(state, wake);
    bool open = true;
    ListFrameRequests requests;
    if (begin_tool_window(state.list_kind, tool_title(state.list_kind), ToolWindowSize{640, 460}, &open)) {
        show_list_tool_window(ctx, state, requests, layout);
    }
    end_tool_window();
    // A caller's own layout is copied over, so last_list_window_layout gives the same answer
    // either way.
    if (layout != &stored) stored = *layout;
    // Last, because a request may change the state that the drawing above was still reading.
    apply_list_frame(state, std::move(requests), wake);
    // False once the window was closed; the state is left for the caller to drop.
    return open;
}

}  // namespace qv
