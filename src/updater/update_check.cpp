#include "updater/update_check.h"

#include <utility>
#include <variant>

#include "core/product.h"
#include "core/text.h"
#include "updater/release.h"
#include "updater/version.h"

namespace qv {
namespace {

void send(const EventSender<UpdateEvent>& events, const Repaint& repaint, UpdateEvent event) {
    (void)events.send(std::move(event));  // a receiver that is gone drops it
    if (repaint) repaint();
}

}  // namespace

UpdateService default_update_service() {
    UpdateService service;
    service.release_url = "https://" + std::string(kUpdateServiceHost) + std::string(kReleasePath);
    service.change_log_url = "https://" + std::string(kDownloadHost) + std::string(kChangeLogPath);
    return service;
}

UpdateService update_service_at(std::string_view origin, std::optional<std::filesystem::path> ca_file) {
    while (origin.ends_with('/')) origin.remove_suffix(1);
    UpdateService service;
    service.release_url = std::string(origin) + std::string(kReleasePath);
    service.change_log_url = std::string(origin) + std::string(kChangeLogPath);
    service.ca_file = std::move(ca_file);
    return service;
}

std::string update_user_agent() { return "Quorvane/" + std::string(kVersion) + " (pembaruan)"; }

Result<void> check_for_update(bool manual, const EventSender<UpdateEvent>& events, const Repaint& repaint,
                              const UpdateService& service) {
    // Every check starts from nothing.
    const HttpsGetOptions options{update_user_agent(), service.ca_file, service.limits};

    auto answer = https_get(service.release_url, options);
    if (!answer) {
        if (answer.error().stage == HttpsFailure::Stage::Body) return fail(std::move(answer.error().error));
        return fail(std::move(answer.error().error)
                        .context(std::string(tr("checking the latest version", "memeriksa versi terbaru"))));
    }
    auto release = read_release(*answer);
    if (!release) {
        const std::string_view what = tr("reading the API answer", "membaca jawaban API");
        return fail(std::move(release.error()).context(std::string(what)));
    }

    if (!is_newer_version(release->version, kVersion)) {
        if (manual) send(events, repaint, update_event::UpToDate{});
        return {};
    }

    // Without a readable change log the notes are simply empty.
    std::vector<Notes> notes;
    if (auto log_text = https_get(service.change_log_url, options)) {
        if (auto log = read_change_log(*log_text)) notes = select_notes(std::move(*log), kVersion, release->version);
    }
    send(events, repaint, update_event::Available{std::move(release->version), std::move(notes)});
    return {};
}

void run_update_loop(const EventSender<UpdateEvent>& events, EventReceiver<UpdateRequest>& requests,
                     const Repaint& repaint, const UpdateCheck& check, std::chrono::milliseconds interval) {
    bool manual = false;
    for (;;) {
        if (auto done = check(manual); !done) {
            send(events, repaint, update_event::Failed{done.error().display(), manual});
        }
        // The App is gone: nobody asks or listens any more.
        if (requests.disconnected() && requests.empty()) return;
        // The wait counts from here, the end of the check.
        auto next = requests.recv_for(interval);
        if (std::holds_alternative<EventReceiver<UpdateRequest>::Closed>(next)) return;
        manual = std::holds_alternative<UpdateRequest>(next);
    }
}

}  // namespace qv
