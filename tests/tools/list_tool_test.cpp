// The list window's logic: the row order, the filter, the row keys, and the
// loads and end-process requests of one window's state.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "fake_commands.h"
#include "tools/list_tool.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using Rows = std::vector<ListRow>;

ListTable table_of(Rows rows) {
    ListTable t;
    t.columns = {"A", "B"};
    t.rows = std::move(rows);
    return t;
}

Rows shown(const ListTable& t, std::string_view filter, std::optional<ListSort> sort) {
    Rows out;
    for (const ListRow* r : visible_rows(t, filter, sort)) out.push_back(*r);
    return out;
}

TEST(CellNumberKey, ReadsPlainNumbersAndSizesInK) {
    const struct {
        const char* cell;
        std::optional<std::uint64_t> key;
    } cases[] = {
        {"4567 K", 4567},
        {"1.5 K", 15},
        {"1,234 K", 1234},
        {"12\xC2\xA0K", 12},
        {"10k", 10},
        {"  42 ", 42},
        {"007", 7},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"1.5", std::nullopt},
        {"1 2", std::nullopt},
        {"12a", std::nullopt},
        {"K", std::nullopt},
        {"*", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"[::1]", std::nullopt},
        {"12 KB", std::nullopt},
        {"\xD9\xA3", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(cell_number_key(c.cell), c.key);
    }
}

TEST(CompareTableCells, NumbersByValueTextsByLowerCasedBytes) {
    const auto order = [](std::string a, std::string b, bool ascending = true) {
        return compare_table_cells(0, ascending, ListRow{a}, ListRow{b});
    };
    EXPECT_EQ(order("9 K", "10 K"), std::weak_ordering::less);
    EXPECT_EQ(order("9", "10", false), std::weak_ordering::greater);
    EXPECT_EQ(order("9a", "10a"), std::weak_ordering::greater);  // texts: "9" after "1"
    EXPECT_EQ(order("9", "10a"), std::weak_ordering::greater);   // a number and a text compare as texts
    EXPECT_EQ(order("Zeta", "alpha"), std::weak_ordering::greater);
    EXPECT_EQ(order("ABC", "abc"), std::weak_ordering::equivalent);
    EXPECT_EQ(order("ab", "abc"), std::weak_ordering::less);
    EXPECT_EQ(order("É", "e"), std::weak_ordering::greater);
    EXPECT_EQ(compare_table_cells(3, true, ListRow{"x"}, ListRow{"a", "b", "c", "d"}), std::weak_ordering::less);
}

TEST(VisibleRows, FilterMatchesAnyCellInAnyCase) {
    const ListTable t = table_of({{"FireFox", "12"}, {"sshd", "812"}, {"bash", "1200"}, {"Ünïcode", "7"}});
    EXPECT_EQ(shown(t, "FIREFOX", {}), (Rows{{"FireFox", "12"}}));
    EXPECT_EQ(shown(t, "  12 ", {}), (Rows{{"FireFox", "12"}, {"sshd", "812"}, {"bash", "1200"}}));
    EXPECT_EQ(shown(t, "   ", {}).size(), 4u);
    EXPECT_EQ(shown(t, "ÜNÏ", {}), (Rows{{"Ünïcode", "7"}}));
    EXPECT_TRUE(shown(t, "nothing matches", {}).empty());
}

TEST(VisibleRows, SortsStablyEitherWay) {
    const ListTable t = table_of({{"b", "10 K"}, {"A", "9 K"}, {"a", "10 K"}, {"c", "100 K"}, {"B", "9 K"}});
    EXPECT_EQ(shown(t, "", ListSort{1, true}),
              (Rows{{"A", "9 K"}, {"B", "9 K"}, {"b", "10 K"}, {"a", "10 K"}, {"c", "100 K"}}));
    // Descending reverses the order; equal rows still keep table order.
    EXPECT_EQ(shown(t, "", ListSort{1, false}),
              (Rows{{"c", "100 K"}, {"b", "10 K"}, {"a", "10 K"}, {"A", "9 K"}, {"B", "9 K"}}));
    EXPECT_EQ(shown(t, "", ListSort{0, true}),
              (Rows{{"A", "9 K"}, {"a", "10 K"}, {"b", "10 K"}, {"B", "9 K"}, {"c", "100 K"}}));
    EXPECT_EQ(shown(t, "", ListSort{0, false}),
              (Rows{{"c", "100 K"}, {"b", "10 K"}, {"B", "9 K"}, {"A", "9 K"}, {"a", "10 K"}}));
    // A column past the rows' end: all equal, table order.
    EXPECT_EQ(shown(t, "", ListSort{5, false}), t.rows);
}

