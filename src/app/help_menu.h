#pragma once
// The Help menu: the manual update check, the interface language, the
// product's web page and the About window.

#include <optional>
#include <string_view>

#include "app/ui.h"
#include "core/error.h"
#include "core/language.h"

namespace qv {

// Where the menu put its entries, for callers that want to know.
struct HelpMenuItems {
    PanelRect check_updates, english, indonesian, website, about;
    // A language entry switched the language this frame but settings.json
    // could not remember it: for the status line.
    std::optional<Error> settings_error;
};

// The menu's body, at least min_width (and 210) points wide. "Check for
// updates…" only sets check_updates_requested; "About Quorvane" sets
// show_about; the language entries call switch_language; the website entry
// opens the product page.
HelpMenuItems show_help_menu(const GuiContext& ctx, float min_width, bool& check_updates_requested,
                             bool& show_about);

// Switches the interface language at once and remembers it in settings.json
// (also when it is already the current one). The error is the save's: the
// language is switched all the same.
Result<void> switch_language(UiLanguage language);

// The Help button of the toolbar with its popup under it. A click on the
// button toggles the popup; Escape, or a click anywhere but on the button,
// closes it (a click on an entry too, after the entry has acted). The open
// state lives in ImGui's memory of the current window.
struct HelpButtonResult {
    PanelRect button;
    std::optional<PanelRect> popup;  // while open
    std::optional<HelpMenuItems> items;
};
HelpButtonResult show_help_button(const GuiContext& ctx, bool& check_updates_requested, bool& show_about);

// The menu was left open by the previous frame (so it takes this frame's keys).
bool help_menu_was_open();
// Where the Help button was last drawn in the current ImGui context.
std::optional<PanelRect> last_help_button();

}  // namespace qv
