/*
 * Turns SFTP requests into bytes and received bytes back into typed replies, without touching the
 * channel itself. Outgoing packets grow field by field in SftpPacketWriter, and finish() closes
 * them with their length. Incoming bytes collect in SftpPacketBuffer, which cuts whole packets out
 * of the stream however the reads split it; parse_sftp_reply then walks one payload with an
 * SftpPacketReader. Numbers are big-endian in both directions. Short input gives nullopt in the
 * reader, which the parsers turn into an error, while nullopt from the buffer's next() only means
 * that more bytes are needed.
 */
#include "ssh/sftp_wire.h"

#include <algorithm>

#include "core/text.h"

namespace qv {

// The four placeholder bytes must come first, as finish() overwrites out_[0] to out_[3] and takes
// everything after them as the packet.
SftpPacketWriter::SftpPacketWriter(SftpPacketType type) {
    out_.resize(4);  // length, filled in by finish()
    out_.push_back(static_cast<std::uint8_t>(type));
}

SftpPacketWriter& SftpPacketWriter::u8(std::uint8_t v) {
    out_.push_back(v);
    return *this;
}

SftpPacketWriter& SftpPacketWriter::u32(std::uint32_t v) {
    // Highest byte first, whatever the machine's own order: 0x01020304 goes out as 01 02 03 04.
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

// Counts from what is already written, so the caller passes only the size of what it will still
// add. It saves reallocations and changes no content.
SftpPacketWriter& SftpPacketWriter::reserve(std::size_t n) {
    out_.reserve(out_.size() + n);
    return *this;
}

// Call it once, last: the buffer is moved out, and with it the length placeholder. The length
// doesn't count its own four bytes: INIT is one type byte and a four-byte version, so out_ holds 9
// bytes and the length says 5.
std::vector<std::uint8_t> SftpPacketWriter::finish() {
    const auto length = static_cast<std::uint32_t>(out_.size() - 4);
    for (std::size_t i = 0; i < 4; ++i) out_[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    return std::move(out_);
}

std::optional<std::uint8_t> SftpPacketReader::u8() {
    // Every read checks what is left before it moves pos_, so pos_ stays within the data and this
    // unsigned subtraction can't wrap.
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

// The span points into the reader's data and copies nothing, so it is good only as long as that
// data. On failure the position returns to before the length, so a cut-short field consumes
// nothing.
std::optional<std::span<const std::uint8_t>> SftpPacketReader::bytes() {
    const std::size_t at = pos_;
    auto n = u32();
    // Compared with what is left instead of adding *n to pos_, so a huge length from the server
    // can't overflow the check.
    if (!n || data_.size() - pos_ < *n) {
        pos_ = at;
        return std::nullopt;
    }
    auto out = data_.subspan(pos_, *n);
    pos_ += *n;
    return out;
}

std::optional<std::string> SftpPacketReader::string() {
    auto b = bytes();
    if (!b) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(b->data()), b->size());
}

// Moves the unread bytes, start_ to end_, to the front when that is cheap. Spans and pointers into
// data_ from before the call no longer match its content.
void SftpPacketBuffer::compact() {
    if (start_ == end_) {
        start_ = end_ = 0;
    } else if (start_ > 64 * 1024 && start_ * 2 > end_) {
        // Drop what was consumed once it outweighs what is left.
        std::copy(data_.begin() + static_cast<std::ptrdiff_t>(start_), data_.begin() + static_cast<std::ptrdiff_t>(end_),
                  data_.begin());
        // Before start_ is cleared, since the new end is the count of unread bytes.
        end_ -= start_;
        start_ = 0;
    }
}

// The bytes must not come from this buffer: write_area may shift or reallocate data_ before they
// are copied.
void SftpPacketBuffer::append(std::span<const std::uint8_t> bytes) {
    auto room = write_area(bytes.size());
    std::copy(bytes.begin(), bytes.end(), room.begin());
    commit(bytes.size());
}

// Lends n bytes behind the unread data for the caller to fill; they count only after commit().
// SftpSession::receive asks for a full chunk and commits what the read returned, and the unused
// rest is lent again next time. The span ends with the next write_area or next().
std::span<std::uint8_t> SftpPacketBuffer::write_area(std::size_t n) {
    compact();
    if (data_.size() < end_ + n) data_.resize(end_ + n);
    return {data_.data() + end_, n};
}

// Capped at the storage, so end_ never points past data_.
void SftpPacketBuffer::commit(std::size_t n) { end_ = std::min(end_ + n, data_.size()); }

std::size_t SftpPacketBuffer::buffered() const { return end_ - start_; }

// Three outcomes: a packet, nullopt while one is incomplete, or an error. An error consumes
// nothing, so the stream stays stuck at the bad length and later calls fail the same way.
Result<std::optional<SftpPacket>> SftpPacketBuffer::next() {
    if (buffered() < 4) return std::optional<SftpPacket>();
    const std::uint8_t* p = data_.data() + start_;
    const std::uint32_t length =
        (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    if (length == 0) return fail(std::string(tr("the SFTP server sent an empty packet", "server SFTP mengirim paket kosong")));
    // Tested before the body has arrived; otherwise an absurd length would keep the caller reading
    // and the buffer growing towards it.
    if (length > kSftpMaxPacket) {
        return fail(trf("the SFTP server sent a packet of {} bytes", "server SFTP mengirim paket sebesar {} bita", length));
    }
    if (buffered() - 4 < length) return std::optional<SftpPacket>();
    SftpPacket packet;
    packet.type = p[4];
    // The length includes the type byte. For length 5 the type is p[4], the payload p[5] to p[8],
    // and start_ moves on by 9.
    packet.payload.assign(p + 5, p + 4 + length);
    start_ += 4 + length;
    // Only after the payload was copied out, because p points into the bytes this may move.
    compact();
    return std::optional<SftpPacket>(std::move(packet));
}

// -- replies -------------------------------------------------------------------

namespace {

constexpr std::uint32_t kAttrSize = 0x00000001;
constexpr std::uint32_t kAttrUidGid = 0x00000002;
constexpr std::uint32_t kAttrPermissions = 0x00000004;
constexpr std::uint32_t kAttrTimes = 0x00000008;
constexpr std::uint32_t kAttrExtended = 0x80000000;
// One bit can announce two fields: uid with gid, atime with mtime.
constexpr std::uint32_t kAttrKnown = kAttrSize | kAttrUidGid | kAttrPermissions | kAttrTimes | kAttrExtended;

Error malformed(std::uint8_t type) {
    return Error(trf("the SFTP server sent a malformed reply (packet type {})",
                     "server SFTP mengirim balasan yang rusak (jenis paket {})", type));
}

}  // namespace

std::optional<SftpAttributes> read_sftp_attributes(SftpPacketReader& reader) {
    auto flags = reader.u32();
    // An unknown flag means fields of unknown size, after which nothing further in the packet
    // could be located, so the whole block is refused.
    if (!flags || (*flags & ~kAttrKnown) != 0) return std::nullopt;
    SftpAttributes a;
    // The fields carry no tags: only the flags tell which are there, so they must be read in
    // exactly this order.
    if (*flags & kAttrSize) {
        a.size = reader.u64();
        if (!a.size) return std::nullopt;
    }
    if (*flags & kAttrUidGid) {
        a.uid = reader.u32();
        a.gid = reader.u32();
        if (!a.uid || !a.gid) return std::nullopt;
    }
    if (*flags & kAttrPermissions) {
        a.permissions = reader.u32();
        if (!a.permissions) return std::nullopt;
    }
    if (*flags & kAttrTimes) {
        a.atime = reader.u32();
        a.mtime = reader.u32();
        if (!a.atime || !a.mtime) return std::nullopt;
    }
    if (*flags & kAttrExtended) {
        auto count = reader.u32();
        if (!count) return std::nullopt;
        // Each pair takes at least 8 bytes: a count beyond that is a lie.
        if (*count > reader.remaining() / 8) return std::nullopt;
        // Extended pairs are skipped, not kept, but must be stepped over because in a Name reply
        // the next entry follows directly.
        for (std::uint32_t i = 0; i < *count; ++i) {
            if (!reader.bytes() || !reader.bytes()) return std::nullopt;
        }
    }
    return a;
}

// An error here means the packet couldn't be understood. A Status that reports a failed request is
// still a successful parse, and its code is left to the caller. Except for extended replies,
// leftover bytes make a reply malformed.
Result<SftpReply> parse_sftp_reply(const SftpPacket& packet) {
    SftpPacketReader r(packet.payload);
    auto id = r.u32();
    if (!id) return fail(malformed(packet.type));
    SftpReply reply;
    reply.id = *id;
    switch (static_cast<SftpPacketType>(packet.type)) {
        case SftpPacketType::Status: {
            auto code = r.u32();
            if (!code) return fail(malformed(packet.type));
            SftpStatus status;
            // Codes without a name of their own are kept as numbers; sftp_status_error prints
            // them.
            status.code = static_cast<SftpStatusCode>(*code);
            // Version 3 servers send a message and a language tag; some old
            // ones send neither.
            if (!r.at_end()) {
                auto message = r.string();
                if (!message) return fail(malformed(packet.type));
                status.message = std::move(*message);
                if (!r.at_end() && !r.bytes()) return fail(malformed(packet.type));
            }
            if (!r.at_end()) return fail(malformed(packet.type));
            reply.body = std::move(status);
            return reply;
        }
        case SftpPacketType::Handle: {
            auto handle = r.string();
            // OpenSSH's handles are a few bytes; version 3 allows at most 256.
            if (!handle || handle->size() > 256 || !r.at_end()) return fail(malformed(packet.type));
            reply.body = SftpHandleReply{std::move(*handle)};
            return reply;
        }
        case SftpPacketType::Data: {
            auto data = r.bytes();
            if (!data || !r.at_end()) return fail(malformed(packet.type));
            // Gives the place of the data within the payload instead of a copy: after the id and
            // the length, that is offset 8. The caller needs the packet's payload to get at the
            // bytes.
            reply.body = SftpDataReply{static_cast<std::size_t>(data->data() - packet.payload.data()), data->size()};
            return reply;
        }
        case SftpPacketType::Name: {
            auto count = r.u32();
            if (!count) return fail(malformed(packet.type));
            SftpNameReply names;
            // A name takes at least 12 bytes; a count beyond that is a lie.
            if (*count > r.remaining() / 12) return fail(malformed(packet.type));
            names.names.reserve(*count);
            for (std::uint32_t i = 0; i < *count; ++i) {
                SftpName n;
                auto name = r.string();
                auto long_name = r.string();
                if (!name || !long_name) return fail(malformed(packet.type));
                auto attributes = read_sftp_attributes(r);
                if (!attributes) return fail(malformed(packet.type));
                n.name = std::move(*name);
                n.long_name = std::move(*long_name);
                n.attributes = *attributes;
                names.names.push_back(std::move(n));
            }
            if (!r.at_end()) return fail(malformed(packet.type));
            reply.body = std::move(names);
            return reply;
        }
        case SftpPacketType::Attrs: {
            auto attributes = read_sftp_attributes(r);
            if (!attributes || !r.at_end()) return fail(malformed(packet.type));
            reply.body = *attributes;
            return reply;
        }
        case SftpPacketType::ExtendedReply: {
            // Can't wrap, as reading the id proved at least 4 bytes. The rest is handed on raw
            // because its layout depends on the request.
            auto rest = packet.payload.size() - 4;
            reply.body = SftpExtendedReply{std::vector<std::uint8_t>(packet.payload.end() - static_cast<std::ptrdiff_t>(rest),
                                                                     packet.payload.end())};
            return reply;
        }
        default:
            return fail(trf("the SFTP server sent an unexpected packet (type {})",
                            "server SFTP mengirim paket yang tidak terduga (jenis {})", packet.type));
    }
}

// The server's own text wins, untranslated; the built-in texts serve only when it sent none.
Error sftp_status_error(const SftpStatus& status) {
    if (!status.message.empty()) return Error(status.message);
    switch (status.code) {
        case SftpStatusCode::Ok: return Error(std::string(tr("Success", "Berhasil")));
        case SftpStatusCode::Eof: return Error(std::string(tr("End of file", "Akhir berkas")));
        case SftpStatusCode::NoSuchFile: return Error(std::string(tr("No such file", "Berkas tidak ada")));
        case SftpStatusCode::PermissionDenied: return Error(std::string(tr("Permission denied", "Izin ditolak")));
        case SftpStatusCode::Failure: return Error(std::string(tr("Failure", "Gagal")));
        case SftpStatusCode::BadMessage: return Error(std::string(tr("Bad message", "Pesan rusak")));
        case SftpStatusCode::NoConnection: return Error(std::string(tr("No connection", "Tidak ada koneksi")));
        case SftpStatusCode::ConnectionLost: return Error(std::string(tr("Connection lost", "Koneksi terputus")));
        case SftpStatusCode::OpUnsupported:
            return Error(std::string(tr("Operation unsupported", "Operasi tidak didukung")));
    }
    // Reached by codes outside the switch, which has no default.
    return Error(trf("SFTP error {}", "kesalahan SFTP {}", static_cast<std::uint32_t>(status.code)));
}

// Needs four 64-bit numbers, 32 bytes, in this order; anything after them is ignored.
Result<SftpLimits> parse_sftp_limits(std::span<const std::uint8_t> data) {
    SftpPacketReader r(data);
    SftpLimits limits;
    auto packet = r.u64();
    auto read = r.u64();
    auto write = r.u64();
    auto handles = r.u64();
    if (!packet || !read || !write || !handles) return fail(malformed(static_cast<std::uint8_t>(SftpPacketType::ExtendedReply)));
    limits.max_packet = *packet;
    limits.max_read = *read;
    limits.max_write = *write;
    limits.max_handles = *handles;
    return limits;
}

}  // namespace qv
