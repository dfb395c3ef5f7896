#pragma once
// The update prompt, a strip below the toolbar that announces a newer
// version, and the Updates window with the versions, the change notes and
// the link to the download page. Both send the user to the product page;
// nothing is downloaded here.

#include <optional>
#include <string>
#include <vector>

#include "app/ui.h"
#include "app/update_types.h"
#include "platform/window/window.h"

namespace qv {

struct App;

// Where the prompt put its parts and what was clicked.
struct UpdatePromptResult {
    PanelRect label, download, later;
    std::optional<PanelRect> whats_new;  // only with notes
    bool whats_new_clicked = false;
};

// The prompt's row for an available version: the label, "Open the download
// page", "What's new" (only when change_log holds notes) and "Later", which
// sets dismissed. Draws nothing for UpdateNone.
UpdatePromptResult show_update_prompt(const UpdateState& state, const std::vector<Notes>& change_log,
                                      bool& dismissed);

// The prompt is drawn while a version is available and "Later" was not
// clicked in this run.
bool update_prompt_visible(const App& app);
// Its height across a panel of that width: the row with its margins of 6
// points above and below; a label that does not fit beside the buttons
// wraps and makes the row taller.
float update_prompt_height(const App& app, float panel_width);
// The prompt as a top panel over rect (margins 10 and 6, fill #E4EFFA); its
// "What's new" opens the Updates window after the panel.
UpdatePromptResult update_prompt_panel(App& app, const PanelRect& rect);

// "Updates" / "Pembaruan", with the id that keeps it one window.
std::string updates_window_title();

// Where the window's body put its parts.
struct UpdatesWindowLayout {
    PanelRect window;
    bool spinner = false;
    std::optional<PanelRect> note;
    std::optional<PanelRect> heading;
    std::optional<PanelRect> change_log;  // the scroll area
    std::optional<PanelRect> download;
};

// A spinner and "Checking for updates…" on one row.
void show_checking_spinner(const GuiContext& ctx);
// Each entry: a space, "Version {}" and its lines in the current language.
void show_change_log(const std::vector<Notes>& change_log);
// The window's body by state (content 420 points wide).
void show_updates_window(const GuiContext& ctx, const App& app, UpdatesWindowLayout& layout);

// The Updates window while app.updater.show_updates is true: fixed at the centre of
// the main window, neither movable, resizable nor collapsible; its close
// button sets show_updates to false.
UpdatesWindowLayout show_updates_window_frame(App& app, const GuiContext& ctx);

}  // namespace qv
