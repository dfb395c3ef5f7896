// The same captured program output goes to our screen and to libvterm, in
// chunks of varying size; after every chunk the visible characters of every
// row must agree, and at the end the cursor and the scrollback too.
#include <gtest/gtest.h>

#include <random>

#include "child_process.h"
#include "terminal/screen.h"
#include "vterm_oracle.h"

namespace qv::term {
namespace {

std::string fixture(const std::string& name) { return test::read_file(std::string(QV_TEST_DIR) + "/fixtures/" + name + ".bin"); }

std::string first_difference(const std::vector<std::string>& ours, const std::vector<std::string>& peer) {
    for (std::size_t i = 0; i < std::max(ours.size(), peer.size()); ++i) {
        const std::string a = i < ours.size() ? ours[i] : "<none>";
        const std::string b = i < peer.size() ? peer[i] : "<none>";
        if (a != b) return "row " + std::to_string(i) + "\n  ours: [" + a + "]\n  peer: [" + b + "]";
    }
    return {};
}

class Differential : public ::testing::TestWithParam<const char*> {};

TEST_P(Differential, VisibleRowsMatchLibvterm) {
    const std::string bytes = fixture(GetParam());
    ASSERT_FALSE(bytes.empty());
    Screen ours(24, 80, 5000);
    test::VtermOracle peer(24, 80);
    std::mt19937 rng(7);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t n = std::min<std::size_t>(bytes.size() - pos, 1 + rng() % 300);
        const std::string_view chunk(bytes.data() + pos, n);
        ours.feed(chunk);
        peer.feed(chunk);
        pos += n;
        const auto a = test::rows_text(ours);
        const auto b = peer.rows_text();
        ASSERT_EQ(a, b) << "after " << pos << " bytes: " << first_difference(a, b);
        ASSERT_EQ(ours.alternate_screen(), peer.alternate_screen()) << "after " << pos << " bytes";
        const auto sa = test::rows_style(ours);
        const auto sb = peer.rows_style();
        ASSERT_EQ(sa, sb) << "after " << pos << " bytes: " << first_difference(sa, sb);
    }
    EXPECT_EQ(ours.cursor(), peer.cursor());
    if (!ours.alternate_screen()) {
        const auto a = test::scrollback_text(ours);
        const auto& b = peer.scrollback_text();
        EXPECT_EQ(a, b) << first_difference(a, b);
    }
}

// Random sequences of the common operations, in the area where xterm and
// libvterm 0.1.4 agree. Left out on purpose, because we follow xterm there:
// the operations that cancel a pending wrap (erase, insert and delete
// characters, reverse index, line feed, restore cursor: each is preceded by
// a carriage return here), the pending wrap that save and restore cursor
// keep (libvterm does not save it; a cursor forward after the restore drops
// ours too), insert and delete line returning to the first column (followed
// by one), scroll regions (libvterm ignores character inserts outside them
// and homes on invalid ones), and wide characters (half of one overwritten
// erases the other half; one that does not fit without autowrap is dropped).
// The scrollback is not compared: libvterm also keeps the lines that a
// delete-line on the top row removes.
std::string random_operation(std::mt19937& rng, int rows, int cols) {
    const auto n = [&](int m) { return std::to_string(rng() % static_cast<unsigned>(m)); };
    switch (rng() % 28) {
    case 0:
    case 1:
    case 2: {
        std::string s;
        for (auto i = rng() % 12; i > 0; --i) s += static_cast<char>('a' + rng() % 26);
        return s;
    }
    case 3: return "\x1b[" + n(rows + 2) + ";" + n(cols + 2) + "H";
    case 4: return "\x1b[" + n(4) + "A";
    case 5: return "\x1b[" + n(4) + "B";
    case 6: return "\x1b[" + n(6) + "C";
    case 7: return "\x1b[" + n(6) + "D";
    case 8: return "\r\x1b[" + n(3) + "J";
    case 9: return "\r\x1b[" + n(3) + "K";
    case 10: return "\x1b[" + n(4) + "L\r";
    case 11: return "\x1b[" + n(4) + "M\r";
    case 12: return "\r\x1b[" + n(5) + "@";
    case 13: return "\r\x1b[" + n(5) + "P";
    case 14: return "\r\x1b[" + n(5) + "X";
    case 15: return "\x1b[" + n(3) + "S";
    case 16: return "\x1b[" + n(3) + "T";
    case 17: return "\r\n";
    case 18: return "\r\n\n";
    case 19: return "\b";
    case 20: return "\t";
    case 21: return "\r\x1bM";
    case 22: return "e\xcc\x81";
    case 23: return rng() % 2 ? "\r\x1b[?7l" : "\r\x1b[?7h";
    case 24: return rng() % 2 ? "\x1b[?6h" : "\x1b[?6l";
    case 25: return rng() % 2 ? "\x1b" "7" : "\r\x1b" "8\x1b[C";
    case 26: return rng() % 3 ? "\x1b[4l" : "\x1b[4h";
    default: return "\x1b[" + n(cols + 2) + "G";
    }
}

TEST(Differential, GeneratedSequencesMatchLibvterm) {
    for (unsigned seed = 0; seed < 3000; ++seed) {
        std::mt19937 rng(seed);
        const int rows = 3 + static_cast<int>(rng() % 6);
        const int cols = 4 + static_cast<int>(rng() % 12);
        Screen ours(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(cols), 100);
        test::VtermOracle peer(rows, cols);
        std::string fed = "seed " + std::to_string(seed) + ": ";
        for (int i = 0; i < 40; ++i) {
            const std::string op = random_operation(rng, rows, cols);
            ours.feed(op);
            peer.feed(op);
            fed += op;
            const auto a = test::rows_text(ours);
            const auto b = peer.rows_text();
            ASSERT_EQ(a, b) << testing::PrintToString(fed) << ": " << first_difference(a, b);
            ASSERT_EQ(ours.cursor(), peer.cursor()) << testing::PrintToString(fed);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Differential, ::testing::Values("vim", "less", "man", "top", "htop", "shell"),
                         [](const auto& test) { return std::string(test.param); });

}  // namespace
}  // namespace qv::term
