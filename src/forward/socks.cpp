#include "forward/socks.h"

#include <fmt/format.h>

#include "core/utf8.h"

namespace qv {

std::array<std::uint8_t, 10> socks_reply_bytes(std::uint8_t rep) {
    return {0x05, rep, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
}

Error socks_host_not_text_error(std::vector<std::uint8_t> name) {
    name.clear();
    name.shrink_to_fit();
    return Error("SOCKS host name is not text");
}

Error socks_address_type_error(std::uint8_t atyp) {
    return Error(fmt::format("SOCKS address type {} is not supported", atyp));
}

Error socks_not_socks5_error() { return Error("not a SOCKS5 client (SOCKS4 and HTTP proxies are not supported)"); }

Error socks_wants_auth_error() { return Error("the SOCKS client wants authentication"); }

Error socks_command_error(std::uint8_t cmd) { return Error(fmt::format("SOCKS command {} is not supported", cmd)); }

std::string socks_ipv4_text(const std::array<std::uint8_t, 4>& bytes) {
    return asio::ip::address_v4(bytes).to_string();
}

std::string socks_ipv6_text(const std::array<std::uint8_t, 16>& bytes) {
    return asio::ip::address_v6(bytes).to_string();
}

bool socks_name_is_text(const std::vector<std::uint8_t>& name) {
    return is_valid_utf8(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
}

}  // namespace qv
