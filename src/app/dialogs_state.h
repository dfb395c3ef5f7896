#pragma once
// The windows over the main window: the password prompt of a waiting
// connect, the session editor and folder dialog, import, export and About.
// Each is absent (or its flag false) while it is closed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/subsystem_states.h"
#include "app/tab.h"
#include "import/candidates.h"
#include "platform/window/window.h"
#include "session/export.h"
#include "session/session.h"

namespace qv {

// A connect of a password-authenticated session waiting for the password prompt.
struct PendingConnect {
    ConnectMode mode = ConnectMode::NewTab;
    std::uint64_t tab_id = 0;
    Session session;
    std::string password;
    bool remember = true;
};

struct DialogsState {
    std::optional<PendingConnect> pending_connect;
    std::optional<SessionEditor> editor;
    std::optional<FolderDialog> folder_dialog;
    std::optional<ImportResult> import_dialog;
    std::optional<std::vector<ExportEntry>> export_dialog;
    bool show_about = false;
    std::optional<Texture> about_icon;
};

}  // namespace qv
