#include "tools/list_tool.h"

#include <utility>

#include "core/unicode.h"
#include "core/utf8.h"

namespace qv {
namespace {

// A cell as it sorts: its number key and its lower-cased text.
struct SortKey {
    std::optional<std::uint64_t> number;
    std::string lowered;
};

SortKey sort_key(std::string_view cell) { return SortKey{cell_number_key(cell), to_lower_full(cell)}; }

std::weak_ordering compare_keys(const SortKey& a, const SortKey& b) {
    if (a.number && b.number) return *a.number <=> *b.number;
    // char_traits<char> compares as unsigned bytes; a prefix comes first.
    const int c = a.lowered.compare(b.lowered);
    return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

// A bottom-up merge sort of `order` (indexes into keys). The row order is
// not a strict weak order (a number and a text compare as texts), so no
// sort that relies on one is used; this one only ever asks whether the
// right element comes strictly before the left one, and stays stable.
template <class Before>
void stable_merge_sort(std::vector<std::size_t>& order, Before before) {
    const std::size_t n = order.size();
    std::vector<std::size_t> buffer(n);
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n);
            const std::size_t hi = std::min(lo + 2 * width, n);
            std::size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) buffer[k++] = before(order[j], order[i]) ? order[j++] : order[i++];
            while (i < mid) buffer[k++] = order[i++];
            while (j < hi) buffer[k++] = order[j++];
        }
        order.swap(buffer);
    }
}

template <class T>
void start_worker_or_fail(const std::shared_ptr<ResultSlot<Result<T>>>& slot, std::function<void()> body) {
    if (auto started = start_detached_worker(std::move(body)); !started) {
        slot->put(fail(worker_start_failed_text(started.error())));
    }
}

}  // namespace

ListToolState open_list_tool(ToolKind list_kind, const Wake& wake) {
    ListToolState state;
    state.list_kind = list_kind;
    start_list_load(state, wake);
    return state;
}

void start_list_load(ListToolState& state, const Wake& wake) {
    ListLoadSlot slot = make_result_slot<Result<ListTable>>();
    state.load_job = slot;
    start_worker_or_fail(slot, [kind = state.list_kind, slot, wake] { run_list_loader(kind, slot, wake); });
}

void take_list_outcomes(ListToolState& state, const Wake& wake) {
    if (state.load_job) {
        if (auto outcome = state.load_job->take()) {
            state.load_job.reset();
            if (*outcome) {
                state.table = std::move(**outcome);
                state.error.reset();
            } else {
                state.error = outcome->error().display();
            }
        }
    }
    if (state.end_job) {
        if (auto outcome = state.end_job->take()) {
            state.end_job.reset();
            state.status = *outcome ? ListStatus{std::move(**outcome), true}
                                    : ListStatus{outcome->error().display(), false};
            start_list_load(state, wake);
        }
    }
}

void apply_list_frame(ListToolState& state, ListFrameRequests requests, const Wake& wake) {
    if (requests.sort_change) state.sort = requests.sort_change;
    if (requests.end_request) {
        state.confirm.reset();
        EndProcessSlot slot = make_result_slot<Result<std::string>>();
        state.end_job = slot;
        start_worker_or_fail(slot, [pid = std::move(*requests.end_request), slot, wake]() mutable {
            run_end_process(std::move(pid), slot, wake);
        });
    }
    if (requests.refresh_requested && !state.load_job) {
        state.status.reset();
        start_list_load(state, wake);
    }
}

ListSort next_sort(const std::optional<ListSort>& sort, std::size_t column) {
    if (sort && sort->column == column) return ListSort{column, !sort->ascending};
    return ListSort{column, true};
}

std::string_view sort_mark(const std::optional<ListSort>& sort, std::size_t column) {
    if (!sort || sort->column != column) return {};
    return sort->ascending ? " ^" : " v";
}

std::string_view cell_at(const ListRow& row, std::size_t column) {
    return column < row.size() ? std::string_view(row[column]) : std::string_view();
}

std::optional<std::uint64_t> cell_number_key(std::string_view cell) {
    cell = trim_white_space(cell);
    if (cell.empty()) return std::nullopt;
    const bool kilo = cell.back() == 'K' || cell.back() == 'k';
    std::string digits;
    for (std::size_t pos = 0; pos < cell.size();) {
        Utf8Char c = decode_utf8_char(cell, pos);
        pos += c.length;
        const char32_t cp = c.valid ? c.code_point : 0xFFFD;
        if (cp >= U'0' && cp <= U'9') {
            digits += static_cast<char>(cp);
            continue;
        }
        const bool allowed = kilo && (cp == U' ' || cp == U',' || cp == U'.' || cp == U'K' || cp == U'k' || cp == 0xA0);
        if (!allowed) return std::nullopt;
    }
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char d : digits) {
        const std::uint64_t digit = static_cast<std::uint64_t>(d - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::weak_ordering compare_table_cells(std::size_t column, bool ascending, const ListRow& a, const ListRow& b) {
    const std::weak_ordering order = compare_keys(sort_key(cell_at(a, column)), sort_key(cell_at(b, column)));
    return ascending ? order : 0 <=> order;
}

std::vector<const ListRow*> visible_rows(const ListTable& table, std::string_view filter,
                                         const std::optional<ListSort>& sort) {
    const std::string needle = to_lower_full(trim_white_space(filter));
    std::vector<const ListRow*> rows;
    rows.reserve(table.rows.size());
    for (const ListRow& row : table.rows) {
        bool keep = needle.empty();
        for (std::size_t i = 0; !keep && i < row.size(); ++i) {
            keep = to_lower_full(row[i]).find(needle) != std::string::npos;
        }
        if (keep) rows.push_back(&row);
    }
    if (!sort || rows.size() < 2) return rows;

    // Each kept row's key once, not once per comparison.
    std::vector<SortKey> keys;
    keys.reserve(rows.size());
    for (const ListRow* row : rows) keys.push_back(sort_key(cell_at(*row, sort->column)));
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const bool ascending = sort->ascending;
    stable_merge_sort(order, [&](std::size_t right, std::size_t left) {
        const std::weak_ordering c = compare_keys(keys[right], keys[left]);
        return ascending ? c < 0 : c > 0;
    });
    std::vector<const ListRow*> sorted;
    sorted.reserve(rows.size());
    for (std::size_t i : order) sorted.push_back(rows[i]);
    return sorted;
}

}  // namespace qv
