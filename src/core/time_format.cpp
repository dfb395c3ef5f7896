/*
 * Turns system_clock time points into local-time text. to_local() splits a time point into a
 * broken-down local time and a nanosecond remainder; both the RFC 3339 formatter and the strftime
 * one start from it, and the short named formats only pass a fixed pattern to format_local().
 */
#include "core/time_format.h"

#include <ctime>
#include <vector>

#include <fmt/format.h>

namespace qv {

namespace {

using namespace std::chrono;

struct LocalTime {
    std::tm tm{};
    long nanoseconds = 0;  // 0..999'999'999, always forward from tm
};

LocalTime to_local(system_clock::time_point tp) {
    // floor, so times before 1970 keep a non-negative fraction.
    const auto secs = floor<seconds>(tp);
    LocalTime lt;
    // A quarter second before 1970 floors to second -1 and leaves 750'000'000 here.
    lt.nanoseconds = static_cast<long>(duration_cast<nanoseconds>(tp - secs).count());
    const std::time_t t = static_cast<std::time_t>(secs.time_since_epoch().count());
    localtime_r(&t, &lt.tm);
    return lt;
}

}  // namespace

std::string format_rfc3339_local(system_clock::time_point tp) {
    const LocalTime lt = to_local(tp);
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", lt.tm.tm_year + 1900,
                                  lt.tm.tm_mon + 1, lt.tm.tm_mday, lt.tm.tm_hour, lt.tm.tm_min,
                                  lt.tm.tm_sec);
    const long ns = lt.nanoseconds;
    if (ns != 0) {
        // 120'000'000 ns gives ".120", 120'500'000 gives ".120500" and 1 gives ".000000001".
        if (ns % 1'000'000 == 0) out += fmt::format(".{:03}", ns / 1'000'000);
        else if (ns % 1'000 == 0) out += fmt::format(".{:06}", ns / 1'000);
        else out += fmt::format(".{:09}", ns);
    }
    const long offset = lt.tm.tm_gmtoff;
    // The sign is written separately; dividing a negative offset would put a minus into the
    // minutes too. -12600 seconds gives "-03:30".
    const long abs_offset = offset < 0 ? -offset : offset;
    out += fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', abs_offset / 3600,
                       (abs_offset % 3600) / 60);
    return out;
}

std::string now_rfc3339_local() { return format_rfc3339_local(system_clock::now()); }

std::string format_local(system_clock::time_point tp, std::string_view strftime_format) {
    if (strftime_format.empty()) return {};
    const LocalTime lt = to_local(tp);
    const std::string format(strftime_format);
    // Only a first guess at the size. Each failed attempt makes it four times larger, so the sixth
    // and last one has 1024 times the starting room.
    std::vector<char> buf(64 + format.size() * 4);
    for (int attempt = 0; attempt < 6; ++attempt) {
        // 0 means "did not fit" (or an empty result, which more room won't change).
        const std::size_t n = std::strftime(buf.data(), buf.size(), format.c_str(), &lt.tm);
        if (n > 0) return std::string(buf.data(), n);
        buf.resize(buf.size() * 4);
    }
    return {};
}

std::string format_local_minutes(system_clock::time_point tp) {
    return format_local(tp, "%Y-%m-%d %H:%M");
}

std::string format_local_clock(system_clock::time_point tp) { return format_local(tp, "%H:%M:%S"); }

}  // namespace qv
