#include "tools/ssh_tunnels.h"

#include <fmt/format.h>

#include "core/unicode.h"

namespace qv {

std::vector<const Session*> ssh_sessions(const std::vector<Session>& sessions) {
    std::vector<const Session*> out;
    for (const Session& s : sessions) {
        if (s.protocol == Protocol::Ssh) out.push_back(&s);
    }
    return out;
}

std::vector<const Session*> sessions_with_tunnels(const std::vector<Session>& sessions) {
    std::vector<const Session*> out;
    for (const Session* s : ssh_sessions(sessions)) {
        if (!s->forwards.empty()) out.push_back(s);
    }
    return out;
}

std::string tunnel_session_address(const Session& session) {
    return fmt::format("{}@{}:{}", session.username, session.host, session.port);
}

std::string tunnel_line(const Forward& forward) {
    if (forward.kind == ForwardKind::Dynamic) return fmt::format("    SOCKS 127.0.0.1:{}", forward.local_port);
    return fmt::format("    127.0.0.1:{} -> {}:{}", forward.local_port, trim_white_space(forward.target_host),
                       forward.target_port);
}

}  // namespace qv
