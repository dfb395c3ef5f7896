#include "find/find.h"

#include <gtest/gtest.h>

#include <string>

#include "core/language.h"
#include "terminal/terminal_state.h"

namespace qv::term {
namespace {

FindRow chars(std::u32string_view text, std::uint16_t first_col = 0) {
    FindRow row;
    for (char32_t ch : text) row.push_back({ch, first_col++});
    return row;
}

TEST(FindMatches, NonOverlappingAndCaseRules) {
    struct Case {
        std::u32string row;
        std::string query;
        bool match_case;
        std::vector<FindHit> hits;
    };
    const std::vector<Case> cases = {
        {U"aaaa", "aa", false, {{0, 0, 1}, {0, 2, 3}}},
        {U"err Err ERR", "ERR", false, {{0, 0, 2}, {0, 4, 6}, {0, 8, 10}}},
        {U"err Err ERR", "ERR", true, {{0, 8, 10}}},
        {U"abc", "", false, {}},
        {U"ab", "abc", false, {}},
        {U"x  ", "  ", false, {{0, 1, 2}}},
        {U"\u00c9t\u00e9", "\u00e9t\u00c9", false, {{0, 0, 2}}},
    };
    for (const Case& c : cases) {
        const std::vector<FindRow> rows{chars(c.row)};
        EXPECT_EQ(find_matches(rows, c.query, c.match_case), c.hits) << c.query;
    }
}

TEST(FindMatches, WideCharacterSpansBothColumns) {
    // A wide character at columns 3 and 4 (the right half gives nothing), x at 5.
    FindRow row = chars(U"abc");
    row.push_back({U'\u4e2d', 3});
    row.push_back({U'x', 5});
    const std::vector<FindRow> rows{FindRow{}, row};
    EXPECT_EQ(find_matches(rows, "\u4e2dx", false), (std::vector<FindHit>{{1, 3, 5}}));
}

TEST(FindStepping, WrapsAndStartsAtTheNewest) {
    FindState find;
    const auto now = FindClock::now();
    store_search(find, {{10, 0, 2}, {400, 0, 2}, {4990, 0, 2}}, 4980, true, now);
    ASSERT_EQ(find.current, 2u);
    step_find(find, FindDirection::Up);
    EXPECT_EQ(find.current, 1u);
    step_find(find, FindDirection::Up);
    EXPECT_EQ(find.current, 0u);
    step_find(find, FindDirection::Up);
    EXPECT_EQ(find.current, 2u);
    step_find(find, FindDirection::Down);
    EXPECT_EQ(find.current, 0u);

    for (FindDirection d : {FindDirection::Up, FindDirection::Down}) {
        find.current.reset();
        step_find(find, d);
        EXPECT_EQ(find.current, 2u);
    }
    FindState empty;
    empty.current = 3;
    step_find(empty, FindDirection::Down);
    EXPECT_FALSE(empty.current);
}

TEST(FindStepping, CurrentKeptOnlyWhenStillValid) {
    FindState find;
    const auto now = FindClock::now();
    store_search(find, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 0, true, now);
    find.current = 0;
    store_search(find, {{1, 0, 0}, {2, 0, 0}}, 0, false, now);
    EXPECT_EQ(find.current, 0u);
    store_search(find, {{1, 0, 0}, {2, 0, 0}}, 0, true, now);
    EXPECT_EQ(find.current, 1u);
    find.current = 1;
    store_search(find, {{1, 0, 0}}, 0, false, now);
    EXPECT_EQ(find.current, 0u);
    store_search(find, {}, 0, false, now);
    EXPECT_FALSE(find.current);
}

TEST(FindThrottle, DecisionTable) {
    const auto t0 = FindClock::now();
    FindState find;
    EXPECT_EQ(decide_search(find, true, false, t0), SearchDecision::Now);
    EXPECT_EQ(decide_search(find, false, true, t0), SearchDecision::None);  // not stale
    find.stale = true;
    EXPECT_EQ(decide_search(find, false, false, t0), SearchDecision::Now);  // never searched
    find.last_search = t0;
    EXPECT_EQ(decide_search(find, false, false, t0 + std::chrono::milliseconds(100)), SearchDecision::Later);
    EXPECT_EQ(decide_search(find, false, true, t0 + std::chrono::milliseconds(100)), SearchDecision::Now);
    EXPECT_EQ(decide_search(find, false, false, t0 + std::chrono::milliseconds(300)), SearchDecision::Now);
}

TEST(FindCentre, OffsetLimits) {
    EXPECT_EQ(centre_offset(4980, 30, 4990), 4980u + 15u - 4990u);
    EXPECT_EQ(centre_offset(4980, 30, 10), 4980u);  // at most the searched scrollback
    EXPECT_EQ(centre_offset(100, 30, 5000), 0u);    // never negative
}

TEST(FindCounter, TextsInBothLanguages) {
    FindState find;
    EXPECT_EQ(find_counter_text(find), "");
    find.query = "zzz";
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(find_counter_text(find), "no matches");
    set_ui_language(UiLanguage::Indonesian);
    EXPECT_EQ(find_counter_text(find), "tidak ada");
    set_ui_language(UiLanguage::English);
    find.hits = {{0, 0, 0}, {1, 0, 0}};
    EXPECT_EQ(find_counter_text(find), "2");
    find.current = 0;
    EXPECT_EQ(find_counter_text(find), "1/2");
}

// Lines "line 0" .. "line N-1" on a 100 x 30 screen.
void fill_lines(TerminalState& state, int count, const std::string& marker_every_100 = {}) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += "line " + std::to_string(i);
        if (!marker_every_100.empty() && i % 100 == 7) out += " " + marker_every_100;
        out += "\r\n";
    }
    feed_output(state, out);
}

