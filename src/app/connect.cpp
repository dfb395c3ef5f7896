/*
 * Turns a saved session into a running connection and a tab that shows it. First the protocol and
 * password are settled: RDP is handed on, an SSH session lacking its password is parked in the
 * dialogs' state, and the rest go straight to opening a tab. Opening makes one set of channels,
 * gives one side to a task on the runtime and the other to the tab, then places the tab by the
 * connect mode. The tab starts as connecting, without waiting for the network.
 */
#include "app/connect.h"

#include <utility>

#include "app/app.h"
#include "app/rdp.h"
#include "core/text.h"
#include "forward/forward.h"
#include "session/keychain.h"
#include "sftp/worker.h"
#include "ssh/session_task.h"

namespace qv {

float opening_font_size(const Session& session) {
    if (!session.font_size) return term::kDefaultFontSize;
    return term::clamp_font_size(static_cast<float>(*session.font_size));
}

// No status and a status of 0 read the same; another value is shown, as in "Session closed (code
// 1)."
std::string session_closed_text(std::optional<std::uint32_t> exit_status) {
    if (exit_status && *exit_status != 0) return trf("Session closed (code {}).", "Sesi ditutup (kode {}).", *exit_status);
    return std::string(tr("Session closed.", "Sesi ditutup."));
}

void connect_session(App& app, Session session, ConnectMode mode, std::uint64_t tab_id, const GuiContext& ctx) {
    if (session.protocol == Protocol::Rdp) {
        launch_rdp(app, std::move(session));
        return;
    }
    std::optional<std::string> password = load_session_password(session.id);
    // Only password authentication stops here; with another method a missing password is passed on
    // as nullopt. Mode and tab id are kept with the session so that the request can later be taken
    // up as it was made.
    if (session.auth == AuthMethod::Password && !password) {
        app.dialogs.pending_connect = PendingConnect{mode, tab_id, std::move(session), std::string(), true};
        return;
    }
    open_ssh_tab(app, std::move(session), std::move(password), mode, tab_id, ctx);
}

void open_ssh_tab(App& app, Session session, std::optional<std::string> password, ConnectMode mode,
                  std::uint64_t tab_id, const GuiContext& ctx) {
    const float font_size = opening_font_size(session);
    // The callback can run after this function has returned, so it holds a copy of the context and
    // not the reference.
    GuiContext repaint_ctx = ctx;
    SessionChannels channels = make_session_channels([repaint_ctx] { repaint_ctx.request_repaint(); });

    // The task gets a clone because the original moves into the tab below. Its 100 by 30 grid must
    // match the tab's sent_grid, which records what the task was given.
    SessionTask task{
        // The UI keeps no sender: the receiver sees the end once the task
        // and everything it started are gone.
        .sink = std::move(channels.sink),
        .session = clone_session(session),
        .password = std::move(password),
        .commands = std::move(channels.commands),
        .sftp_commands = std::move(channels.sftp_commands),
        .cols = 100,
        .rows = 30,
        .start_sftp_worker = sftp_worker_starter(),
        .start_tunnels = tunnel_starter(),
        .output_backlog = channels.output_backlog,
        .typed_input = channels.typed_input,
    };
    if (app.session_timing) task.timing = *app.session_timing;
    spawn_ssh_session_task(app.runtime->executor(), std::move(task));

    // The initialisers run in order, so the title is read from the session before the session is
    // moved. The font size was taken further up for the same reason.
    Tab tab{
        .id = ++app.panes.next_tab_id,
        .title = session_label(session),
        .session = std::move(session),
        .state = TabState{TabState::Connecting{std::string(tr("Connecting…", "Menghubungi…"))}},
        .terminal = term::TerminalState(std::nullopt),  // font size below
        .sftp = SftpBrowser{},
        .link = std::move(channels.link),
        .host_key_prompt = std::nullopt,
        .split_partner = std::nullopt,
        .split_ratio = 0.5f,
        .sent_grid = GridSize{100, 30},
        .stored_font_size = font_size,
    };
    tab.terminal.font_size = tab.stored_font_size;

    // The new tab takes over the old one's id, so a partner naming that id still finds it, and its
    // place in the list. If no tab has the id any more, the loop ends without a match and the new
    // tab is appended below.
    if (mode == ConnectMode::Replace) {
        for (std::size_t i = 0; i < app.panes.tabs.size(); ++i) {
            Tab& old = app.panes.tabs[i];
            if (old.id != tab_id) continue;
            if (old.link) (void)old.link->close();
            tab.id = old.id;
            tab.split_partner = old.split_partner;
            tab.split_ratio = old.split_ratio;
            app.panes.tabs[i] = std::move(tab);
            app.panes.active_tab = i;
            return;
        }
    } else if (mode == ConnectMode::Split) {
        for (Tab& t : app.panes.tabs) {
            if (t.id != tab_id) continue;
            // Only the existing tab records the link, which makes it the owner on the left. If it
            // already has a partner it keeps that one, and the new tab opens unsplit.
            if (!t.split_partner) t.split_partner = tab.id;
            break;
        }
    }
    app.panes.tabs.push_back(std::move(tab));
    app.panes.active_tab = app.panes.tabs.size() - 1;
}

}  // namespace qv
