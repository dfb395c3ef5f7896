#pragma once
// The session editor's state changes: the three kinds of draft, the rule
// that enables Save, and Save itself; and the folder dialog's openings and
// its OK. Pure functions over the App, so the windows only draw and ask.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/subsystem_states.h"
#include "session/session.h"
#include "session/store.h"

namespace qv {

struct App;

// A new draft in the folder (empty: top level), no password, no source.
SessionEditor new_session_editor(Protocol protocol, std::string folder = {});
// A new draft for a host found by a tool: named after the host, with its port.
SessionEditor new_session_editor_to_host(std::string host, std::uint16_t port, Protocol protocol);
// A copy of the saved session, editing it under its own id.
SessionEditor edit_session_editor(const Session& session);
// The editor on the stored session with that id; none when there is no such session.
std::optional<SessionEditor> edit_session_editor_by_id(const SessionStore& store, std::string_view id);
// A copy under a new id named "{label} (copy)" in the current language; its
// stored password is copied on Save unless another one is typed.
SessionEditor duplicate_session_editor(const Session& session);

// "Edit session", "Duplicate session" or "New session", with the window's
// fixed identity after "###".
std::string session_editor_title(const SessionEditor& editor);

// Host (and for SSH the user) not blank, a port, and every SSH tunnel with
// its local port and, unless it is a SOCKS one, its target host and port.
bool is_session_draft_valid(const Session& draft);

// Takes the editor out of the App (the window closes), stores the typed
// password (or a duplicate's source password), writes the session and puts
// the outcome on the status line. Host and user name are stored trimmed.
void save_session_editor(App& app);

// The folder dialog for a new folder under the parent (empty: top level).
FolderDialog new_folder_dialog(std::string parent);
// The folder dialog renaming the folder at the path: parent and name are the
// path split at its last "/".
FolderDialog rename_folder_dialog(std::string_view path);

// "Rename folder", "New subfolder" or "New folder", with the fixed identity.
std::string folder_dialog_title(const FolderDialog& dialog);

// The dialog's OK: a failed check leaves the dialog open with its message;
// otherwise the dialog closes, the folder is made or renamed and the outcome
// goes to the status line. Nothing happens without a dialog.
void apply_folder_dialog(App& app);

}  // namespace qv
