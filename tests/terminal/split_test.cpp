// Any split of the byte stream gives the same screen: every input is fed
// whole, byte by byte and in random pieces, and the screens must be equal
// cell by cell, with the scrollback, cursor, modes and title.
#include <gtest/gtest.h>

#include <random>

#include "child_process.h"
#include "screen_check.h"
#include "terminal/screen.h"

namespace qv::term {
namespace {

std::string fixture(const std::string& name) { return test::read_file(std::string(QV_TEST_DIR) + "/fixtures/" + name + ".bin"); }

// Sequences cut at awkward places: UTF-8 inside escapes, long parameter
// lists, strings, wide characters at the margin, scroll regions.
std::string awkward_stream() {
    std::string s;
    for (int i = 0; i < 30; ++i) {
        s += "\x1b[" + std::to_string(i % 7 + 1) + ";" + std::to_string(i * 3 % 11 + 1) + "H";
        s += "漢字e\xcc\x81\xcc\x82 \xf0\x9f\x98\x80 \xe2\x82 \xff\xc2\x9b";
        s += "\x1b[38:2::1:2:3;48;5;200;1;4:3;7m" + std::string(static_cast<std::size_t>(i), 'x') + "\x1b[m";
        s += "\x1b]0;t\xc3\xa9tle " + std::to_string(i) + "\x07\x1b]2;st\x1b\\\x1bP1;2|data\x1b\\";
        s += "\x1b(0lqk\x1b(B\x0e" "ab\x0f\x1b)0";
        s += "\x1b[2;5r\x1b[5;1H\n\n\x1b[2L\x1b[M\x1b[3@\x1b[2P\x1b[4X\x1b[S\x1b[T\x1bM\x1b[r";
        s += "\x1b[?1049h\x1b[?25l\x1b[?2004h\x1b[?1h" + std::string(15, 'a') + "\x1b[?1049l\x1b[?25h";
        s += "\x1b[4h中\x1b[4l\x1b[?7l" + std::string(30, 'b') + "\x1b[?7h\x1b[b\x1b[5b";
        std::string params = "\x1b[";
        for (int k = 0; k < 40; ++k) params += std::to_string(k) + (k % 3 ? ";" : ":");
        s += params + "m\r\n\x1b" "7\x1b[10;10H\x1b" "8\x1b#8\x1b[J\t\t\x1b[Z\x1b[3g\x1bH";
    }
    return s;
}

// Text runs over wide characters, fed whole through the fast paths and byte
// by byte through the state machine: starting on a right half, ending inside
// one, with combining marks in the line, at the margin.
std::string wide_overwrite_stream() {
    std::string s = "\x1b[?7l";
    for (int col = 1; col < 8; ++col) {
        s += "\x1b[5;1H漢字漢字漢字\x1b[5;" + std::to_string(col) + "Hab\xc3\xa9" "c\x1b[6;1H日本語e\xcc\x81x\x1b[6;" +
             std::to_string(col) + "H\xce\xb1\xce\xb2漢\x1b[7;70H中文字符 漢字 wrap";
    }
    // Runs of UTF-8 that start on a right half, or over combining marks, a
    // row each.
    for (int col = 1; col < 6; ++col) {
        const std::string row = std::to_string(2 * col + 8), next = std::to_string(2 * col + 9);
        const std::string x = std::to_string(col);
        s += "\x1b[" + row + ";1H漢字漢字\x1b[" + row + ";" + x + "H\xc3\xa9漢x";
        s += "\x1b[" + next + ";1He\xcc\x81" "f\xcc\x82g\x1b[" + next + ";" + x + "H\xce\xb1\xce\xb2\xce\xb3";
    }
    s += "\x1b[?7h";
    for (int k = 0; k < 4; ++k) s += "\x1b[8;75H漢字 テスト café\x1b[9;1Hplain text long enough to wrap past the edge";
    return s;
}

std::string fed_whole(const std::string& bytes, std::uint16_t rows, std::uint16_t cols) {
    Screen s(rows, cols, 300);
    s.feed(bytes);
    EXPECT_EQ(test::screen_fault(s), std::nullopt);
    return test::describe_screen(s);
}

struct SplitCase {
    const char* name;
    std::string (*bytes)();
};
// Names the case in test names instead of its raw bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, ByteByByteAndRandomPieces) {
    const std::string bytes = GetParam().bytes();
    ASSERT_FALSE(bytes.empty());
    for (const auto& [rows, cols] : {std::pair<std::uint16_t, std::uint16_t>{24, 80}, {7, 13}}) {
        const std::string whole = fed_whole(bytes, rows, cols);

        Screen single(rows, cols, 300);
        for (char c : bytes) single.feed(std::string_view(&c, 1));
        EXPECT_EQ(test::describe_screen(single), whole) << "byte by byte at " << rows << "x" << cols;

        std::mt19937 rng(11);
        for (int round = 0; round < 3; ++round) {
            Screen pieces(rows, cols, 300);
            std::size_t pos = 0;
            while (pos < bytes.size()) {
                const std::size_t n = std::min<std::size_t>(bytes.size() - pos, rng() % 9);
                pieces.feed(std::string_view(bytes).substr(pos, n));
                pos += n;
            }
            EXPECT_EQ(test::describe_screen(pieces), whole) << "pieces, round " << round << " at " << rows << "x" << cols;
        }
    }
}

const SplitCase kSplitCases[] = {
    {"vim", [] { return fixture("vim"); }},
    {"less", [] { return fixture("less"); }},
    {"man", [] { return fixture("man"); }},
    {"top", [] { return fixture("top"); }},
    {"htop", [] { return fixture("htop"); }},
    {"shell", [] { return fixture("shell"); }},
    {"awkward", awkward_stream},
    {"wide_overwrite", wide_overwrite_stream},
};

// Every shape of parameter list, in front of each kind of final byte, on a
// fresh screen each: whole (the sequence read in one go), byte by byte and in
// pieces (the state machine) must agree. Long text after the sequence keeps
// enough bytes in the buffer for the whole-sequence reading.
TEST(SplitSequence, EveryParameterShape) {
    static const char* const params[] = {
        "",         "5",        "12",      "123",       "1234",       "12345",    "123456",     "1234567",
        "12345678", "123456789", "99999999", "65535",   "65536",      "0005;0010", ";5",         "5;",
        ";",        ";;",       "1;2;3",   "7;123",     "12;345",     "1;23",     "1;100",      "100;1",
        "0;107",    "5;97",     "22;1",    "1;4000",    "4000;1",     "1;12345",  "12345;1",    "0;0",
        "0",        "109",      "1;108",   "27;7",      "39;49",      "200;3",    "1:2",        "4:3",
        "4:0",      "38:5:100", "38:2::1:2:3", "1;2;3;4;5;6;7;8", "11;22;33;44;55;66", "38;5", "48;2",
        "38;2;1;2;3", "48;5;200;1", "38;2;255;255;255", "48:5:300", "38;5;256", "48:2:1:2:3", "38;2;;;", "38;5;",
        "48;2;999;1;2", "48:5;7", "58;5;3", "38;7;1", "1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16",
    };
    static const char finals[] = {'H', 'f', 'm', 'K', 'J', 'G', '`', 'd', 'A', 'B', 'C', 'D', 'E', 'F',
                                  'X', '@', 'P', 'L', 'M', 'S', 'T', 'r', 'b', 'g', 'h', 'l', 'I', 'Z'};
    // Before the sequence: coloured text, then the cursor after plain text,
    // or on the right half of a wide character in a line with a combining mark.
    struct Before {
        std::string text;
        std::uint16_t rows, cols;
    };
    const std::string coloured = "\x1b[1;31;44m" + std::string(20, 'x') + "\x1b[3;4H\x1b[1;1HAB\x1b[2;2H中";
    const Before befores[] = {
        {coloured + "\x1b[4;4HE", 24, 80},
        {coloured + "\x1b[4;4HE", 60, 220},
        {coloured + "\x1b[m\x1b[5;1H漢字e\xcc\x81 x\x1b[5;2H", 24, 80},
    };
    const std::string after = "after" + std::string(40, 'y');
    for (const auto& [text, rows, cols] : befores) {
        for (const char* p : params) {
            for (char f : finals) {
                const std::string bytes = text + "\x1b[" + p + f + after;
                const std::string whole = fed_whole(bytes, rows, cols);
                Screen single(rows, cols, 300);
                for (char c : bytes) single.feed(std::string_view(&c, 1));
                EXPECT_EQ(test::describe_screen(single), whole) << "CSI " << p << f << " at " << rows << "x" << cols;
                Screen pieces(rows, cols, 300);
                for (std::size_t pos = 0; pos < bytes.size(); pos += 7) pieces.feed(std::string_view(bytes).substr(pos, 7));
                EXPECT_EQ(test::describe_screen(pieces), whole) << "CSI " << p << f << " at " << rows << "x" << cols;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, Split, ::testing::ValuesIn(kSplitCases), [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace qv::term
