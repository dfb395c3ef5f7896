// Version texts as numbers, and which of two is newer.

#include "updater/version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// Two tables pin down how version texts are read and compared: the first gives the number list
// parse_version makes of a text, the second the verdict of is_newer_version on a pair, which
// follows from the same reading rules.
TEST(Versions, ParseByTheTable) {
    struct Case {
        std::string text;
        std::vector<std::uint64_t> numbers;
    };
    // A part counts by its leading digits, so 2rc3 gives 2 and a part without any gives 0. A
    // number above 18446744073709551615, the 64-bit maximum, makes its own part 0 while the next
    // is still read.
    const std::vector<Case> cases = {
        {"1.1.20", {1, 1, 20}},
        {" v2.0-beta ", {2, 0}},
        {"\t\u00A0v2.0-beta\u2003\n", {2, 0}},  // Unicode white space at both ends
        {"1.2rc3", {1, 2}},
        {"1..4", {1, 0, 4}},
        {"V1.2", {0, 2}},
        {"", {0}},
        {"vv1.3", {1, 3}},
        {"1.2.", {1, 2, 0}},
        {".5", {0, 5}},
        {"v", {0}},
        {"x.7", {0, 7}},
        {"18446744073709551615.1", {18446744073709551615ull, 1}},
        {"18446744073709551616.1", {0, 1}},
        {"007.010", {7, 10}},
        {"1 .2", {1, 2}},
        {"\u0661.2", {0, 2}},  // Arabic-Indic digit one: not an ASCII digit
        {"+1.2", {0, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_version(c.text), c.numbers) << '"' << c.text << '"';
}

TEST(Versions, NewerComparesPaddedListsWithoutSign) {
    struct Case {
        std::string a, b;
        bool newer;
    };
    const std::vector<Case> cases = {
        {"1.1.20", "1.1.3", true},
        {"1.1.3", "1.1.20", false},
        {"1.10", "1.9", true},
        {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false},
        {"1.2.0.1", "1.2", true},
        {"1.1.20.0", "1.1.20", false},
        {" v1.1.20 ", "1.1.20", false},
        {"1.1.21", "1.1.20", true},
        {"2", "1.99.99", true},
        {"18446744073709551615", "18446744073709551614", true},
        {"18446744073709551616", "1", false},  // too large: 0
        {"V9", "0.1", false},                  // upper-case V is a part without digits
        {"", "0", false},
        {"1.1.20", "1.1.20", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_newer_version(c.a, c.b), c.newer) << '"' << c.a << "\" over \"" << c.b << '"';
    }
}

}  // namespace
}  // namespace qv
