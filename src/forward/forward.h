#pragma once
// Port forwards of an SSH tab: a listener on 127.0.0.1 per usable forward,
// and per accepted connection a direct-tcpip channel of the tab's one SSH
// connection. Everything runs on the connection's strand, like every other
// use of it. Each direction copies through one 128 KiB buffer and reads
// again only once that buffer is written out, so a slow side holds back the
// fast one (the SSH window bounds what libssh keeps for us). Smaller buffers
// cost throughput: every refill is a trip through the connection's owner.
// The TCP side is read and written at once while it can; only a socket that
// would block costs a wait.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "core/error.h"
#include "session/session.h"
#include "ssh/connection.h"
#include "ssh/messages.h"
#include "ssh/session_task.h"

namespace qv {

struct TunnelOptions {
    // A SOCKS client that has not finished its handshake by then is dropped.
    std::chrono::milliseconds socks_handshake_limit{std::chrono::seconds(30)};
};

// "SOCKS 127.0.0.1:{}" or "127.0.0.1:{} -> {}:{}" (target host trimmed).
std::string describe_tunnel(const Forward& forward);

// Binds every usable forward, starts its listener on the connection's strand
// and sends the notices; one stop function per listener, in forward order.
// A stop closes the listener and every connection it accepted.
asio::awaitable<std::vector<TunnelStop>> start_tunnels(std::shared_ptr<SshConnection> connection,
                                                        const std::vector<Forward>& forwards,
                                                        std::shared_ptr<TunnelNotifier> notifier,
                                                        TunnelOptions options = {});

// The hook for SessionTask::start_tunnels.
TunnelStart tunnel_starter(TunnelOptions options = {});

// Opens a direct-tcpip channel to host:port for a client at origin_host:origin_port.
asio::awaitable<Result<SshChannel>> open_direct_tcpip(std::shared_ptr<SshConnection> connection, std::string host,
                                                      std::uint16_t port, std::string origin_host,
                                                      std::uint16_t origin_port);

}  // namespace qv
