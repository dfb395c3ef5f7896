// The SFTP client's reading of a server's bytes: the stream is cut into
// packets in pieces of any size, and every packet is read as a reply. No
// crash, no read past a packet, and what is read stays inside its packet.
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "fuzz_check.h"
#include "ssh/sftp_wire.h"

namespace {

using qv::fuzz::require;

void check_reply(const qv::SftpPacket& packet) {
    auto reply = qv::parse_sftp_reply(packet);
    if (!reply) {
        require(!reply.error().display().empty(), "a refused reply says why");
        return;
    }
    if (auto* data = std::get_if<qv::SftpDataReply>(&reply->body)) {
        require(data->offset >= 8, "DATA bytes follow the id and their length");
        require(data->offset + data->length == packet.payload.size(), "DATA bytes end the packet");
    }
    if (auto* names = std::get_if<qv::SftpNameReply>(&reply->body)) {
        // Each name takes at least 12 bytes of the payload.
        require(names->names.size() * 12 <= packet.payload.size(), "no more names than the packet holds");
    }
    if (auto* handle = std::get_if<qv::SftpHandleReply>(&reply->body)) {
        require(handle->handle.size() <= 256, "handles are at most 256 bytes");
    }
    if (auto* ext = std::get_if<qv::SftpExtendedReply>(&reply->body)) {
        (void)qv::parse_sftp_limits(ext->data);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses how the stream arrives: in pieces of 1 to 256 bytes.
    const std::size_t piece = static_cast<std::size_t>(data[0]) + 1;
    std::span<const std::uint8_t> stream(data + 1, size - 1);
    qv::SftpPacketBuffer buffer;
    std::size_t fed = 0;
    while (fed < stream.size()) {
        const std::size_t n = std::min(piece, stream.size() - fed);
        if (piece % 2 == 0) {
            buffer.append(stream.subspan(fed, n));
        } else {
            auto room = buffer.write_area(piece);
            std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(fed), n, room.begin());
            buffer.commit(n);
        }
        fed += n;
        for (;;) {
            auto packet = buffer.next();
            if (!packet) return 0;  // the session would end here
            if (!*packet) break;
            require((*packet)->payload.size() + 1 <= qv::kSftpMaxPacket, "no packet beyond the limit");
            check_reply(**packet);
        }
        require(buffer.buffered() <= fed, "the buffer holds no more than it was given");
    }
    return 0;
}
