/*
 * Adds the notice of files kept aside to the status line. Both entry points draw on the list in
 * the store, and showing the notice empties it.
 */
#include "app/library_status.h"

#include <utility>

#include "core/text.h"
#include "core/utf8.h"

namespace qv {

std::string kept_files_notice(const SessionStore& store, const std::vector<KeptFile>& kept) {
    std::string out;
    for (const KeptFile& k : kept) {
        const bool beside = k.kept.parent_path() == store.sessions_path.parent_path();
        const std::string where = decode_utf8_lossy(beside ? k.kept.filename().string() : k.kept.string());
        if (!out.empty()) out += ' ';
        out += trf("{} could not be read and was kept as {}.", "{} tidak terbaca dan disimpan sebagai {}.",
                   decode_utf8_lossy(k.name), where);
    }
    return out;
}

void set_library_status(App& app, std::string text, StatusKind kind) {
    // Emptied as it is read, so a later call cannot repeat the notice.
    const std::vector<KeptFile> kept = std::exchange(app.store.kept_files, {});
    if (!kept.empty()) {
        if (!text.empty()) text += ' ';
        text += kept_files_notice(app.store, kept);
    }
    set_status(app, std::move(text), kind);
}

void tell_kept_library_files(App& app) {
    // Returning here keeps the current status line, which the empty text below would otherwise
    // erase.
    if (app.store.kept_files.empty()) return;
    set_library_status(app, std::string(), StatusKind::Neutral);
}

}  // namespace qv
