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
};

INSTANTIATE_TEST_SUITE_P(Streams, Split, ::testing::ValuesIn(kSplitCases), [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::term
