// The SOCKS5 negotiator against scripted client bytes over a socket pair:
// what it answers, byte for byte, and what it hands on or why it refuses.

#include <array>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/local/connect_pair.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

#include "forward/socks.h"

namespace qv::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Socket = asio::local::stream_protocol::socket;

Bytes bytes(std::initializer_list<int> list) {
    Bytes out;
    for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}
Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kHello = bytes({5, 1, 0});
const Bytes kChosen = bytes({5, 0});

Bytes reply(int rep) { return bytes({5, rep, 0, 1, 0, 0, 0, 0, 0, 0}); }

struct Outcome {
    Result<SocksTarget> result;
    Bytes answered;  // everything the negotiator wrote
    Bytes left;      // client bytes the negotiator did not read
};

// Feeds `input` in pieces of `piece` bytes (0: at once), then ends the
// client's sending half; runs the negotiation to its end.
Outcome negotiate(const Bytes& input, std::size_t piece = 0) {
    asio::io_context io;
    Socket server(io), client(io);
    asio::local::connect_pair(server, client);
    std::thread feeder([&] {
        std::size_t step = piece == 0 ? input.size() : piece;
        for (std::size_t at = 0; at < input.size(); at += step) {
            std::size_t n = std::min(step, input.size() - at);
            asio::write(client, asio::buffer(input.data() + at, n));
            if (piece) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        client.shutdown(Socket::shutdown_send);
    });
    std::optional<Result<SocksTarget>> result;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> { result = co_await socks_negotiate(server); },
                   [](std::exception_ptr e) {
                       if (e) std::rethrow_exception(e);
                   });
    io.run();
    feeder.join();
    Outcome out{std::move(*result), {}, {}};
    // What the negotiator did not read stays for the copy that follows.
    std::error_code ec;
    std::array<std::uint8_t, 256> buf{};
    for (;;) {
        std::size_t n = server.read_some(asio::buffer(buf), ec);
        if (ec) break;
        out.left.insert(out.left.end(), buf.begin(), buf.begin() + n);
    }
    server.close();
    for (;;) {
        std::size_t n = client.read_some(asio::buffer(buf), ec);
        if (ec) break;
        out.answered.insert(out.answered.end(), buf.begin(), buf.begin() + n);
    }
    return out;
}

struct Accepted {
    const char* name;
    Bytes input;
    std::string host;
    std::uint16_t port;
};

TEST(SocksNegotiator, AcceptedRequestsGiveTheirDestination) {
    const std::vector<Accepted> cases = {
        {"ipv4", cat({kHello, bytes({5, 1, 0, 1, 192, 168, 1, 20, 0, 80})}), "192.168.1.20", 80},
        {"domain", cat({kHello, bytes({5, 1, 0, 3, 11}), text_bytes("example.org"), bytes({0x01, 0xBB})}),
         "example.org", 443},
        {"utf8 domain", cat({kHello, bytes({5, 1, 0, 3, 10}), text_bytes("b\xC3\xBC" "cher.de"), bytes({0, 22})}),
         "b\xC3\xBC" "cher.de", 22},
        {"empty domain", cat({kHello, bytes({5, 1, 0, 3, 0, 0x1F, 0x90})}), "", 8080},
        {"ipv6 loopback", cat({kHello, bytes({5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 80})}),
         "::1", 80},
        {"ipv6 compressed lower case",
         cat({kHello, bytes({5, 1, 0, 4, 0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD, 0xFF, 0xFF})}),
         "2001:db8::abcd", 65535},
        {"methods 02 and 00", cat({bytes({5, 2, 2, 0}), bytes({5, 1, 0, 1, 10, 0, 0, 1, 0, 1})}), "10.0.0.1", 1},
        {"request VER not checked", cat({kHello, bytes({4, 1, 9, 1, 127, 0, 0, 1, 0, 80})}), "127.0.0.1", 80},
    };
    for (const auto& c : cases) {
        for (std::size_t piece : {std::size_t{0}, std::size_t{1}}) {
            SCOPED_TRACE(std::string(c.name) + (piece ? " byte by byte" : " at once"));
            auto out = negotiate(c.input, piece);
            ASSERT_TRUE(out.result) << out.result.error().display();
            EXPECT_EQ(out.result->host, c.host);
            EXPECT_EQ(out.result->port, c.port);
            EXPECT_EQ(out.answered, kChosen);
            EXPECT_TRUE(out.left.empty());
        }
    }
}

