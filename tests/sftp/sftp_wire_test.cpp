// The server's replies read into values: every kind, and what a broken or
// hostile server may send instead (cut short, bytes left over, lies about
// counts, flags version 3 does not have, types no reply has).

#include <gtest/gtest.h>

#include "core/language.h"
#include "ssh/sftp_wire.h"

namespace qv {
namespace {

SftpPacket packet_of(std::vector<std::uint8_t> whole) {
    // Drop the length and take the type, as the buffer does.
    SftpPacket p;
    p.type = whole[4];
    p.payload.assign(whole.begin() + 5, whole.end());
    return p;
}

SftpPacketWriter reply(SftpPacketType type, std::uint32_t id) {
    SftpPacketWriter w(type);
    w.u32(id);
    return w;
}

TEST(SftpReplies, EachKindIsReadWithItsId) {
    auto status = parse_sftp_reply(packet_of(reply(SftpPacketType::Status, 7).u32(2).string("No such file").string("").finish()));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->id, 7u);
    EXPECT_EQ(std::get<SftpStatus>(status->body).code, SftpStatusCode::NoSuchFile);
    EXPECT_EQ(std::get<SftpStatus>(status->body).message, "No such file");

    // Old servers send a bare code.
    auto bare = parse_sftp_reply(packet_of(reply(SftpPacketType::Status, 8).u32(0).finish()));
    ASSERT_TRUE(bare);
    EXPECT_EQ(std::get<SftpStatus>(bare->body).message, "");

    auto handle = parse_sftp_reply(packet_of(reply(SftpPacketType::Handle, 1).string("h1").finish()));
    ASSERT_TRUE(handle);
    EXPECT_EQ(std::get<SftpHandleReply>(handle->body).handle, "h1");

    SftpPacket data_packet = packet_of(reply(SftpPacketType::Data, 2).string("abc").finish());
    auto data = parse_sftp_reply(data_packet);
    ASSERT_TRUE(data);
    const auto where = std::get<SftpDataReply>(data->body);
    EXPECT_EQ(std::string(data_packet.payload.begin() + static_cast<std::ptrdiff_t>(where.offset),
                          data_packet.payload.begin() + static_cast<std::ptrdiff_t>(where.offset + where.length)),
              "abc");

    // Size, uid/gid, permissions, times and one extended pair.
    auto name_packet = reply(SftpPacketType::Name, 3).u32(2);
    name_packet.string("a").string("-rw a").u32(0x8000000F).u64(42).u32(1000).u32(100).u32(0100644).u32(5).u32(6);
    name_packet.u32(1).string("x@y").string("z");
    name_packet.string("b").string("").u32(0);
    auto names = parse_sftp_reply(packet_of(name_packet.finish()));
    ASSERT_TRUE(names) << names.error().display();
    const auto& list = std::get<SftpNameReply>(names->body).names;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "a");
    EXPECT_EQ(list[0].attributes.size, std::optional<std::uint64_t>(42));
    EXPECT_EQ(list[0].attributes.permissions, std::optional<std::uint32_t>(0100644));
    EXPECT_EQ(list[0].attributes.type(), kSftpTypeFile);
    EXPECT_EQ(list[0].attributes.mtime, std::optional<std::uint32_t>(6));
    EXPECT_EQ(list[1].attributes, SftpAttributes{});
    EXPECT_EQ(list[1].attributes.type(), 0u);

    auto attrs = parse_sftp_reply(packet_of(reply(SftpPacketType::Attrs, 4).u32(0x4).u32(040755).finish()));
    ASSERT_TRUE(attrs);
    EXPECT_EQ(std::get<SftpAttributes>(attrs->body).type(), kSftpTypeFolder);

    auto limits_packet = reply(SftpPacketType::ExtendedReply, 5).u64(262144).u64(261120).u64(261120).u64(0).finish();
    auto ext = parse_sftp_reply(packet_of(limits_packet));
    ASSERT_TRUE(ext);
    auto limits = parse_sftp_limits(std::get<SftpExtendedReply>(ext->body).data);
    ASSERT_TRUE(limits);
    EXPECT_EQ(limits->max_packet, 262144u);
    EXPECT_EQ(limits->max_write, 261120u);
}

