#include "app/drain.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "app/app.h"
#include "core/text.h"
#include "platform/window/window.h"
#include "sftp/browser_actions.h"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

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
    std::vector<std::pair<std::size_t, TunnelNoticeLine>> notices;  // by tab index
};

// The feeding of one frame, shared by every tab: its clock, and the size of
// the next slice. A slice is sized from what the last one cost per byte, to
// half the time left, so that one slice never runs far past the budget
// whatever the bytes cost; every frame starts with a small one.
class Feeder {
public:
    explicit Feeder(const DrainBudget& budget)
        : budget_(budget), start_(clock()), now_(start_), slice_(budget.first_slice) {}

    // Whether the frame's feeding time is over; reads the clock.
    bool spent() {
        now_ = clock();
        return now_ - start_ >= budget_.feeding;
    }

    // Feeds the next slice of `rest` (after spent() said no) and counts it
    // off the backlog; returns how many bytes that was.
    std::size_t feed(term::TerminalState& terminal, std::string_view rest, OutputBacklog* backlog) {
        const std::size_t n = std::min(slice_, rest.size());
        const Clock::time_point before = now_;
        term::feed_output(terminal, rest.substr(0, n));
        // Until its terminal took it in, output counts against the task's
        // backlog, which holds the shell back.
        if (backlog) backlog->taken(n);
        now_ = clock();
        const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(now_ - before).count();
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(budget_.feeding - (now_ - start_)).count();
        std::size_t next = budget_.max_slice;
        if (took > 0) {
            const long double fit = static_cast<long double>(n) * static_cast<long double>(std::max<long long>(left, 0) / 2) /
                                    static_cast<long double>(took);
            next = fit >= static_cast<long double>(budget_.max_slice) ? budget_.max_slice : static_cast<std::size_t>(fit);
        }
        slice_ = std::clamp(next, budget_.min_slice, budget_.max_slice);
        return n;
    }

private:
    Clock::time_point clock() const { return budget_.now ? budget_.now() : Clock::now(); }

    const DrainBudget& budget_;
    Clock::time_point start_;
    Clock::time_point now_;
    std::size_t slice_;
};

void apply_event(Tab& tab, std::size_t index, bool is_active, SessionEvent& event, DrainResult& result) {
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
                SftpEventEffect effect = apply_sftp_event(tab.sftp, e.event, is_active);
                if (effect.show_files) result.sftp_ready = true;
                // The edit's copy is there: its editor starts now.
                if (effect.launch) open_in_editor(tab.sftp, *effect.launch);
            } else if constexpr (std::is_same_v<E, SessionEvent::HostKeyPrompt>) {
                tab.state.value = TabState::Connecting{
                    std::string(tr("Waiting for you to check the host key…", "Menunggu Anda memeriksa host key…"))};
                // Replacing a waiting prompt drops its reply: that check reads Reject.
                tab.host_key_prompt = std::move(e.prompt);
            } else if constexpr (std::is_same_v<E, SessionEvent::TunnelNotice>) {
                result.notices.emplace_back(index, TunnelNoticeLine{fmt::format("{}: {}", tab.title, e.text),
                                                                    e.ok ? StatusKind::Success : StatusKind::Error});
            } else {
                static_assert(std::is_same_v<E, SessionEvent::Output>);
            }
        },
        event.value);
}

// Applies what the tab holds, in order, with output fed while the frame's
// time lasts. False when output is left.
bool apply_events(Tab& tab, std::size_t index, bool is_active, Feeder& feeder, DrainResult& result) {
    // A task that ended without its report must not leave the tab spinning.
    // Asked before the take, so a report sent just before the end is in it.
    bool gone = false;
    HeldEvents& held = tab.held;
    std::shared_ptr<OutputBacklog> backlog;
    if (tab.link) {
        gone = tab.link->events.disconnected();
        // Everything pending at once, under one lock, after what is held.
        for (auto& event : tab.link->events.drain()) held.events.push_back(std::move(event));
        backlog = tab.link->output_backlog;
    }
    bool left = false;
    bool fed = false;
    // The rest of a batch after Closed or Error still applies; nothing sent
    // later is read, as the link is gone.
    while (!held.events.empty()) {
        SessionEvent& event = held.events.front();
        if (auto* output = event.get_if<SessionEvent::Output>()) {
            const std::string_view rest = as_text(output->bytes).substr(held.fed);
            if (!rest.empty()) {
                if (feeder.spent()) {
                    left = true;
                    break;
                }
                const std::size_t n = feeder.feed(tab.terminal, rest, backlog.get());
                held.fed += n;
                fed = true;
                if (n < rest.size()) continue;
            }
            held.events.pop_front();
            held.fed = 0;
            continue;
        }
        apply_event(tab, index, is_active, event, result);
        held.events.pop_front();
    }
    held.waited = left && !fed;
    if (gone && tab.link && held.events.empty()) {
        std::string text = session_lost_text();
        mark_edits_closed(tab.sftp, text);
        close_tab(tab, std::move(text));
    }
    return !left;
}

}  // namespace

std::string session_lost_text() {
    return std::string(
        tr("The session stopped because of an internal error.", "Sesi berhenti karena kesalahan internal."));
}

bool drain_tab_events(App& app, const DrainBudget& budget) {
    if (app.panes.tabs.empty()) return false;
    DrainResult result;
    Feeder feeder(budget);
    // Tabs whose output waited through the last frame first, so that one
    // tab's endless output cannot keep another's back.
    std::vector<std::size_t> order;
    order.reserve(app.panes.tabs.size());
    for (std::size_t i = 0; i < app.panes.tabs.size(); ++i) {
        if (app.panes.tabs[i].held.waited) order.push_back(i);
    }
    for (std::size_t i = 0; i < app.panes.tabs.size(); ++i) {
        if (!app.panes.tabs[i].held.waited) order.push_back(i);
    }
    bool left = false;
    for (std::size_t i : order) {
        if (!apply_events(app.panes.tabs[i], i, i == app.panes.active_tab, feeder, result)) left = true;
    }
    if (result.sftp_ready) app.sidebar.side_panel = SidePanelView::Files;
    std::stable_sort(result.notices.begin(), result.notices.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [index, notice] : result.notices) set_status(app, std::move(notice.text), notice.kind);
    return left;
}

void drain_tab_events(App& app, const GuiContext& ctx, const DrainBudget& budget) {
    if (drain_tab_events(app, budget)) ctx.request_repaint();
}

}  // namespace qv
