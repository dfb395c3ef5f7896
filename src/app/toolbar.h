#pragma once
// The toolbar row of the top bar: new SSH and RDP sessions, Close and
// Reconnect of the active tab, Reload, Import and Export of the library,
// Help, and the quick connect box.

#include <optional>

#include "app/app.h"
#include "app/help_menu.h"
#include "app/quick_connect.h"
#include "app/ui.h"

namespace qv {

// Where the row put its parts; a hidden command has no rectangle.
struct ToolbarLayout {
    PanelRect new_ssh, new_rdp;
    std::optional<PanelRect> close, reconnect;
    PanelRect reload, import;
    std::optional<PanelRect> export_;
    PanelRect separators[2];
    HelpButtonResult help;
    QuickConnectLayout quick_connect;
};

// The whole row at the cursor, acting on its clicks at once: the editor
// opens on new drafts, Close and Reconnect push their requests, Reload
// replaces the store, Import and Export open their windows. The Help menu's
// "Check for updates…" pushes a CheckUpdatesRequest; a language switch that
// settings.json could not remember is told on the status line.
ToolbarLayout draw_toolbar(App& app, const GuiContext& ctx);
void show_toolbar(App& app, const GuiContext& ctx);

// The layout of the last show_toolbar of this process (main thread only),
// for finding its parts in the real window.
const ToolbarLayout& last_toolbar_layout();

// Reload: the library read again from its sessions.json, and the count on
// the status line.
void reload_session_store(App& app);

}  // namespace qv
