#include "find/find.h"

#include <utf8proc.h>

#include "core/text.h"
#include "core/utf8.h"

namespace qv::term {

namespace {

char32_t fold(char32_t ch, bool match_case) {
    if (match_case) return ch;
    return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(ch)));
}

}  // namespace

std::vector<FindHit> find_matches(std::span<const FindRow> rows, std::string_view query, bool match_case) {
    std::vector<FindHit> hits;
    std::u32string needle;
    for (std::size_t pos = 0; pos < query.size();) {
        auto c = decode_utf8_char(query, pos);
        needle.push_back(fold(c.code_point, match_case));
        pos += c.length;
    }
    if (needle.empty()) return hits;
    std::u32string hay;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const FindRow& row = rows[r];
        if (row.size() < needle.size()) continue;
        hay.clear();
        for (const FindChar& fc : row) hay.push_back(fold(fc.ch, match_case));
        for (std::size_t i = 0; i + needle.size() <= hay.size();) {
            if (hay.compare(i, needle.size(), needle) == 0) {
                hits.push_back({r, row[i].col, row[i + needle.size() - 1].col});
                i += needle.size();
            } else {
                ++i;
            }
        }
    }
    return hits;
}

SearchDecision decide_search(const FindState& find, bool query_changed, bool step_asked, FindClock::time_point now) {
    if (query_changed) return SearchDecision::Now;
    if (!find.stale) return SearchDecision::None;
    if (!step_asked && find.last_search && now - *find.last_search < kFindThrottle) return SearchDecision::Later;
    return SearchDecision::Now;
}

void store_search(FindState& find, std::vector<FindHit> hits, std::uint64_t scrollback_length, bool query_changed,
                  FindClock::time_point now) {
    const bool keep = find.current && !query_changed && *find.current < hits.size();
    if (!keep) find.current = hits.empty() ? std::nullopt : std::optional<std::size_t>(hits.size() - 1);
    find.hits = std::move(hits);
    find.searched_scrollback = scrollback_length;
    find.last_search = now;
    find.stale = false;
}

void step_find(FindState& find, FindDirection direction) {
    const std::size_t n = find.hits.size();
    if (n == 0) {
        find.current.reset();
    } else if (!find.current) {
        find.current = n - 1;
    } else if (direction == FindDirection::Up) {
        find.current = (*find.current + n - 1) % n;
    } else {
        find.current = (*find.current + 1) % n;
    }
}

std::uint64_t centre_offset(std::uint64_t searched_scrollback, std::uint16_t rows, std::uint64_t hit_row) {
    const std::uint64_t up = searched_scrollback + rows / 2;
    if (hit_row >= up) return 0;
    const std::uint64_t offset = up - hit_row;
    return offset > searched_scrollback ? searched_scrollback : offset;
}

std::string find_counter_text(const FindState& find) {
    if (find.hits.empty()) return find.query.empty() ? std::string() : std::string(tr("no matches", "tidak ada"));
    if (find.current) return fmt::format("{}/{}", *find.current + 1, find.hits.size());
    return fmt::format("{}", find.hits.size());
}

}  // namespace qv::term
