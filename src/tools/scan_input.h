#pragma once
// What the scanner windows read from their fields: port lists, address
// ranges and single IPv4 addresses, strictly; and the names of well-known
// ports. Pure functions; the error texts are in the current language.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <asio/ip/address_v4.hpp>

#include "core/error.h"

namespace qv {

// The most addresses one network scan takes.
inline constexpr std::size_t kMaxScanAddresses = 4096;

// Ports separated by blanks, commas or semicolons, each a number or a range
// "first-last"; ascending, without duplicates. Errors: "No ports given.",
// "Not a port: {}" naming the first bad piece.
Result<std::vector<std::uint16_t>> parse_port_list(std::string_view text);

// Four decimal numbers 0 to 255 joined by dots, no leading zeros (a lone 0
// is fine), no signs or blanks: nothing the system's lenient readers accept
// besides ("10.1", "010.0.0.1", "0x7f.0.0.1").
std::optional<asio::ip::address_v4> parse_strict_ipv4(std::string_view text);

// "a.b.c.d/N" (N from 16 to 32; below /31 without the network and broadcast
// addresses), "a.b.c.d-e.f.g.h", "a.b.c.d-N" (N the last octet) or one
// address; at most kMaxScanAddresses, ascending.
Result<std::vector<asio::ip::address_v4>> parse_address_range(std::string_view text);

struct WellKnownService {
    std::uint16_t port;
    std::string_view name;
};

// The 30 ports that have a name beside them, ascending.
std::span<const WellKnownService> well_known_services();

// The name of the port; empty for any other.
std::string_view service_name(std::uint16_t port);

}  // namespace qv
