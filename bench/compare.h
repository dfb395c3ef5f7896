#pragma once
// The one line a benchmark prints when it measures us against a peer
// (OpenSSH, libvterm, nmap) in the same run.

#include <string>
#include <string_view>
#include <vector>

namespace qv::bench {

// Which way is better for the measured figure: a time wants lower, a
// throughput higher. The ratio is always > 1 when ours is better.
enum class Better { Lower, Higher };

double compare_ratio(double ours, double peer, Better better);

// The middle of `values` once sorted; of an even count, the mean of the two
// middle ones. `values` must not be empty.
double median(std::vector<double> values);

// "compare NAME: ours X UNIT, peer Y UNIT, ratio R"
std::string compare_line(std::string_view name, double ours, double peer, std::string_view unit,
                         Better better);

// Prints compare_line to standard output and flushes it.
void print_compare(std::string_view name, double ours, double peer, std::string_view unit,
                   Better better);

}  // namespace qv::bench
