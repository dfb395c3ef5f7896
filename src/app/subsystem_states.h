#pragma once
// State records that the application holds for its neighbours: the session
// editor and folder dialog of the sidebar, and the tool windows. The
// application creates them absent or empty; what they do is their
// subsystems' own, and the tool records gain their members there.

#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/result_slot.h"
#include "session/session.h"
#include "tools/folder_compare.h"
#include "tools/text_editor.h"
#include "tools/key_generator.h"
#include "tools/scanner_states.h"
// ListToolState and OpenTerminalSlot, the outcome of Open Terminal.
#include "tools/list_tool.h"

namespace qv {

// The session editor window; absent while it is closed.
struct SessionEditor {
    Session draft;
    std::string password;           // empty: keep the stored one
    std::optional<Session> source;  // the saved session a duplicate was made from
    bool is_edit = false;           // the draft edits a saved session
};

// The folder dialog; absent while it is closed.
struct FolderDialog {
    std::string parent;                   // empty: the top level
    std::string name;                     // the name field's text
    std::optional<std::string> renaming;  // full path of the folder being renamed
    std::optional<std::string> error;     // shown in the dialog
};

}  // namespace qv
