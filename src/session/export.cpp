/*
 * Turns the selected rows of the export window into one JSON file and reads such a file back into
 * sessions. Writing goes in a fixed order: copy the sessions, ask for a path, build the text,
 * replace the file; a cancelled dialog or a failed step ends the run with an outcome that says so.
 * Reading tries the export document first and then a bare array of sessions, both from the start
 * of the text.
 */
#include "session/export.h"

#include <array>

#include "core/text.h"
#include "core/time_format.h"
#include "platform/file_replace.h"

namespace qv {
namespace {

// A name's position here is the index that the callback in read_export_file gets: 0 for the
// format, 1 for the sessions, so the two must stay in step. "version" and "exported" are not
// listed, so the reader skips their values.
constexpr std::array<std::string_view, 2> export_fields{"format", "sessions"};

std::string not_ours_text() { return std::string(tr("not a Quorvane sessions file", "bukan berkas sesi Quorvane")); }

}  // namespace

std::vector<Session> collect_export_sessions(std::span<const ExportEntry> entries, const SessionStore& store) {
    std::vector<Session> out;
    for (const ExportEntry& e : entries) {
        if (!e.selected) continue;
        // The first session with the id is taken; an id in two selected entries is exported twice.
        for (const Session& s : store.sessions) {
            if (s.id == e.id) {
                out.push_back(clone_session(s));
                break;
            }
        }
    }
    return out;
}

std::string build_export_document(std::span<const Session> sessions, std::string_view exported) {
    JsonWriter w;
    w.begin_object();
    w.key("format");
    w.string(export_format);
    w.key("version");
    w.unsigned_integer(1);
    w.key("exported");
    w.string(exported);
    w.key("sessions");
    w.begin_array();
    for (const Session& s : sessions) write_session_json(s, w);
    w.end_array();
    w.end_object();
    return w.take();
}

SaveDialogOptions export_save_dialog_options() {
    SaveDialogOptions o;
    o.title = std::string(tr("Export sessions", "Ekspor sesi"));
    o.file_name = "quorvane-sessions.json";
    o.filters = {FileFilter{"JSON", {"json"}}};
    return o;
}

ExportOutcome write_export_file(std::span<const ExportEntry> entries, const SessionStore& store,
                                const ExportPathChooser& choose_path) {
    ExportOutcome outcome;
    // Copied before the dialog opens, so a change to the store meanwhile does not alter what is
    // written. With nothing selected the dialog still opens, and the file gets an empty list.
    const std::vector<Session> sessions = collect_export_sessions(entries, store);
    auto chosen = choose_path(export_save_dialog_options());
    if (!chosen) {
        outcome.result = ExportResult::Failed;
        outcome.status_text = trf("Export failed: {}", "Ekspor gagal: {}", chosen.error().display());
        return outcome;
    }
    // No path means cancelled, which the untouched outcome already says.
    if (!*chosen) return outcome;
    outcome.path = **chosen;

    const std::string document = build_export_document(sessions, now_rfc3339_local());
    if (auto r = replace_file_contents(outcome.path, document); !r) {
        outcome.result = ExportResult::Failed;
        outcome.status_text = trf("Export failed: {}", "Ekspor gagal: {}",
                                  std::move(r.error()).context(outcome.path.string()).display());
        return outcome;
    }
    outcome.result = ExportResult::Exported;
    outcome.exported = sessions.size();
    outcome.status_text =
        trf("{} sessions exported to {}", "{} sesi diekspor ke {}", sessions.size(), outcome.path.string());
    return outcome;
}

Result<std::vector<Session>> read_export_file(std::string_view text) {
    std::string format;
    std::vector<Session> sessions;
    JsonReader reader(text);
    JsonRecord record{"ExportIn", export_fields, 2, [&](JsonReader& r, std::size_t i) -> Result<void> {
                            if (i == 0) {
                                auto f = r.read_string();
                                if (!f) return fail(std::move(f.error()));
                                format = std::move(*f);
                                return {};
                            }
                            auto list = read_session_list(r);
                            if (!list) return fail(std::move(list.error()));
                            sessions = std::move(*list);
                            return {};
                        }};
    auto as_export = reader.read_struct(record);
    if (as_export) as_export = reader.end();
    if (as_export) {
        // A readable document of another format fails here; the array form is not tried.
        if (format != export_format) return fail(not_ours_text());
        return sessions;
    }

    // A new reader, because the first has moved on. Even "[]" gets here: as a struct it fails with
    // "invalid length 0".
    JsonReader bare(text);
    auto list = read_session_list(bare);
    if (list) {
        if (auto end = bare.end(); !end) list = fail(std::move(end.error()));
    }
    if (list) return list;
    return fail(Error(not_ours_text(), {list.error().display()}));
}

}  // namespace qv
