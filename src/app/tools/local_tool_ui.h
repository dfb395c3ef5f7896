#pragma once
// Drawing helpers shared by the local tools' windows.

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui.h"

namespace qv {

class GuiContext;

// The ASCII table and the tunnels overview are drawn without the GUI
// context; the text editor and folders diff windows, drawn before them in
// every frame, note it here for them.
void note_tool_gui_context(const GuiContext& ctx);

// The interface (or monospace) font of that size from the noted context's
// fonts (a size the atlas lacks is baked for a later frame), else the one of
// exactly that size in the toolkit's atlas; null when there is none.
ImFont* baked_font(float size, bool mono);

// Pushes the font when there is one; pops it at the end of the scope.
class ScopedBakedFont {
public:
    ScopedBakedFont(float size, bool mono);
    ~ScopedBakedFont();
    ScopedBakedFont(const ScopedBakedFont&) = delete;
    ScopedBakedFont& operator=(const ScopedBakedFont&) = delete;

private:
    bool pushed_ = false;
};


// A window title as the toolkit shows it: "##" would hide the rest and
// "###" change the window's identity, so every "#" that follows a "#" gets a
// thin space before it.
std::string title_for_toolkit(std::string_view title);

// Where the local tools' windows drew the controls a test clicks, as of the
// frame that drew them last.
struct LocalToolRects {
    std::vector<PanelRect> tunnel_edit, tunnel_connect;  // per listed session
    std::optional<PanelRect> add_tunnel;
    std::optional<PanelRect> editor_save, editor_text, editor_discard;
    std::optional<PanelRect> compare;
};
LocalToolRects& local_tool_rects();
PanelRect tool_item_rect();

}  // namespace qv
