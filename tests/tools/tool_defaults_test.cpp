// The values tools open with: the scanner's range from the route's local
// address, and the key comment from the environment and the host name.

#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <unistd.h>

#include <cctype>
#include <map>

#include "../platform/scoped_env.h"
#include "tools/tool_defaults.h"

namespace qv {
namespace {

using Address = std::array<std::uint8_t, 4>;

TEST(ScanRange, TheSlash24OfTheLocalAddress) {
    EXPECT_EQ(scan_range_for(Address{10, 1, 2, 3}), "10.1.2.0/24");
    EXPECT_EQ(scan_range_for(Address{192, 168, 0, 254}), "192.168.0.0/24");
    EXPECT_EQ(scan_range_for(Address{0, 0, 0, 0}), "192.168.1.0/24");
    EXPECT_EQ(scan_range_for(Address{0, 0, 0, 1}), "0.0.0.0/24");
    EXPECT_EQ(scan_range_for(std::nullopt), "192.168.1.0/24");
}

TEST(ScanRange, ComesFromTheRouteTowardsTheProbe) {
    EXPECT_EQ(scan_range_via("127.0.0.1"), "127.0.0.0/24");
    EXPECT_EQ(scan_range_via("127.5.6.7"), "127.0.0.0/24");
    EXPECT_EQ(scan_range_via("not an address"), "192.168.1.0/24");
    EXPECT_EQ(scan_range_via("::1"), "192.168.1.0/24");
}

bool only_loopback_ipv4() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool only = true;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && !(i->ifa_flags & IFF_LOOPBACK)) only = false;
    }
    freeifaddrs(list);
    return only;
}

TEST(ScanRange, WithoutANetworkRouteItIsTheUsualHomeNetwork) {
    const std::string range = default_scan_range();
    if (only_loopback_ipv4()) {
        EXPECT_EQ(range, "192.168.1.0/24");
    } else {
        EXPECT_TRUE(range.ends_with(".0/24")) << range;
    }
}

struct CommentCase {
    const char* name;
    std::map<std::string, std::string> env;
    std::optional<std::string> host_name;
    std::string comment;
};

TEST(KeyComment, UserAndHostFromTheEnvironmentLowerCased) {
    const CommentCase cases[] = {
        {"USERNAME and COMPUTERNAME first", {{"USERNAME", "Ana"}, {"USER", "x"}, {"COMPUTERNAME", "WS-01"}, {"HOSTNAME", "y"}},
         "z", "ana@ws-01"},
        {"USER and HOSTNAME next", {{"USER", "Budi"}, {"HOSTNAME", "Lap.Top"}}, "z", "budi@lap.top"},
        {"a mixed-case USER alone", {{"USER", "MiXeD"}}, std::nullopt, "mixed@quorvane"},
        {"the system's host name without HOSTNAME", {{"USER", "ana"}}, "Build-Box", "ana@build-box"},
        {"an empty system host name", {{"USER", "ana"}}, "", "ana@quorvane"},
        {"nothing at all", {}, std::nullopt, "@quorvane"},
        {"a set but empty variable is used", {{"USERNAME", ""}, {"USER", "ana"}, {"COMPUTERNAME", ""}}, "z", "@"},
        {"invalid UTF-8 counts as unset", {{"USERNAME", "\xFF"}, {"USER", "ana"}, {"COMPUTERNAME", "\xC0\x80"}},
         "host", "ana@host"},
        {"full Unicode lower-casing", {{"USER", "ÀDAM"}, {"HOSTNAME", "İSTANBUL"}}, std::nullopt,
         "àdam@i̇stanbul"},
    };
    for (const CommentCase& c : cases) {
        SCOPED_TRACE(c.name);
        KeyCommentSources sources;
        sources.env = [&](const char* name) -> std::optional<std::string> {
            auto it = c.env.find(name);
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        sources.host_name = [&] { return c.host_name; };
        EXPECT_EQ(key_comment_from(sources), c.comment);
    }
}

TEST(KeyComment, TheProcessEnvironmentIsRead) {
    test::ScopedEnv env;
    env.set("USERNAME", "Tester");
    env.set("COMPUTERNAME", "Rig");
    EXPECT_EQ(default_key_comment(), "tester@rig");
    env.unset("COMPUTERNAME");
    env.unset("HOSTNAME");
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    std::string lowered(host);
    for (char& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(default_key_comment(), "tester@" + (lowered.empty() ? std::string("quorvane") : lowered));
}

}  // namespace
}  // namespace qv
