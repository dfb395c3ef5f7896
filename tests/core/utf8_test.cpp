#include "core/utf8.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace std::string_literals;

struct ValidityCase {
    const char* name;
    std::string bytes;
    bool valid;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ValidityCase& c, std::ostream* os) { *os << c.name; }

class Utf8Validity : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(Utf8Validity, Classifies) {
    EXPECT_EQ(is_valid_utf8(GetParam().bytes), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Validity,
    ::testing::Values(
        ValidityCase{"Empty", "", true},
        ValidityCase{"Ascii", "hello, world", true},
        ValidityCase{"EmbeddedNul", "a\0b"s, true},
        ValidityCase{"TwoByte", "\xC3\xA9", true},
        ValidityCase{"ThreeByte", "\xE2\x82\xAC", true},
        ValidityCase{"FourByteEmoji", "\xF0\x9F\x98\x80", true},
        ValidityCase{"LastScalar", "\xF4\x8F\xBF\xBF", true},
        ValidityCase{"BeforeSurrogates", "\xED\x9F\xBF", true},
        ValidityCase{"AfterSurrogates", "\xEE\x80\x80", true},
        ValidityCase{"LongAsciiThenMultibyte", "0123456789abcdefghij\xC3\xA9xyz", true},
        ValidityCase{"OverlongNul", "\xC0\x80", false},
        ValidityCase{"OverlongC1", "\xC1\xBF", false},
        ValidityCase{"OverlongThreeByte", "\xE0\x80\xAF", false},
        ValidityCase{"OverlongThreeByteTop", "\xE0\x9F\xBF", false},
        ValidityCase{"OverlongFourByte", "\xF0\x8F\xBF\xBF", false},
        ValidityCase{"SurrogateLow", "\xED\xA0\x80", false},
        ValidityCase{"SurrogateHigh", "\xED\xBF\xBF", false},
        ValidityCase{"Above10FFFF", "\xF4\x90\x80\x80", false},
        ValidityCase{"LeadF5", "\xF5\x80\x80\x80", false},
        ValidityCase{"ByteFF", "\xFF", false},
        ValidityCase{"LoneContinuation", "\x80", false},
        ValidityCase{"TruncatedTwoByte", "\xC3", false},
        ValidityCase{"TruncatedThreeByte", "\xE2\x82", false},
        ValidityCase{"TruncatedFourByteAtEnd", "ok\xF0\x9F\x98", false},
        ValidityCase{"TruncatedBeforeAscii", "\xE2\x82" "a", false},
        ValidityCase{"InvalidAfterLongAscii", "0123456789abcdef\x80", false}),
    [](const auto& test) { return std::string(test.param.name); });

struct LossyCase {
    const char* name;
    std::string bytes;
    std::string expected;
};

void PrintTo(const LossyCase& c, std::ostream* os) { *os << c.name; }

class Utf8Lossy : public ::testing::TestWithParam<LossyCase> {};

TEST_P(Utf8Lossy, ReplacesEachMaximalSubpart) {
    const std::string out = decode_utf8_lossy(GetParam().bytes);
    EXPECT_EQ(out, GetParam().expected);
    EXPECT_TRUE(is_valid_utf8(out));
}

#define R "\xEF\xBF\xBD"  // U+FFFD
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Lossy,
    ::testing::Values(
        LossyCase{"ValidUnchanged", "h\xC3\xA9llo \xF0\x9F\x98\x80", "h\xC3\xA9llo \xF0\x9F\x98\x80"},
        LossyCase{"TruncatedAtEndIsOne", "\xF0\x9F\x98", R},
        LossyCase{"OverlongIsTwo", "\xC0\x80", R R},
        LossyCase{"SurrogateIsThree", "\xED\xA0\x80", R R R},
        LossyCase{"Above10FFFFIsFour", "\xF4\x90\x80\x80", R R R R},
        LossyCase{"StrayContinuation", "a\x80" "b", "a" R "b"},
        LossyCase{"TruncatedBeforeAscii", "\xE2\x82" "x", R "x"},
        LossyCase{"TwoBadBytes", "\xFF\xFE", R R},
        // The example of the Unicode standard's chapter 3 (U+FFFD substitution).
        LossyCase{"UnicodeExample", "a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d",
                  "a" R R R "b" R "c" R R "d"}),
    [](const auto& test) { return std::string(test.param.name); });