TEST(FindOverScreen, SearchesScrollbackAndScreenAndCentres) {
    TerminalState state;
    fill_lines(state, 1000, "err");
    state.find.emplace();
    state.find->query = "ERR";
    run_find_search(state, true, FindClock::now());
    ASSERT_EQ(state.find->hits.size(), 10u);
    const std::uint64_t held = state.screen.scrollback_length();
    EXPECT_EQ(state.find->searched_scrollback, held);
    EXPECT_EQ(state.find->hits.front(), (FindHit{7, 7, 9}));
    EXPECT_EQ(state.find->hits.back().row, 907u);
    EXPECT_EQ(state.find->current, 9u);
    EXPECT_EQ(state.scroll_offset, held + 15 - 907);
    EXPECT_EQ(state.screen.scrollback_offset(), state.scroll_offset);

    step_find_hit(state, FindDirection::Up);
    EXPECT_EQ(state.find->current, 8u);
    EXPECT_EQ(state.scroll_offset, held + 15 - 807);
}

TEST(FindOverScreen, OutputAndResizeMarkStale) {
    TerminalState state;
    fill_lines(state, 50, "err");
    state.find.emplace();
    state.find->query = "err";
    run_find_search(state, true, FindClock::now());
    EXPECT_FALSE(state.find->stale);
    feed_output(state, "more\r\n");
    EXPECT_TRUE(state.find->stale);
    EXPECT_EQ(state.find->hits.size(), 1u);  // the counter keeps its numbers

    // No highlight while stale.
    FrameRows frame;
    build_frame(state, false, frame);
    for (const auto& row : frame.rows)
        for (const CellRun& run : row) EXPECT_NE(run.bg, kCurrentHitBackground);

    run_find_search(state, false, FindClock::now());
    EXPECT_FALSE(state.find->stale);
    EXPECT_TRUE(apply_grid(state, {90, 30}));
    EXPECT_TRUE(state.find->stale);
}

TEST(FindOverScreen, AlternateScreenHasNoScrollback) {
    TerminalState state;
    fill_lines(state, 100, "err");
    feed_output(state, "\x1b[?1049h\x1b[Herr on alt");
    state.find.emplace();
    state.find->query = "err";
    run_find_search(state, true, FindClock::now());
    EXPECT_EQ(state.find->searched_scrollback, 0u);
    EXPECT_EQ(state.find->hits, (std::vector<FindHit>{{0, 0, 2}}));
}

TEST(FindOverScreen, HighlightsFollowTheScrolledView) {
    TerminalState state;
    fill_lines(state, 200, "err");
    state.find.emplace();
    state.find->query = "err";
    run_find_search(state, true, FindClock::now());
    ASSERT_TRUE(state.find->current);
    const FindHit hit = state.find->hits[*state.find->current];
    FrameRows frame;
    build_frame(state, false, frame);
    const std::uint64_t visible = hit.row - first_visible_row(state);
    ASSERT_LT(visible, frame.rows.size());
    bool current_seen = false;
    for (const CellRun& run : frame.rows[visible])
        if (run.bg == kCurrentHitBackground) {
            EXPECT_EQ(run.col, hit.start_col);
            EXPECT_EQ(run.cells, 3);
            EXPECT_EQ(run.fg, kHitForeground);
            current_seen = true;
        }
    EXPECT_TRUE(current_seen);
}

}  // namespace
}  // namespace qv::term
