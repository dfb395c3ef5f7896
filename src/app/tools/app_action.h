#pragma once
// What a tool window asks of the application while it is drawn; it waits
// in the frame's requests (app/frame_requests.h).

#include <cstdint>
#include <string>
#include <variant>

#include "session/session.h"

namespace qv {

struct AppAction {
    // Opens the saved session in the session editor.
    struct Edit {
        std::string session_id;
    };
    // Connects the saved session in a new tab, in this frame.
    struct Connect {
        std::string session_id;
    };
    // Opens the session editor on a new session to the host.
    struct NewSessionToHost {
        std::string host;
        std::uint16_t port = 0;
        Protocol protocol = Protocol::Ssh;
    };

    std::variant<Edit, Connect, NewSessionToHost> value;
};

}  // namespace qv
