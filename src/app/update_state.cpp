/*
 * Applies the update thread's reports to `app.updater` and starts manual checks. A manual check
 * raises `update_checking` and sends a request; the answer comes back through
 * `drain_update_messages`, which hands each report to `apply_update_event`. The branches that
 * answer a waiting user lower the flag again, so the Updates window stops showing its checking
 * row.
 */
#include "app/update_state.h"

#include <utility>

#include "app/app.h"
#include "core/product.h"
#include "core/text.h"

namespace qv {
namespace {

std::string could_not_check(std::string_view text) {
    return trf("Could not check for updates: {}", "Tidak bisa memeriksa pembaruan: {}", text);
}

}  // namespace

// Clears the note as well, so a message from an earlier check does not outlive the new state.
void set_update_state(App& app, UpdateState state, std::vector<Notes> notes) {
    app.updater.update_checking = false;
    app.updater.update_note.reset();
    app.updater.update_state = std::move(state);
    app.updater.change_log = std::move(notes);
}

void apply_update_event(App& app, UpdateEvent event) {
    if (auto* available = std::get_if<update_event::Available>(&event)) {
        set_update_state(app, UpdateAvailable{std::move(available->version)}, std::move(available->notes));
    } else if (std::holds_alternative<update_event::UpToDate>(event)) {
        app.updater.update_checking = false;
        app.updater.update_note =
            trf("Quorvane {} is the latest version.", "Quorvane {} adalah versi terbaru.", kVersion);
    } else if (auto* failed = std::get_if<update_event::Failed>(&event)) {
        // The flag matters as well as `manual`: when an automatic check fails while the user is
        // waiting, its failure also ends the wait.
        if (failed->manual || app.updater.update_checking) {
            app.updater.update_checking = false;
            app.updater.update_note = could_not_check(failed->text);
        } else {
            set_status(app, trf("Update check failed: {}", "Pemeriksaan pembaruan gagal: {}", failed->text),
                       StatusKind::Neutral);
        }
    }
}

void drain_update_messages(App& app) {
    for (UpdateEvent& event : app.updater.update_events.drain()) apply_update_event(app, std::move(event));
}

void start_manual_update_check(App& app) {
    app.updater.show_updates = true;
    app.updater.update_note.reset();
    app.updater.update_checking = true;
    // `send` can return false even though the thread was started; control then falls through,
    // takes the flag back and picks the note that fits.
    if (app.updater.update_thread_started && app.updater.update_requests.send(UpdateRequest{})) return;
    app.updater.update_checking = false;
    app.updater.update_note = could_not_check(app.updater.update_thread_started
                                          ? tr("the update thread has ended", "thread pembaruan sudah berhenti")
                                          : tr("the update check is turned off (QUORVANE_NO_UPDATE)",
                                               "pemeriksaan pembaruan dimatikan (QUORVANE_NO_UPDATE)"));
}

}  // namespace qv
