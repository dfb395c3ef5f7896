#pragma once
// Requests recorded while a frame is drawn and carried out at fixed points
// after the drawing, when nothing uses the tab list any more. A request
// recorded twice in one frame keeps the last recording.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

#include "app/app.h"
#include "platform/window/window.h"
#include "session/session.h"

namespace qv {

// From a tab's menu.
struct SplitRequest {
    // Open this session again as the right pane of that tab.
    struct SplitNew {
        Session session;
        std::uint64_t tab_id = 0;
    };
    // Show the partner tab beside that tab.
    struct SplitWith {
        std::uint64_t tab_id = 0;
        std::uint64_t partner_id = 0;
    };
    struct Unsplit {
        std::uint64_t tab_id = 0;
    };
    using Variant = std::variant<SplitNew, SplitWith, Unsplit>;
    Variant value;
};

// What the central area recorded in one frame.
struct CentralRequests {
    std::optional<std::size_t> pane_close;
    std::optional<SplitRequest> split;
    std::optional<ReconnectRequest> reconnect;
};

void apply_split_request(App& app, SplitRequest request, const GuiContext& ctx);

// Right after the central area: the pane close, the split, the tab body's
// reconnect, then the font-size store (every frame).
void apply_central_requests(App& app, CentralRequests requests, const GuiContext& ctx);

// The active tab's changed terminal font size goes into its session copy
// and, when it is saved, into the library; a failed save reports once.
void persist_tab_font_size(App& app);

// The end of the frame: the connect request, the reconnect request, the
// close request, then the notice of a library file kept aside that no
// caller has told yet (tell_kept_library_files).
void apply_end_of_frame_requests(App& app, const GuiContext& ctx);

// Closes the tab at that index (and its split partner with with_partner);
// an index past the end does nothing.
void apply_close_request(App& app, std::size_t tab_index, bool with_partner);

}  // namespace qv
