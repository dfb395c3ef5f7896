/*
 * Checks the SFTP packet layer purely in memory, with no server: the writer frames fields into a
 * packet, the buffer cuts such frames back out of a byte stream, and the reader takes the fields
 * from one payload. The chunking test joins all three in a round trip.
 */
#include "ssh/sftp_packet.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

std::vector<std::uint8_t> bytes(std::initializer_list<int> v) { return {v.begin(), v.end()}; }

TEST(SftpPacketWriter, FramesTheTypeAndFieldsBigEndian) {
    // The length counts what follows it: type 1, u32 4, string 4 + 2, u64 8 and u8 1 make 20.
    auto packet = SftpPacketWriter(SftpPacketType::Realpath).u32(7).string("ab").u64(0x0102030405060708).u8(9).finish();
    EXPECT_EQ(packet, bytes({0, 0, 0, 20, 16, 0, 0, 0, 7, 0, 0, 0, 2, 'a', 'b', 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(SftpPacketWriter(SftpPacketType::Init).u32(kSftpVersion).finish(), bytes({0, 0, 0, 5, 1, 0, 0, 0, 3}));
}

TEST(SftpPacketReader, ReadsFieldsAndStopsAtTheEnd) {
    auto payload = bytes({0, 0, 0, 3, 0, 0, 0, 2, 'h', 'i', 7, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 9});
    SftpPacketReader r(payload);
    EXPECT_EQ(r.u32(), 3u);
    EXPECT_EQ(r.string(), "hi");
    EXPECT_EQ(r.u8(), 7u);
    EXPECT_EQ(r.u64(), 256u);
    EXPECT_FALSE(r.string());  // says 9 bytes, has none: nothing is taken
    EXPECT_EQ(r.u32(), 9u);
    EXPECT_TRUE(r.at_end());
    EXPECT_FALSE(r.u8());
    EXPECT_FALSE(r.u32());
    EXPECT_FALSE(r.u64());
}

TEST(SftpPacketBuffer, CutsWholePacketsOutOfAnyChunking) {
    std::vector<std::uint8_t> stream;
    for (std::uint32_t i = 0; i < 50; ++i) {
        // Payloads grow from an empty string to 49 * 97 = 4753 characters, so even 4096-byte
        // chunks leave some packets split over several appends.
        auto p = SftpPacketWriter(SftpPacketType::Status).u32(i).string(std::string(i * 97, 'x')).finish();
        stream.insert(stream.end(), p.begin(), p.end());
    }
    for (std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(4096), stream.size()}) {
        SftpPacketBuffer buffer;
        int seen = 0;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            buffer.append({stream.data() + at, std::min(chunk, stream.size() - at)});
            for (;;) {
                auto next = buffer.next();
                ASSERT_TRUE(next);
                // Two layers of result: a failed outer one is a broken stream, while an empty
                // inner one means the next packet is not complete yet.
                if (!*next) break;
                EXPECT_EQ((*next)->type, 101);
                SftpPacketReader r((*next)->payload);
                EXPECT_EQ(r.u32(), static_cast<std::uint32_t>(seen));
                EXPECT_EQ(r.string()->size(), static_cast<std::size_t>(seen * 97));
                EXPECT_TRUE(r.at_end());
                ++seen;
            }
        }
        EXPECT_EQ(seen, 50) << "chunk " << chunk;
        EXPECT_EQ(buffer.buffered(), 0u);
    }
}

TEST(SftpPacketBuffer, RefusesEmptyAndOversizedPackets) {
    SftpPacketBuffer empty;
    empty.append(bytes({0, 0, 0, 0}));
    EXPECT_FALSE(empty.next());
    SftpPacketBuffer huge;
    // 0x00200000 is 2097152. Only one byte follows the length, so the refusal has to come from the
    // length alone, before the body arrives.
    huge.append(bytes({0, 0x20, 0, 0, 1}));
    auto r = huge.next();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "the SFTP server sent a packet of 2097152 bytes");
}

}  // namespace
}  // namespace qv
