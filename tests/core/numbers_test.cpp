// Port numbers as typed and as read from files.

#include "core/numbers.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ParsePort, DecimalFromZeroTo65535WithOneOptionalPlus) {
    // Empty braces mean no port. Leading zeros do not make a number octal, so 00022 is 22, and
    // 99999999999, too large even for 32 bits, must be refused rather than wrapped round.
    const std::vector<std::pair<std::string_view, std::optional<std::uint16_t>>> cases = {
        {"22", 22},       {"0", 0},           {"65535", 65535},   {"00022", 22},     {"+22", 22},
        {"65536", {}},    {"99999999999", {}}, {"", {}},          {"+", {}},         {"++22", {}},
        {"-1", {}},       {" 22", {}},         {"22 ", {}},        {"2a", {}},        {"0x16", {}},
        {"２２", {}},
    };
    for (auto [text, expected] : cases) EXPECT_EQ(parse_port(text), expected) << text;
}

}  // namespace
}  // namespace qv
