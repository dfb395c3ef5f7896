/*
 * Draws the export window and collects what the user did in it. One frame prunes the entries,
 * draws the body from top to bottom and closes the ImGui window; only then are the raised flags
 * acted on. Check boxes and the select buttons change the entries directly, whereas Export and
 * Close only set flags. Each drawing step also records the rectangles of its widgets in the layout
 * that it returns.
 */
#include "core/text.h"
#include "import/view/view_util.h"
#include "import/view/windows_view.h"

namespace qv {

using namespace import_detail;

ExportWindowFrame show_export_window(std::vector<ExportEntry>& entries, const SessionStore& store) {
    ExportWindowFrame frame;
    // The Export button counts selected entries without looking at the store, so entries of
    // deleted sessions have to go before anything is drawn.
    prune_export_entries(entries, store);
    const std::string_view title = tr("Export sessions", "Ekspor sesi");
    begin_centred_window(title, "qv_export_window", 520.0f, &frame.flags.open);
    frame.layout = show_export_dialog(entries, store, frame.flags);
    // Asks ImGui for the current window, so it has to run before End.
    frame.window = window_box(title);
    ImGui::End();
    return frame;
}

std::optional<ExportOutcome> export_window_frame(std::optional<std::vector<ExportEntry>>& export_dialog,
                                                 const SessionStore& store, const ExportPathChooser& choose_path) {
    if (!export_dialog) return std::nullopt;
    const ExportWindowFrame frame = show_export_window(*export_dialog, store);
    // Runs after the window has ended, because it may reset the optional that holds the entries
    // being drawn.
    return finish_export_window(export_dialog, store, frame.flags, choose_path);
}

ExportDialogLayout show_export_dialog(std::vector<ExportEntry>& entries, const SessionStore& store,
                                      ExportWindowFlags& flags) {
    ExportDialogLayout layout;
    wrapped_text(tr("Folders, hosts, users, key file paths and tunnels are saved; passwords are not. Key files are "
                    "not copied — only their paths.",
                    "Folder, host, pengguna, lokasi berkas kunci dan tunnel disimpan; kata sandi tidak. Berkas kunci "
                    "tidak ikut — hanya lokasinya."),
                 import_grey);
    ImGui::Dummy(ImVec2(0, 6));
    layout.select = show_export_select_buttons(entries);
    layout.list = show_export_list(entries, store);
    ImGui::Dummy(ImVec2(0, 10));
    // Counted after the buttons and rows above have handled their clicks, so the caption and the
    // disabled state already reflect this frame's changes.
    layout.buttons = show_export_buttons(selected_export_count(entries), flags);
    return layout;
}

SelectButtonsLayout show_export_select_buttons(std::span<ExportEntry> entries) {
    SelectButtonsLayout layout;
    const std::string_view all = tr("Select all", "Pilih semua");
    if (button(all, "select_all")) {
        select_all_exports(entries);
    }
    // last_item reads ImGui's most recent item, so it has to follow its button before another
    // widget is submitted.
    layout.all = last_item(true, all);
    ImGui::SameLine();
    const std::string_view none = tr("Select none", "Kosongkan");
    if (button(none, "select_none")) {
        select_no_exports(entries);
    }
    layout.none = last_item(true, none);
    return layout;
}

ExportListLayout show_export_list(std::span<ExportEntry> entries, const SessionStore& store) {
    ExportListLayout layout;
    const std::vector<ExportListRow> rows = export_list_rows(entries, store);
    const ImGuiStyle& style = ImGui::GetStyle();
    // The child needs its height before its rows are drawn, so this loop adds up what the drawing
    // loop below will submit. The two have to change together. A heading counts as two items, the
    // 4-point gap and its text; a row is one line as tall as a check box.
    float content = 0;
    std::size_t items = 0;
    for (const ExportListRow& row : rows) {
        if (row.heading) {
            content += 4.0f + ImGui::GetTextLineHeight();
            items += 2;
        }
        content += ImGui::GetFrameHeight();
        ++items;
    }
    // Spacing lies only between items: one heading with two rows makes four items and three gaps.
    // The guard also keeps items - 1 from wrapping around when the list is empty.
    if (items > 1) content += style.ItemSpacing.y * static_cast<float>(items - 1);

    ImGui::BeginChild("export_list", ImVec2(0, list_height(content)), false);
    for (const ExportListRow& row : rows) {
        if (row.heading) {
            ImGui::Dummy(ImVec2(0, 4));
            strong_text(*row.heading, import_heading);
            layout.headings.push_back(*row.heading);
        }
        // Every row's check box has the same label, so the entry index is what gives each its own
        // ID.
        ImGui::PushID(static_cast<int>(row.entry));
        layout.rows.push_back(ExportRowLayout{row.entry, show_export_row(entries[row.entry], *row.session)});
        ImGui::PopID();
    }
    ImGui::EndChild();
    return layout;
}

WidgetBox show_export_row(ExportEntry& entry, const Session& session) {
    const std::string label = session_label(session);
    ImGui::Checkbox("##selected", &entry.selected);
    // Taken before the label is drawn, so the box covers the check box alone, though it carries
    // the label as its text.
    const WidgetBox check = last_item(true, label);
    ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
    strong_text(label, import_label);
    // The label belongs to the check box.
    if (ImGui::IsItemClicked()) entry.selected = !entry.selected;
    ImGui::SameLine();
    plain_text(session_detail_text(session), import_grey);
    return check;
}

ExportButtonsLayout show_export_buttons(std::size_t selected, ExportWindowFlags& flags) {
    ExportButtonsLayout layout;
    const std::string caption = trf("Export {}…", "Ekspor {}…", selected);
    // A disabled button reports no click, so export_clicked cannot be raised here with nothing
    // selected.
    ImGui::BeginDisabled(selected == 0);
    if (button(caption, "export")) flags.export_clicked = true;
    ImGui::EndDisabled();
    layout.export_button = last_item(selected != 0, caption);
    ImGui::SameLine();
    const std::string_view close = tr("Close", "Tutup");
    if (button(close, "close")) flags.close_clicked = true;
    layout.close = last_item(true, close);
    return layout;
}

}  // namespace qv
