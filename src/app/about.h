#pragma once
// The About window: icon, name, description, a small table and a credit line.

#include <optional>
#include <string>
#include <string_view>

#include "app/ui.h"
#include "app/update_types.h"
#include "platform/window/window.h"

namespace qv {

// The Updates row: "checked automatically", or the announced version and
// " available", in the current language.
std::string about_update_text(const UpdateState& state);
// Always "portable" (Indonesian "portabel").
std::string about_edition_label();

// "About Quorvane" / "Tentang Quorvane", with the id that keeps it one window.
std::string about_window_title();

struct AboutLayout {
    PanelRect window;
    PanelRect website_link;
    bool icon_drawn = false;
};

// Draws the window while open is true, fixed in the centre of the main
// window; its close button sets open to false.
AboutLayout show_about_window(const GuiContext& ctx, bool& open, std::string_view update_text,
                              std::string_view edition, const std::optional<Texture>& icon);

}  // namespace qv
