/*
 * Turns the text typed in the toolbar box into a session and queues it as a connect request. The
 * text is parsed into a target, and the target becomes a session: a copy of the matching ssh
 * config alias, or one built from defaults. Drawing the box submits only on Enter, and nothing
 * connects here, since the request waits in the App's queue.
 */
#include "app/quick_connect.h"

#include <imgui.h>

#include "app/text_field.h"
#include "app/theme.h"
#include "core/numbers.h"
#include "core/text.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "core/uuid.h"
#include "import/ssh_config.h"
#include "platform/paths.h"

namespace qv {
namespace {

bool has_white_space(std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();) {
        const Utf8Char c = decode_utf8_char(s, pos);
        if (is_white_space(c.code_point)) return true;
        pos += c.length;
    }
    return false;
}

}  // namespace

std::optional<QuickTarget> parse_quick_connect(std::string_view text) {
    std::string_view s = trim_white_space(text);
    // The first trim has already removed a trailing space, so a bare "ssh" is not taken as the
    // prefix and is read as a host name.
    if (s.size() >= 4 && s.starts_with("ssh ")) s = trim_white_space(s.substr(4));
    // A space left inside means more than one word: "ssh -p 22 box" becomes "-p 22 box" and is
    // refused.
    if (s.empty() || has_white_space(s)) return std::nullopt;

    QuickTarget target;
    std::string_view rest = s;
    // "me@box:2222" gives the user "me" and the rest "box:2222", which then splits into "box" and
    // 2222. Without an "@" the user stays unset, so that later defaults can apply.
    if (const std::size_t at = s.find('@'); at != std::string_view::npos) {
        const std::string_view user = s.substr(0, at);
        rest = s.substr(at + 1);
        if (user.empty() || rest.empty()) return std::nullopt;
        target.user = std::string(user);
    }
    std::string_view host = rest;
    if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        target.port = parse_port(rest.substr(colon + 1));
        if (!target.port) return std::nullopt;
    }
    // Catches input such as ":22" or "me@:22", where a port was typed without a host.
    if (host.empty()) return std::nullopt;
    target.host = std::string(host);
    return target;
}

Session quick_connect_session(const QuickTarget& target) {
    // Only the host is looked up. A typed user or port wins over the alias's own value, and parts
    // left out keep what the alias says.
    if (std::optional<Session> alias = lookup_ssh_config_alias(target.host)) {
        if (target.user) alias->username = *target.user;
        if (target.port) alias->port = *target.port;
        return std::move(*alias);
    }
    Session s;
    s.id = new_uuid_v4();
    s.protocol = Protocol::Ssh;
    s.host = target.host;
    s.port = target.port.value_or(22);
    s.username = target.user ? *target.user : env_var("USERNAME").value_or("root");
    s.auth = AuthMethod::Password;
    s.rdp_embedded = true;
    s.rdp_fullscreen = true;
    s.rdp_width = 1920;
    s.rdp_height = 1080;
    s.rdp_store_credential = false;
    return s;
}

std::string_view quick_connect_format_error() {
    return tr("Quick connect format: user@host, user@host:port, or a ~/.ssh/config alias",
              "Format quick connect: pengguna@host, pengguna@host:port, atau alias ~/.ssh/config");
}

bool submit_quick_connect(App& app) {
    // The target owns copies of its strings, so emptying the box further down cannot disturb it.
    std::optional<QuickTarget> target = parse_quick_connect(app.toolbar.quick_connect_text);
    if (!target) {
        set_status(app, std::string(quick_connect_format_error()), StatusKind::Error);
        return false;
    }
    app.requests.push(ConnectRequest{quick_connect_session(*target)});
    app.toolbar.quick_connect_text.clear();
    return true;
}

QuickConnectLayout draw_quick_connect(App& app, const GuiContext& ctx) {
    QuickConnectLayout layout;
    ImGui::BeginGroup();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + 14.0f));
    {
        ScopedFont font(ctx, 10.5f);
        coloured_text("Quick connect", rgb(colours::kAccent));
        // The rectangle belongs to the last item drawn, so it has to be read before the field is
        // added.
        layout.label = PanelRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    }
    const TextField field = text_field("##quick_connect", app.toolbar.quick_connect_text,
                                       {.hint = tr("user@host:port", "pengguna@host:port"),
                                        .width = 210.0f,
                                        .flags = ImGuiInputTextFlags_EnterReturnsTrue});
    layout.field = field.box;
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        text_unformatted(tr("user@host, user@host:port, or a Host alias from ~/.ssh/config (e.g. wsl, as in `ssh wsl`)",
                            "pengguna@host, pengguna@host:port, atau alias Host dari ~/.ssh/config (mis. wsl, "
                            "seperti `ssh wsl`)"));
        ImGui::EndTooltip();
    }
    ImGui::EndGroup();
    // Enter leaves the field and submits; other ways of leaving it do nothing.
    if (field.entered) submit_quick_connect(app);
    return layout;
}

void show_quick_connect(App& app, const GuiContext& ctx) { (void)draw_quick_connect(app, ctx); }

}  // namespace qv
