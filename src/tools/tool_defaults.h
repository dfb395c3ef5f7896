#pragma once
// The values tools start with when they open: the network scanner's range
// and the key generator's comment.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The /24 around the local IPv4 address of the route to a public DNS server
// ("10.1.2.0/24"), else "192.168.1.0/24". Sends nothing.
std::string default_scan_range();

// The same through the route to `probe_address` (an IPv4 address).
std::string scan_range_via(std::string_view probe_address);

// "a.b.c.0/24" of a local address; "192.168.1.0/24" without one or for 0.0.0.0.
std::string scan_range_for(const std::optional<std::array<std::uint8_t, 4>>& local_address);

// "user@host", lower-cased: USERNAME, else USER, else empty; COMPUTERNAME,
// else HOSTNAME, else the system's host name, else "quorvane". A variable
// that is not valid UTF-8 counts as unset.
std::string default_key_comment();

struct KeyCommentSources {
    // The environment variable's value; none when unset.
    std::function<std::optional<std::string>(const char*)> env;
    // The system's host name; none when it cannot be read.
    std::function<std::optional<std::string>()> host_name;
};
std::string key_comment_from(const KeyCommentSources& sources);

}  // namespace qv
