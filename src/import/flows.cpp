/*
 * Builds the import window's candidate list and later moves the ticked sessions into the library.
 * propose_default_imports and import_file_candidates pass file contents to the reader for their
 * format, join the results and mark duplicates last, over the whole list. import_from_file wraps
 * the second with a file dialog. The window's state is an optional ImportResult: import_from_file
 * fills it, and apply_import empties it before it changes and saves the store.
 */
#include "import/flows.h"

#include <algorithm>

#include "core/text.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "core/uuid.h"
#include "import/identity.h"
#include "import/mobaxterm.h"
#include "import/ssh_config.h"
#include "import/text_util.h"
#include "session/export.h"
#include "session/paths.h"

namespace qv {
namespace fs = std::filesystem;

namespace {

std::string display_path(const fs::path& path) { return decode_utf8_lossy(path.string()); }

// "Could not read PATH", with the cause when there is more to say than that
// the file is not there.
std::string unreadable_warning(const fs::path& path, const FileReadError& error) {
    if (error.failure == FileReadFailure::Missing) {
        return trf("Could not read {}", "Tidak dapat membaca {}", display_path(path));
    }
    return trf("Could not read {}", "Tidak dapat membaca {}", error.error.display());
}

// The part of the file name after its last point, unless that point is the
// name's first character; none when it is not UTF-8.
std::optional<std::string> extension_of(const fs::path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    // A name such as ".config" has no extension, while "Backup.INI" gives "ini". A name ending in
    // a point gives an empty string, which import_file_candidates treats like any unknown
    // extension.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    std::string ext = name.substr(dot + 1);
    if (!is_valid_utf8(ext)) return std::nullopt;
    return ascii_lower(ext);
}

}  // namespace

OpenDialogOptions import_open_dialog_options() {
    OpenDialogOptions o;
    o.title = std::string(tr("Import sessions from a file", "Impor sesi dari berkas"));
    return o;
}

ImportResult propose_default_imports(const SessionStore& store) {
    ImportResult result;
    const std::string home = home_dir_text();
    const fs::path home_path(home);

    // Missing files and a configuration that is not UTF-8 are passed over in
    // silence; one that is there but cannot be read (a FIFO, too large) is named.
    const fs::path config = home_path / ".ssh" / "config";
    // `bytes` stays in scope in the else branch, which is where its error is read. The limit here
    // is the smaller one, 16 MiB; import_file_candidates reads with the 256 MiB default whatever
    // the format.
    if (auto bytes = read_import_file(config, kSshConfigFileLimit)) {
        if (is_valid_utf8(*bytes)) {
            append_import_result(result, import_ssh_config(*bytes, home, default_identity_file(home)));
        }
    } else if (bytes.error().failure != FileReadFailure::Missing) {
        result.warnings.push_back(unreadable_warning(config, bytes.error()));
    }

    std::vector<fs::path> mobaxterm{home_path / "Documents" / "MobaXterm" / "MobaXterm.ini"};
    if (auto appdata = import_detail::env_text("APPDATA")) {
        mobaxterm.push_back(fs::path(*appdata) / "MobaXterm" / "MobaXterm.ini");
    }
    // Both places are read when both exist. A bookmark found in each is listed twice, and the
    // marking below leaves the second one unticked.
    for (const fs::path& ini : mobaxterm) {
        if (auto bytes = read_import_file(ini)) {
            append_import_result(result, import_mobaxterm_ini(lossy_text(std::move(*bytes)), home));
        } else if (bytes.error().failure != FileReadFailure::Missing) {
            result.warnings.push_back(unreadable_warning(ini, bytes.error()));
        }
    }

    // Runs once all sources are joined, so on equal keys the OpenSSH candidate stays ticked and
    // the later MobaXterm one does not.
    mark_duplicate_imports(result.items, store.sessions);
    return result;
}

ImportResult import_file_candidates(const fs::path& path, const SessionStore& store) {
    ImportResult result;
    const std::string home = home_dir_text();
    const std::string shown = display_path(path);

    if (auto bytes = read_import_file(path); !bytes) {
        result.warnings.push_back(unreadable_warning(path, bytes.error()));
    } else {
        const std::string text = lossy_text(std::move(*bytes));
        const std::optional<std::string> ext = extension_of(path);
        // An empty optional equals neither literal, so a file without an extension, such as
        // "config", falls through to the OpenSSH reader.
        if (ext == "ini") {
            append_import_result(result, import_mobaxterm_ini(text, home));
        } else if (ext == "json") {
            if (auto sessions = read_export_file(text)) {
                for (Session& s : *sessions) {
                    ImportItem item;
                    item.session = std::move(s);
                    // The id from the export is replaced, so importing a library's own export does
                    // not bring its ids in a second time.
                    item.session.id = new_uuid_v4();
                    item.source = ImportSource::Export;
                    result.items.push_back(std::move(item));
                }
            } else {
                result.warnings.push_back(shown + ": " + sessions.error().display());
            }
        } else {
            append_import_result(result, import_ssh_config(text, home, default_identity_file(home)));
        }
        // Added only when nothing else explains the empty list: a JSON error or the count of
        // skipped bookmarks already does.
        if (result.items.empty() && result.warnings.empty()) {
            result.warnings.push_back(trf("No sessions found in {}", "Tidak ada sesi di {}", shown));
        }
    }

    mark_duplicate_imports(result.items, store.sessions);
    return result;
}

ImportFileOutcome import_from_file(std::optional<ImportResult>& import_dialog, const SessionStore& store,
                                   const ImportFileChooser& choose_file) {
    ImportFileOutcome outcome;
    auto chosen = choose_file(import_open_dialog_options());
    // The result has two layers: an error means the dialog failed, an empty optional means the
    // user cancelled. Both return before import_dialog is touched, and the cancelled case relies
    // on the outcome's default value.
    if (!chosen) {
        outcome.result = ImportFileResult::DialogFailed;
        outcome.status_text = chosen.error().display();
        return outcome;
    }
    if (!*chosen) return outcome;
    outcome.path = **chosen;
    // Replaces the list even when the file could not be read; the window then shows the warning
    // and no items.
    import_dialog = import_file_candidates(outcome.path, store);
    outcome.result = ImportFileResult::Replaced;
    return outcome;
}

std::optional<ApplyImportOutcome> apply_import(std::optional<ImportResult>& import_dialog, SessionStore& store) {
    if (!import_dialog) return std::nullopt;
    ImportResult result = std::move(*import_dialog);
    // Moving from an optional leaves it engaged, so the reset is what closes the window.
    import_dialog.reset();

    std::vector<Session> kept;
    for (ImportItem& item : result.items) {
        if (item.selected) kept.push_back(std::move(item.session));
    }

    ApplyImportOutcome outcome;
    outcome.imported = kept.size();
    // Computed before the push below, so from the store without the imported sessions.
    store.folders = all_folder_paths(store);
    for (Session& s : kept) store.sessions.push_back(std::move(s));
    // The sort is stable: where sessions compare equal, those already in the library stay ahead of
    // the imported ones, which keep their list order.
    if (store.sessions.size() >= 2) std::stable_sort(store.sessions.begin(), store.sessions.end(), compare_sessions);

    // The window is closed and the sessions are in the store by now, and a failed save undoes
    // neither. With nothing ticked the store is still saved and the text reports 0 sessions.
    if (auto saved = save_session_store(store); !saved) {
        outcome.status_text = trf("Could not save: {}", "Gagal menyimpan: {}", saved.error().display());
        return outcome;
    }
    outcome.saved = true;
    outcome.status_text = trf("{} sessions imported.", "{} sesi diimpor.", outcome.imported);
    return outcome;
}

}  // namespace qv
