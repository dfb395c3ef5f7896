#pragma once
// Changes asked for while a frame is drawn wait here until the drawing is
// over. Drawing walks the tab list, the session list and the tools' states,
// and the toolkit keeps ids and open popups for the windows of this frame;
// opening or closing a tab, a window or a connection in the middle would
// pull those from under the code that is drawing them. So the views push a
// request, and update_frame hands the queue to apply_frame_requests
// (app/requests.h) once, after the last window of the frame.
//
// Requests are applied by kind in the order of FrameRequest's alternatives,
// and within a kind in the order they were pushed. Closes come last, so the
// tab index a close names is still the one that was drawn. A kind marked
// single keeps only its last request of a frame.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app/sidebar/tree_action.h"
#include "app/tab.h"
#include "app/tools/app_action.h"
#include "session/session.h"

namespace qv {

// Bytes the terminal of that tab produced (keys, paste, pointer reports).
struct TabInputRequest {
    std::uint64_t tab_id = 0;
    std::vector<std::uint8_t> bytes;
};

// The terminal of that tab now has that grid; the session's PTY follows.
struct TabResizeRequest {
    std::uint64_t tab_id = 0;
    GridSize grid;
};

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

// A tool's line for the status line; of a frame's lines the last one shows.
struct ToolMessage {
    std::string text;
    bool ok = false;
};

// "Check for updates…" from the Help menu.
struct CheckUpdatesRequest {};

// Open the session in a new tab.
struct ConnectRequest {
    Session session;
};

// Replace that tab by a new connection of the session.
struct ReconnectRequest {
    std::uint64_t tab_id = 0;
    Session session;
};

// Close that tab, and with with_partner also its split partner.
struct CloseRequest {
    std::size_t tab_index = 0;
    bool with_partner = false;
};

using FrameRequest = std::variant<TabInputRequest, TabResizeRequest, TreeAction, SplitRequest, AppAction, ToolMessage,
                                  CheckUpdatesRequest, ConnectRequest, ReconnectRequest, CloseRequest>;

// The kinds of which a frame keeps only the last request.
template <class T>
inline constexpr bool kSingleRequest =
    std::is_same_v<T, TreeAction> || std::is_same_v<T, SplitRequest> || std::is_same_v<T, CheckUpdatesRequest> ||
    std::is_same_v<T, ConnectRequest> || std::is_same_v<T, ReconnectRequest> || std::is_same_v<T, CloseRequest>;

class FrameRequests {
public:
    template <class T>
    void push(T request) {
        if constexpr (kSingleRequest<T>) {
            std::erase_if(queue_, [](const FrameRequest& r) { return std::holds_alternative<T>(r); });
        }
        queue_.emplace_back(std::in_place_type<T>, std::move(request));
    }

    // The next request to apply, taken out of the queue; none when empty.
    std::optional<FrameRequest> take_next();

    // The first waiting request of that kind, for callers that look before
    // the end of the frame.
    template <class T>
    const T* find() const {
        for (const FrameRequest& r : queue_)
            if (const T* t = std::get_if<T>(&r)) return t;
        return nullptr;
    }
    bool empty() const { return queue_.empty(); }
    std::size_t size() const { return queue_.size(); }
    void clear() { queue_.clear(); }

private:
    std::vector<FrameRequest> queue_;
};

// A tree request takes the tree's slot in the queue.
template <class T>
void raise_tree_action(FrameRequests& requests, T request) {
    requests.push(TreeAction{std::move(request)});
}

}  // namespace qv