// Many rows sharing a few keys: each key's rows stay in table order.
TEST(VisibleRows, TiesKeepTableOrderInLongLists) {
    const char* cells[] = {"3 K", "1 K", "2 K", "alpha", "Alpha", "beta"};
    Rows rows;
    for (int i = 0; i < 300; ++i) rows.push_back({cells[(i * 7) % 6 < 3 ? (i * 7) % 3 : 3 + (i * 5) % 3], std::to_string(i)});
    const ListTable t = table_of(rows);
    for (bool ascending : {true, false}) {
        SCOPED_TRACE(ascending ? "ascending" : "descending");
        const Rows sorted = shown(t, "", ListSort{0, ascending});
        ASSERT_EQ(sorted.size(), rows.size());
        for (std::size_t i = 1; i < sorted.size(); ++i) {
            const auto order = compare_table_cells(0, ascending, sorted[i - 1], sorted[i]);
            if (std::is_gt(order)) {
                ADD_FAILURE() << "out of order at " << i;
            } else if (std::is_eq(order) && std::stoi(sorted[i - 1][1]) > std::stoi(sorted[i][1])) {
                ADD_FAILURE() << "a tie left table order at " << i;
            }
        }
    }
}

// Numbers by value and texts by bytes is not a strict weak order ("9" <
// "10" < "9a" < "9"). The sort must still give every row exactly once, in
// an order that depends only on the rows.
TEST(VisibleRows, AnOrderThatIsNotTransitiveStillGivesEveryRowOnce) {
    std::mt19937 random(7);
    const char* cells[] = {"9", "10", "9a", "10a", "", "K", "1.5 K", "x", "X", "100", "*"};
    Rows rows;
    for (int i = 0; i < 4000; ++i) rows.push_back({cells[random() % std::size(cells)], std::to_string(i)});
    const ListTable t = table_of(rows);
    for (bool ascending : {true, false}) {
        const Rows once = shown(t, "", ListSort{0, ascending});
        const Rows again = shown(t, "", ListSort{0, ascending});
        EXPECT_EQ(once, again);
        ASSERT_EQ(once.size(), rows.size());
        std::vector<bool> seen(rows.size(), false);
        for (const ListRow& r : once) {
            const std::size_t index = std::stoul(r[1]);
            EXPECT_FALSE(seen[index]);
            seen[index] = true;
        }
    }
}

TEST(ListSortChange, HeaderClicksFlipTheirColumnOnly) {
    EXPECT_EQ(next_sort(std::nullopt, 2), (ListSort{2, true}));
    EXPECT_EQ(next_sort(ListSort{2, true}, 2), (ListSort{2, false}));
    EXPECT_EQ(next_sort(ListSort{2, false}, 2), (ListSort{2, true}));
    EXPECT_EQ(next_sort(ListSort{2, false}, 0), (ListSort{0, true}));
    EXPECT_EQ(sort_mark(ListSort{1, true}, 1), " ^");
    EXPECT_EQ(sort_mark(ListSort{1, false}, 1), " v");
    EXPECT_EQ(sort_mark(ListSort{1, false}, 0), "");
    EXPECT_EQ(sort_mark(std::nullopt, 0), "");
}

ListFrameRequests refresh() {
    ListFrameRequests r;
    r.refresh_requested = true;
    return r;
}
ListFrameRequests end_request(std::string pid) {
    ListFrameRequests r;
    r.end_request = std::move(pid);
    return r;
}
ListFrameRequests sort_change(ListSort sort) {
    ListFrameRequests r;
    r.sort_change = sort;
    return r;
}

class ListState : public ::testing::Test {
protected:
    Wake wake = [this] { ++wakes; };
    std::atomic<int> wakes{0};
    test::FakeCommands bin;

    // Takes outcomes until no job runs.
    void settle(ListToolState& state) {
        for (int i = 0; i < 500 && (state.load_job || state.end_job); ++i) {
            take_list_outcomes(state, wake);
            if (state.load_job || state.end_job) std::this_thread::sleep_for(10ms);
        }
        ASSERT_FALSE(state.load_job || state.end_job) << "a job did not finish";
    }
};

TEST_F(ListState, OpeningStartsTheFirstLoadAndItsTableArrives) {
    bin.add("ps", "echo ' 10 20 /bin/ten'");
    ListToolState state = open_list_tool(ToolKind::RunningProcesses, wake);
    EXPECT_EQ(state.list_kind, ToolKind::RunningProcesses);
    ASSERT_TRUE(state.load_job);
    EXPECT_FALSE(state.table);
    settle(state);
    ASSERT_TRUE(state.table);
    EXPECT_EQ(state.table->rows, (Rows{{"ten", "10", "20 K"}}));
    EXPECT_GE(wakes.load(), 1);
}

