#include "core/unicode.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace qv {
namespace {

struct TrimCase {
    const char* name;
    std::string text;
    std::string both;  // trim_white_space
    std::string end;   // trim_white_space_end
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }

class Trim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trim, RemovesUnicodeWhiteSpace) {
    EXPECT_EQ(trim_white_space(GetParam().text), GetParam().both);
    EXPECT_EQ(trim_white_space_end(GetParam().text), GetParam().end);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Trim,
    ::testing::Values(
        TrimCase{"Empty", "", "", ""},
        TrimCase{"OnlySpace", " \t ", "", ""},
        TrimCase{"Blanks", "  a b  ", "a b", "  a b"},
        TrimCase{"AsciiControls", "\t\n\v\f\r x \r\n", "x", "\t\n\v\f\r x"},
        TrimCase{"NoBreakSpace", "\u00A0x\u00A0", "x", "\u00A0x"},
        TrimCase{"IdeographicSpace", "\u3000x\u3000", "x", "\u3000x"},
        TrimCase{"NextLine", "\u0085x\u0085", "x", "\u0085x"},
        TrimCase{"OtherSpaces", "\u1680\u2000\u200A\u2028x\u2029\u202F\u205F", "x",
                 "\u1680\u2000\u200A\u2028x"},
        TrimCase{"ZeroWidthSpaceStays", "\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B"},
        TrimCase{"ByteOrderMarkStays", "\uFEFFx\uFEFF", "\uFEFFx\uFEFF", "\uFEFFx\uFEFF"},
        TrimCase{"InformationSeparatorsStay", "\x1Fx\x1C", "\x1Fx\x1C", "\x1Fx\x1C"},
        TrimCase{"InvalidByteStays", "  \xFF  ", "\xFF", "  \xFF"},
        TrimCase{"TruncatedLeadIsNotSpace", "\xC2 ", "\xC2", "\xC2"},
        TrimCase{"LoneContinuationIsNotSpace", " \xA0", "\xA0", " \xA0"},
        TrimCase{"SpaceAfterStrayBytes", "x\x80\xE2\u00A0", "x\x80\xE2", "x\x80\xE2"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(WhiteSpace, SingleCodePoints) {
    for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680',
                       U'\u2000', U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'})
        EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    for (char32_t c : {U'x', U'\u200B', U'\uFEFF', U'\u001C', U'\u180E', char32_t{0x110000}})
        EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

struct LowerCase {
    const char* name;
    std::string text;
    std::string expected;
};

void PrintTo(const LowerCase& c, std::ostream* os) { *os << c.name; }

class Lower : public ::testing::TestWithParam<LowerCase> {};

TEST_P(Lower, FullMappingOfTheRootLocale) {
    EXPECT_EQ(to_lower_full(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Lower,
    ::testing::Values(
        LowerCase{"Empty", "", ""},
        LowerCase{"Ascii", "Hello WORLD 42", "hello world 42"},
        LowerCase{"AlreadyLower", "caf\u00E9 \u00FC", "caf\u00E9 \u00FC"},
        LowerCase{"Latin1", "\u00C0\u00C9\u00CE\u00D6", "\u00E0\u00E9\u00EE\u00F6"},
        LowerCase{"DottedCapitalIBecomesTwoCodePoints", "\u0130", "i\u0307"},
        LowerCase{"PlainIStaysDotted", "I", "i"},
        LowerCase{"CapitalSharpS", "\u1E9E", "\u00DF"},
        LowerCase{"FinalSigma", "\u0391\u03A3", "\u03B1\u03C2"},
        LowerCase{"SigmaInsideWord", "\u03A3\u0391", "\u03C3\u03B1"},
        LowerCase{"SigmaAlone", "\u03A3", "\u03C3"},
        LowerCase{"GreekWords", "\u039F\u0394\u039F\u03A3 \u039F\u0394\u039F\u03A3",
                  "\u03BF\u03B4\u03BF\u03C2 \u03BF\u03B4\u03BF\u03C2"},
        LowerCase{"Cyrillic", "\u041F\u0420\u0418\u0412\u0415\u0422", "\u043F\u0440\u0438\u0432\u0435\u0442"},
        LowerCase{"Mixed", "Server \u00C5 ONE", "server \u00E5 one"},
        LowerCase{"InvalidBytesBecomeReplacement", "A\xFF\u00C9", "a\uFFFD\u00E9"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Lower, IgnoresTheDefaultLocale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale previous = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("tr"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    // Turkish would give a dotless "ı" for "I" and a plain "i" for "İ".
    EXPECT_EQ(to_lower_full("I\u00C9"), "i\u00E9");
    EXPECT_EQ(to_lower_full("\u0130"), "i\u0307");
    icu::Locale::setDefault(previous, status);
}

TEST(AsciiLower, ChangesOnlyAToZ) {
    EXPECT_EQ(ascii_lower("HostName=\u00C0B"), "hostname=\u00C0b");
}

}  // namespace
}  // namespace qv