TEST(SftpReplies, BrokenRepliesAreErrorsThatNameTheirType) {
    struct Case {
        std::string name;
        std::vector<std::uint8_t> packet;
        std::string error;
    };
    const std::string status_error = "the SFTP server sent a malformed reply (packet type 101)";
    const std::string name_error = "the SFTP server sent a malformed reply (packet type 104)";
    const std::vector<Case> cases{
        {"no id", SftpPacketWriter(SftpPacketType::Status).finish(), status_error},
        {"no code", reply(SftpPacketType::Status, 1).finish(), status_error},
        {"bytes left over", reply(SftpPacketType::Status, 1).u32(0).string("").string("").u8(1).finish(), status_error},
        {"a message cut short", reply(SftpPacketType::Status, 1).u32(4).u32(99).finish(), status_error},
        {"a handle beyond 256 bytes", reply(SftpPacketType::Handle, 1).string(std::string(257, 'h')).finish(),
         "the SFTP server sent a malformed reply (packet type 102)"},
        {"data cut short", reply(SftpPacketType::Data, 1).u32(10).u8('x').finish(),
         "the SFTP server sent a malformed reply (packet type 103)"},
        {"a count of names beyond the packet", reply(SftpPacketType::Name, 1).u32(0xFFFFFFFF).finish(), name_error},
        {"a name without attributes", reply(SftpPacketType::Name, 1).u32(1).string("a").string("a").finish(), name_error},
        {"attribute flags of a later version", reply(SftpPacketType::Name, 1).u32(1).string("a").string("a").u32(0x10).finish(),
         name_error},
        {"an extended count beyond the packet",
         reply(SftpPacketType::Attrs, 1).u32(0x80000000).u32(0x7FFFFFFF).finish(),
         "the SFTP server sent a malformed reply (packet type 105)"},
        {"a type no reply has", reply(SftpPacketType::Open, 1).finish(), "the SFTP server sent an unexpected packet (type 3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = parse_sftp_reply(packet_of(c.packet));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), c.error);
    }
    EXPECT_FALSE(parse_sftp_limits(std::vector<std::uint8_t>(31, 0)));
}

TEST(SftpReplies, AStatusWithoutAMessageReadsAsItsCode) {
    struct Case {
        SftpStatusCode code;
        std::string english;
        std::string indonesian;
    };
    const std::vector<Case> cases{
        {SftpStatusCode::NoSuchFile, "No such file", "Berkas tidak ada"},
        {SftpStatusCode::PermissionDenied, "Permission denied", "Izin ditolak"},
        {SftpStatusCode::Failure, "Failure", "Gagal"},
        {static_cast<SftpStatusCode>(77), "SFTP error 77", "kesalahan SFTP 77"},
    };
    for (UiLanguage language : {UiLanguage::English, UiLanguage::Indonesian}) {
        set_ui_language(language);
        for (const auto& c : cases) {
            EXPECT_EQ(sftp_status_error(SftpStatus{c.code, ""}).display(),
                      language == UiLanguage::English ? c.english : c.indonesian);
        }
    }
    set_ui_language(UiLanguage::English);
    // The server's own words win.
    EXPECT_EQ(sftp_status_error(SftpStatus{SftpStatusCode::Failure, "Disk quota exceeded"}).display(),
              "Disk quota exceeded");
}

TEST(SftpPacketBuffer, WritesInPlaceAndCutsTheSamePackets) {
    std::vector<std::uint8_t> stream;
    for (std::uint32_t i = 0; i < 40; ++i) {
        auto p = reply(SftpPacketType::Data, i).string(std::string(i * 3001, 'd')).finish();
        stream.insert(stream.end(), p.begin(), p.end());
    }
    for (std::size_t chunk : {std::size_t(1), std::size_t(4095), std::size_t(65536)}) {
        SftpPacketBuffer buffer;
        std::uint32_t next = 0;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            const std::size_t n = std::min(chunk, stream.size() - at);
            auto room = buffer.write_area(chunk);  // more room than is filled
            std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), n, room.begin());
            buffer.commit(n);
            for (;;) {
                auto p = buffer.next();
                ASSERT_TRUE(p);
                if (!*p) break;
                auto r = parse_sftp_reply(**p);
                ASSERT_TRUE(r);
                EXPECT_EQ(r->id, next++);
                EXPECT_EQ(std::get<SftpDataReply>(r->body).length, r->id * 3001);
            }
        }
        EXPECT_EQ(next, 40u);
        EXPECT_EQ(buffer.buffered(), 0u);
    }
}

}  // namespace
}  // namespace qv