TEST_F(ListState, AFailedLoadKeepsTheTableAndTheNextSuccessClearsTheError) {
    bin.add("ps", "echo ' 10 20 /bin/ten'");
    ListToolState state = open_list_tool(ToolKind::RunningProcesses, wake);
    settle(state);
    state.filter = "te";
    state.sort = ListSort{1, false};

    bin.add("ps", "echo 'ps: broken' >&2; exit 1");
    apply_list_frame(state, refresh(), wake);
    settle(state);
    EXPECT_EQ(state.error, "ps: broken");
    ASSERT_TRUE(state.table);
    EXPECT_EQ(state.table->rows.size(), 1u);

    bin.add("ps", "echo ' 11 21 /bin/eleven'");
    apply_list_frame(state, refresh(), wake);
    settle(state);
    EXPECT_FALSE(state.error);
    EXPECT_EQ(state.table->rows, (Rows{{"eleven", "11", "21 K"}}));
    EXPECT_EQ(state.filter, "te");
    EXPECT_EQ(state.sort, (ListSort{1, false}));
}

TEST_F(ListState, ARefreshDuringALoadIsIgnored) {
    ListToolState state;
    state.status = ListStatus{"Process 5 ended.", true};
    auto running = make_result_slot<Result<ListTable>>();
    state.load_job = running;
    apply_list_frame(state, refresh(), wake);
    EXPECT_EQ(state.load_job, running);
    EXPECT_TRUE(state.status) << "an ignored refresh keeps the status";

    running->put(table_of({{"x", "1"}}));
    take_list_outcomes(state, wake);
    EXPECT_FALSE(state.load_job);
    bin.add("ps", "exit 0");
    apply_list_frame(state, refresh(), wake);
    EXPECT_TRUE(state.load_job);
    EXPECT_FALSE(state.status) << "a refresh clears the status";
    settle(state);
}

TEST_F(ListState, AnEndProcessOutcomeSupersedesARunningLoad) {
    bin.add("ps", "echo ' 12 1 /bin/new'");
    ListToolState state;
    state.table = table_of({{"old", "1"}});
    auto running = make_result_slot<Result<ListTable>>();
    state.load_job = running;
    auto end = make_result_slot<Result<std::string>>();
    state.end_job = end;
    end->put(fail("kill: (12) - Operation not permitted"));

    take_list_outcomes(state, wake);
    EXPECT_FALSE(state.end_job);
    ASSERT_TRUE(state.status);
    EXPECT_EQ(state.status->text, "kill: (12) - Operation not permitted");
    EXPECT_FALSE(state.status->ok);
    ASSERT_TRUE(state.load_job);
    EXPECT_NE(state.load_job, running);

    // The superseded load's outcome is never taken.
    running->put(table_of({{"stale", "1"}}));
    settle(state);
    EXPECT_EQ(state.table->rows, (Rows{{"new", "12", "1 K"}}));
}

TEST_F(ListState, EndRequestsRunKillThenReloadAndReportInGreen) {
    const auto log = bin / "kill.log";
    bin.add("kill", "echo \"$@\" >> '" + log.string() + "'");
    bin.add("ps", "echo ' 5 1 /bin/five'");
    ListToolState state = open_list_tool(ToolKind::RunningProcesses, wake);
    settle(state);
    state.confirm = EndProcessQuestion{"4242", "victim"};
    apply_list_frame(state, end_request("4242"), wake);
    EXPECT_FALSE(state.confirm);
    EXPECT_TRUE(state.end_job);
    for (int i = 0; i < 500 && state.end_job; ++i) {
        take_list_outcomes(state, wake);
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(state.status);
    EXPECT_EQ(state.status->text, "Process 4242 ended.");
    EXPECT_TRUE(state.status->ok);
    EXPECT_TRUE(state.load_job) << "the list reloads after the outcome";
    settle(state);
    EXPECT_EQ(test::read_file(log), "4242\n");
}

TEST_F(ListState, ASortChangeReplacesTheSort) {
    ListToolState state;
    apply_list_frame(state, sort_change(ListSort{2, true}), wake);
    EXPECT_EQ(state.sort, (ListSort{2, true}));
    apply_list_frame(state, ListFrameRequests{}, wake);
    EXPECT_EQ(state.sort, (ListSort{2, true}));
    EXPECT_FALSE(state.load_job);
}

}  // namespace
}  // namespace qv
