#include "app/requests.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/connect.h"
#include "app/library_status.h"
#include "core/text.h"

namespace qv {
namespace {

Tab* tab_with_id(App& app, std::uint64_t id) {
    for (Tab& tab : app.tabs)
        if (tab.id == id) return &tab;
    return nullptr;
}

std::optional<std::uint64_t> active_tab_id(const App& app) {
    if (app.active_tab < app.tabs.size()) return app.tabs[app.active_tab].id;
    return std::nullopt;
}

}  // namespace

void apply_split_request(App& app, SplitRequest request, const GuiContext& ctx) {
    if (auto* split = std::get_if<SplitRequest::SplitNew>(&request.value)) {
        connect_session(app, std::move(split->session), ConnectMode::Split, split->tab_id, ctx);
    } else if (auto* with = std::get_if<SplitRequest::SplitWith>(&request.value)) {
        for (std::size_t i = 0; i < app.tabs.size(); ++i) {
            if (app.tabs[i].id != with->tab_id) continue;
            app.tabs[i].split_partner = with->partner_id;
            app.active_tab = i;
            break;
        }
    } else if (auto* unsplit = std::get_if<SplitRequest::Unsplit>(&request.value)) {
        if (Tab* tab = tab_with_id(app, unsplit->tab_id)) tab->split_partner.reset();
    }
}

void apply_central_requests(App& app, CentralRequests requests, const GuiContext& ctx) {
    if (requests.pane_close) app.close_request = CloseRequest{*requests.pane_close, false};
    if (requests.split) apply_split_request(app, std::move(*requests.split), ctx);
    if (requests.reconnect) app.reconnect_request = std::move(*requests.reconnect);
    persist_tab_font_size(app);
}

void persist_tab_font_size(App& app) {
    if (app.active_tab >= app.tabs.size()) return;
    Tab& tab = app.tabs[app.active_tab];
    const float size = tab.terminal.font_size;
    // A size that is not a number always counts as changed.
    if (!std::isnan(size) && size == tab.stored_font_size) return;
    tab.stored_font_size = size;
    std::optional<double> stored;
    if (size != 13.0f) stored = static_cast<double>(size);
    tab.session.font_size = stored;

    auto saved = std::find_if(app.store.sessions.begin(), app.store.sessions.end(),
                              [&](const Session& s) { return s.id == tab.session.id; });
    // A session that was never saved (quick connect) keeps its size in the tab.
    if (saved == app.store.sessions.end()) return;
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
    if (tab_index >= app.tabs.size()) return;
    std::vector<std::uint64_t> closing{app.tabs[tab_index].id};
    if (with_partner && app.tabs[tab_index].split_partner) closing.push_back(*app.tabs[tab_index].split_partner);
    auto is_closing = [&](std::uint64_t id) { return std::find(closing.begin(), closing.end(), id) != closing.end(); };

    for (Tab& tab : app.tabs) {
        if (is_closing(tab.id) && tab.link) (void)tab.link->commands.send(SessionCommand::Close{});
    }
    std::optional<std::uint64_t> active_id = active_tab_id(app);
    std::erase_if(app.tabs, [&](const Tab& tab) { return is_closing(tab.id); });
    for (Tab& tab : app.tabs) {
        if (tab.split_partner && is_closing(*tab.split_partner)) tab.split_partner.reset();
    }

    if (app.tabs.empty()) {
        app.active_tab = 0;
        return;
    }
    if (active_id) {
        for (std::size_t i = 0; i < app.tabs.size(); ++i) {
            if (app.tabs[i].id == *active_id) {
                app.active_tab = i;
                return;
            }
        }
    }
    app.active_tab = std::min(tab_index, app.tabs.size() - 1);
}

void apply_end_of_frame_requests(App& app, const GuiContext& ctx) {
    if (auto session = std::exchange(app.connect_request, std::nullopt)) {
        connect_session(app, std::move(*session), ConnectMode::NewTab, 0, ctx);
    }
    if (auto reconnect = std::exchange(app.reconnect_request, std::nullopt)) {
        connect_session(app, std::move(reconnect->session), ConnectMode::Replace, reconnect->tab_id, ctx);
    }
    if (auto close = std::exchange(app.close_request, std::nullopt)) {
        apply_close_request(app, close->tab_index, close->with_partner);
    }
    // Last: a save this frame that kept a file aside is told even if its caller said nothing.
    tell_kept_library_files(app);
}

}  // namespace qv
