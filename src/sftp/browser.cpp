#include "sftp/browser.h"

#include <fmt/format.h>

#include <chrono>

#include "core/text.h"
#include "core/time_format.h"
#include "sftp/worker.h"

namespace qv {
namespace {

template <class T>
T* find_by_id(std::vector<T>& items, std::uint64_t id) {
    for (T& item : items)
        if (item.id == id) return &item;
    return nullptr;
}

// A refresh of the folder on show. Not while a navigation is awaited: its
// listing replaces the rows anyway, and a refresh answered after it would
// take the user back to the folder they just left.
void refresh(SftpBrowser& browser) {
    if (browser.loading) return;
    browser.queue.push_back(SftpCommand::List{browser.current_folder});
}

}  // namespace

SftpEventEffect apply_sftp_event(SftpBrowser& browser, const SftpEvent& event, bool is_active_tab) {
    SftpEventEffect effect;
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, SftpEvent::Ready>) {
                browser.availability.value = SftpAvailability::Ready{};
                browser.current_folder = e.start_folder;
                browser.path_text = e.start_folder;
                browser.loading = true;
                browser.queue.push_back(SftpCommand::List{e.start_folder});
                effect.show_files = is_active_tab;
            } else if constexpr (std::is_same_v<E, SftpEvent::Unavailable>) {
                browser.availability.value = SftpAvailability::Unavailable{e.text};
            } else if constexpr (std::is_same_v<E, SftpEvent::Listing>) {
                browser.current_folder = e.path;
                browser.path_text = e.path;
                browser.entries = e.entries;
                browser.loading = false;
                browser.error.reset();
                browser.selected.reset();
            } else if constexpr (std::is_same_v<E, SftpEvent::ListingFailed>) {
                browser.loading = false;
                browser.path_text = browser.current_folder;
                browser.error = fmt::format("{}: {}", e.path, e.text);
            } else if constexpr (std::is_same_v<E, SftpEvent::Progress>) {
                // An edit's download reports under the edit's id: no transfer has it.
                if (Transfer* t = find_by_id(browser.transfers, e.id)) {
                    t->done = e.done;
                    t->total = e.total;
                }
            } else if constexpr (std::is_same_v<E, SftpEvent::TransferFinished>) {
                Transfer* t = find_by_id(browser.transfers, e.id);
                if (t == nullptr) return;
                if (e.error) {
                    t->outcome.value = TransferOutcome::Failed{*e.error};
                } else {
                    t->outcome.value = TransferOutcome::Succeeded{};
                    if (t->is_upload && t->remote_folder == browser.current_folder) refresh(browser);
                }
            } else if constexpr (std::is_same_v<E, SftpEvent::Done>) {
                browser.notice = e.text;
                browser.error.reset();
                if (e.folder == browser.current_folder) refresh(browser);
            } else if constexpr (std::is_same_v<E, SftpEvent::Error>) {
                browser.error = e.text;
            } else if constexpr (std::is_same_v<E, SftpEvent::EditOpened>) {
                RemoteEdit* edit = find_by_id(browser.edits, e.id);
                // Stopped before its copy arrived: the task has ended and its
                // folder is going, so the edit neither comes back to life nor
                // opens an editor on a copy that is no longer uploaded.
                if (edit == nullptr || edit->state.stopped()) return;
                edit->state.value = RemoteEditState::Editing{};
                effect.launch = EditorLaunch{edit->editor, edit->local_path, edit->id};
            } else if constexpr (std::is_same_v<E, SftpEvent::EditUploaded>) {
                RemoteEdit* edit = find_by_id(browser.edits, e.id);
                if (edit == nullptr) return;
                // An upload that was under way when the edit stopped still
                // changed the file; the edit stays stopped, as no later save
                // is uploaded.
                if (!edit->state.stopped()) {
                    if (e.error) {
                        edit->state.value = RemoteEditState::UploadFailed{*e.error};
                    } else {
                        edit->state.value =
                            RemoteEditState::Saved{format_local_clock(std::chrono::system_clock::now())};
                    }
                }
                if (remote_parent_path(edit->remote_path) == browser.current_folder) refresh(browser);
            } else if constexpr (std::is_same_v<E, SftpEvent::EditFailed>) {
                if (RemoteEdit* edit = find_by_id(browser.edits, e.id)) {
                    edit->state.value = RemoteEditState::Stopped{e.text};
                }
            }
        },
        event.value);
    return effect;
}

void mark_edits_closed(SftpBrowser& browser, std::string_view reason) {
    browser.availability.value = SftpAvailability::Unavailable{std::string(reason)};
    for (auto& edit : browser.edits) {
        if (edit.state.stopped()) continue;
        edit.state.value = RemoteEditState::Stopped{std::string(
            tr("connection closed — saves are no longer uploaded", "koneksi tertutup — simpanan tidak diunggah lagi"))};
    }
}

}  // namespace qv
