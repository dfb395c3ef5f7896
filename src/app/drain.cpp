#include "app/drain.h"

#include <string_view>
#include <utility>

#include "app/app.h"
#include "core/text.h"

namespace qv {
namespace {

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Session over for the UI: the link goes, and with it the command senders.
void close_tab(Tab& tab, std::string text) {
    tab.state.value = TabState::Closed{std::move(text)};
    tab.link.reset();
}

struct DrainResult {
    bool sftp_ready = false;
};

void apply_events(Tab& tab, bool is_active, std::vector<TunnelNoticeLine>& notices,
                  DrainResult& result) {
    if (!tab.link) return;
    // A task that ended without its report must not leave the tab spinning.
    // Asked before the take, so a report sent just before the end is in it.
    bool gone = tab.link->events.disconnected();
    // Everything pending at once, under one lock; then apply in order.
    auto events = tab.link->events.drain();
    std::shared_ptr<OutputBacklog> backlog = tab.link->output_backlog;

    for (auto& event : events) {
        if (auto* output = event.get_if<SessionEvent::Output>()) {
            // Output already read still counts against the task's backlog.
            if (backlog) backlog->taken(output->bytes.size());
            term::feed_output(tab.terminal, as_text(output->bytes));
            continue;
        }
        // The rest of a batch after Closed or Error still applies; nothing
        // sent later is read, as the link is gone.
        std::visit(
            [&](auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, SessionEvent::Status>) {
                    tab.state.value = TabState::Connecting{std::move(e.text)};
                } else if constexpr (std::is_same_v<E, SessionEvent::Connected>) {
                    tab.state.value = TabState::Connected{};
                } else if constexpr (std::is_same_v<E, SessionEvent::Closed>) {
                    close_tab(tab, session_closed_text(e.exit_status));
                    mark_edits_closed(tab.sftp, tr("The SSH session has closed.", "Sesi SSH sudah ditutup."));
                } else if constexpr (std::is_same_v<E, SessionEvent::Error>) {
                    mark_edits_closed(tab.sftp, e.text);
                    close_tab(tab, std::move(e.text));
                } else if constexpr (std::is_same_v<E, SessionEvent::Sftp>) {
                    if (apply_sftp_event(tab.sftp, e.event, is_active)) result.sftp_ready = true;
                } else if constexpr (std::is_same_v<E, SessionEvent::HostKeyPrompt>) {
                    tab.state.value = TabState::Connecting{std::string(
                        tr("Waiting for you to check the host key…", "Menunggu Anda memeriksa host key…"))};
                    // Replacing a waiting prompt drops its reply: that check reads Reject.
                    tab.host_key_prompt = std::move(e.prompt);
                } else if constexpr (std::is_same_v<E, SessionEvent::TunnelNotice>) {
                    notices.push_back(TunnelNoticeLine{fmt::format("{}: {}", tab.title, e.text),
                                                       e.ok ? StatusKind::Success : StatusKind::Error});
                } else {
                    static_assert(std::is_same_v<E, SessionEvent::Output>);
                }
            },
            event.value);
    }
    if (gone && tab.link) {
        std::string text = session_lost_text();
        mark_edits_closed(tab.sftp, text);
        close_tab(tab, std::move(text));
    }
}

}  // namespace

std::string session_lost_text() {
    return std::string(
        tr("The session stopped because of an internal error.", "Sesi berhenti karena kesalahan internal."));
}

void drain_tab_events(App& app) {
    if (app.tabs.empty()) return;
    std::vector<TunnelNoticeLine> notices;
    DrainResult result;
    for (std::size_t i = 0; i < app.tabs.size(); ++i) {
        apply_events(app.tabs[i], i == app.active_tab, notices, result);
    }
    if (result.sftp_ready) app.side_panel = SidePanelView::Files;
    for (auto& notice : notices) set_status(app, std::move(notice.text), notice.kind);
}

}  // namespace qv
