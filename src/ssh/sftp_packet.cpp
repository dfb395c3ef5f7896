#include "ssh/sftp_packet.h"

#include <libssh/libssh.h>

namespace qv {

SftpPacketWriter::SftpPacketWriter(SftpPacketType type) {
    out_.resize(4);  // length, filled in by finish()
    out_.push_back(static_cast<std::uint8_t>(type));
}

SftpPacketWriter& SftpPacketWriter::u8(std::uint8_t v) {
    out_.push_back(v);
    return *this;
}

SftpPacketWriter& SftpPacketWriter::u32(std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(static_cast<std::uint8_t>(v >> shift));
    return *this;
}

SftpPacketWriter& SftpPacketWriter::u64(std::uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) out_.push_back(static_cast<std::uint8_t>(v >> shift));
    return *this;
}

SftpPacketWriter& SftpPacketWriter::string(std::string_view v) {
    return bytes({reinterpret_cast<const std::uint8_t*>(v.data()), v.size()});
}

SftpPacketWriter& SftpPacketWriter::bytes(std::span<const std::uint8_t> v) {
    u32(static_cast<std::uint32_t>(v.size()));
    out_.insert(out_.end(), v.begin(), v.end());
    return *this;
}

std::vector<std::uint8_t> SftpPacketWriter::finish() {
    const auto length = static_cast<std::uint32_t>(out_.size() - 4);
    for (int i = 0; i < 4; ++i) out_[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    return std::move(out_);
}

std::optional<std::uint8_t> SftpPacketReader::u8() {
    if (data_.size() - pos_ < 1) return std::nullopt;
    return data_[pos_++];
}

std::optional<std::uint32_t> SftpPacketReader::u32() {
    if (data_.size() - pos_ < 4) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | data_[pos_++];
    return v;
}

std::optional<std::uint64_t> SftpPacketReader::u64() {
    if (data_.size() - pos_ < 8) return std::nullopt;
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | data_[pos_++];
    return v;
}

std::optional<std::string> SftpPacketReader::string() {
    const std::size_t at = pos_;
    auto n = u32();
    if (!n || data_.size() - pos_ < *n) {
        pos_ = at;
        return std::nullopt;
    }
    std::string s(reinterpret_cast<const char*>(data_.data() + pos_), *n);
    pos_ += *n;
    return s;
}

void SftpPacketBuffer::append(std::span<const std::uint8_t> bytes) {
    if (start_ > 0 && start_ == data_.size()) {
        data_.clear();
        start_ = 0;
    }
    data_.insert(data_.end(), bytes.begin(), bytes.end());
}

Result<std::optional<SftpPacket>> SftpPacketBuffer::next() {
    if (buffered() < 4) return std::optional<SftpPacket>();
    const std::uint8_t* p = data_.data() + start_;
    const std::uint32_t length = (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    if (length == 0) return fail("the SFTP server sent an empty packet");
    if (length > kSftpMaxPacket) return fail("the SFTP server sent a packet of " + std::to_string(length) + " bytes");
    if (buffered() - 4 < length) return std::optional<SftpPacket>();
    SftpPacket packet;
    packet.type = p[4];
    packet.payload.assign(p + 5, p + 4 + length);
    start_ += 4 + length;
    // Drop what was consumed once it outweighs what is left.
    if (start_ > 64 * 1024 && start_ * 2 > data_.size()) {
        data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    return std::optional<SftpPacket>(std::move(packet));
}

asio::awaitable<Result<SftpSession>> SftpSession::start(SshChannel channel, std::optional<CallLimit> limit) {
    SftpSession sftp(std::move(channel));
    auto sent = co_await sftp.send(SftpPacketWriter(SftpPacketType::Init).u32(kSftpVersion).finish(), limit);
    if (!sent) co_return std::unexpected(std::move(sent.error()));
    auto reply = co_await sftp.receive(limit);
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    if (reply->type != static_cast<std::uint8_t>(SftpPacketType::Version))
        co_return fail("the SFTP server answered INIT with packet type " + std::to_string(reply->type));
    SftpPacketReader reader(reply->payload);
    auto version = reader.u32();
    if (!version) co_return fail("the SFTP server's VERSION packet is cut short");
    if (*version < kSftpVersion) co_return fail("the SFTP server speaks version " + std::to_string(*version));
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
    std::vector<std::uint8_t> chunk(64 * 1024);
    co_return co_await connection.call(
        [&]() -> Attempt<SftpPacket> {
            for (;;) {
                auto packet = inbox_.next();
                if (!packet) return std::unexpected(std::move(packet.error()));
                if (*packet) return std::move(**packet);
                // What the server writes to its error stream is not ours to show.
                while (ssh_channel_read_nonblocking(ch, chunk.data(), static_cast<std::uint32_t>(chunk.size()), 1) > 0) {
                }
                int n = ssh_channel_read_nonblocking(ch, chunk.data(), static_cast<std::uint32_t>(chunk.size()), 0);
                if (n == SSH_ERROR) return std::unexpected(connection.library_error());
                if (n == SSH_EOF) return fail("the server closed the SFTP channel");
                if (n <= 0) return std::nullopt;
                inbox_.append({chunk.data(), static_cast<std::size_t>(n)});
            }
        },
        std::move(limit));
}

}  // namespace qv
