#pragma once
// The Files view of the side panel for the active SSH tab. For now the
// essentials: the tab's title, "Opening SFTP…" or why Files are not
// available, the error line and the listing as plain rows in which a double
// click opens a folder. Every frame that draws it sends the commands the
// tab's Files state has queued.

#include <string>
#include <vector>

#include "app/tab.h"
#include "app/ui.h"
#include "platform/window/window.h"

namespace qv {

struct App;

// Sends the tab's queued SftpCommands in order and empties the queue; with
// no link (the session has ended) they are dropped. A command the worker can
// no longer take is dropped too.
void flush_sftp_queue(Tab& tab);

// Where the panel drew its rows, by remote path ("..": the parent folder row).
struct FilesPanelLayout {
    struct Row {
        std::string path;
        bool parent = false;
        PanelRect rect;
    };
    std::vector<Row> rows;
};

FilesPanelLayout show_files_panel(App& app, const GuiContext& ctx, const PanelRect& inner);

}  // namespace qv
