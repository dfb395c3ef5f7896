#pragma once
// The wire form of the SFTP protocol, version 3: packets, their fields and
// the server's replies read into values. Nothing here touches a channel, so
// every byte a server can send is tested and fuzzed without one.
//
// A packet is a big-endian u32 length, then that many bytes: a type byte and
// the payload. Strings are a u32 length and the bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"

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

// SSH_FXF_* of OPEN.
inline constexpr std::uint32_t kSftpOpenRead = 0x01;
inline constexpr std::uint32_t kSftpOpenWrite = 0x02;
inline constexpr std::uint32_t kSftpOpenCreate = 0x08;
inline constexpr std::uint32_t kSftpOpenTruncate = 0x10;

// SSH_FX_* of STATUS.
enum class SftpStatusCode : std::uint32_t {
    Ok = 0,
    Eof = 1,
    NoSuchFile = 2,
    PermissionDenied = 3,
    Failure = 4,
    BadMessage = 5,
    NoConnection = 6,
    ConnectionLost = 7,
    OpUnsupported = 8,
};

// The file type bits of a permissions value.
inline constexpr std::uint32_t kSftpTypeMask = 0xF000;
inline constexpr std::uint32_t kSftpTypeFolder = 0x4000;
inline constexpr std::uint32_t kSftpTypeFile = 0x8000;
inline constexpr std::uint32_t kSftpTypeLink = 0xA000;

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
    // Room for `n` more bytes, so a large write is copied once.
    SftpPacketWriter& reserve(std::size_t n);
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
    // A string's bytes where they lie, without a copy.
    std::optional<std::span<const std::uint8_t>> bytes();
    bool at_end() const { return pos_ == data_.size(); }
    std::size_t remaining() const { return data_.size() - pos_; }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// Collects channel bytes and cuts whole packets out of them.
class SftpPacketBuffer {
public:
    void append(std::span<const std::uint8_t> bytes);
    // Room for up to `n` bytes at the end, filled by the caller, who then
    // keeps what it wrote with commit(); saves a copy per read.
    std::span<std::uint8_t> write_area(std::size_t n);
    void commit(std::size_t n);
    // The next whole packet; none while it is incomplete; an error for a
    // length of 0 or beyond kSftpMaxPacket.
    Result<std::optional<SftpPacket>> next();
    std::size_t buffered() const;

private:
    void compact();

    std::vector<std::uint8_t> data_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;  // data_ beyond this is room handed out by write_area
};

// -- replies -------------------------------------------------------------------

struct SftpAttributes {
    std::optional<std::uint64_t> size;
    std::optional<std::uint32_t> uid;
    std::optional<std::uint32_t> gid;
    std::optional<std::uint32_t> permissions;
    std::optional<std::uint32_t> atime;
    std::optional<std::uint32_t> mtime;

    // The type bits, 0 without permissions.
    std::uint32_t type() const { return permissions.value_or(0) & kSftpTypeMask; }
    friend bool operator==(const SftpAttributes&, const SftpAttributes&) = default;
};

struct SftpName {
    std::string name;
    std::string long_name;
    SftpAttributes attributes;
    friend bool operator==(const SftpName&, const SftpName&) = default;
};

struct SftpStatus {
    SftpStatusCode code = SftpStatusCode::Ok;
    std::string message;
};

struct SftpHandleReply {
    std::string handle;
};

// Where the bytes of a DATA reply lie in its packet's payload.
struct SftpDataReply {
    std::size_t offset = 0;
    std::size_t length = 0;
};

struct SftpNameReply {
    std::vector<SftpName> names;
};

struct SftpExtendedReply {
    std::vector<std::uint8_t> data;
};

// One reply of the server to the request with `id`.
struct SftpReply {
    std::uint32_t id = 0;
    std::variant<SftpStatus, SftpHandleReply, SftpDataReply, SftpNameReply, SftpAttributes, SftpExtendedReply> body;
};

// Reads a reply packet. A packet that is cut short, has bytes left over or
// is of a type no request gets is an error: the session cannot go on.
Result<SftpReply> parse_sftp_reply(const SftpPacket& packet);

// Reads an ATTRS structure; none when it is cut short or has flags that
// version 3 does not define.
std::optional<SftpAttributes> read_sftp_attributes(SftpPacketReader& reader);

// What a failed request reads as: the server's message, or the usual text
// for its code when it sent none.
Error sftp_status_error(const SftpStatus& status);

// limits@openssh.com: what the server takes. Zero means "not stated".
struct SftpLimits {
    std::uint64_t max_packet = 0;
    std::uint64_t max_read = 0;
    std::uint64_t max_write = 0;
    std::uint64_t max_handles = 0;
};
Result<SftpLimits> parse_sftp_limits(std::span<const std::uint8_t> data);

}  // namespace qv
