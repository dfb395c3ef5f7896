#pragma once
// The SSH tunnels overview: the saved SSH sessions and their port forwards,
// derived afresh from the library every frame.

#include <string>
#include <vector>

#include "session/session.h"

namespace qv {

// Every saved SSH session, in the library's order (RDP sessions never).
std::vector<const Session*> ssh_sessions(const std::vector<Session>& sessions);

// The SSH sessions that have at least one tunnel, in the same order.
std::vector<const Session*> sessions_with_tunnels(const std::vector<Session>& sessions);

// "{user}@{host}:{port}", also with an empty user name.
std::string tunnel_session_address(const Session& session);

// "    127.0.0.1:{local} -> {host}:{port}" (the target host trimmed), or
// "    SOCKS 127.0.0.1:{local}".
std::string tunnel_line(const Forward& forward);

}  // namespace qv
