#pragma once
// The state logic of the import and export windows, without any drawing:
// what the rows and headings are, what the buttons change, and what happens
// after the window has been drawn. The drawing is in view/windows_view.h.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "import/candidates.h"
#include "import/flows.h"
#include "session/export.h"
#include "session/session.h"
#include "session/store.h"

namespace qv {

// "SSH ana@web:22": protocol, the user with "@" when there is one, host, port.
std::string session_detail_text(const Session& session);

// ---- Export window ---------------------------------------------------------

// One entry per saved session, in store order, all selected: the window's
// state when the toolbar's "Export" opens it.
std::vector<ExportEntry> export_entries_for(const SessionStore& store);

// Drops the entries whose session is gone, keeping the order.
void prune_export_entries(std::vector<ExportEntry>& entries, const SessionStore& store);

void select_all_exports(std::span<ExportEntry> entries);
void select_no_exports(std::span<ExportEntry> entries);
std::size_t selected_export_count(std::span<const ExportEntry> entries);

struct ExportListRow {
    std::size_t entry = 0;             // index into the entries
    const Session* session = nullptr;  // the store's first session with the entry's id
    std::optional<std::string> heading;  // before this row: the folder, or "(top level)"
};

// The rows in entry order; an entry without a session is skipped. A heading
// stands before the first row and wherever the folder changes from the row before.
std::vector<ExportListRow> export_list_rows(std::span<const ExportEntry> entries, const SessionStore& store);

// The frame's flags: open is cleared by the title-bar close control.
struct ExportWindowFlags {
    bool open = true;
    bool export_clicked = false;
    bool close_clicked = false;
};

// After the window: "Export {}…" writes the file (the window closes only on
// success, and the outcome carries the status text); otherwise "Close" or
// the title-bar control closes the window. None when nothing was written.
std::optional<ExportOutcome> finish_export_window(std::optional<std::vector<ExportEntry>>& export_dialog,
                                                  const SessionStore& store, const ExportWindowFlags& flags,
                                                  const ExportPathChooser& choose_path = save_file_dialog_checked);

// ---- Import window ---------------------------------------------------------

// Ticks every candidate that is not already saved; the others stay as they are.
void select_all_imports(ImportResult& result);
void select_no_imports(ImportResult& result);
std::size_t ticked_import_count(const ImportResult& result);

struct ImportListGroup {
    ImportSource source = ImportSource::OpenSsh;
    std::string_view heading;
    std::vector<std::size_t> items;  // indexes in list order
};

// One group per source that has candidates, in source order.
std::vector<ImportListGroup> import_list_groups(const ImportResult& result);

// The line under a candidate's row: six blanks and the note.
std::string import_note_line(std::string_view note);

struct ImportWindowFlags {
    bool open = true;
    bool import_clicked = false;
    bool open_file_clicked = false;
    bool close_clicked = false;
};

enum class ImportWindowAction { None, OpenFile, Import, Close };

// The first that applies: "Open file…", "Import {}", "Close" or the title-bar control.
ImportWindowAction import_window_action(const ImportWindowFlags& flags);

// What finishing the import window did, for the status line.
struct ImportWindowOutcome {
    ImportWindowAction action = ImportWindowAction::None;
    std::optional<ImportFileOutcome> file;    // after "Open file…"
    std::optional<ApplyImportOutcome> applied;  // after "Import {}"
};

// What the status line shows after a window's action, if anything.
struct WindowStatus {
    std::string text;
    bool error = false;
};

// An import's result (success or a failed save), or a file dialog that could not be shown.
std::optional<WindowStatus> window_status(const ImportWindowOutcome& outcome);
// A written or failed export; a cancelled one shows nothing.
std::optional<WindowStatus> window_status(const std::optional<ExportOutcome>& outcome);

// After the window: runs the action of the flags on the window's state and the store.
ImportWindowOutcome finish_import_window(std::optional<ImportResult>& import_dialog, SessionStore& store,
                                         const ImportWindowFlags& flags,
                                         const ImportFileChooser& choose_file = open_file_dialog_checked);

}  // namespace qv
