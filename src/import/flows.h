#pragma once
// The two stages of an import: the candidates are proposed (from the
// default places, or from one file the user picks) and shown in the import
// window; the ticked ones are then added to the library and saved.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/error.h"
#include "import/candidates.h"
#include "platform/dialogs.h"
#include "session/store.h"

namespace qv {

// Asks for one file to import; the checked open dialog of the platform by default.
using ImportFileChooser =
    std::function<Result<std::optional<std::filesystem::path>>(const OpenDialogOptions& options)>;

// Title "Import sessions from a file", no filter, no start folder.
OpenDialogOptions import_open_dialog_options();

// ~/.ssh/config (UTF-8 only) and the MobaXterm.ini files in
// ~/Documents/MobaXterm and APPDATA/MobaXterm (Latin-1 fallback), missing
// ones skipped, duplicates marked against the store. The import window's new state.
ImportResult propose_default_imports(const SessionStore& store);

// The candidates of one file, read by its extension: .ini MobaXterm, .json
// the program's export (or a bare sessions array), anything else an OpenSSH
// configuration; unreadable or empty files give a warning instead.
ImportResult import_file_candidates(const std::filesystem::path& path, const SessionStore& store);

enum class ImportFileResult {
    Cancelled,     // nothing chosen: the window keeps its list
    Replaced,      // the window's list is now the file's candidates
    DialogFailed,  // the dialog could not be shown: status_text says why
};

struct ImportFileOutcome {
    ImportFileResult result = ImportFileResult::Cancelled;
    std::string status_text;  // only for DialogFailed, shown as an error
    std::filesystem::path path;
};

// "Open file…": asks for the file and replaces the window's list with its candidates.
ImportFileOutcome import_from_file(std::optional<ImportResult>& import_dialog, const SessionStore& store,
                                   const ImportFileChooser& choose_file = open_file_dialog_checked);

struct ApplyImportOutcome {
    bool saved = false;        // false: the status text is an error
    std::size_t imported = 0;  // sessions added (in memory even when the save failed)
    std::string status_text;   // "3 sessions imported." or "Could not save: ..."
};

// "Import {}": closes the window, adds the ticked candidates' sessions to the
// store in library order and saves it. None when the window was not open.
std::optional<ApplyImportOutcome> apply_import(std::optional<ImportResult>& import_dialog, SessionStore& store);

}  // namespace qv
