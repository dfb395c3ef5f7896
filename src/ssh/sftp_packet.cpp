#include "ssh/sftp_packet.h"

#include <libssh/libssh.h>

#include "core/text.h"

namespace qv {

namespace {

// What one channel read may take.
constexpr std::size_t kReadChunk = 64 * 1024;
// Socket reads that gave no whole packet before a step gives up its turn.
constexpr int kIdleReads = 64;

}  // namespace

asio::awaitable<Result<SftpSession>> SftpSession::start(SshChannel channel, std::optional<CallLimit> limit) {
    SftpSession sftp(std::move(channel));
    // Named: GCC 12 destroys some temporaries of a co_await expression twice.
    auto init = SftpPacketWriter(SftpPacketType::Init).u32(kSftpVersion).finish();
    auto sent = co_await sftp.send(std::move(init), limit);
    if (!sent) co_return std::unexpected(std::move(sent.error()));
    auto reply = co_await sftp.receive(limit);
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    if (reply->type != static_cast<std::uint8_t>(SftpPacketType::Version))
        co_return fail(trf("the SFTP server answered INIT with packet type {}",
                           "server SFTP menjawab INIT dengan paket jenis {}", reply->type));
    SftpPacketReader reader(reply->payload);
    auto version = reader.u32();
    if (!version) {
        co_return fail(std::string(
            tr("the SFTP server's VERSION packet is cut short", "paket VERSION dari server SFTP terpotong")));
    }
    if (*version < kSftpVersion) {
        co_return fail(trf("the SFTP server speaks version {}", "server SFTP memakai versi {}", *version));
    }
    sftp.version_ = kSftpVersion;
    while (!reader.at_end()) {
        auto name = reader.string();
        auto data = reader.string();
        if (!name || !data) break;  // a malformed extension list is only ignored
        sftp.extensions_.emplace_back(std::move(*name), std::move(*data));
    }
    co_return std::move(sftp);
}

asio::awaitable<Result<>> SftpSession::send(std::vector<std::uint8_t> packet, std::optional<CallLimit> limit) {
    SshConnection& connection = channel_.connection();
    ssh_channel ch = channel_.get();
    std::size_t done = 0;
    co_return co_await connection.call(
        [&]() -> Attempt<void> {
            while (done < packet.size()) {
                int n = ssh_channel_write(ch, packet.data() + done, static_cast<std::uint32_t>(packet.size() - done));
                if (n == SSH_ERROR) return std::unexpected(connection.library_error());
                if (n <= 0) return std::nullopt;  // the server's window is full
                done += static_cast<std::size_t>(n);
            }
            return Result<>{};
        },
        std::move(limit));
}

asio::awaitable<Result<SftpPacket>> SftpSession::receive(std::optional<CallLimit> limit) {
    SshConnection& connection = channel_.connection();
    ssh_channel ch = channel_.get();
    co_return co_await connection.call(
        [&]() -> Attempt<SftpPacket> {
            for (int idle = 0;;) {
                auto packet = inbox_.next();
                if (!packet) return std::unexpected(std::move(packet.error()));
                if (*packet) return std::move(**packet);
                // What the server writes to its error stream is not ours to show.
                std::uint8_t discard[1024];
                while (ssh_channel_read_nonblocking(ch, discard, sizeof discard, 1) > 0) {
                }
                const std::uint64_t bytes_before = connection.bytes_received();
                std::span<std::uint8_t> room = inbox_.write_area(kReadChunk);
                int n = ssh_channel_read_nonblocking(ch, room.data(), static_cast<std::uint32_t>(room.size()), 0);
                if (n == SSH_ERROR) return std::unexpected(connection.library_error());
                if (n > 0) {
                    inbox_.commit(static_cast<std::size_t>(n));
                    continue;
                }
                if (n == SSH_EOF || ssh_channel_is_closed(ch))
                    return fail(std::string(tr("the server closed the SFTP channel", "server menutup kanal SFTP")));
                // libssh reads the socket a few KiB per call: while those
                // reads come back full, more is waiting that no readiness
                // event will announce, so read on instead of waiting.
                if (!connection.input_may_wait(bytes_before) || ++idle >= kIdleReads) return std::nullopt;
            }
        },
        std::move(limit));
}

}  // namespace qv
