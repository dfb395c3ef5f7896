#include "core/time_format.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// POSIX TZ strings: they need no zone database.
class LocalTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    void TearDown() override {
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    static void use_zone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    static system_clock::time_point at(long long unix_seconds, nanoseconds extra = 0ns) {
        return system_clock::time_point(duration_cast<system_clock::duration>(seconds(unix_seconds) + extra));
    }

    std::optional<std::string> saved_;
};

constexpr long long k20240305T123456Z = 1709642096;

struct ZoneCase {
    const char* tz;
    long long unix_seconds;
    const char* expected;
};

TEST_F(LocalTimeTest, Rfc3339OffsetsOfZones) {
    const ZoneCase cases[] = {
        {"UTC0", k20240305T123456Z, "2024-03-05T12:34:56+00:00"},
        {"WIB-7", k20240305T123456Z, "2024-03-05T19:34:56+07:00"},
        {"EST5", k20240305T123456Z, "2024-03-05T07:34:56-05:00"},
        {"IST-5:30", k20240305T123456Z, "2024-03-05T18:04:56+05:30"},
        {"<-0330>3:30", k20240305T123456Z, "2024-03-05T09:04:56-03:30"},
        {"WIB-7", 1735675200 /* 2024-12-31T20:00:00Z */, "2025-01-01T03:00:00+07:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1719835200 /* 2024-07-01T12:00Z */, "2024-07-01T14:00:00+02:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1705320000 /* 2024-01-15T12:00Z */, "2024-01-15T13:00:00+01:00"},
    };
    for (const auto& c : cases) {
        use_zone(c.tz);
        EXPECT_EQ(format_rfc3339_local(at(c.unix_seconds)), c.expected) << c.tz;
    }
}

TEST_F(LocalTimeTest, Rfc3339FractionUsesFewestExactDigits) {
    use_zone("UTC0");
    const std::pair<nanoseconds, const char*> cases[] = {
        {0ns, "2024-03-05T12:34:56+00:00"},
        {1ms, "2024-03-05T12:34:56.001+00:00"},
        {120ms, "2024-03-05T12:34:56.120+00:00"},
        {1us, "2024-03-05T12:34:56.000001+00:00"},
        {1500us, "2024-03-05T12:34:56.001500+00:00"},
        {123456us, "2024-03-05T12:34:56.123456+00:00"},
        {1ns, "2024-03-05T12:34:56.000000001+00:00"},
        {999999999ns, "2024-03-05T12:34:56.999999999+00:00"},
    };
    for (const auto& [extra, expected] : cases)
        EXPECT_EQ(format_rfc3339_local(at(k20240305T123456Z, extra)), expected) << extra.count();
}

TEST_F(LocalTimeTest, Rfc3339BeforeTheEpochKeepsAForwardFraction) {
    use_zone("UTC0");
    EXPECT_EQ(format_rfc3339_local(at(0, -1ns)), "1969-12-31T23:59:59.999999999+00:00");
    EXPECT_EQ(format_rfc3339_local(at(0, -250ms)), "1969-12-31T23:59:59.750+00:00");
}

TEST_F(LocalTimeTest, NowHasTheRfc3339Form) {
    use_zone("IST-5:30");
    static const std::regex kForm(
        R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.(\d{3}|\d{6}|\d{9}))?\+05:30)");
    const std::string now = now_rfc3339_local();
    EXPECT_TRUE(std::regex_match(now, kForm)) << now;
}

TEST_F(LocalTimeTest, StrftimeHelpers) {
    use_zone("WIB-7");
    const auto tp = at(k20240305T123456Z, 789ms);
    EXPECT_EQ(format_local_minutes(tp), "2024-03-05 19:34");
    EXPECT_EQ(format_local_clock(tp), "19:34:56");
    EXPECT_EQ(format_local(tp, "%d/%m/%Y %z"), "05/03/2024 +0700");
    EXPECT_EQ(format_local(tp, ""), "");
    const std::string wide(300, 'x');
    EXPECT_EQ(format_local(tp, wide + "%H"), wide + "19");
}

}  // namespace
}  // namespace qv
