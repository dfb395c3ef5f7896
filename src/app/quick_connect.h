#pragma once
// Quick connect: the text box at the end of the toolbar. "user@host:port",
// optionally after "ssh ", or a Host alias of ~/.ssh/config, becomes the
// App's connect request; nothing is saved to the library.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/ui.h"
#include "session/session.h"

namespace qv {

struct QuickTarget {
    std::optional<std::string> user;
    std::string host;
    std::optional<std::uint16_t> port;

    friend bool operator==(const QuickTarget&, const QuickTarget&) = default;
};

// The typed text read as a target; none when it breaks the format. The
// split is at the first "@" and at the last ":"; a port is 0..65535 with an
// optional leading "+". Touches nothing.
std::optional<QuickTarget> parse_quick_connect(std::string_view text);

// The session a target connects to: the ~/.ssh/config alias equal to the
// host with the typed user and port put in, else a new SSH session (port
// 22, user USERNAME when set, else "root").
Session quick_connect_session(const QuickTarget& target);

// "Quick connect format: …", the status text of a rejected text.
std::string_view quick_connect_format_error();

// Acts on the App's box text as Enter does: on success the box is emptied
// and the session becomes the connect request; otherwise the text stays
// and the status line shows the format error. Returns success.
bool submit_quick_connect(App& app);

struct QuickConnectLayout {
    PanelRect label, field;
};

// The label and the 210-point field, top to bottom; Enter in the field
// submits. Draws into a group at the cursor.
QuickConnectLayout draw_quick_connect(App& app, const GuiContext& ctx);
void show_quick_connect(App& app, const GuiContext& ctx);

}  // namespace qv
