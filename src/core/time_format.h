#pragma once
// Local wall-clock time as text. The time zone is the process's (TZ), read
// through localtime_r; call tzset() after changing TZ.

#include <chrono>
#include <string>
#include <string_view>

namespace qv {

// "YYYY-MM-DDTHH:MM:SS", a fraction of 3, 6 or 9 digits only when the
// sub-second part is not zero (the fewest that are exact), then the offset
// "+HH:MM" / "-HH:MM"; zero is "+00:00", never "Z".
std::string format_rfc3339_local(std::chrono::system_clock::time_point tp);
std::string now_rfc3339_local();

// strftime on the local time of tp.
std::string format_local(std::chrono::system_clock::time_point tp, std::string_view strftime_format);
// "%Y-%m-%d %H:%M"
std::string format_local_minutes(std::chrono::system_clock::time_point tp);
// "%H:%M:%S"
std::string format_local_clock(std::chrono::system_clock::time_point tp);

}  // namespace qv
