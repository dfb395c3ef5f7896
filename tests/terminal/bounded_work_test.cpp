// Sequences whose plain meaning is a lot of work for a few bytes: a repeat
// count in the tens of thousands, the same screen fill again and again,
// clears of rows that are blank already, tabs with huge counts. The screen
// does them in work bounded by what they can change; every shortcut must
// leave the screen, the scrollback, the scrolled-back view and the cursor
// exactly as the plain meaning does.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "screen_check.h"
#include "terminal/screen.h"

namespace qv::term {
namespace {

std::string rep(std::size_t n) { return "\x1b[" + std::to_string(n) + "b"; }

// The largest count a parameter holds.
constexpr std::size_t kMaxCount = 65535;
std::size_t count(std::size_t n) { return std::min(n, kMaxCount); }

// Two screens cell by cell, with the scrollback, offsets and cursor; on a
// difference, the first line that differs.
testing::AssertionResult same_screen(const Screen& a, const Screen& b) {
    const std::string da = test::describe_screen(a), db = test::describe_screen(b);
    if (da == db) return testing::AssertionSuccess();
    std::size_t line = 0, at = 0;
    while (at < da.size() && at < db.size() && da[at] == db[at]) {
        if (da[at] == '\n') ++line;
        ++at;
    }
    const auto line_of = [&](const std::string& d) {
        const std::size_t start = d.rfind('\n', at == 0 ? 0 : at - 1);
        const std::size_t from = start == std::string::npos || at == 0 ? 0 : start + 1;
        return d.substr(from, d.find('\n', from) - from);
    };
    return testing::AssertionFailure() << "line " << line << " differs:\n  " << line_of(da) << "\n  " << line_of(db);
}

std::string times(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// ---------------------------------------------------------------- repeat

struct RepeatSetup {
    const char* name;
    std::uint16_t rows, cols;
    std::size_t scrollback;
    std::string prefix;  // ends with printing `ch`
    std::string ch;      // the character REP repeats, as written
    std::size_t offset = 0;  // the view scrolled back this far before the repeats
};

// A step feeds `bytes`, then the last character `count` more times: as REP
// to one screen, written out to the other.
struct Step {
    std::string bytes;
    std::size_t count;
};

void run_steps(const RepeatSetup& setup, const std::vector<Step>& steps, const std::string& label) {
    Screen bounded(setup.rows, setup.cols, setup.scrollback);
    Screen plain(setup.rows, setup.cols, setup.scrollback);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        bounded.feed(step.bytes);
        plain.feed(step.bytes);
        if (i == 0 && setup.offset > 0) {
            bounded.set_scrollback_offset(setup.offset);
            plain.set_scrollback_offset(setup.offset);
        }
        bounded.feed(rep(step.count));
        plain.feed(times(setup.ch, step.count));
        ASSERT_TRUE(same_screen(bounded, plain)) << label << ", after step " << i;
        ASSERT_EQ(test::screen_fault(bounded), std::nullopt) << label;
    }
    // What comes after sees the same cursor and last character.
    bounded.feed("!" + rep(3));
    plain.feed("!!!!");
    EXPECT_TRUE(same_screen(bounded, plain)) << label << ", after the end";
}

// Counts around every edge: a row, the screen, the scrollback, and the
// largest count a parameter can hold.
std::vector<std::size_t> counts_for(const RepeatSetup& s) {
    const std::size_t w = s.ch == "\xe6\xbc\xa2" ? 2 : 1;
    const std::size_t q = s.cols / w;  // characters in a row
    const std::size_t rows = s.rows, sb = s.scrollback;
    std::set<std::size_t> c = {1, 2, 3, 65535, 65534};
    for (std::size_t base : {q, rows * q, (rows + 1) * q, (rows + sb) * q, (rows + sb + 1) * q, (2 * rows + sb + 2) * q}) {
        for (std::size_t d : {base - 1, base, base + 1, base + 2}) {
            if (d >= 1 && d <= 65535) c.insert(d);
        }
    }
    return {c.begin(), c.end()};
}

const RepeatSetup kRepeatSetups[] = {
    {"Plain", 6, 10, 20, "x", "x"},
    {"AfterText", 6, 10, 20, "hello\r\nwor x", "x"},
    {"Coloured", 6, 10, 20, "\x1b[1;31;44mx", "x"},
    {"PlainAfterColouredRows", 6, 10, 20, "\x1b[44m\r\n\r\n\r\n\x1b[mx", "x"},
    {"ColouredAfterPlainRows", 6, 10, 20, "ab\r\ncd\x1b[45mx", "x"},
    {"NoAutowrap", 6, 10, 20, "\x1b[?7labc x", "x"},
    {"InsertMode", 6, 10, 20, "0123456789\r\nabcdefghij\x1b[1;3H\x1b[4hx", "x"},
    {"InsertModeColoured", 6, 10, 20, "0123456789\r\n\x1b[42mabcdefghij\x1b[2;3H\x1b[4hx", "x"},
    {"InsertModeNoAutowrap", 6, 10, 20, "0123456789\x1b[1;3H\x1b[4h\x1b[?7lx", "x"},
    {"ScrollRegion", 6, 10, 20, "top\x1b[2;4r\x1b[3;1Hx", "x"},
    {"RegionAtTop", 6, 10, 20, "\x1b[1;3r\x1b[2;5Hx", "x"},
    {"BelowRegion", 6, 10, 20, "\x1b[2;3r\x1b[5;2Hx", "x"},
    {"OnLastRowBelowRegion", 6, 10, 20, "\x1b[2;3r\x1b[6;2Hx", "x"},
    {"AboveRegion", 6, 10, 20, "\x1b[3;5r\x1b[1;1Hx", "x"},
    {"OriginMode", 6, 10, 20, "\x1b[2;5r\x1b[?6h\x1b[2;2Hx", "x"},
    {"AlternateScreen", 6, 10, 20, "abc\x1b[?1049hx", "x"},
    {"LineDrawing", 6, 10, 20, "\x1b(0q", "q"},
    {"WideEvenColumns", 6, 10, 20, "\xe6\xbc\xa2", "\xe6\xbc\xa2"},
    {"WideOddColumns", 6, 9, 20, "\xe6\xbc\xa2", "\xe6\xbc\xa2"},
    {"WideOverText", 6, 9, 20, "abcdefghi\r\nabcdefghi\x1b[1;2H\xe6\xbc\xa2", "\xe6\xbc\xa2"},
    {"WideNoAutowrap", 6, 9, 20, "\x1b[?7l\xe6\xbc\xa2", "\xe6\xbc\xa2"},
    {"WideInsert", 6, 9, 20, "abcdefghi\x1b[1;2H\x1b[4h\xe6\xbc\xa2", "\xe6\xbc\xa2"},
    {"OverWideCharacters", 6, 10, 20, "\xe6\xbc\xa2\xe5\xad\x97\xe6\xbc\xa2\xe5\xad\x97\x1b[1;2Hx", "x"},
    {"OverCombiningMarks", 6, 10, 20, "e\xcc\x81" "a\xcc\x82 e\xcc\x81\x1b[1;2Hx", "x"},
    {"PendingWrap", 6, 10, 20, "\x1b[10Gx", "x"},
    {"AfterAlignment", 6, 10, 20, "\x1b#8\x1b[3;4Hx", "x"},
    {"OneRow", 1, 8, 10, "x", "x"},
    {"TwoColumns", 3, 2, 5, "x", "x"},
    {"NoScrollback", 4, 6, 0, "x", "x"},
    {"ScrolledBack", 5, 10, 20, "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\nx", "x", 3},
    {"ScrolledBackToTheOldest", 5, 10, 20, "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\nx", "x", 4},
};

void PrintTo(const RepeatSetup& s, std::ostream* os) { *os << s.name; }

class Repeat : public ::testing::TestWithParam<RepeatSetup> {};

TEST_P(Repeat, EqualsTheCharactersWrittenOut) {
    const RepeatSetup& s = GetParam();
    for (std::size_t n : counts_for(s)) {
        const std::string label = std::string(s.name) + ", count " + std::to_string(n);
        // Once, again right after (the screen as the last repeat left it),
        // after one more character written, and after a new pen.
        run_steps(s, {{s.prefix, n}}, label);
        run_steps(s, {{s.prefix, n}, {"", n}, {"", count(n + 1)}, {"", 7}}, label + ", again");
        run_steps(s, {{s.prefix, n}, {s.ch, n}, {s.ch, count(n + 5)}}, label + ", after one written");
        run_steps(s, {{s.prefix, n}, {"\x1b[42m" + s.ch, n}, {"\x1b[m" + s.ch, n}}, label + ", new pens");
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Setups, Repeat, ::testing::ValuesIn(kRepeatSetups),
                         [](const auto& test) { return std::string(test.param.name); });

// Random screens, with repeats of every size in between: the repeats as REP
// on one screen, written out on the other.
TEST(RepeatRandom, MatchesTheCharactersWrittenOut) {
    static const char* const chars[] = {"x", "y", "\xe6\xbc\xa2", "q", "\xc3\xa9"};
    for (unsigned seed = 0; seed < 400; ++seed) {
        std::mt19937 rng(seed);
        const auto rows = static_cast<std::uint16_t>(1 + rng() % 7);
        const auto cols = static_cast<std::uint16_t>(2 + rng() % 11);
        const std::size_t scrollback = rng() % 3 == 0 ? 0 : rng() % 15;
        Screen bounded(rows, cols, scrollback);
        Screen plain(rows, cols, scrollback);
        std::string fed = "seed " + std::to_string(seed) + ":";
        const auto n = [&](unsigned m) { return std::to_string(rng() % m); };
        for (int op = 0; op < 60; ++op) {
            std::string bytes;
            std::string written;
            switch (rng() % 16) {
            case 0: bytes = "\x1b[" + n(rows + 2) + ";" + n(cols + 2) + "H"; break;
            case 1: bytes = rng() % 2 ? "\x1b[4" + n(8) + "m" : "\x1b[m"; break;
            case 2: bytes = "\x1b[" + n(rows + 1) + ";" + n(rows + 2) + "r"; break;
            case 3: bytes = rng() % 2 ? "\x1b[?7l" : "\x1b[?7h"; break;
            case 4: bytes = rng() % 2 ? "\x1b[4h" : "\x1b[4l"; break;
            case 5: bytes = rng() % 2 ? "\x1b(0" : "\x1b(B"; break;
            case 6: bytes = "\r\n"; break;
            case 7: bytes = "\x1b[" + n(3) + "J"; break;
            case 8: bytes = "\x1b[" + n(4) + (rng() % 2 ? "L" : "M"); break;
            case 9: bytes = "\x1b[" + n(4) + (rng() % 2 ? "S" : "T"); break;
            case 10: bytes = "\x1b#8"; break;
            case 11: bytes = rng() % 4 ? "ab" : "e\xcc\x81"; break;
            case 12: bytes = rng() % 3 ? "\x1b[?1049l" : "\x1b[?1049h"; break;
            default: {
                // A character, then REP: small, about a screen, or past the
                // scrollback.
                const std::string ch = chars[rng() % std::size(chars)];
                const std::size_t spans[] = {3, std::size_t{cols} * 2, (rows + std::size_t{2}) * cols,
                                             (rows + scrollback + 3) * std::size_t{cols} * 2, kMaxCount};
                const std::size_t count = 1 + rng() % spans[rng() % std::size(spans)];
                // At the start of a row, so that a wide character is not dropped.
                bytes = "\r" + ch;
                for (int k = static_cast<int>(rng() % 3); k >= 0; --k) {
                    const std::size_t c = k == 0 ? count : 1 + rng() % count;
                    bounded.feed(bytes);
                    plain.feed(bytes);
                    fed += bytes + rep(c);
                    bounded.feed(rep(c));
                    plain.feed(times(ch, c));
                    bytes.clear();
                }
                break;
            }
            }
            bounded.feed(bytes);
            plain.feed(bytes);
            fed += bytes;
            if (rng() % 5 == 0 && scrollback > 0) {
                const std::size_t off = rng() % (scrollback + 2);
                bounded.set_scrollback_offset(off);
                plain.set_scrollback_offset(off);
            }
            ASSERT_TRUE(same_screen(bounded, plain)) << testing::PrintToString(fed.substr(0, 2000));
        }
    }
}

// Batches of the kind that froze the window: each is equal to a short
// equivalent. The plain meaning of each takes minutes.
TEST(HostileBatches, EndAsTheirShortEquivalents) {
    struct Case {
        const char* name;
        std::uint16_t rows, cols;
        std::size_t scrollback;
        std::string batch;
        std::string equivalent;
    };
    // 2 MiB of repeats of a character: 1 + 65535 * 262144 characters; past
    // the rows and the scrollback, one row more or less only shifts them.
    const std::size_t units = 262144;
    const std::size_t total = 1 + 65535 * units;
    const auto tail = [&](std::size_t per_row, std::size_t rows_kept) {
        const std::size_t keep = rows_kept * per_row;
        return keep + (total - keep) % per_row;
    };
    std::vector<Case> cases;
    cases.push_back({"Repeat", 50, 200, 5000, "x" + times(rep(65535), units), times("x", tail(200, 5052))});
    cases.push_back({"RepeatWide", 50, 200, 5000, "\xe6\xbc\xa2" + times(rep(65535), units),
                     times("\xe6\xbc\xa2", tail(100, 5052))});
    cases.push_back({"RepeatInRegion", 50, 200, 5000, "\x1b[10;40r\x1b[20;1Hx" + times(rep(65535), units),
                     "\x1b[10;40r\x1b[20;1H" + times("x", tail(200, 52))});
    cases.push_back({"RepeatInsert", 50, 200, 5000, "\x1b[4hx" + times(rep(65535), units),
                     "\x1b[4h" + times("x", tail(200, 5052))});
    cases.push_back({"Alignment", 120, 400, 5000, "some text\r\n" + times("\x1b#8", 5'600'000), "some text\r\n\x1b#8"});
    cases.push_back({"ColouredClear", 120, 400, 5000, "text\x1b[44m" + times("\x1b[2J", 4'000'000), "text\x1b[44m\x1b[2J"});
    for (const Case& c : cases) {
        Screen batch(c.rows, c.cols, c.scrollback);
        for (std::size_t at = 0; at < c.batch.size(); at += 65536) batch.feed(std::string_view(c.batch).substr(at, 65536));
        Screen equivalent(c.rows, c.cols, c.scrollback);
        equivalent.feed(c.equivalent);
        EXPECT_TRUE(same_screen(batch, equivalent)) << c.name;
    }
}

// ---------------------------------------------------------------- fills

// A row of the alignment pattern: every cell an E in the default colours.
std::string alignment_row(std::uint16_t cols) { return " |" + times("45/d/d/0 ", cols); }

// A fill, then changes, then the same fill again: rows that changed are
// filled again, the others are left as they are.
TEST(ScreenFills, AgainAfterChangesFillsWhatChanged) {
    struct Case {
        const char* name;
        std::string between;
    };
    const Case cases[] = {
        {"Nothing", ""},
        {"CursorMoves", "\x1b[3;4H\x1b[2A\x1b[5C"},
        {"OneCharacter", "\x1b[2;3Hx"},
        {"OneRowTwice", "\x1b[2;3Hxy\x1b[2;9Hz"},
        {"TwoRows", "\x1b[2;3Hx\x1b[4;1Hy"},
        {"FirstAndLast", "x\x1b[5;8Hy"},
        {"WideAndCombining", "\x1b[3;3H\xe6\xbc\xa2" "e\xcc\x81"},
        {"EraseLine", "\x1b[3;1H\x1b[K"},
        {"EraseLineColoured", "\x1b[3;1H\x1b[41m\x1b[2K\x1b[m"},
        {"EraseDisplay", "\x1b[2J"},
        {"EraseCharacters", "\x1b[4;2H\x1b[3X"},
        {"InsertCharacters", "\x1b[4;2H\x1b[3@"},
        {"DeleteCharacters", "\x1b[4;2H\x1b[3P"},
        {"InsertLine", "\x1b[2;1H\x1b[L"},
        {"DeleteLine", "\x1b[2;1H\x1b[M"},
        {"ScrollUp", "\x1b[S"},
        {"ScrollDown", "\x1b[T"},
        {"LineFeedAtBottom", "\x1b[5;1H\n"},
        {"ReverseIndexAtTop", "\x1b[1;1H\x1bM"},
        {"Wrap", "\x1b[1;8Habc"},
        {"AlternateScreenAndBack", "\x1b[?1049hab\x1b[?1049l"},
        {"Resize", ""},
        {"FullReset", "\x1b" "c"},
    };
    struct Fill {
        std::string bytes;
        std::uint16_t first, last;  // the rows it sets
    };
    const Fill fills[] = {
        {"\x1b#8", 0, 4},
        {"\x1b[44m\x1b[2J", 0, 4},
        {"\x1b[2J", 0, 4},
        {"\x1b[45m\x1b[3;1H\x1b[J", 2, 4},
        {"\x1b[2;4r\x1b[3;1H\x1b[43m\x1b[9L", 2, 3},
    };
    for (const Fill& fill : fills) {
        // What the fill sets, from a screen that never held anything else.
        Screen fresh(5, 8, 10);
        fresh.feed(fill.bytes);
        if (fill.bytes == "\x1b#8") {
            for (std::uint16_t r = 0; r < 5; ++r) ASSERT_EQ(test::describe_row(fresh.visible_row(r)), alignment_row(8));
        }
        for (const Case& c : cases) {
            const std::string label = testing::PrintToString(fill.bytes) + " " + c.name;
            Screen s(5, 8, 10);
            s.feed("abc\r\ndef\r\n");
            s.feed(fill.bytes);
            if (std::string_view(c.name) == "Resize") {
                s.resize(6, 9);
                s.resize(5, 8);
            }
            s.feed(c.between);
            s.feed("\x1b[m\x1b[r");
            std::vector<std::string> before;
            for (std::uint16_t r = 0; r < 5; ++r) before.push_back(test::describe_row(s.visible_row(r)));
            s.feed(fill.bytes);
            for (std::uint16_t r = 0; r < 5; ++r) {
                const std::string want = r >= fill.first && r <= fill.last ? test::describe_row(fresh.visible_row(r)) : before[r];
                EXPECT_EQ(test::describe_row(s.visible_row(r)), want) << label << ", row " << r;
            }
            EXPECT_EQ(s.cursor(), fresh.cursor()) << label;
        }
    }
}

// Lines that scroll off into a scrollback that holds only such lines are
// counted, not stored again: the scrollback, and a view scrolled back into
// it, are as with every line stored.
TEST(ScreenFills, BlankLinesIntoAFullScrollback) {
    struct Case {
        const char* name;
        std::string before;
        std::string unit;
    };
    const Case cases[] = {
        {"LineFeeds", "", "\n"},
        {"ColouredLineFeeds", "\x1b[44m", "\n"},
        {"ScrollUp", "", "\x1b[3S"},
        {"ScrollUpAll", "\x1b[42m", "\x1b[99S"},
        {"RegionAtTop", "\x1b[1;3r\x1b[3;1H", "\n"},
        {"AfterText", "text\r\nmore", "\n"},
        {"TextBetween", "", "\n\n\nx\r"},
    };
    for (const Case& c : cases) {
        for (std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
            Screen s(4, 6, 12);
            s.feed(c.before);
            // Past the limit, twice over.
            std::string expected_history;
            for (int i = 0; i < 40; ++i) {
                s.feed(c.unit);
                if (i == 5) s.set_scrollback_offset(offset);
            }
            // The same, fed one byte at a time after every step's scroll
            // offset: the plain meaning, line by line.
            Screen step(4, 6, 12);
            step.feed(c.before);
            for (int i = 0; i < 40; ++i) {
                for (char ch : c.unit) step.feed(std::string_view(&ch, 1));
                if (i == 5) step.set_scrollback_offset(offset);
            }
            EXPECT_TRUE(same_screen(s, step)) << c.name << " offset " << offset;
            EXPECT_EQ(s.scrollback_length(), 12u) << c.name;
        }
    }
}

// Line feeds into a region at the top: blank rows into a scrollback of only
// blank lines, compared with a scrollback that has room for every line and
// with what the lines must be.
TEST(ScreenFills, LineFeedsIntoARegionAtTheTop) {
    for (const char* pen : {"", "\x1b[44m"}) {
        Screen limited(5, 6, 4);
        Screen roomy(5, 6, 1000);
        for (Screen* s : {&limited, &roomy}) {
            s->feed("\x1b[4;1Hcd\x1b[1;2r\x1b[1;1Hab\x1b[2;1H");
            s->feed(pen);
        }
        for (int i = 0; i < 300; ++i) {
            limited.feed("\n");
            roomy.feed("\n");
            if (i == 100) limited.set_scrollback_offset(2);
        }
        ASSERT_EQ(limited.scrollback_length(), 4u);
        EXPECT_EQ(limited.scrollback_offset(), 4u) << "one line further back for every line pushed";
        for (std::uint64_t i = 0; i < limited.line_count(); ++i) {
            const std::uint64_t same = roomy.line_count() - limited.line_count() + i;
            EXPECT_EQ(test::describe_row(limited.line(i)), test::describe_row(roomy.line(same))) << pen << " line " << i;
        }
        EXPECT_EQ(roomy.line(0).text(0, 6), "ab");
        EXPECT_EQ(limited.line(4 + 3).text(0, 6), "cd");
        EXPECT_EQ(limited.cursor(), roomy.cursor());
    }
}

// ---------------------------------------------------------------- tabs

TEST(TabStops, HugeCountsStopWhereSingleStepsWould) {
    // Stops every 8 columns, and some more either side of 64-column words.
    const std::uint16_t cols = 200;
    const std::string extra_stops = "\x1b[64G\x1bH\x1b[65G\x1bH\x1b[128G\x1bH\x1b[129G\x1bH\x1b[192G\x1b[g";
    std::set<int> stops;
    for (int x = 8; x < cols; x += 8) stops.insert(x);
    for (int x : {63, 64, 127, 128}) stops.insert(x);
    stops.erase(191);
    const auto forward = [&](int x, std::size_t n) {
        for (; n > 0 && x < cols - 1; --n) {
            const auto it = stops.upper_bound(x);
            x = it == stops.end() ? cols - 1 : std::min(*it, cols - 1);
        }
        return x;
    };
    const auto backward = [&](int x, std::size_t n) {
        for (; n > 0 && x > 0; --n) {
            const auto it = stops.lower_bound(x);
            x = it == stops.begin() ? 0 : *std::prev(it);
        }
        return x;
    };
    for (int start : {0, 1, 7, 8, 62, 63, 64, 100, 127, 190, 191, 198, 199}) {
        for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{9}, std::size_t{25}, std::size_t{26}, std::size_t{65535}}) {
            Screen s(3, cols, 0);
            s.feed(extra_stops);
            s.feed("\x1b[" + std::to_string(start + 1) + "G\x1b[" + std::to_string(n) + "I");
            EXPECT_EQ(s.cursor().col, forward(start, n)) << "forward from " << start << " by " << n;
            s.feed("\x1b[" + std::to_string(start + 1) + "G\x1b[" + std::to_string(n) + "Z");
            EXPECT_EQ(s.cursor().col, backward(start, n)) << "back from " << start << " by " << n;
        }
    }
}

TEST(TabStops, KeptThroughResizeAndReset) {
    Screen s(2, 70, 0);
    s.feed("\x1b[3g\x1b[5G\x1bH\x1b[66G\x1bH\r\t");
    EXPECT_EQ(s.cursor().col, 4);
    s.feed("\t");
    EXPECT_EQ(s.cursor().col, 65);
    s.resize(2, 60);  // the stop at 65 goes
    s.resize(2, 140);  // new columns get the default stops
    s.feed("\x1b[6G\t");
    EXPECT_EQ(s.cursor().col, 64);
    s.feed("\t");
    EXPECT_EQ(s.cursor().col, 72);
    s.feed("\x1b" "c\x1b[3G\t");
    EXPECT_EQ(s.cursor().col, 8);
}

}  // namespace
}  // namespace qv::term
