#include "tools/tool_defaults.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>

#include "core/unicode.h"
#include "core/utf8.h"
#include "platform/fd.h"

namespace qv {
namespace {

// Any public resolver will do: only the route to it is asked for.
constexpr std::string_view kPublicDns = "1.1.1.1";

std::optional<std::array<std::uint8_t, 4>> local_address_towards(std::string_view probe_address) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(53);
    if (inet_pton(AF_INET, std::string(probe_address).c_str(), &to.sin_addr) != 1) return std::nullopt;
    const Fd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket) return std::nullopt;
    const int fd = socket.get();
    std::optional<std::array<std::uint8_t, 4>> result;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = 0;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    // Connecting a UDP socket only picks the route and its local address.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_family == AF_INET) {
        const std::uint32_t a = ntohl(local.sin_addr.s_addr);
        result = std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(a >> 24), static_cast<std::uint8_t>(a >> 16),
                                             static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a)};
    }
    return result;
}

std::optional<std::string> valid_env(const KeyCommentSources& sources, const char* name) {
    if (!sources.env) return std::nullopt;
    std::optional<std::string> value = sources.env(name);
    if (value && !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

}  // namespace

std::string scan_range_for(const std::optional<std::array<std::uint8_t, 4>>& a) {
    if (!a || (*a)[0] + (*a)[1] + (*a)[2] + (*a)[3] == 0) return "192.168.1.0/24";
    return fmt::format("{}.{}.{}.0/24", (*a)[0], (*a)[1], (*a)[2]);
}

std::string scan_range_via(std::string_view probe_address) {
    return scan_range_for(local_address_towards(probe_address));
}

std::string default_scan_range() { return scan_range_via(kPublicDns); }

std::string key_comment_from(const KeyCommentSources& sources) {
    std::optional<std::string> user = valid_env(sources, "USERNAME");
    if (!user) user = valid_env(sources, "USER");
    std::optional<std::string> host = valid_env(sources, "COMPUTERNAME");
    if (!host) host = valid_env(sources, "HOSTNAME");
    // Linux shells seldom export HOSTNAME: ask the system.
    if (!host && sources.host_name) {
        host = sources.host_name();
        if (host && (host->empty() || !is_valid_utf8(*host))) host.reset();
    }
    return to_lower_full(user.value_or("")) + "@" + to_lower_full(host.value_or("quorvane"));
}

std::string default_key_comment() {
    KeyCommentSources sources;
    sources.env = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (v == nullptr) return std::nullopt;
        return std::string(v);
    };
    sources.host_name = []() -> std::optional<std::string> {
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) != 0) return std::nullopt;
        return std::string(name);
    };
    return key_comment_from(sources);
}

}  // namespace qv
