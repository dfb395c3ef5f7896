#pragma once
// Connecting a saved session: the one entry for every connect of the
// program, and the opening of an SSH tab with its running session task.

#include <cstdint>
#include <optional>
#include <string>

#include "app/tab.h"
#include "platform/window/window.h"
#include "session/session.h"

namespace qv {

struct App;

// RDP goes to the RDP launcher; a password session without a stored
// password waits in pending_connect for the password prompt; anything else
// opens its tab at once.
void connect_session(App& app, Session session, ConnectMode mode, std::uint64_t tab_id, const GuiContext& ctx);

// Builds the tab, starts its session task on the runtime and places the tab
// by mode. With AuthMethod::Key the password is the key's passphrase.
void open_ssh_tab(App& app, Session session, std::optional<std::string> password, ConnectMode mode,
                  std::uint64_t tab_id, const GuiContext& ctx);

// The terminal font size a tab of that session opens with.
float opening_font_size(const Session& session);

}  // namespace qv
