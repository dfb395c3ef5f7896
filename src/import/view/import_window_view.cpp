/*
 * Draws the import window over a list of candidates and turns clicks into flags. Ticks are written
 * straight into the candidates, while Import, Open file and Close wait until the ImGui window has
 * ended, since they can replace or discard the list being drawn. The body shows either the grouped
 * list or a hint that nothing was found, then the warnings and the buttons. Layout values travel
 * back up with the positions of the widgets and which optional parts were shown.
 */
#include "core/text.h"
#include "import/view/view_util.h"
#include "import/view/windows_view.h"

namespace qv {

using namespace import_detail;

ImportWindowFrame show_import_window(ImportResult& result) {
    ImportWindowFrame frame;
    const std::string_view title = tr("Import sessions", "Impor sesi");
    // ImGui clears flags.open when the title-bar close control is clicked; finishing the frame
    // treats that like the Close button.
    begin_centred_window(title, "qv_import_window", 560.0f, &frame.flags.open);
    frame.layout = show_import_dialog(result, frame.flags);
    frame.window = window_box(title);
    ImGui::End();
    return frame;
}

ImportWindowOutcome import_window_frame(std::optional<ImportResult>& import_dialog, SessionStore& store,
                                        const ImportFileChooser& choose_file) {
    if (!import_dialog) return {};
    const ImportWindowFrame frame = show_import_window(*import_dialog);
    // import_dialog may be reset here, so `result` must not be in use by any drawing code any
    // more.
    return finish_import_window(import_dialog, store, frame.flags, choose_file);
}

ImportDialogLayout show_import_dialog(ImportResult& result, ImportWindowFlags& flags) {
    ImportDialogLayout layout;
    wrapped_text(tr("Host, port, user, key file and tunnels come across; passwords never do.",
                    "Host, port, pengguna, berkas kunci dan tunnel ikut; kata sandi tidak pernah."),
                 import_grey);
    ImGui::Dummy(ImVec2(0, 6));
    // Without candidates, layout.select stays empty and the list has no rows. Warnings and buttons
    // follow in both cases, so another file can still be opened.
    if (!result.items.empty()) {
        layout.select = show_import_select_buttons(result);
        layout.list = show_import_list(result);
    } else {
        wrapped_text(tr("Nothing found in ~/.ssh/config, PuTTY or MobaXterm. Portable MobaXterm keeps MobaXterm.ini "
                        "beside its .exe: choose it with \"Open file…\".",
                        "Tidak ada yang ditemukan di ~/.ssh/config, PuTTY atau MobaXterm. MobaXterm portabel "
                        "menyimpan MobaXterm.ini di samping .exe-nya: pilih lewat \"Buka berkas…\"."));
        layout.nothing_found = true;
    }
    for (const std::string& warning : result.warnings) {
        wrapped_text(warning, import_grey);
        ++layout.warnings_shown;
    }
    ImGui::Dummy(ImVec2(0, 10));
    // The count is taken after the rows have been drawn, so a tick made in this frame already
    // changes the caption and can enable the button.
    layout.buttons = show_import_buttons(ticked_import_count(result), flags);
    return layout;
}

SelectButtonsLayout show_import_select_buttons(ImportResult& result) {
    SelectButtonsLayout layout;
    const std::string_view all = tr("Select all", "Pilih semua");
    if (button(all, "select_all")) {
        select_all_imports(result);
    }
    layout.all = last_item(true, all);
    ImGui::SameLine();
    const std::string_view none = tr("Select none", "Kosongkan");
    if (button(none, "select_none")) {
        select_no_imports(result);
    }
    layout.none = last_item(true, none);
    return layout;
}

ImportListLayout show_import_list(ImportResult& result) {
    ImportListLayout layout;
    const std::vector<ImportListGroup> groups = import_list_groups(result);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width = ImGui::GetContentRegionAvail().x;
    // Predicts the height of the drawing loop below, which has to submit the same items. A heading
    // adds a 4-point gap and a text line, a candidate one frame-height line, and a note its
    // wrapped height as an item of its own.
    float content = 0;
    std::size_t items = 0;
    for (const ImportListGroup& group : groups) {
        content += 4.0f + ImGui::GetTextLineHeight();
        items += 2;
        for (std::size_t i : group.items) {
            content += ImGui::GetFrameHeight();
            ++items;
            if (const auto& note = result.items[i].note) {
                // Measured with the same indented string that show_import_row draws, because the
                // indent can change where lines break.
                content += wrapped_text_height(import_note_line(*note), width);
                ++items;
            }
        }
    }
    // One heading with two candidates, one of them with a note, gives 2 + 2 + 1 = 5 items and so
    // four gaps. With no items the subtraction would wrap around, hence the guard.
    if (items > 1) content += style.ItemSpacing.y * static_cast<float>(items - 1);

    ImGui::BeginChild("import_list", ImVec2(0, list_height(content)), false);
    for (const ImportListGroup& group : groups) {
        ImGui::Dummy(ImVec2(0, 4));
        strong_text(group.heading, import_heading);
        layout.headings.emplace_back(group.heading);
        for (std::size_t i : group.items) {
            // The index in result.items is unique across all groups, so the equally labelled check
            // boxes do not share an ID.
            ImGui::PushID(static_cast<int>(i));
            ImportRowLayout row = show_import_row(result.items[i]);
            // The row function sees only the item, so the index is filled in here.
            row.item = i;
            layout.rows.push_back(row);
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    return layout;
}

ImportRowLayout show_import_row(ImportItem& item) {
    ImportRowLayout layout;
    const std::string label = session_label(item.session);
    // A candidate that is already saved stays visible but cannot be ticked by hand;
    // select_all_imports skips it as well.
    ImGui::BeginDisabled(item.already_saved);
    ImGui::Checkbox("##selected", &item.selected);
    ImGui::EndDisabled();
    layout.check = last_item(!item.already_saved, label);
    ImGui::SameLine();
    strong_text(label, import_label);
    ImGui::SameLine();
    plain_text(session_detail_text(item.session), import_grey);
    if (item.already_saved) {
        ImGui::SameLine();
        plain_text(tr("already saved", "sudah tersimpan"), import_grey);
        layout.already_saved_shown = true;
    }
    // No SameLine before this: the note starts a line of its own under the row, which is why the
    // height calculation counts it separately.
    if (item.note) {
        wrapped_text(import_note_line(*item.note), import_note);
        layout.note_shown = true;
    }
    return layout;
}

ImportButtonsLayout show_import_buttons(std::size_t ticked, ImportWindowFlags& flags) {
    ImportButtonsLayout layout;
    const std::string caption = trf("Import {}", "Impor {}", ticked);
    // With nothing ticked the button cannot be clicked, so import_clicked stays as the caller
    // passed it.
    ImGui::BeginDisabled(ticked == 0);
    if (button(caption, "import")) flags.import_clicked = true;
    ImGui::EndDisabled();
    layout.import_button = last_item(ticked != 0, caption);
    ImGui::SameLine();
    const std::string_view open_file = tr("Open file…", "Buka berkas…");
    if (button(open_file, "open_file")) flags.open_file_clicked = true;
    layout.open_file = last_item(true, open_file);
    // Refers to the Open file button, the last item submitted. It has to stay ahead of the Close
    // button, or the tooltip would appear over that one.
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        const std::string_view hint = tr("A Quorvane export (.json), MobaXterm.ini, or an OpenSSH config file",
                                         "Ekspor Quorvane (.json), MobaXterm.ini, atau berkas config OpenSSH");
        // Passing both ends draws the view without needing a terminating null.
        ImGui::TextUnformatted(hint.data(), hint.data() + hint.size());
        ImGui::EndTooltip();
        layout.open_file_tooltip = true;
    }
    ImGui::SameLine();
    const std::string_view close = tr("Close", "Tutup");
    if (button(close, "close")) flags.close_clicked = true;
    layout.close = last_item(true, close);
    return layout;
}

}  // namespace qv
