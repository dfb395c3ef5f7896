/*
 * Holds the decisions behind the import and export windows, without drawing anything. Before and
 * during a frame it supplies entries, rows, groups and counts; after the frame it turns the raised
 * flags into one action and its outcome. The optional holding a dialog's data also says whether
 * the window is open, so resetting it closes the window. Outcomes can then be turned into a status
 * text, or into nothing when there is none to show.
 */
#include "import/windows.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/text.h"

namespace qv {

namespace {

// Linear search by id. The pointer refers to an element of store.sessions and is valid only until
// that vector changes.
const Session* find_session(const SessionStore& store, std::string_view id) {
    for (const Session& s : store.sessions) {
        if (s.id == id) return &s;
    }
    return nullptr;
}

}  // namespace

std::string session_detail_text(const Session& s) {
    // Every protocol other than Ssh is shown as RDP. With user "root", host "box" and port 22 the
    // result is "SSH root@box:22"; without a user the "@" is dropped too.
    const std::string_view protocol = s.protocol == Protocol::Ssh ? "SSH" : "RDP";
    const std::string user = s.username.empty() ? std::string() : s.username + "@";
    return fmt::format("{} {}{}:{}", protocol, user, s.host, s.port);
}

std::vector<ExportEntry> export_entries_for(const SessionStore& store) {
    std::vector<ExportEntry> entries;
    entries.reserve(store.sessions.size());
    // Entries start selected and keep the store's order. They hold the id rather than a pointer,
    // so they can be matched again after the store has changed.
    for (const Session& s : store.sessions) entries.push_back(ExportEntry{s.id, true});
    return entries;
}

void prune_export_entries(std::vector<ExportEntry>& entries, const SessionStore& store) {
    // Only removes entries: the remaining ones keep their order and ticks, and sessions added to
    // the store later do not appear.
    std::erase_if(entries, [&](const ExportEntry& e) { return find_session(store, e.id) == nullptr; });
}

void select_all_exports(std::span<ExportEntry> entries) {
    for (ExportEntry& e : entries) e.selected = true;
}

void select_no_exports(std::span<ExportEntry> entries) {
    for (ExportEntry& e : entries) e.selected = false;
}

std::size_t selected_export_count(std::span<const ExportEntry> entries) {
    return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const ExportEntry& e) {
        return e.selected;
    }));
}

// Rows point to sessions inside the store and carry the entry's index, so they are meant to be
// used up before either container changes.
std::vector<ExportListRow> export_list_rows(std::span<const ExportEntry> entries, const SessionStore& store) {
    std::vector<ExportListRow> rows;
    const std::string* last_group = nullptr;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Session* s = find_session(store, entries[i].id);
        if (s == nullptr) continue;
        ExportListRow row{i, s, std::nullopt};
        // A heading is set when the group differs from that of the previous row. Groups A, A, B, A
        // give headings on the first, third and fourth rows, since nothing is sorted here. The
        // null pointer marks the first row, which needs a heading even if its group is empty.
        if (last_group == nullptr || *last_group != s->group) {
            row.heading = s->group.empty() ? std::string(tr("(top level)", "(tingkat atas)")) : s->group;
        }
        last_group = &s->group;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<ExportOutcome> finish_export_window(std::optional<std::vector<ExportEntry>>& export_dialog,
                                                  const SessionStore& store, const ExportWindowFlags& flags,
                                                  const ExportPathChooser& choose_path) {
    if (!export_dialog) return std::nullopt;
    // Export is looked at first, so it wins when the window is closed in the same frame.
    if (flags.export_clicked) {
        ExportOutcome outcome = write_export_file(*export_dialog, store, choose_path);
        // After a cancelled or failed export the dialog stays open with its ticks, and the user
        // can try again.
        if (outcome.result == ExportResult::Exported) export_dialog.reset();
        return outcome;
    }
    if (flags.close_clicked || !flags.open) export_dialog.reset();
    return std::nullopt;
}

void select_all_imports(ImportResult& result) {
    for (ImportItem& item : result.items) {
        // Saved candidates are left as they are, because their check box is disabled and the user
        // could not untick them.
        if (!item.already_saved) item.selected = true;
    }
}

void select_no_imports(ImportResult& result) {
    for (ImportItem& item : result.items) item.selected = false;
}

std::size_t ticked_import_count(const ImportResult& result) {
    return static_cast<std::size_t>(std::count_if(result.items.begin(), result.items.end(),
                                                  [](const ImportItem& i) { return i.selected; }));
}

std::vector<ImportListGroup> import_list_groups(const ImportResult& result) {
    std::vector<ImportListGroup> groups;
    // Groups follow the order of import_sources, and items keep their order in the result. A
    // source without items gets no group, so no empty heading is drawn.
    for (ImportSource source : import_sources) {
        ImportListGroup group{source, import_source_heading(source), {}};
        for (std::size_t i = 0; i < result.items.size(); ++i) {
            if (result.items[i].source == source) group.items.push_back(i);
        }
        if (!group.items.empty()) groups.push_back(std::move(group));
    }
    return groups;
}

// The leading spaces set the note in under its row. Drawing and height measurement both use this
// string.
std::string import_note_line(std::string_view note) { return "      " + std::string(note); }

// Picks one action per frame in a fixed order: opening a file beats importing, and both beat
// closing. If Import is clicked while flags.open is false, the import still happens.
ImportWindowAction import_window_action(const ImportWindowFlags& flags) {
    if (flags.open_file_clicked) return ImportWindowAction::OpenFile;
    if (flags.import_clicked) return ImportWindowAction::Import;
    if (flags.close_clicked || !flags.open) return ImportWindowAction::Close;
    return ImportWindowAction::None;
}

std::optional<WindowStatus> window_status(const ImportWindowOutcome& outcome) {
    // The second value is true for trouble: here when the import was applied but not saved.
    if (outcome.applied) return WindowStatus{outcome.applied->status_text, !outcome.applied->saved};
    // Of the results of opening a file, only a failed dialog produces a status; the others give
    // none here.
    if (outcome.file && outcome.file->result == ImportFileResult::DialogFailed) {
        return WindowStatus{outcome.file->status_text, true};
    }
    return std::nullopt;
}

std::optional<WindowStatus> window_status(const std::optional<ExportOutcome>& outcome) {
    // Neither a frame without an export nor a cancelled export yields a status. A written export
    // gives its text with false, a failed one with true.
    if (!outcome || outcome->result == ExportResult::Cancelled) return std::nullopt;
    return WindowStatus{outcome->status_text, outcome->result == ExportResult::Failed};
}

ImportWindowOutcome finish_import_window(std::optional<ImportResult>& import_dialog, SessionStore& store,
                                         const ImportWindowFlags& flags, const ImportFileChooser& choose_file) {
    ImportWindowOutcome outcome;
    // With no dialog open the flags are not looked at, and a default outcome is returned.
    if (!import_dialog) return outcome;
    outcome.action = import_window_action(flags);
    switch (outcome.action) {
        case ImportWindowAction::OpenFile:
            outcome.file = import_from_file(import_dialog, store, choose_file);
            break;
        case ImportWindowAction::Import:
            outcome.applied = apply_import(import_dialog, store);
            break;
        case ImportWindowAction::Close:
            // Drops the candidates together with their ticks; an empty optional is what keeps the
            // window from being drawn in the next frame.
            import_dialog.reset();
            break;
        case ImportWindowAction::None:
            break;
    }
    return outcome;
}

}  // namespace qv
