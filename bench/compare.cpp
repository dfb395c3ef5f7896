/*
 * Turns a pair of measured figures into one ratio and one flushed line on standard output, and
 * reduces repeated samples to their median.
 */
#include "compare.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace qv::bench {

double compare_ratio(double ours, double peer, Better better) {
    // 2 s against 3 s with Lower gives 3 / 2 = 1.5, and 300 against 200 MB/s with Higher gives 1.5
    // too.
    double num = better == Better::Lower ? peer : ours;
    double den = better == Better::Lower ? ours : peer;
    // Also taken when both figures are 0, where the division would give NaN.
    if (den == 0) return std::numeric_limits<double>::infinity();
    return num / den;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Five values pick index 2; four average indices 1 and 2.
    const std::size_t m = values.size() / 2;
    return values.size() % 2 == 1 ? values[m] : (values[m - 1] + values[m]) / 2;
}

std::string compare_line(std::string_view name, double ours, double peer, std::string_view unit,
                         Better better) {
    return fmt::format("compare {}: ours {:.4g} {}, peer {:.4g} {}, ratio {:.2f}", name, ours, unit,
                       peer, unit, compare_ratio(ours, peer, better));
}

void print_compare(std::string_view name, double ours, double peer, std::string_view unit,
                   Better better) {
    std::string line = compare_line(name, ours, peer, unit, better);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace qv::bench
