// The ASCII table's cells and the tunnels overview's lists and lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "local_tools_test_util.h"
#include "tools/ascii_table.h"
#include "tools/ssh_tunnels.h"

namespace qv {
namespace {

struct AsciiCell {
    int row, group;
    const char* dec;
    const char* hex;
    const char* ch;
    bool control;
};
// Names the case in test names instead of its raw bytes.
void PrintTo(const AsciiCell& c, std::ostream* os) { *os << "code" << c.dec; }

class AsciiCells : public ::testing::TestWithParam<AsciiCell> {};

TEST_P(AsciiCells, ShowCodeHexAndCharacter) {
    const AsciiCell& c = GetParam();
    const int code = ascii_code_at(c.row, c.group);
    EXPECT_EQ(ascii_decimal(code), c.dec);
    EXPECT_EQ(ascii_hex(code), c.hex);
    EXPECT_EQ(ascii_char(code), c.ch);
    EXPECT_EQ(is_ascii_control(code), c.control);
}

INSTANTIATE_TEST_SUITE_P(FirstAndLastRows, AsciiCells,
                         ::testing::Values(AsciiCell{0, 0, "0", "00", "NUL", true},
                                           AsciiCell{0, 1, "32", "20", "SP", false},
                                           AsciiCell{0, 2, "64", "40", "@", false},
                                           AsciiCell{0, 3, "96", "60", "`", false},
                                           AsciiCell{31, 0, "31", "1F", "US", true},
                                           AsciiCell{31, 1, "63", "3F", "?", false},
                                           AsciiCell{31, 2, "95", "5F", "_", false},
                                           AsciiCell{31, 3, "127", "7F", "DEL", true},
                                           AsciiCell{10, 0, "10", "0A", "LF", true},
                                           AsciiCell{27, 0, "27", "1B", "ESC", true},
                                           AsciiCell{10, 2, "74", "4A", "J", false}));

TEST(AsciiTable, EveryControlCodeHasItsName) {
    const char* names[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
                           "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                           "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    for (int c = 0; c < 32; ++c) EXPECT_EQ(ascii_char(c), names[c]) << c;
    for (int c = 33; c < 127; ++c) EXPECT_EQ(ascii_char(c), std::string(1, static_cast<char>(c)));
}

TEST(AsciiTable, TheNoteFollowsTheLanguage) {
    ScopedUiLanguage english(UiLanguage::English);
    EXPECT_EQ(ascii_ctrl_note(), "Ctrl+letter sends the control code: Ctrl+C = 3 (ETX), Ctrl+[ = 27 (ESC).");
    ScopedUiLanguage indonesian(UiLanguage::Indonesian);
    EXPECT_EQ(ascii_ctrl_note(), "Ctrl+huruf mengirim kode kontrol: Ctrl+C = 3 (ETX), Ctrl+[ = 27 (ESC).");
}

Session ssh(std::string id, std::vector<Forward> forwards = {}) {
    Session s;
    s.id = id;
    s.name = "name " + id;
    s.host = "h";
    s.username = "u";
    s.forwards = std::move(forwards);
    return s;
}

TEST(TunnelsOverview, ListsSshSessionsOnlyAndThoseWithTunnels) {
    Session rdp = ssh("rdp", {Forward{ForwardKind::Local, 1, "x", 2}});
    rdp.protocol = Protocol::Rdp;
    const std::vector<Session> sessions{ssh("a"), rdp, ssh("b", {Forward{ForwardKind::Dynamic, 1080, "", 0}}),
                                        ssh("c")};
    std::vector<std::string> all, with;
    for (const Session* s : ssh_sessions(sessions)) all.push_back(s->id);
    for (const Session* s : sessions_with_tunnels(sessions)) with.push_back(s->id);
    EXPECT_EQ(all, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(with, (std::vector<std::string>{"b"}));
    EXPECT_TRUE(sessions_with_tunnels({}).empty());
}

TEST(TunnelsOverview, TunnelLinesAndTheSessionAddress) {
    EXPECT_EQ(tunnel_line(Forward{ForwardKind::Local, 8080, "db", 5432}), "    127.0.0.1:8080 -> db:5432");
    EXPECT_EQ(tunnel_line(Forward{ForwardKind::Local, 8080, " \tdb.internal  ", 5432}),
              "    127.0.0.1:8080 -> db.internal:5432");
    EXPECT_EQ(tunnel_line(Forward{ForwardKind::Dynamic, 1080, "ignored", 9}), "    SOCKS 127.0.0.1:1080");
    Session s = ssh("a");
    s.port = 2222;
    EXPECT_EQ(tunnel_session_address(s), "u@h:2222");
    s.username.clear();
    EXPECT_EQ(tunnel_session_address(s), "@h:2222");
}

}  // namespace
}  // namespace qv