TEST(SocksNegotiator, ReadsNoFurtherThanTheRequest) {
    // The payload right behind the request belongs to the copy.
    auto out = negotiate(cat({kHello, bytes({5, 1, 0, 1, 127, 0, 0, 1, 0, 80}), text_bytes("GET / HTTP/1.0\r\n")}));
    ASSERT_TRUE(out.result);
    EXPECT_EQ(out.left, text_bytes("GET / HTTP/1.0\r\n"));
}

struct Refused {
    const char* name;
    Bytes input;
    Bytes answered;
    std::string error;
};

TEST(SocksNegotiator, RefusalsAnswerExactlyAndSayWhy) {
    const std::string not_socks5 = "not a SOCKS5 client (SOCKS4 and HTTP proxies are not supported)";
    const std::string wants_auth = "the SOCKS client wants authentication";
    const std::string eof = asio::error::make_error_code(asio::error::eof).message();
    const std::vector<Refused> cases = {
        {"socks4", bytes({4, 1, 0, 80, 127, 0, 0, 1, 0}), {}, not_socks5},
        {"http connect", text_bytes("CONNECT example.org:443 HTTP/1.1\r\n\r\n"), {}, not_socks5},
        {"http get", text_bytes("GET http://example.org/ HTTP/1.1\r\n\r\n"), {}, not_socks5},
        {"password only", bytes({5, 1, 2}), bytes({5, 0xFF}), wants_auth},
        {"no methods", bytes({5, 0}), bytes({5, 0xFF}), wants_auth},
        {"gssapi and password", bytes({5, 2, 1, 2}), bytes({5, 0xFF}), wants_auth},
        {"bind", cat({kHello, bytes({5, 2, 0, 1, 127, 0, 0, 1, 0, 80})}), cat({kChosen, reply(7)}),
         "SOCKS command 2 is not supported"},
        {"udp associate", cat({kHello, bytes({5, 3, 0, 1, 0, 0, 0, 0, 0, 0})}), cat({kChosen, reply(7)}),
         "SOCKS command 3 is not supported"},
        {"address type 5", cat({kHello, bytes({5, 1, 0, 5})}), cat({kChosen, reply(8)}),
         "SOCKS address type 5 is not supported"},
        {"address type 0", cat({kHello, bytes({5, 1, 0, 0})}), cat({kChosen, reply(8)}),
         "SOCKS address type 0 is not supported"},
        {"domain not text", cat({kHello, bytes({5, 1, 0, 3, 2, 0xFF, 0xFE, 0, 80})}), kChosen,
         "SOCKS host name is not text"},
        {"nothing sent", {}, {}, eof},
        {"greeting cut", bytes({5}), {}, eof},
        {"methods cut", bytes({5, 3, 0}), {}, eof},
        {"request cut", cat({kHello, bytes({5, 1})}), kChosen, eof},
        {"ipv4 cut", cat({kHello, bytes({5, 1, 0, 1, 127, 0})}), kChosen, eof},
        {"domain cut", cat({kHello, bytes({5, 1, 0, 3, 5, 'a', 'b'})}), kChosen, eof},
        {"ipv6 cut", cat({kHello, bytes({5, 1, 0, 4, 0, 0, 0})}), kChosen, eof},
        {"port cut", cat({kHello, bytes({5, 1, 0, 1, 127, 0, 0, 1, 0})}), kChosen, eof},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = negotiate(c.input);
        ASSERT_FALSE(out.result) << out.result->host;
        EXPECT_EQ(out.result.error().display(), c.error);
        EXPECT_EQ(out.answered, c.answered);
    }
}

TEST(SocksNegotiator, RepliesAreTenBytesWithAZeroAddress) {
    for (std::uint8_t rep : {kSocksSucceeded, kSocksConnectionRefused, kSocksCommandNotSupported,
                             kSocksAddressTypeNotSupported}) {
        auto r = socks_reply_bytes(rep);
        EXPECT_EQ(Bytes(r.begin(), r.end()), reply(rep));
    }
    EXPECT_EQ(socks_address_type_error(200).display(), "SOCKS address type 200 is not supported");
    EXPECT_EQ(socks_host_not_text_error(bytes({0xC3})).display(), "SOCKS host name is not text");
}

}  // namespace
}  // namespace qv::test
