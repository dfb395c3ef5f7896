#pragma once
// The server side of a SOCKS5 handshake (no authentication, CONNECT only).
// Every read takes exactly the bytes of one field, so a client that sends a
// message in pieces, or more than one message at once, reads the same.

#include <array>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/ip/address_v4.hpp>
#include <asio/ip/address_v6.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "core/error.h"

namespace qv {

struct SocksTarget {
    std::string host;
    std::uint16_t port = 0;
};

// Reply codes we send.
inline constexpr std::uint8_t kSocksSucceeded = 0x00;
inline constexpr std::uint8_t kSocksConnectionRefused = 0x05;
inline constexpr std::uint8_t kSocksCommandNotSupported = 0x07;
inline constexpr std::uint8_t kSocksAddressTypeNotSupported = 0x08;

// The 10-byte reply: bound address 0.0.0.0 port 0 in every case.
std::array<std::uint8_t, 10> socks_reply_bytes(std::uint8_t rep);

// "SOCKS host name is not text"; the name bytes are dropped with it.
Error socks_host_not_text_error(std::vector<std::uint8_t> name);
// "SOCKS address type {} is not supported".
Error socks_address_type_error(std::uint8_t atyp);
Error socks_not_socks5_error();
Error socks_wants_auth_error();
Error socks_command_error(std::uint8_t cmd);
// The dotted or compressed IPv6 text of raw address bytes.
std::string socks_ipv4_text(const std::array<std::uint8_t, 4>& bytes);
std::string socks_ipv6_text(const std::array<std::uint8_t, 16>& bytes);
bool socks_name_is_text(const std::vector<std::uint8_t>& name);

namespace socks_detail {

inline Error io_error(const std::error_code& ec) { return Error(ec.message()); }

template <class Stream>
asio::awaitable<Result<>> read_exact(Stream& stream, std::uint8_t* data, std::size_t size) {
    std::error_code ec;
    co_await asio::async_read(stream, asio::buffer(data, size), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(io_error(ec));
    co_return Result<>{};
}

template <class Stream>
asio::awaitable<Result<>> write_all(Stream& stream, const std::uint8_t* data, std::size_t size) {
    std::error_code ec;
    co_await asio::async_write(stream, asio::buffer(data, size), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(io_error(ec));
    co_return Result<>{};
}

}  // namespace socks_detail

// Sends the reply with `rep`.
template <class Stream>
asio::awaitable<Result<>> socks_send_reply(Stream& stream, std::uint8_t rep) {
    const auto reply = socks_reply_bytes(rep);
    auto sent = co_await socks_detail::write_all(stream, reply.data(), reply.size());
    co_return sent;
}

// From the greeting to the end of the request: the destination the client
// named, or why it cannot be served (the method choice and the refusal
// replies are already sent then).
template <class Stream>
asio::awaitable<Result<SocksTarget>> socks_negotiate(Stream& stream) {
    using namespace socks_detail;
    std::array<std::uint8_t, 2> head{};
    auto r = co_await read_exact(stream, head.data(), head.size());
    if (!r) co_return std::unexpected(std::move(r.error()));
    if (head[0] != 5) co_return std::unexpected(socks_not_socks5_error());

    std::vector<std::uint8_t> methods(head[1]);
    r = co_await read_exact(stream, methods.data(), methods.size());
    if (!r) co_return std::unexpected(std::move(r.error()));
    bool no_auth = false;
    for (auto m : methods)
        if (m == 0x00) no_auth = true;
    const std::array<std::uint8_t, 2> choice{0x05, static_cast<std::uint8_t>(no_auth ? 0x00 : 0xFF)};
    r = co_await write_all(stream, choice.data(), choice.size());
    if (!r) co_return std::unexpected(std::move(r.error()));
    if (!no_auth) co_return std::unexpected(socks_wants_auth_error());

    std::array<std::uint8_t, 4> request{};
    r = co_await read_exact(stream, request.data(), request.size());
    if (!r) co_return std::unexpected(std::move(r.error()));
    const std::uint8_t cmd = request[1], atyp = request[3];
    if (cmd != 0x01) {
        r = co_await socks_send_reply(stream, kSocksCommandNotSupported);
        if (!r) co_return std::unexpected(std::move(r.error()));
        co_return std::unexpected(socks_command_error(cmd));
    }

    SocksTarget target;
    if (atyp == 0x01) {
        std::array<std::uint8_t, 4> a{};
        r = co_await read_exact(stream, a.data(), a.size());
        if (!r) co_return std::unexpected(std::move(r.error()));
        target.host = socks_ipv4_text(a);
    } else if (atyp == 0x03) {
        std::uint8_t length = 0;
        r = co_await read_exact(stream, &length, 1);
        if (!r) co_return std::unexpected(std::move(r.error()));
        std::vector<std::uint8_t> name(length);
        r = co_await read_exact(stream, name.data(), name.size());
        if (!r) co_return std::unexpected(std::move(r.error()));
        if (!socks_name_is_text(name)) co_return std::unexpected(socks_host_not_text_error(std::move(name)));
        target.host.assign(name.begin(), name.end());
    } else if (atyp == 0x04) {
        std::array<std::uint8_t, 16> a{};
        r = co_await read_exact(stream, a.data(), a.size());
        if (!r) co_return std::unexpected(std::move(r.error()));
        target.host = socks_ipv6_text(a);
    } else {
        r = co_await socks_send_reply(stream, kSocksAddressTypeNotSupported);
        if (!r) co_return std::unexpected(std::move(r.error()));
        co_return std::unexpected(socks_address_type_error(atyp));
    }

    std::array<std::uint8_t, 2> port{};
    r = co_await read_exact(stream, port.data(), port.size());
    if (!r) co_return std::unexpected(std::move(r.error()));
    target.port = static_cast<std::uint16_t>((port[0] << 8) | port[1]);
    co_return target;
}

}  // namespace qv
