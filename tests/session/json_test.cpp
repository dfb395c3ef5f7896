/*
 * Pins the exact text that the JSON writer produces and the exact errors that the reader reports.
 * Number and string helpers are checked first, then the layout of JsonWriter, then JsonReader
 * along two routes: typed reading of a string list through read_strings, and skip_value, which
 * passes over a value of whatever kind. On both routes end() follows a successful read, so
 * leftover text counts as an error. Messages are compared whole, including line and column.
 */
#include "session/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace qv {
namespace {

struct FloatCase {
    float value;
    // Used both as the expected output and as the input of the read-back check.
    const char* text;
};

TEST(JsonText, ShortestFloatTextHasPointZeroOnWholeValues) {
    // Whole values keep plain digits up to 1e12 and switch to an exponent at 1e13; small ones stay
    // plain at 0.000001 and switch at 1e-7. Digits are the fewest that identify the float: 1e12f
    // really holds 999999995904, yet prints as 1 padded with zeros.
    const FloatCase cases[] = {
        {14.0f, "14.0"},
        {13.0f, "13.0"},
        {15.5f, "15.5"},
        {0.1f, "0.1"},
        {8.25f, "8.25"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {-2.5f, "-2.5"},
        {1234567.0f, "1234567.0"},
        {16777216.0f, "16777216.0"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e13"},
        {1e20f, "1e20"},
        {1.5e20f, "1.5e20"},
        {0.000001f, "0.000001"},
        {1.5e-7f, "1.5e-7"},
        {1e-7f, "1e-7"},
        {std::numeric_limits<float>::max(), "3.4028235e38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {33.333332f, "33.333332"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The text comparison is what tells -0.0 from 0.0, since the two compare equal as floats
        // in the read-back check.
        EXPECT_EQ(shortest_float_text(c.value), c.text);
        // The text reads back as the same float.
        EXPECT_EQ(std::strtof(c.text, nullptr), c.value);
    }
}

TEST(JsonText, ShortestDoubleText) {
    EXPECT_EQ(shortest_double_text(22.0), "22.0");
    // Doubles switch at other points than floats: 1e15 is still written out and 1e16 is not, and
    // at the small end 0.00001 stays plain while 0.000001 becomes 1e-6.
    EXPECT_EQ(shortest_double_text(1e15), "1000000000000000.0");
    EXPECT_EQ(shortest_double_text(1e16), "1e16");
    EXPECT_EQ(shortest_double_text(1e20), "1e20");
    EXPECT_EQ(shortest_double_text(0.0001), "0.0001");
    EXPECT_EQ(shortest_double_text(0.00001), "0.00001");
    EXPECT_EQ(shortest_double_text(0.000001), "1e-6");
    EXPECT_EQ(shortest_double_text(-0.0), "-0.0");
    EXPECT_EQ(shortest_double_text(0.1 + 0.2), "0.30000000000000004");
}

TEST(JsonText, StringEscapes) {
    struct Case {
        // A std::string rather than a C string, because one input starts with a NUL byte and needs
        // its explicit length of 4.
        std::string in;
        const char* out;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"", R"("")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x00\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
        {"\x7f/\xC3\xA9\xF0\x9F\x98\x80", "\"\x7f/\xC3\xA9\xF0\x9F\x98\x80\""},
    };
    for (const auto& c : cases) {
        // Fresh for each case, because append_json_string adds to the end of what is already
        // there.
        std::string out;
        append_json_string(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

TEST(JsonWriter, PrettyLayout) {
    JsonWriter w;
    w.begin_object();
    w.key("a");
    w.unsigned_integer(1);
    w.key("empty_list");
    // A container closed without content stays on one line as [] or {}, instead of opening an
    // indented block.
    w.begin_array();
    w.end_array();
    w.key("empty_map");
    w.begin_object();
    w.end_object();
    w.key("list");
    w.begin_array();
    w.boolean(true);
    w.null();
    w.begin_array();
    w.string("x");
    w.end_array();
    w.end_array();
    w.key("f");
    // JSON has no number for infinity or NaN, so both come out as null, and the key is still
    // written.
    w.f32(std::numeric_limits<float>::infinity());
    w.key("g");
    w.f32(std::nanf(""));
    w.end_object();
    EXPECT_EQ(w.text(),
              "{\n"
              "  \"a\": 1,\n"
              "  \"empty_list\": [],\n"
              "  \"empty_map\": {},\n"
              "  \"list\": [\n"
              "    true,\n"
              "    null,\n"
              "    [\n"
              "      \"x\"\n"
              "    ]\n"
              "  ],\n"
              "  \"f\": null,\n"
              "  \"g\": null\n"
              "}");
}

// Reads a list of strings and then the end, as folders.json is read.
std::string read_strings(std::string_view text, std::vector<std::string>* out = nullptr) {
    JsonReader reader(text);
    std::vector<std::string> got;
    // The callback runs once per element and must consume it. An error it returns ends read_array
    // and becomes the result, so the message of read_string reaches the caller unchanged.
    auto res = reader.read_array([&](JsonReader& r) -> Result<void> {
        auto s = r.read_string();
        if (!s) return fail(s.error());
        got.push_back(*s);
        return {};
    });
    // Checked only after the array was read, so that a complaint about trailing text cannot
    // replace the first error.
    if (res) res = reader.end();
    // Handed over even after a failure, when it holds the strings read before the error.
    if (out) *out = got;
    return res ? "ok" : res.error().display();
}

struct ErrorCase {
    std::string text;
    const char* expected;
};

TEST(JsonReader, SyntaxErrorsNameTheLineAndColumn) {
    // Columns count the bytes consumed on the current line. An unexpected byte is included: in
    // ["a" "b"] the second opening quote is byte 6. A wrong scalar is reported after its last
    // byte, so [5] gives column 2, but a wrong container before its bracket, so {} gives column 0.
    // A newline starts the next line at column 0, which is where a raw newline inside a string is
    // reported. Numbers beyond 64 bits, and -0, are named as floating point.
    const ErrorCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[\"a\"", "EOF while parsing a list at line 1 column 4"},
        {"[\"a", "EOF while parsing a string at line 1 column 3"},
        {"[\"a\",", "EOF while parsing a value at line 1 column 5"},
        {"[\"a\" \"b\"]", "expected `,` or `]` at line 1 column 6"},
        {"[\"a\",]", "trailing comma at line 1 column 6"},
        {"[,]", "expected value at line 1 column 2"},
        {"[] x", "trailing characters at line 1 column 4"},
        {"[]\n\n  ]", "trailing characters at line 3 column 3"},
        {"[\"a\\x\"]", "invalid escape at line 1 column 5"},
        {"[\"a\\", "EOF while parsing a string at line 1 column 4"},
        {"[\"a\tb\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
        {"[\"a\nb\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"[\"\\u12\"]", "invalid escape at line 1 column 8"},
        {"[\"\\u12", "EOF while parsing a string at line 1 column 6"},
        {"[\"\\udc00\"]", "lone leading surrogate in hex escape at line 1 column 8"},
        {"[\"\\ud800x\"]", "unexpected end of hex escape at line 1 column 9"},
        {"[\"\\ud800\\n\"]", "unexpected end of hex escape at line 1 column 10"},
        {"[\"\\ud800\\u0041\"]", "lone leading surrogate in hex escape at line 1 column 14"},
        {"[\"\xff\"]", "invalid unicode code point at line 1 column 4"},
        {"[\"\xed\xa0\x80\"]", "invalid unicode code point at line 1 column 6"},
        {"[tru]", "expected ident at line 1 column 5"},
        {"[nul", "EOF while parsing a value at line 1 column 4"},
        {"[x]", "expected value at line 1 column 2"},
        {"[01]", "invalid number at line 1 column 3"},
        {"[1.]", "invalid number at line 1 column 4"},
        {"[1.", "EOF while parsing a value at line 1 column 3"},
        {"[1e]", "invalid number at line 1 column 4"},
        {"[-]", "invalid number at line 1 column 3"},
        {"[1e999]", "number out of range at line 1 column 6"},
        {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
        {"\n  {}", "invalid type: map, expected a sequence at line 2 column 2"},
        {"5", "invalid type: integer `5`, expected a sequence at line 1 column 1"},
        {"[5]", "invalid type: integer `5`, expected a string at line 1 column 2"},
        {"[-5]", "invalid type: integer `-5`, expected a string at line 1 column 3"},
        {"[-0]", "invalid type: floating point `-0.0`, expected a string at line 1 column 3"},
        {"[2.50]", "invalid type: floating point `2.5`, expected a string at line 1 column 5"},
        {"[1e400000000000000000000000]", "number out of range at line 1 column 27"},
        {"[1e09223372036854775807]", "number out of range at line 1 column 23"},
        {"[1e-9223372036854775807]", "invalid type: floating point `0.0`, expected a string at line 1 column 23"},
        {"[1e-400]", "invalid type: floating point `0.0`, expected a string at line 1 column 7"},
        {"[18446744073709551616]", "invalid type: floating point `1.8446744073709552e19`, expected a string at line 1 column 21"},
        {"[true]", "invalid type: boolean `true`, expected a string at line 1 column 5"},
        {"[null]", "invalid type: null, expected a string at line 1 column 5"},
        {"[[]]", "invalid type: sequence, expected a string at line 1 column 1"},
        {"[{}]", "invalid type: map, expected a string at line 1 column 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_strings(c.text), c.expected);
    }
}

TEST(JsonReader, StringsDecodeEscapesAndKeepUtf8) {
    std::vector<std::string> got;
    ASSERT_EQ(read_strings(" [ \"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\" ,\"\\u00e9\\u00E9\\ud83d\\ude00\", \"\xC3\xA9\\u0000\" ] \r\n\t",
                           &got),
              "ok");
    // Stops the test here if the count is wrong, before the elements are indexed.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "a\"b\\c/d\b\f\n\r\t");
    // Hex digits are accepted in either case. The surrogates d83d and de00 combine to 0x10000 +
    // 0x3d * 0x400 + 0x200 = 0x1F600, four bytes in UTF-8.
    EXPECT_EQ(got[1], "\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80");
    // The length 3 keeps the decoded NUL, at which a plain C string would end.
    EXPECT_EQ(got[2], std::string("\xC3\xA9\0", 3));
}

TEST(JsonReader, SkipValueChecksWhatItSkips) {
    struct Case {
        std::string text;
        const char* expected;
    };
    // Skipping still enforces the grammar, escapes and control characters included, but differs
    // from typed reading in places. A string holding the byte FF is skipped without error, though
    // read_string refuses it, and a comma before a closing bracket is "expected value" here rather
    // than "trailing comma".
    const Case cases[] = {
        {R"({"a": [1, -2.5e+3, {"b": null, "c": [true, false, "\u0041\n"]}], "d": {}})", "ok"},
        {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]", "ok"},
        {"\"\xff\"", "ok"},
        {"[1, ]", "expected value at line 1 column 5"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\": 1 \"b\": 2}", "expected `,` or `}` at line 1 column 9"},
        {"{1: 2}", "key must be a string at line 1 column 2"},
        {"{\"a\": 1,}", "key must be a string at line 1 column 9"},
        {"[1, {\"a\": [}]", "expected value at line 1 column 12"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"[01]", "invalid number at line 1 column 3"},
        {"[1.e5]", "invalid number at line 1 column 4"},
        {"[1e+]", "invalid number at line 1 column 5"},
        {"[-]", "invalid number at line 1 column 3"},
        {"[\"\\q\"]", "invalid escape at line 1 column 4"},
        {"[\"a\x01\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"[nulx]", "expected ident at line 1 column 5"},
        {"]", "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        JsonReader r(c.text);
        auto res = r.skip_value();
        if (res) res = r.end();
        EXPECT_EQ(res ? "ok" : res.error().display(), c.expected);
    }
}

TEST(JsonReader, SkipsDeepNestingWithoutRecursion) {
    // 200000 open brackets followed by as many closing ones: a call per level would need 200000
    // stack frames at once, enough to exhaust a usual stack.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    JsonReader r(deep);
    EXPECT_TRUE(r.skip_value().has_value());
    EXPECT_TRUE(r.end().has_value());
}

}  // namespace
}  // namespace qv