#undef R

// A 16-bit text field gives back exactly what fits; the copy it is shown
// instead marks each piece it could not hold with one U+FFFD.
struct FieldCase {
    const char* name;
    std::string bytes;
    bool fits;
    std::string shown;
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class Utf8TextField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(Utf8TextField, FitsOnlyWhatTheFieldGivesBack) {
    const FieldCase& c = GetParam();
    EXPECT_EQ(fits_16_bit_text_field(c.bytes), c.fits);
    const std::string shown = for_16_bit_text_field(c.bytes);
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(fits_16_bit_text_field(shown)) << "the copy shown always fits";
    if (c.fits) {
        EXPECT_EQ(shown, c.bytes) << "text that fits is shown as it is";
    }
}

#define R "\xEF\xBF\xBD"  // U+FFFD
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8TextField,
    ::testing::Values(
        FieldCase{"Empty", "", true, ""},
        FieldCase{"Ascii", "web-1 %s ##x", true, "web-1 %s ##x"},
        FieldCase{"ControlCharacters", "a\tb\x7F", true, "a\tb\x7F"},
        FieldCase{"TwoByte", "caf\xC3\xA9", true, "caf\xC3\xA9"},
        FieldCase{"ThreeByte", "\xE2\x82\xAC" "5", true, "\xE2\x82\xAC" "5"},
        FieldCase{"Replacement", R, true, R},
        FieldCase{"LastSixteenBit", "\xEF\xBF\xBF", true, "\xEF\xBF\xBF"},
        FieldCase{"BeforeSurrogates", "\xED\x9F\xBF", true, "\xED\x9F\xBF"},
        FieldCase{"FirstBeyondSixteenBits", "\xF0\x90\x80\x80", false, R},
        FieldCase{"FolderEmoji", "a\xF0\x9F\x93\x81" "b", false, "a" R "b"},
        FieldCase{"LastScalar", "\xF4\x8F\xBF\xBF", false, R},
        FieldCase{"Nul", "a\0b"s, false, "a" R "b"},
        FieldCase{"TrailingNul", "ab\0"s, false, "ab" R},
        FieldCase{"InvalidByte", "a\xFF" "bc", false, "a" R "bc"},
        FieldCase{"LoneContinuation", "\x80" "x", false, R "x"},
        FieldCase{"TruncatedTwoByte", "x\xC3", false, "x" R},
        FieldCase{"TruncatedThreeByteBeforeAscii", "\xE2\x82" "a", false, R "a"},
        FieldCase{"TruncatedFourByte", "\xF0\x9F\x93", false, R},
        FieldCase{"OverlongSlash", "\xC0\xAF", false, R R},
        FieldCase{"OverlongNul", "\xC0\x80", false, R R},
        FieldCase{"OverlongThreeByte", "\xE0\x80\xAF", false, R R R},
        FieldCase{"SurrogateHigh", "\xED\xA0\xBD", false, R R R},
        FieldCase{"SurrogateLow", "\xED\xB3\x81", false, R R R},
        FieldCase{"SurrogatePair", "\xED\xA0\xBD\xED\xB3\x81", false, R R R R R R},
        FieldCase{"Above10FFFF", "\xF4\x90\x80\x80", false, R R R R}),
    [](const auto& test) { return std::string(test.param.name); });
#undef R

TEST(Utf8Append, EncodesScalarsAndReplacesTheRest) {
    std::string out;
    for (char32_t c : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600', char32_t{0xD800}, char32_t{0x110000}})
        append_utf8(out, c);
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qv
