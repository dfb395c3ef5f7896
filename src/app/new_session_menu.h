#pragma once
// New session drafts for the session editor, and the small menu that
// offers them.

#include <optional>

#include "app/subsystem_states.h"
#include "app/ui.h"
#include "session/session.h"

namespace qv {

// A new session with a fresh id: port 22 for SSH, 3389 for RDP, empty texts,
// password authentication, a 1920 x 1080 RDP desktop (embedded, full
// screen, credentials not kept), no tunnels, no font size.
Session new_session_draft(Protocol protocol);

// Replaces any open editor, unsaved changes and all, with a new draft: no
// password, no source, not editing a saved session.
void open_new_session_draft(std::optional<SessionEditor>& editor, Protocol protocol);

struct NewSessionMenuItems {
    PanelRect ssh, rdp;
};

// The menu's body: "New SSH session" and "New RDP session". Each opens the
// editor on a new draft; inside a popup the entry closes it.
NewSessionMenuItems show_new_session_menu(std::optional<SessionEditor>& editor);

}  // namespace qv
