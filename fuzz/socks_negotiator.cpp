// The SOCKS5 negotiator over any client bytes: no crash, it never reads past
// the request, and it answers only with what a negotiation may send.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/local/connect_pair.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/write.hpp>

#include "core/utf8.h"
#include "forward/socks.h"
#include "fuzz_check.h"

namespace {

using qv::fuzz::require;
using Bytes = std::vector<std::uint8_t>;
using Socket = asio::local::stream_protocol::socket;

// The full answer when a request is refused after the greeting was accepted: the method choice 05
// 00, then the reply for rep.
Bytes with_reply(std::uint8_t rep) {
    Bytes out{0x05, 0x00};
    const auto r = qv::socks_reply_bytes(rep);
    out.insert(out.end(), r.begin(), r.end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;  // far more than one handshake; keeps the pair's buffers from filling
    asio::io_context io;
    Socket server(io), client(io);
    asio::local::connect_pair(server, client);
    asio::write(client, asio::buffer(data, size));
    // The end of the stream makes a cut-off request fail instead of leaving the negotiator
    // waiting, so io.run() can return.
    client.shutdown(Socket::shutdown_send);

    // Stays empty if the coroutine never completes, which is different from completing with an
    // error.
    std::optional<qv::Result<qv::SocksTarget>> result;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> { result = co_await qv::socks_negotiate(server); },
                   [](std::exception_ptr e) { require(!e, "the negotiator threw"); });
    io.run();
    require(result.has_value(), "the negotiator did not finish");

    // Counts what the negotiator left in the socket; size minus this is what it consumed.
    std::size_t unread = 0;
    std::array<std::uint8_t, 4096> buf{};
    std::error_code ec;
    for (;;) {
        std::size_t n = server.read_some(asio::buffer(buf), ec);
        if (ec) break;
        unread += n;
    }
    // Without this close the client's blocking reads below would never see an end.
    server.close();
    Bytes answered;
    for (;;) {
        std::size_t n = client.read_some(asio::buffer(buf), ec);
        if (ec) break;
        answered.insert(answered.end(), buf.begin(), buf.begin() + n);
    }

    const Bytes chosen{0x05, 0x00}, refused{0x05, 0xFF};
    // No answer at all is fine, as when the input stops inside the greeting.
    require(answered.empty() || answered == chosen || answered == refused ||
                answered == with_reply(qv::kSocksCommandNotSupported) ||
                answered == with_reply(qv::kSocksAddressTypeNotSupported),
            "an answer no negotiation sends");
    if (*result) {
        const qv::SocksTarget& t = **result;
        require(answered == chosen, "accepted without choosing 0x00 alone");
        // At least 3 bytes of greeting, 4 of request header, 1 of name length and 2 of port: 10.
        require(size >= 10 && data[0] == 5, "accepted a short or non-SOCKS5 greeting");
        require(qv::is_valid_utf8(t.host), "a host that is not text");
        const std::size_t used = size - unread;
        // With 15 bytes sent and 2 unread, used is 13 and the port sits in data[11] and data[12]:
        // 01 BB is 443.
        require(t.port == ((data[used - 2] << 8) | data[used - 1]), "the port is not the last two bytes read");
        // The greeting takes 2 + data[1] bytes and the address type is the request's fourth byte;
        // with one method that is data[6].
        const std::uint8_t atyp = data[2 + data[1] + 3];
        if (atyp == 1 || atyp == 4) {
            std::error_code bad;
            (void)asio::ip::make_address(t.host, bad);
            require(!bad, "an address host that does not parse back");
        } else {
            require(atyp == 3, "accepted an unknown address type");
        }
    } else {
        require(!result->error().display().empty(), "an empty error");
    }
    return 0;
}
