#pragma once
// The bodies of the session editor window (form, tunnel grid, Save and
// Cancel) and of the folder dialog. They edit the state in place and report
// the buttons pressed; the windows act on them. Each returns where it put
// its parts, for callers (and tests) that want to know.

#include <string>
#include <vector>

#include "app/subsystem_states.h"
#include "app/ui.h"
#include "session/session.h"

namespace qv {

struct TunnelRowLayout {
    PanelRect kind, local_port, target_host, target_port, remove;
};

struct SessionEditorLayout {
    PanelRect window;
    // The form's labels in the order shown, and the controls of its rows
    // (empty rectangles for rows not shown).
    std::vector<std::string> labels;
    PanelRect name, folder, choose, host, port, user;
    PanelRect display_note, full_screen, rdp_width, rdp_height;
    PanelRect auth_password, auth_key, auth_agent, key_file, password;
    // The SSH tunnel section.
    PanelRect tunnels_header, tunnel_note, add_tunnel;
    bool tunnels_open = false;
    std::vector<TunnelRowLayout> tunnels;
    PanelRect save, cancel;
    bool save_enabled = false;
    // The notes under fields that keep a text they cannot edit, in drawing order.
    std::vector<PanelRect> kept_notes;
};

struct EditorButtons {
    bool save = false;
    bool cancel = false;
};

// The form grid over the draft and the typed password.
void show_editor_form(SessionEditor& editor, const std::vector<std::string>& folders, SessionEditorLayout& layout);
// The tunnel section's body over the list.
void show_editor_tunnels(std::vector<Forward>& forwards, SessionEditorLayout& layout);
// Save (enabled only for a valid draft) and Cancel.
void show_editor_buttons(bool valid, EditorButtons& pressed, SessionEditorLayout& layout);
// The whole window body: form, tunnels for SSH, buttons.
SessionEditorLayout show_session_editor(SessionEditor& editor, const std::vector<std::string>& folders,
                                        EditorButtons& pressed);

struct FolderDialogLayout {
    PanelRect window, parent_line, field, error, ok, cancel;
    PanelRect field_note;  // under a name the field keeps as it is; empty otherwise
};

struct FolderDialogButtons {
    bool ok = false;  // OK, or Enter in the name field
    bool cancel = false;
};

// The folder dialog's body; the name field holds the keyboard while nothing
// else is in use.
FolderDialogLayout show_folder_dialog(FolderDialog& dialog, FolderDialogButtons& pressed);

}  // namespace qv
