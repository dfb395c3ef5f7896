#pragma once
// The state of one system list window (processes, hardware, open ports) and
// its logic: the loads and end-process requests it runs, the frame's
// requests, and which rows show in which order.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/system_lists.h"
#include "tools/tool_kind.h"
#include "tools/worker.h"

namespace qv {

// At most this many rows are laid out per frame.
inline constexpr std::size_t kListRowCap = 3000;

struct ListSort {
    std::size_t column = 0;
    bool ascending = true;
    friend bool operator==(const ListSort&, const ListSort&) = default;
};

// The end-process question on show.
struct EndProcessQuestion {
    std::string pid;
    std::string name;
};

struct ListStatus {
    std::string text;
    bool ok = false;
};

struct ListToolState {
    ToolKind list_kind = ToolKind::RunningProcesses;
    std::optional<ListTable> table;
    std::optional<std::string> error;
    std::string filter;
    std::optional<ListSort> sort;
    std::optional<EndProcessQuestion> confirm;
    std::optional<ListStatus> status;
    // Present exactly while a load runs / an end-process request runs.
    ListLoadSlot load_job;
    EndProcessSlot end_job;
};

// What the window's body asked for in one frame.
struct ListFrameRequests {
    bool refresh_requested = false;
    std::optional<std::string> end_request;  // the PID to end
    std::optional<ListSort> sort_change;
};

// A fresh state of that list whose first load has started.
ListToolState open_list_tool(ToolKind list_kind, const Wake& wake);

// Starts a load on a worker thread; a load still running is superseded (its
// outcome is never taken).
void start_list_load(ListToolState& state, const Wake& wake);

// Before the window: takes the outcomes of the load and the end-process
// request that have finished; an end-process outcome starts a new load.
void take_list_outcomes(ListToolState& state, const Wake& wake);

// After the window: the sort change, the end request, then a refresh unless
// a load runs.
void apply_list_frame(ListToolState& state, ListFrameRequests requests, const Wake& wake);

// The header click on a column: ascending, or the other way round when the
// list is already sorted by it.
ListSort next_sort(const std::optional<ListSort>& sort, std::size_t column);

// " ^", " v" or nothing after a column's name.
std::string_view sort_mark(const std::optional<ListSort>& sort, std::size_t column);

// The cell of a row, the empty text past its end.
std::string_view cell_at(const ListRow& row, std::size_t column);

// The number a cell sorts by: its digits, when it is a plain number or a
// size in K ("4567 K", "1.5 K" gives 15).
std::optional<std::uint64_t> cell_number_key(std::string_view cell);

// Two numbers by value, else the lower-cased texts by bytes.
std::weak_ordering compare_table_cells(std::size_t column, bool ascending, const ListRow& a, const ListRow& b);

// The rows to show, in order: those with a cell containing the filter text
// (trimmed, any case), in table order or stably sorted.
std::vector<const ListRow*> visible_rows(const ListTable& table, std::string_view filter,
                                         const std::optional<ListSort>& sort);

}  // namespace qv
