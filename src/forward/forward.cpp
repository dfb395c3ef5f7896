#include "forward/forward.h"

#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <system_error>
#include <utility>
#include <variant>

#include <asio/dispatch.hpp>
#include <asio/multiple_exceptions.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "core/runtime.h"
#include "core/text.h"
#include "core/unicode.h"
#include "forward/socks.h"

namespace qv {

using namespace asio::experimental::awaitable_operators;
using asio::ip::tcp;

namespace {

constexpr std::size_t kCopyBuffer = 128 * 1024;
// Socket reads that gave no data of ours before a step gives up its turn.
constexpr int kIdleReads = 256;
// The TCP socket is read and written at once while it can (a wait costs a
// trip through the runtime); after this many buffers without a wait, the
// copy yields to the strand's other handlers.
constexpr unsigned kTurnsPerYield = 8;

// What a stop reaches: the acceptor and every connection still open.
struct ListenerState {
    explicit ListenerState(tcp::acceptor a) : acceptor(std::move(a)) {}
    tcp::acceptor acceptor;
    std::map<std::uint64_t, std::shared_ptr<tcp::socket>> live;
    std::uint64_t next_id = 0;
    bool stopped = false;

    void stop() {
        stopped = true;
        std::error_code ignored;
        acceptor.close(ignored);
        for (auto& [id, socket] : live) {
            socket->shutdown(tcp::socket::shutdown_both, ignored);
            socket->close(ignored);
        }
        live.clear();
    }
};

// A failure inside one copy direction; thrown so that the other direction,
// racing alongside it, is cancelled at once.
struct CopyFailure {
    Error error;
};

std::string trimmed_host(const Forward& forward) { return std::string(trim_white_space(forward.target_host)); }

bool usable(const Forward& forward) {
    if (forward.local_port == 0) return false;
    if (forward.kind == ForwardKind::Dynamic) return true;
    return !trimmed_host(forward).empty() && forward.target_port != 0;
}

Result<tcp::acceptor> bind_listener(const SshStrand& strand, std::uint16_t port) {
    tcp::acceptor acceptor(strand);
    std::error_code ec;
    const tcp::endpoint at(asio::ip::address_v4::loopback(), port);
    acceptor.open(at.protocol(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(at, ec);
    if (!ec) acceptor.listen(128, ec);
    if (ec) return std::unexpected(Error(ec.message()));
    return acceptor;
}

// Lets the strand's other handlers run: a copy whose socket and channel are
// always ready would otherwise never give up its turn.
asio::awaitable<void> yield(tcp::socket& socket) {
    co_await asio::post(socket.get_executor(), asio::use_awaitable);
}

// TCP to channel: read, write all of it to the channel (waiting on its
// window), only then read again; at the end of data, send EOF.
asio::awaitable<void> copy_to_channel(tcp::socket& socket, SshChannel& channel, const bool& stopped) {
    SshConnection& connection = channel.connection();
    ssh_channel ch = channel.get();
    std::array<std::uint8_t, kCopyBuffer> buffer{};
    unsigned turns = 0;
    for (;;) {
        std::error_code ec;
        std::size_t n = socket.read_some(asio::buffer(buffer), ec);
        if (ec == asio::error::would_block) {
            ec.clear();
            n = co_await socket.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
        } else if (!ec && ++turns % kTurnsPerYield == 0) {
            co_await yield(socket);
        }
        if (ec == asio::error::eof) break;
        if (ec) throw CopyFailure{Error(ec.message())};
        std::size_t done = 0;
        auto write_step = [&]() -> Attempt<void> {
            if (stopped) return std::unexpected(Error("stopped"));
            while (done < n) {
                int w = ssh_channel_write(ch, buffer.data() + done, static_cast<std::uint32_t>(n - done));
                if (w == SSH_ERROR) return std::unexpected(connection.library_error());
                if (w <= 0) return std::nullopt;  // the window is full
                done += static_cast<std::size_t>(w);
            }
            return Result<>{};
        };
        auto written = co_await connection.call(write_step);
        if (!written) throw CopyFailure{std::move(written.error())};
    }
    // The server may already have closed its end after its own EOF.
    auto send_eof = [ch] { return ssh_channel_is_closed(ch) ? SSH_OK : ssh_channel_send_eof(ch); };
    auto sent = co_await connection.call_until_ok(send_eof);
    if (!sent) throw CopyFailure{std::move(sent.error())};
}

// Channel to TCP: take at most one buffer from libssh, write it out, then
// take more; at the channel's end of data, shut our sending half.
asio::awaitable<void> copy_to_socket(SshChannel& channel, tcp::socket& socket, const bool& stopped) {
    SshConnection& connection = channel.connection();
    ssh_channel ch = channel.get();
    std::array<std::uint8_t, kCopyBuffer> buffer{};
    unsigned turns = 0;
    for (;;) {
        // Fills the buffer as far as libssh can without waiting: it reads
        // the socket a few KiB per call, so one wait per chunk would cost
        // far more than the copy.
        auto read_step = [&]() -> Attempt<std::size_t> {
            if (stopped) return std::unexpected(Error("stopped"));
            std::size_t got = 0;
            bool ended = false;
            for (int idle = 0; got < buffer.size() && idle < kIdleReads;) {
                const std::uint64_t bytes_before = connection.bytes_received();
                int n = ssh_channel_read_nonblocking(ch, buffer.data() + got,
                                                     static_cast<std::uint32_t>(buffer.size() - got), 0);
                if (n == SSH_ERROR) return std::unexpected(connection.library_error());
                if (n > 0) {
                    got += static_cast<std::size_t>(n);
                    continue;
                }
                if (n == SSH_EOF || ssh_channel_is_eof(ch) || ssh_channel_is_closed(ch)) {
                    ended = true;
                    break;
                }
                if (!connection.input_may_wait(bytes_before)) break;
                ++idle;  // part of a packet, or another channel's data
            }
            if (got > 0 || ended) return got;
            return std::nullopt;
        };
        auto got = co_await connection.call(read_step);
        if (!got) throw CopyFailure{std::move(got.error())};
        if (*got == 0) break;
        std::error_code ec;
        std::size_t done = 0;
        while (done < *got && !ec) done += socket.write_some(asio::buffer(buffer.data() + done, *got - done), ec);
        if (ec == asio::error::would_block) {
            ec.clear();
            co_await asio::async_write(socket, asio::buffer(buffer.data() + done, *got - done),
                                       asio::redirect_error(asio::use_awaitable, ec));
        } else if (!ec && ++turns % kTurnsPerYield == 0) {
            co_await yield(socket);
        }
        if (ec) throw CopyFailure{Error(ec.message())};
    }
    std::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<Result<>> copy_both_ways(tcp::socket& socket, SshChannel& channel, const bool& stopped) {
    std::exception_ptr first;
    try {
        auto up = copy_to_channel(socket, channel, stopped);
        auto down = copy_to_socket(channel, socket, stopped);
        co_await (std::move(up) && std::move(down));
        co_return Result<>{};
    } catch (CopyFailure& failure) {
        co_return std::unexpected(std::move(failure.error));
    } catch (const asio::multiple_exceptions& both) {
        // Both directions failed, as they do when a stop closes the socket:
        // the first failure is the one to tell.
        first = both.first_exception();
    }
    try {
        std::rethrow_exception(first);
    } catch (CopyFailure& failure) {
        co_return std::unexpected(std::move(failure.error));
    }
}

asio::awaitable<Result<SocksTarget>> negotiate_in_time(tcp::socket& socket, std::chrono::milliseconds limit) {
    asio::steady_timer timer(socket.get_executor(), limit);
    auto negotiation = socks_negotiate(socket);
    auto timeout = timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    auto first = co_await (std::move(negotiation) || std::move(timeout));
    if (first.index() == 0) co_return std::move(std::get<0>(first));
    co_return std::unexpected(Error("the SOCKS client did not finish its handshake in time"));
}

asio::awaitable<Result<>> serve_steps(tcp::socket& socket, tcp::endpoint client, const Forward& forward,
                                      std::shared_ptr<SshConnection> connection, const bool& stopped,
                                      const TunnelOptions& options) {
    std::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    const bool socks = forward.kind == ForwardKind::Dynamic;
    SocksTarget target;
    if (socks) {
        auto negotiated = co_await negotiate_in_time(socket, options.socks_handshake_limit);
        if (!negotiated) co_return std::unexpected(std::move(negotiated.error()));
        target = std::move(*negotiated);
    } else {
        target.host = trimmed_host(forward);
        target.port = forward.target_port;
    }
    // Named arguments: GCC 12 mishandles some temporaries inside co_await.
    std::string origin = client.address().to_string();
    const std::uint16_t origin_port = client.port();
    auto channel = co_await open_direct_tcpip(connection, target.host, target.port, origin, origin_port);
    if (!channel) {
        if (socks) {
            auto refused = co_await socks_send_reply(socket, kSocksConnectionRefused);
            (void)refused;  // the channel's error is the one to tell
        }
        co_return std::unexpected(std::move(channel.error()));
    }
    if (stopped) co_return Result<>{};
    if (socks) {
        auto replied = co_await socks_send_reply(socket, kSocksSucceeded);
        if (!replied) co_return std::unexpected(std::move(replied.error()));
    }
    // The copies try the socket first and wait only when it would block.
    socket.non_blocking(true, ignored);
    auto copied = co_await copy_both_ways(socket, *channel, stopped);
    if (!copied) co_return copied;
    ssh_channel ch = channel->get();
    connection->now([&] { (void)ssh_channel_close(ch); });
    co_return Result<>{};
}

asio::awaitable<void> serve_tunnel_connection(std::shared_ptr<tcp::socket> socket, tcp::endpoint client, Forward forward,
                                              std::shared_ptr<SshConnection> connection,
                                              std::shared_ptr<TunnelNotifier> notifier,
                                              std::shared_ptr<ListenerState> state, std::uint64_t id,
                                              TunnelOptions options) {
    Result<> outcome;
    try {
        outcome = co_await serve_steps(*socket, client, forward, connection, state->stopped, options);
    } catch (const std::system_error& e) {
        // Cancelled by a stop: no notice.
        if (e.code() != asio::error::operation_aborted) throw;
    }
    state->live.erase(id);
    if (!outcome && !state->stopped)
        (*notifier)(fmt::format("Tunnel {}: {}", describe_tunnel(forward), outcome.error().display()), false);
}

asio::awaitable<void> run_tunnel_listener(std::shared_ptr<ListenerState> state, Forward forward,
                                          std::shared_ptr<SshConnection> connection,
                                          std::shared_ptr<TunnelNotifier> notifier, TunnelOptions options) {
    const SshStrand strand = connection->strand();
    while (!state->stopped) {
        std::error_code ec;
        auto socket = std::make_shared<tcp::socket>(strand);
        co_await state->acceptor.async_accept(*socket, asio::redirect_error(asio::use_awaitable, ec));
        if (state->stopped) break;
        if (ec) {
            asio::steady_timer pause(strand, std::chrono::milliseconds(200));
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        std::error_code peer_ec;
        tcp::endpoint client = socket->remote_endpoint(peer_ec);
        const std::uint64_t id = state->next_id++;
        state->live.emplace(id, socket);
        spawn_guarded(strand, serve_tunnel_connection(socket, client, forward, connection, notifier, state, id, options));
    }
}

}  // namespace

std::string describe_tunnel(const Forward& forward) {
    if (forward.kind == ForwardKind::Dynamic) return fmt::format("SOCKS 127.0.0.1:{}", forward.local_port);
    return fmt::format("127.0.0.1:{} -> {}:{}", forward.local_port, trimmed_host(forward), forward.target_port);
}

asio::awaitable<Result<SshChannel>> open_direct_tcpip(std::shared_ptr<SshConnection> connection, std::string host,
                                                      std::uint16_t port, std::string origin_host,
                                                      std::uint16_t origin_port) {
    auto reach_error = [&](const Error& why) {
        return Error(trf("the server could not reach {}:{} ({})", "server tidak dapat menghubungi {}:{} ({})", host,
                         port, why.display()));
    };
    ssh_channel raw = connection->now([&] { return ssh_channel_new(connection->session()); });
    if (!raw) co_return std::unexpected(reach_error(connection->library_error()));
    SshChannel channel(connection, raw);
    auto open_forward = [&] {
        return ssh_channel_open_forward(raw, host.c_str(), port, origin_host.c_str(), origin_port);
    };
    auto opened = co_await connection->call_until_ok(open_forward);
    if (!opened) co_return std::unexpected(reach_error(opened.error()));
    co_return channel;
}

asio::awaitable<std::vector<TunnelStop>> start_tunnels(std::shared_ptr<SshConnection> connection,
                                                        const std::vector<Forward>& forwards,
                                                        std::shared_ptr<TunnelNotifier> notifier,
                                                        TunnelOptions options) {
    std::vector<TunnelStop> stops;
    std::vector<std::string> opened;
    const SshStrand strand = connection->strand();
    for (const Forward& forward : forwards) {
        if (!usable(forward)) continue;
        const std::string description = describe_tunnel(forward);
        auto acceptor = bind_listener(strand, forward.local_port);
        if (!acceptor) {
            (*notifier)(trf("Tunnel {} not opened: {}", "Tunnel {} tidak dibuka: {}", description,
                            acceptor.error().display()),
                        false);
            continue;
        }
        opened.push_back(description);
        auto state = std::make_shared<ListenerState>(std::move(*acceptor));
        spawn_guarded(strand, run_tunnel_listener(state, forward, connection, notifier, options));
        stops.push_back([state, strand] { asio::dispatch(strand, [state] { state->stop(); }); });
    }
    if (!opened.empty())
        (*notifier)(trf("Tunnels open: {}", "Tunnel terbuka: {}", fmt::join(opened, ", ")), true);
    co_return stops;
}

TunnelStart tunnel_starter(TunnelOptions options) {
    return [options](std::shared_ptr<SshConnection> connection, const std::vector<Forward>& forwards,
                     std::shared_ptr<TunnelNotifier> notifier) -> asio::awaitable<std::vector<TunnelStop>> {
        return start_tunnels(std::move(connection), forwards, std::move(notifier), options);
    };
}

}  // namespace qv
