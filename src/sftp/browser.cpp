#include "sftp/browser.h"

#include <fmt/format.h>

#include "core/text.h"

namespace qv {

bool apply_sftp_event(SftpBrowser& browser, const SftpEvent& event, bool is_active_tab) {
    if (auto* ready = event.get_if<SftpEvent::Ready>()) {
        browser.availability.value = SftpAvailability::Ready{};
        browser.current_folder = ready->start_folder;
        browser.path_text = ready->start_folder;
        browser.loading = true;
        browser.queue.push_back(SftpCommand::List{ready->start_folder});
        return is_active_tab;
    }
    if (auto* unavailable = event.get_if<SftpEvent::Unavailable>()) {
        browser.availability.value = SftpAvailability::Unavailable{unavailable->text};
    } else if (auto* listing = event.get_if<SftpEvent::Listing>()) {
        browser.current_folder = listing->path;
        browser.path_text = listing->path;
        browser.entries = listing->entries;
        browser.loading = false;
        browser.error.reset();
        browser.selected.reset();
    } else if (auto* failed = event.get_if<SftpEvent::ListingFailed>()) {
        browser.loading = false;
        browser.path_text = browser.current_folder;
        browser.error = fmt::format("{}: {}", failed->path, failed->text);
    }
    return false;
}

void mark_edits_closed(SftpBrowser& browser, std::string_view reason) {
    browser.availability.value = SftpAvailability::Unavailable{std::string(reason)};
    for (auto& edit : browser.edits) {
        if (std::holds_alternative<RemoteEditState::Stopped>(edit.state.value)) continue;
        edit.state.value = RemoteEditState::Stopped{std::string(
            tr("connection closed — saves are no longer uploaded", "koneksi tertutup — simpanan tidak diunggah lagi"))};
    }
}

}  // namespace qv
