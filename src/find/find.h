#pragma once
// The find bar's state and its search: matching a query against rows of
// characters, deciding when to search again and stepping between hits.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::term {

using FindClock = std::chrono::steady_clock;

// One hit: an absolute row (0 = the oldest scrollback line when the search
// ran) and the columns of its first and last character, inclusive.
struct FindHit {
    std::uint64_t row = 0;
    std::uint16_t start_col = 0;
    std::uint16_t end_col = 0;
    friend bool operator==(const FindHit&, const FindHit&) = default;
};

enum class FindDirection { Up, Down };

struct FindState {
    std::optional<std::size_t> current;
    std::string query;
    std::vector<FindHit> hits;
    std::optional<FindClock::time_point> last_search;
    std::uint64_t searched_scrollback = 0;
    bool match_case = false;
    bool stale = false;
    bool focus_request = true;
};

// A character of a row with the column it sits in.
struct FindChar {
    char32_t ch = U' ';
    std::uint16_t col = 0;
};
using FindRow = std::vector<FindChar>;

// Hits of `query` (UTF-8) in every row, the row's index being its absolute
// row; non-overlapping, in row then column order. Without match_case both
// sides compare by simple lower case.
std::vector<FindHit> find_matches(std::span<const FindRow> rows, std::string_view query, bool match_case);

// Re-searches are throttled to one per this interval while only output asks.
inline constexpr std::chrono::milliseconds kFindThrottle{300};

enum class SearchDecision {
    None,   // nothing to do
    Now,    // search in this frame
    Later,  // stale but throttled: repaint after kFindThrottle
};
SearchDecision decide_search(const FindState& find, bool query_changed, bool step_asked, FindClock::time_point now);

// Stores a finished search: keeps `current` when it is still valid and the
// query did not change, else the newest hit becomes current.
void store_search(FindState& find, std::vector<FindHit> hits, std::uint64_t scrollback_length, bool query_changed,
                  FindClock::time_point now);

// Moves `current` one hit up (older) or down, wrapping around; without a
// current hit both go to the last hit. Absent when there are no hits.
void step_find(FindState& find, FindDirection direction);

// The scroll offset that puts a hit row in the middle of a view of `rows`
// rows, at most searched_scrollback.
std::uint64_t centre_offset(std::uint64_t searched_scrollback, std::uint16_t rows, std::uint64_t hit_row);

// The counter next to the field: "no matches", "3/7", "7" or nothing.
std::string find_counter_text(const FindState& find);

}  // namespace qv::term
