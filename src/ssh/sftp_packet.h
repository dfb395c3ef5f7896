#pragma once
// The SFTP client protocol, version 3, over a non-blocking channel on which
// the "sftp" subsystem was requested (libssh's own SFTP calls block). This
// part moves packets (sftp_wire.h) over the channel and does the start (INIT
// and VERSION); the client with its requests is src/sftp/client.h.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "ssh/connection.h"
#include "ssh/sftp_wire.h"

namespace qv {

// An SFTP client session over its own channel of the connection.
class SftpSession {
public:
    // Sends INIT (version 3) and waits for VERSION, until `limit`.
    static asio::awaitable<Result<SftpSession>> start(SshChannel channel, std::optional<CallLimit> limit);

    SftpSession(SftpSession&&) noexcept = default;
    SftpSession& operator=(SftpSession&&) noexcept = default;

    std::uint32_t version() const { return version_; }
    const std::vector<std::pair<std::string, std::string>>& extensions() const { return extensions_; }
    SshChannel& channel() { return channel_; }

    // Writes one whole packet.
    asio::awaitable<Result<>> send(std::vector<std::uint8_t> packet, std::optional<CallLimit> limit = {});
    // The next packet from the server. Takes data off the channel: do not
    // race it against anything.
    asio::awaitable<Result<SftpPacket>> receive(std::optional<CallLimit> limit = {});

private:
    explicit SftpSession(SshChannel channel) : channel_(std::move(channel)) {}

    SshChannel channel_;
    SftpPacketBuffer inbox_;
    std::uint32_t version_ = 0;
    std::vector<std::pair<std::string, std::string>> extensions_;
};

}  // namespace qv
