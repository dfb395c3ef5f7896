/*
 * Checks the wording of a comparison line and the value of a median over tables of cases, each row
 * holding its input and the expected result.
 */
#include "compare.h"

#include <gtest/gtest.h>

namespace qv::bench {
namespace {

// The last row pins the rounding: 1234.5678 prints as 1235 and 617.2839 as 617.3, four significant
// digits, while the ratio keeps two decimals.
TEST(CompareLine, RatioAboveOneMeansOursIsBetter) {
    struct Case {
        double ours, peer;
        Better better;
        const char* unit;
        const char* line;
    } cases[] = {
        // A time: peer / ours.
        {2.0, 5.0, Better::Lower, "ms", "compare startup: ours 2 ms, peer 5 ms, ratio 2.50"},
        // A throughput: ours / peer.
        {120.0, 40.0, Better::Higher, "MB/s", "compare startup: ours 120 MB/s, peer 40 MB/s, ratio 3.00"},
        // Worse than the peer shows below one.
        {10.0, 5.0, Better::Lower, "ms", "compare startup: ours 10 ms, peer 5 ms, ratio 0.50"},
        {1234.5678, 617.2839, Better::Higher, "MB/s",
         "compare startup: ours 1235 MB/s, peer 617.3 MB/s, ratio 2.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare_line("startup", c.ours, c.peer, c.unit, c.better), c.line);
    }
}

// The input need not be sorted. The six values sort to 0.4 0.5 0.5 0.6 0.7 0.9, so the median is
// (0.5 + 0.6) / 2 = 0.55.
TEST(Median, MiddleValueOrMeanOfTheTwoMiddleOnes) {
    struct Case {
        std::vector<double> values;
        double median;
    } cases[] = {
        {{7.0}, 7.0},
        {{5.0, 1.0, 3.0}, 3.0},
        {{4.0, 1.0, 3.0, 2.0}, 2.5},
        {{0.6, 0.5, 0.9, 0.5, 0.7, 0.4}, 0.55},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(median(c.values), c.median);
}

}  // namespace
}  // namespace qv::bench
