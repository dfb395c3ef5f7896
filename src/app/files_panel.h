#pragma once
// The Files view of the side panel for the active SSH tab: the tab's title,
// "Opening SFTP…" or why Files are not available, and once SFTP is ready the
// toolbar, the path line, the name line and the delete question, the error
// or notice line, the remote folder's rows with their tooltips and menus,
// the remote edits and the transfers. Clicks change the tab's SftpBrowser
// through the actions of sftp/browser_actions.h; every frame that draws the
// panel ends by sending what the tab's Files state has queued.

#include <cstdint>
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

// Where the panel drew its parts this frame (empty rectangles: not drawn).
struct FilesPanelLayout {
    struct Row {
        std::string path;
        bool parent = false;
        PanelRect rect;
    };
    struct EditRow {
        std::uint64_t id = 0;
        PanelRect name, stop, open;
    };
    struct TransferRow {
        std::uint64_t id = 0;
        PanelRect rect;
    };
    struct MenuItem {
        std::string label;
        bool enabled = true;
        PanelRect rect;
    };
    std::vector<Row> rows;
    PanelRect up, reload, new_folder, upload, download;
    bool download_enabled = false;
    PanelRect path_field;
    PanelRect name_field, name_save, name_cancel;
    bool name_field_kept = false;
    PanelRect delete_button, delete_cancel;
    PanelRect list;
    bool spinner = false;
    bool veil = false;
    PanelRect edits_clear, transfers_clear;
    std::vector<EditRow> edits;          // newest first, as shown
    std::vector<TransferRow> transfers;  // newest first, as shown
    std::vector<MenuItem> menu;          // the open row menu's items
};

FilesPanelLayout show_files_panel(App& app, const GuiContext& ctx, const PanelRect& inner);

}  // namespace qv
