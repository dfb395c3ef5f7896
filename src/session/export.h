#pragma once
// The export file: chosen saved sessions in one JSON document,
//   {"format": "quorvane-sessions", "version": 1, "exported": <RFC 3339 local time>, "sessions": [...]}
// written in the library's pretty layout, and read back by the import. It
// never holds a password.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/dialogs.h"
#include "session/session.h"
#include "session/store.h"

namespace qv {

inline constexpr std::string_view export_format = "quorvane-sessions";

// One row of the export window.
struct ExportEntry {
    std::string id;  // of a saved session
    bool selected = false;
};

// Copies of the selected entries' sessions, in entry order; an entry whose
// session no longer exists gives nothing.
std::vector<Session> collect_export_sessions(std::span<const ExportEntry> entries, const SessionStore& store);

// The document, laid out like sessions.json; `exported` is the time text.
std::string build_export_document(std::span<const Session> sessions, std::string_view exported);

// Title "Export sessions", file name "quorvane-sessions.json", one filter
// "JSON" with the extension "json", no start folder.
SaveDialogOptions export_save_dialog_options();

enum class ExportResult {
    Cancelled,  // the dialog was cancelled: nothing changes, no status text
    Failed,     // status text as an error; the export window stays open
    Exported,   // status text as a success; the export window closes
};

struct ExportOutcome {
    ExportResult result = ExportResult::Cancelled;
    std::string status_text;  // "3 sessions exported to /x.json", "Export failed: ..."
    std::size_t exported = 0;
    std::filesystem::path path;
};

// Asks for the file; the checked save dialog of the platform by default.
using ExportPathChooser =
    std::function<Result<std::optional<std::filesystem::path>>(const SaveDialogOptions& options)>;

// Collects the sessions, asks for the path, and writes the document there as
// a whole (a temporary file renamed over the target, so a failed write leaves
// no part behind).
ExportOutcome write_export_file(std::span<const ExportEntry> entries, const SessionStore& store,
                                const ExportPathChooser& choose_path = save_file_dialog_checked);

// The sessions of an export file in file order, or of a bare sessions array
// (the sessions.json form). Anything else: "not a Quorvane sessions file",
// with the array reading's error as the cause when the text was not an
// export document at all.
Result<std::vector<Session>> read_export_file(std::string_view text);

}  // namespace qv
