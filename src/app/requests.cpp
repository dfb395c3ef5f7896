/*
 * Applies to the App, at the end of a frame, the work that was queued during it. The changed font
 * size is stored first, then requests are taken one at a time and dispatched by their type, with
 * connecting, tree actions and app actions passed on to their own functions. Most requests name a
 * tab by id, because positions shift when tabs close; a close request carries a position and turns
 * it into ids before it removes anything.
 */
#include "app/requests.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/connect.h"
#include "app/library_status.h"
#include "app/sidebar/tree_actions.h"
#include "app/tools/tool_host.h"
#include "app/update_state.h"
#include "core/text.h"

namespace qv {
namespace {

// Null when the tab has closed since the request was raised, so callers must test it. The pointer
// holds only until the tab list changes.
Tab* tab_with_id(App& app, std::uint64_t id) {
    for (Tab& tab : app.panes.tabs)
        if (tab.id == id) return &tab;
    return nullptr;
}

// None when there are no tabs, since active_tab is 0 then too and must not be used as an index.
std::optional<std::uint64_t> active_tab_id(const App& app) {
    if (app.panes.active_tab < app.panes.tabs.size()) return app.panes.tabs[app.panes.active_tab].id;
    return std::nullopt;
}

}  // namespace

std::optional<FrameRequest> FrameRequests::take_next() {
    if (queue_.empty()) return std::nullopt;
    // The first of the lowest kind: kinds in their order, each in push order.
    auto next = std::min_element(queue_.begin(), queue_.end(), [](const FrameRequest& a, const FrameRequest& b) {
        // index() is the position in the variant, so the order of FrameRequest's alternatives is
        // the order of work, and moving one changes it. With queued kinds 5, 2, 2 the second entry
        // is taken first, because min_element returns the first of equals.
        return a.index() < b.index();
    });
    FrameRequest out = std::move(*next);
    // Erasing shifts the later entries down without reordering them, which keeps push order within
    // a kind.
    queue_.erase(next);
    return out;
}

void apply_split_request(App& app, SplitRequest request, const GuiContext& ctx) {
    if (auto* split = std::get_if<SplitRequest::SplitNew>(&request.value)) {
        connect_session(app, std::move(split->session), ConnectMode::Split, split->tab_id, ctx);
    } else if (auto* with = std::get_if<SplitRequest::SplitWith>(&request.value)) {
        for (std::size_t i = 0; i < app.panes.tabs.size(); ++i) {
            if (app.panes.tabs[i].id != with->tab_id) continue;
            // The partner is recorded on this tab only, not on the other one; that is why closing
            // has to look through all tabs for links to a closed id.
            app.panes.tabs[i].split_partner = with->partner_id;
            app.panes.active_tab = i;
            break;
        }
    } else if (auto* unsplit = std::get_if<SplitRequest::Unsplit>(&request.value)) {
        if (Tab* tab = tab_with_id(app, unsplit->tab_id)) tab->split_partner.reset();
    }
}

void persist_tab_font_size(App& app) {
    if (app.panes.active_tab >= app.panes.tabs.size()) return;
    Tab& tab = app.panes.tabs[app.panes.active_tab];
    const float size = tab.terminal.font_size;
    // A size that is not a number always counts as changed.
    if (!std::isnan(size) && size == tab.stored_font_size) return;
    // Noted before the save is tried, so a failed save is not tried again, and reported again, on
    // each following frame.
    tab.stored_font_size = size;
    std::optional<double> stored;
    // 13 is stored as no size at all: going from 13 to 15 stores 15, and going back to 13 clears
    // it.
    if (size != 13.0f) stored = static_cast<double>(size);
    tab.session.font_size = stored;

    auto saved = std::find_if(app.store.sessions.begin(), app.store.sessions.end(),
                              [&](const Session& s) { return s.id == tab.session.id; });
    // A session that was never saved (quick connect) keeps its size in the tab.
    if (saved == app.store.sessions.end()) return;
    // The library entry is not edited in place; the change is made on a clone and goes in through
    // upsert_session, which can report failure.
    Session copy = clone_session(*saved);
    copy.font_size = stored;
    if (auto r = upsert_session(app.store, std::move(copy)); !r) {
        set_library_status(
            app, std::string(tr("Font size not saved: ", "Ukuran huruf tidak tersimpan: ")) + r.error().display(),
            StatusKind::Error);
    } else {
        tell_kept_library_files(app);
    }
}

void apply_close_request(App& app, std::size_t tab_index, bool with_partner) {
    if (tab_index >= app.panes.tabs.size()) return;
    // Ids are gathered first, because erasing tabs would make the index, and the partner link read
    // through it, refer to something else.
    std::vector<std::uint64_t> closing{app.panes.tabs[tab_index].id};
    if (with_partner && app.panes.tabs[tab_index].split_partner)
        closing.push_back(*app.panes.tabs[tab_index].split_partner);
    auto is_closing = [&](std::uint64_t id) { return std::find(closing.begin(), closing.end(), id) != closing.end(); };

    for (Tab& tab : app.panes.tabs) {
        // Links are closed while their tabs still exist. The result is dropped, as the tab goes
        // away either way.
        if (is_closing(tab.id) && tab.link) (void)tab.link->close();
    }
    // Must be read before the erase, after which active_tab may point at a different tab or past
    // the end.
    std::optional<std::uint64_t> active_id = active_tab_id(app);
    std::erase_if(app.panes.tabs, [&](const Tab& tab) { return is_closing(tab.id); });
    // A remaining tab must not keep a partner id that no longer exists.
    for (Tab& tab : app.panes.tabs) {
        if (tab.split_partner && is_closing(*tab.split_partner)) tab.split_partner.reset();
    }

    if (app.panes.tabs.empty()) {
        app.panes.active_tab = 0;
        return;
    }
    // Keeps the same tab in view although its position moved: with A, B, C open and C active,
    // closing A moves active_tab from 2 to 1.
    if (active_id) {
        for (std::size_t i = 0; i < app.panes.tabs.size(); ++i) {
            if (app.panes.tabs[i].id == *active_id) {
                app.panes.active_tab = i;
                return;
            }
        }
    }
    // Reached when the active tab itself was closed. The tab now at the closed position takes
    // over, or the last one: closing index 2 of three tabs gives min(2, 1) = 1.
    app.panes.active_tab = std::min(tab_index, app.panes.tabs.size() - 1);
}

void apply_frame_request(App& app, FrameRequest request, const GuiContext& ctx) {
    std::visit(
        [&](auto& r) {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, TabInputRequest>) {
                Tab* tab = tab_with_id(app, r.tab_id);
                // Input for a tab that is gone or has no link is dropped, not kept for later.
                if (tab && tab->link) (void)tab->link->send_input(std::move(r.bytes));
            } else if constexpr (std::is_same_v<T, TabResizeRequest>) {
                // The grid is taken over also without a link, so a later link is not told it again.
                Tab* tab = tab_with_id(app, r.tab_id);
                if (!tab || r.grid == tab->sent_grid) return;
                tab->sent_grid = r.grid;
                if (tab->link) (void)tab->link->resize(r.grid.cols, r.grid.rows);
            } else if constexpr (std::is_same_v<T, TreeAction>) {
                apply_tree_action(app, std::move(r), ctx);
            } else if constexpr (std::is_same_v<T, SplitRequest>) {
                apply_split_request(app, std::move(r), ctx);
            } else if constexpr (std::is_same_v<T, AppAction>) {
                apply_app_action(app, std::move(r));
            } else if constexpr (std::is_same_v<T, ToolMessage>) {
                set_status(app, std::move(r.text), r.ok ? StatusKind::Success : StatusKind::Error);
            } else if constexpr (std::is_same_v<T, CheckUpdatesRequest>) {
                start_manual_update_check(app);
            } else if constexpr (std::is_same_v<T, ConnectRequest>) {
                connect_session(app, std::move(r.session), ConnectMode::NewTab, 0, ctx);
            } else if constexpr (std::is_same_v<T, ReconnectRequest>) {
                connect_session(app, std::move(r.session), ConnectMode::Replace, r.tab_id, ctx);
            } else {
                // A new alternative in FrameRequest without its own branch ends up here and stops
                // the build, instead of being treated as a close.
                static_assert(std::is_same_v<T, CloseRequest>);
                apply_close_request(app, r.tab_index, r.with_partner);
            }
        },
        request);
}

void apply_frame_requests(App& app, const GuiContext& ctx) {
    // First, while the active tab is still the one whose terminal was drawn.
    persist_tab_font_size(app);
    bool applied = false;
    // The queue is looked at afresh on each turn, so requests pushed while applying another still
    // run in this frame. The loop ends only on an empty queue, so a request must not keep pushing
    // a new one each time it is applied.
    while (std::optional<FrameRequest> request = app.requests.take_next()) {
        apply_frame_request(app, std::move(*request), ctx);
        applied = true;
    }
    // Last: a save this frame that kept a file aside is told even if its caller said nothing.
    tell_kept_library_files(app);
    if (applied) ctx.request_repaint();
}

}  // namespace qv
