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

// Tool windows (each absent while closed). Each tool's module defines its
// state in place of these; the members here are the ones the Tools page
// sets when it opens the tool.
struct ListToolState {};
struct TextEditorState {};
struct FolderCompareState {};
struct KeyGeneratorState {
    std::string comment;
};
struct NetworkScannerState {
    std::string addresses;
    std::string probe_ports;
};
struct PortScannerState {
    std::string host;
    std::string ports;
};

// The outcome of Open Terminal, handed over by its worker thread.
using OpenTerminalSlot = std::shared_ptr<ResultSlot<Result<void>>>;

// A status message raised by a tool window while it is drawn.
struct ToolMessage {
    std::string text;
    bool ok = false;
};

}  // namespace qv
