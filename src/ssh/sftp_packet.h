#pragma once
// The SFTP client protocol, version 3, over a non-blocking channel on which
// the "sftp" subsystem was requested (libssh's own SFTP calls block). This
// part is the packet layer and the start (INIT and VERSION); the requests
// build on it.
//
// A packet is a big-endian u32 length, then that many bytes: a type byte and
// the payload. Strings are a u32 length and the bytes.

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

namespace qv {

inline constexpr std::uint32_t kSftpVersion = 3;
// Replies larger than this end the session: OpenSSH's server stays far below.
inline constexpr std::uint32_t kSftpMaxPacket = 1024 * 1024;

enum class SftpPacketType : std::uint8_t {
    Init = 1,
    Version = 2,
    Open = 3,
    Close = 4,
    Read = 5,
    Write = 6,
    Lstat = 7,
    Fstat = 8,
    Setstat = 9,
    Fsetstat = 10,
    Opendir = 11,
    Readdir = 12,
    Remove = 13,
    Mkdir = 14,
    Rmdir = 15,
    Realpath = 16,
    Stat = 17,
    Rename = 18,
    Readlink = 19,
    Symlink = 20,
    Status = 101,
    Handle = 102,
    Data = 103,
    Name = 104,
    Attrs = 105,
    Extended = 200,
    ExtendedReply = 201,
};

struct SftpPacket {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> payload;
};

// Builds one packet.
class SftpPacketWriter {
public:
    explicit SftpPacketWriter(SftpPacketType type);
    SftpPacketWriter& u8(std::uint8_t v);
    SftpPacketWriter& u32(std::uint32_t v);
    SftpPacketWriter& u64(std::uint64_t v);
    SftpPacketWriter& string(std::string_view v);
    SftpPacketWriter& bytes(std::span<const std::uint8_t> v);
    // The whole packet, length prefix included.
    std::vector<std::uint8_t> finish();

private:
    std::vector<std::uint8_t> out_;
};

// Reads the fields of a payload; every getter gives none past the end.
class SftpPacketReader {
public:
    explicit SftpPacketReader(std::span<const std::uint8_t> payload) : data_(payload) {}
    std::optional<std::uint8_t> u8();
    std::optional<std::uint32_t> u32();
    std::optional<std::uint64_t> u64();
    std::optional<std::string> string();
    bool at_end() const { return pos_ == data_.size(); }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// Collects channel bytes and cuts whole packets out of them.
class SftpPacketBuffer {
public:
    void append(std::span<const std::uint8_t> bytes);
    // The next whole packet; none while it is incomplete; an error for a
    // length of 0 or beyond kSftpMaxPacket.
    Result<std::optional<SftpPacket>> next();
    std::size_t buffered() const { return data_.size() - start_; }

private:
    std::vector<std::uint8_t> data_;
    std::size_t start_ = 0;
};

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
