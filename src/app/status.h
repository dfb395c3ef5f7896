#pragma once
// The status line's kinds and their colours.

#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "app/status_kind.h"
#include "app/text_fit.h"
#include "app/ui.h"

namespace qv {

struct StatusColours {
    ImU32 text;
    ImU32 background;
};

StatusColours status_colours(StatusKind kind);

// "v" and the version constant, shown at the right end of the status bar.
std::string version_label();

// The bar's height: at least 20 points, more when its fonts need it.
float status_bar_height(const GuiContext& ctx);

// The message and the library path sharing `room` points of the bar (what
// the version and the separator leave, less the gap between the two). Both
// stay whole when they fit; otherwise each keeps what it needs up to half
// the room and the other takes the rest: the message cut at its end, the
// path shortened from its start, each with "…".
struct StatusRowFit {
    FittedText text, path;
};
StatusRowFit fit_status_row(std::string_view text, std::string_view path, float room, const TextWidth& text_width,
                            const TextWidth& path_width);

// Where the status bar put its parts, for callers that want to know.
struct StatusBarLayout {
    PanelRect text, path, separator, version;
    std::string shown_text, shown_path;  // as drawn
    bool tooltip = false;                // the whole message (and path) beside the pointer
};

// One horizontal row inside the status panel: the status text in its kind's
// colour at 11.5 points; at the right end, from right to left, the version at
// 11 points, a separator and the library path at 11 points, both grey. A
// message or path that had to be cut is shown whole in a tooltip.
StatusBarLayout show_status_bar(const GuiContext& ctx, const PanelRect& row, std::string_view text,
                                StatusKind kind, std::string_view sessions_path);

// The bottom panel with its fill and margins, holding show_status_bar.
StatusBarLayout show_status_row(const GuiContext& ctx, const PanelRect& rect, std::string_view text,
                                StatusKind kind, std::string_view sessions_path);

}  // namespace qv
