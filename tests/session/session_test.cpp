/*
 * Pins how sessions are written to and read from JSON, how they are labelled, and how they sort.
 * The helpers do the plumbing: write_list turns sessions into text, read_text parses a whole text
 * and insists on its end, and read_one and read_error reduce the outcome to one session or one
 * message. with_member builds a record whose last member sits at a known column, so the expected
 * error positions can be worked out by hand. Golden files fix the layout, and the tables cover
 * accepted forms and errors.
 */
#include "session/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "test_util.h"

namespace qv {
namespace {

using test::desk_session;
using test::golden;
using test::web_session;

// write_session_json adds one record to a writer that is already inside an array, so the list
// brackets are supplied here. Without sessions the result is an empty array.
std::string write_list(const std::vector<Session>& sessions) {
    JsonWriter w;
    w.begin_array();
    for (const auto& s : sessions) write_session_json(s, w);
    w.end_array();
    return w.take();
}

// Reads a whole sessions.json text: the list, then nothing but white space.
Result<std::vector<Session>> read_text(std::string_view text) {
    JsonReader r(text);
    auto list = read_session_list(r);
    // A failed list is returned as it is, so its error stays the one reported and end() is not
    // asked.
    if (!list) return list;
    if (auto e = r.end(); !e) return fail(e.error());
    return list;
}

// Reduces a read to a single string, "ok" or the full message with its position, for direct
// comparison in a table.
std::string read_error(std::string_view text) {
    auto r = read_text(text);
    return r ? "ok" : r.error().display();
}

Session read_one(std::string_view text) {
    auto r = read_text(text);
    // gtest evaluates the streamed part only when the check fails, so error() is not called on a
    // good result.
    EXPECT_TRUE(r.has_value()) << r.error().display();
    // A default session is returned after the failure is recorded, because front() on an empty
    // list would be undefined. The caller's own checks still run, against that default.
    if (!r || r->size() != 1) {
        ADD_FAILURE() << "expected one session";
        return {};
    }
    return r->front();
}

// The six required members on line 2, then `member` alone on line 3 at
// column 4, so an error's column is easy to see: the value starts at column
// (key length + 8). A required member named by `key` leaves line 2 unless
// `keep_required` (then it is there twice).
std::string with_member(const std::string& key, const std::string& value, bool keep_required = false) {
    // The values are raw JSON, so texts bring their own quotes. Their order is the one in which
    // the sequence form lists the same fields.
    const char* required[][2] = {{"id", "\"a\""},  {"name", "\"n\""}, {"protocol", "\"Ssh\""},
                                 {"host", "\"h\""}, {"port", "22"},    {"username", "\"u\""}};
    std::string line2;
    for (const auto& r : required) {
        if (key == r[0] && !keep_required) continue;
        line2 += "\"" + std::string(r[0]) + "\": " + r[1] + ", ";
    }
    // For "port" the opening quote is at column 4, the closing one at 9 and the colon at 10, so
    // the value starts at 12 = 4 + 8. The value 70000 then ends at column 16, the position its
    // error gives.
    return "[\n  {" + line2 + "\n   \"" + key + "\": " + value + "}\n]";
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    // Changes the first occurrence and needs one to exist: with no match, find gives npos and
    // replace throws std::out_of_range.
    text.replace(text.find(what), what.size(), with);
    return text;
}

TEST(SessionJson, WritesTheGoldenLayout) {
    EXPECT_EQ(write_list({}), golden("sessions_empty.json"));
    // A byte-for-byte comparison, so member order, indentation and number text all count. A change
    // to any of these means changing the golden files too.
    EXPECT_EQ(write_list({web_session(), desk_session()}), golden("sessions_two.json"));
}

TEST(SessionJson, GoldenFileReadsBackUnchanged) {
    auto r = read_text(golden("sessions_two.json"));
    ASSERT_TRUE(r.has_value()) << r.error().display();
    // Both elements are indexed next, so a wrong count has to stop the test.
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0], web_session());
    EXPECT_EQ((*r)[1], desk_session());
    auto empty = read_text(golden("sessions_empty.json"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST(SessionJson, FontSizeIsWrittenOnlyWhenPresent) {
    Session s = test::simple_session("x", "n");
    EXPECT_THAT(write_list({s}), ::testing::Not(::testing::HasSubstr("font_size")));
    // Without a font size, forwards is the last member and must not be followed by a comma.
    EXPECT_THAT(write_list({s}), ::testing::EndsWith("\"forwards\": []\n  }\n]"));

    struct Case {
        float size;
        const char* text;
        // Differs from size where the value cannot be written as a number. It also spares the test
        // a comparison with NaN, which is unequal even to itself.
        std::optional<float> reads_back;
    };
    // 8.1f is written as 8.1, the shortest text that gives the same float, and not with the
    // further digits it has as a double.
    const Case cases[] = {
        {13.0f, "\"font_size\": 13.0\n", 13.0f},
        {15.5f, "\"font_size\": 15.5\n", 15.5f},
        {8.1f, "\"font_size\": 8.1\n", 8.1f},
        {1e20f, "\"font_size\": 1e20\n", 1e20f},
        // Not finite: null, which reads as absent.
        {std::numeric_limits<float>::infinity(), "\"font_size\": null\n", std::nullopt},
        {std::numeric_limits<float>::quiet_NaN(), "\"font_size\": null\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The same session is used for every case, and each one overwrites the size of the case
        // before.
        s.font_size = c.size;
        const std::string text = write_list({s});
        EXPECT_THAT(text, ::testing::HasSubstr(c.text));
        EXPECT_EQ(read_one(text).font_size, c.reads_back);
    }
}

TEST(SessionJson, MissingOptionalFieldsTakeTheirDefaults) {
    // Just the six required members. Port 1 with Rdp shows that a stored port is kept and not
    // replaced by a usual one for the protocol.
    const Session s = read_one(R"([{"id": "a", "name": "n", "protocol": "Rdp", "host": "h", "port": 1, "username": "u"}])");
    EXPECT_EQ(s.id, "a");
    EXPECT_EQ(s.protocol, Protocol::Rdp);
    EXPECT_EQ(s.port, 1);
    EXPECT_EQ(s.auth, AuthMethod::Password);
    EXPECT_EQ(s.key_path, "");
    EXPECT_EQ(s.group, "");
    // These two default to true, unlike a plain zero-initialised bool, so a record without them
    // reads as embedded and full screen.
    EXPECT_TRUE(s.rdp_embedded);
    EXPECT_TRUE(s.rdp_fullscreen);
    EXPECT_EQ(s.rdp_width, 0u);
    EXPECT_EQ(s.rdp_height, 0u);
    EXPECT_FALSE(s.rdp_store_credential);
    EXPECT_TRUE(s.forwards.empty());
    EXPECT_EQ(s.font_size, std::nullopt);
}

TEST(SessionJson, SequenceForm) {
    // A record may also be an array with its fields by position. Six elements are the least it
    // accepts, as the first six fields have no default; five give "invalid length" in
    // RecordErrors.
    const Session six = read_one(R"([["a", "n", "Ssh", "h", 22, "u"]])");
    Session expected = test::simple_session("a", "n");
    EXPECT_EQ(six, expected);

    // All 16 fields by position, each optional one set to something other than its default, so a
    // value taken from the wrong place would show. The forwards mix both forms: the first is an
    // array that stops after the port, the second an object.
    const Session all = read_one(
        R"([["a", "n", "Rdp", "h", 3389, "u", "Agent", "/k", "G", false, false, 800, 600, true,)"
        R"( [["Dynamic", 1080], {"kind": "Local", "local_port": 1, "target_host": "t", "target_port": 2}], 9.5]])");
    EXPECT_EQ(all.protocol, Protocol::Rdp);
    EXPECT_EQ(all.auth, AuthMethod::Agent);
    EXPECT_EQ(all.key_path, "/k");
    EXPECT_EQ(all.group, "G");
    EXPECT_FALSE(all.rdp_embedded);
    EXPECT_FALSE(all.rdp_fullscreen);
    EXPECT_EQ(all.rdp_width, 800u);
    EXPECT_EQ(all.rdp_height, 600u);
    EXPECT_TRUE(all.rdp_store_credential);
    // The short Dynamic entry gets an empty target host and target port 0.
    EXPECT_EQ(all.forwards, (std::vector<Forward>{{ForwardKind::Dynamic, 1080, "", 0}, {ForwardKind::Local, 1, "t", 2}}));
    EXPECT_EQ(all.font_size, 9.5f);

    // Seven elements: the rest default.
    EXPECT_EQ(read_one(R"([["a", "n", "Ssh", "h", 22, "u", "Key"]])").auth, AuthMethod::Key);
}

TEST(SessionJson, AcceptedValueForms) {
    // A variant may be a bare string or an object with the variant as its single key and null as
    // the value. RecordErrors has the refusals: another value, or a second key.
    EXPECT_EQ(read_one(with_member("protocol", R"({"Ssh": null})")).protocol, Protocol::Ssh);
    EXPECT_EQ(read_one(with_member("protocol", R"( { "Rdp" : null } )")).protocol, Protocol::Rdp);
    EXPECT_EQ(read_one(with_member("auth", "\"Agent\"")).auth, AuthMethod::Agent);
    // The largest port a u16 holds; 65536 is refused in RecordErrors. Port 0 is in range and
    // accepted as well.
    EXPECT_EQ(read_one(with_member("port", "65535")).port, 65535);
    EXPECT_EQ(read_one(with_member("port", "0")).port, 0);
    EXPECT_EQ(read_one(with_member("rdp_width", "4294967295")).rdp_width, 4294967295u);
    EXPECT_EQ(read_one(with_member("font_size", "14")).font_size, 14.0f);
    EXPECT_EQ(read_one(with_member("font_size", "-3")).font_size, -3.0f);
    EXPECT_EQ(read_one(with_member("font_size", "1.25e1")).font_size, 12.5f);
    EXPECT_EQ(read_one(with_member("font_size", "null")).font_size, std::nullopt);
    // 1e39 fits a double but exceeds the largest float, about 3.4e38, so it becomes infinity
    // without an error. 1e400 is too large even for a double and fails as out of range.
    EXPECT_EQ(read_one(with_member("font_size", "1e39")).font_size, std::numeric_limits<float>::infinity());
    EXPECT_EQ(read_one(with_member("font_size", "-1e300")).font_size, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(read_one(with_member("font_size", "0.1")).font_size, 0.1f);
    EXPECT_EQ(read_one(with_member("name", R"("n\u0061me \"q\" \\ \t \u00e9 \ud83d\ude00")")).name,
              "name \"q\" \\ \t \xC3\xA9 \xF0\x9F\x98\x80");
    // Keys are decoded before they are matched.
    EXPECT_EQ(read_one(replaced(with_member("name", "\"escaped\""), "\"name\"", "\"n\\u0061me\"")).name, "escaped");
    // Unknown keys are skipped with their value, however nested.
    EXPECT_EQ(read_one(with_member("extra", R"({"a": [1, 2.5, {"b": null}], "c": "\u0041"})")).id, "a");
    // A Dynamic forward may leave out its target. The defaults are then written out in full, so
    // the text grows by two members after a read and a write.
    const Session dynamic = read_one(with_member("forwards", R"([{"kind": "Dynamic", "local_port": 1080}])"));
    ASSERT_EQ(dynamic.forwards.size(), 1u);
    EXPECT_EQ(dynamic.forwards[0], (Forward{ForwardKind::Dynamic, 1080, "", 0}));
    EXPECT_THAT(write_list({dynamic}), ::testing::HasSubstr("\"target_host\": \"\",\n        \"target_port\": 0\n"));
}

TEST(SessionJson, RecordErrors) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Positions follow from with_member, where the value starts at key length + 8. A wrong scalar
    // is reported at its last byte, so -1 for port gives 12 + 1 = 13. A wrong array or object is
    // reported just before its bracket, so [22] gives 11. A duplicate is noticed before its colon:
    // column 9 for "name", and 10 with a blank in between. A missing field is found at the closing
    // brace, and with several missing the earliest in field order is named.
    const Case cases[] = {
        // integer ranges
        {with_member("port", "70000"), "invalid value: integer `70000`, expected u16 at line 3 column 16"},
        {with_member("port", "65536"), "invalid value: integer `65536`, expected u16 at line 3 column 16"},
        {with_member("port", "-1"), "invalid value: integer `-1`, expected u16 at line 3 column 13"},
        {with_member("port", "22.0"), "invalid type: floating point `22.0`, expected u16 at line 3 column 15"},
        {with_member("port", "1e2"), "invalid type: floating point `100.0`, expected u16 at line 3 column 14"},
        {with_member("port", "\"22\""), "invalid type: string \"22\", expected u16 at line 3 column 15"},
        {with_member("port", "null"), "invalid type: null, expected u16 at line 3 column 15"},
        {with_member("port", "[22]"), "invalid type: sequence, expected u16 at line 3 column 11"},
        {with_member("rdp_width", "4294967296"),
         "invalid value: integer `4294967296`, expected u32 at line 3 column 26"},
        {with_member("rdp_height", "-5"), "invalid value: integer `-5`, expected u32 at line 3 column 19"},
        {with_member("forwards", R"([{"kind": "Local", "local_port": 65536}])"),
         "invalid value: integer `65536`, expected u16 at line 3 column 53"},
        // enums
        {with_member("protocol", "\"ssh\""), "unknown variant `ssh`, expected `Ssh` or `Rdp` at line 3 column 20"},
        {with_member("auth", "\"password\""),
         "unknown variant `password`, expected one of `Password`, `Key`, `Agent` at line 3 column 21"},
        {with_member("forwards", R"([{"kind": "Remote", "local_port": 1}])"),
         "unknown variant `Remote`, expected `Local` or `Dynamic` at line 3 column 33"},
        {with_member("protocol", "5"), "invalid type: integer `5`, expected variant identifier at line 3 column 16"},
        {with_member("protocol", "null"), "invalid type: null, expected variant identifier at line 3 column 19"},
        {with_member("protocol", "[\"Ssh\"]"), "invalid type: sequence, expected variant identifier at line 3 column 15"},
        {with_member("protocol", R"({"Ssh": 1})"), "invalid type: integer `1`, expected unit at line 3 column 24"},
        {with_member("protocol", R"({"ssh": null})"),
         "unknown variant `ssh`, expected `Ssh` or `Rdp` at line 3 column 21"},
        {with_member("protocol", R"({"Ssh": null, "Rdp": null})"), "expected value at line 3 column 27"},
        {with_member("protocol", R"({5: null})"), "invalid type: integer `5`, expected variant identifier at line 3 column 17"},
        // other kinds
        {with_member("name", "5"), "invalid type: integer `5`, expected a string at line 3 column 12"},
        {with_member("rdp_embedded", "\"yes\""), "invalid type: string \"yes\", expected a boolean at line 3 column 24"},
        {with_member("rdp_embedded", "1"), "invalid type: integer `1`, expected a boolean at line 3 column 20"},
        {with_member("rdp_embedded", "True"), "expected value at line 3 column 20"},
        {with_member("forwards", "null"), "invalid type: null, expected a sequence at line 3 column 19"},
        {with_member("forwards", "{}"), "invalid type: map, expected a sequence at line 3 column 15"},
        {with_member("forwards", "[5]"), "invalid type: integer `5`, expected struct Forward at line 3 column 17"},
        {with_member("font_size", "\"x\""), "invalid type: string \"x\", expected f32 at line 3 column 19"},
        {with_member("font_size", "1e400"), "number out of range at line 3 column 21"},
        {with_member("port", "\"a\\\"b\\n\\u0001\""),
         "invalid type: string \"a\\\"b\\n\\u{1}\", expected u16 at line 3 column 25"},
        // forward records
        {with_member("forwards", R"([{"kind": "Local"}])"), "missing field `local_port` at line 3 column 33"},
        {with_member("forwards", R"([{"local_port": 1}])"), "missing field `kind` at line 3 column 33"},
        {with_member("forwards", R"([["Local"]])"),
         "invalid length 1, expected struct Forward with 4 elements at line 3 column 25"},
        {with_member("forwards", R"([["Local", 1, "h", 2, 3]])"), "trailing characters at line 3 column 38"},
        {with_member("forwards", R"([{"kind": "Local", "kind": "Local"}])"),
         "duplicate field `kind` at line 3 column 40"},
        // fields of the session
        {with_member("name", "\"x\"", true), "duplicate field `name` at line 3 column 9"},
        {replaced(with_member("name", "\"x\"", true), "\"name\": \"x\"", "\"name\" : \"x\""),
         "duplicate field `name` at line 3 column 10"},
        {with_member("n\\u0061me", "\"x\"", true), "duplicate field `name` at line 3 column 14"},
        {with_member("port", "23", true), "duplicate field `port` at line 3 column 9"},
        {R"([{"id": "a", "name": "n", "protocol": "Ssh", "host": "h", "username": "u"}])",
         "missing field `port` at line 1 column 74"},
        {"[{}]", "missing field `id` at line 1 column 3"},
        {R"([{"username": "u", "port": 1, "host": "h"}])", "missing field `id` at line 1 column 42"},
        {R"([{"id": "a", "username": "u", "port": 1, "host": "h"}])", "missing field `name` at line 1 column 53"},
        // Keys differ by case: ID is unknown, so id is missing.
        {R"([{"ID": "a", "name": "n", "protocol": "Ssh", "host": "h", "port": 22, "username": "u"}])",
         "missing field `id` at line 1 column 86"},
        {R"([["a", "n", "Ssh", "h", 22]])", "invalid length 5, expected struct Session with 16 elements at line 1 column 27"},
        {"[[]]", "invalid length 0, expected struct Session with 16 elements at line 1 column 3"},
        {R"([["a", "n", "Ssh", "h", 22, "u", "Password", "", "", true, true, 0, 0, false, [], null, 1]])",
         "trailing characters at line 1 column 89"},
        {"[5]", "invalid type: integer `5`, expected struct Session at line 1 column 2"},
        {"[\"s\"]", "invalid type: string \"s\", expected struct Session at line 1 column 4"},
        {"[null]", "invalid type: null, expected struct Session at line 1 column 5"},
        {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
        {"[] []", "trailing characters at line 1 column 4"},
        {"[{\"id\": \"a\",}]", "trailing comma at line 1 column 13"},
        {"[{\"id\": \"a\" \"name\": \"n\"}]", "expected `,` or `}` at line 1 column 13"},
        {"[{\"id\" \"a\"}]", "expected `:` at line 1 column 8"},
        {"[{\"id\": \"a\"", "EOF while parsing an object at line 1 column 11"},
        {"[{\"id\": \"a\\x\"}]", "invalid escape at line 1 column 12"},
        {"[{5: 1}]", "key must be a string at line 1 column 3"},
        {with_member("extra", "[1, }"), "expected value at line 3 column 17"},
    };
    for (const auto& c : cases) {
        // The text of the record goes into any failure message, as the expected string alone does
        // not tell which row it belongs to.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_error(c.text), c.expected);
    }
}

TEST(SessionJson, FirstErrorEndsTheWholeRead) {
    // 85 bytes long. The third record therefore starts after 1 + 85 + 2 + 85 + 2 = 175 bytes, and
    // the 1 in it is the eighth byte from there, at column 183.
    const std::string good = R"({"id": "a", "name": "n", "protocol": "Ssh", "host": "h", "port": 22, "username": "u"})";
    auto r = read_text("[" + good + ", " + good + ", {\"id\": 1}]");
    // The two good records in front do not survive: the result is either the whole list or an
    // error.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "invalid type: integer `1`, expected a string at line 1 column 183");
}

TEST(SessionJson, SameIdTwiceReadsBoth) {
    // Ids are not checked for uniqueness while reading. Both records come back in file order, and
    // a caller that needs distinct ids has to see to it.
    const std::string one = R"({"id": "same", "name": "a", "protocol": "Ssh", "host": "h", "port": 22, "username": "u"})";
    const std::string two = R"({"id": "same", "name": "b", "protocol": "Ssh", "host": "h", "port": 22, "username": "u"})";
    auto r = read_text("[" + one + "," + two + "]");
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0].name, "a");
    EXPECT_EQ((*r)[1].name, "b");
}

TEST(SessionJson, TextsSurviveAWriteAndARead) {
    Session s = test::simple_session("id \"1\"", "quote \" backslash \\ tab \t newline \n \xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80");
    // The length is explicit because of the NUL in the middle. The 12 bytes also take in the
    // literal's terminator, so the host has a second NUL at its end.
    s.host = std::string("nul \0 and \x1f", 12);
    s.key_path = "C:\\Users\\ana\\key";
    // Blanks around the parts must come back too: neither writing nor reading puts the folder path
    // into its normal form.
    s.group = " Prod / Web ";
    auto r = read_text(write_list({s}));
    ASSERT_TRUE(r.has_value()) << r.error().display();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ(r->front(), s);
}

TEST(SessionLabel, NameThenUserAtHostThenHost) {
    struct Case {
        const char* name;
        const char* username;
        const char* host;
        const char* label;
    };
    const Case cases[] = {
        {"  Web  ", "ana", "h", "Web"},
        {"\xE3\x80\x80" "Web\xC2\xA0", "ana", "h", "Web"},  // U+3000 and U+00A0 are white space
        {" \t\n", "ana", "h.example", "ana@h.example"},
        {"", " ana ", " h ", " ana @ h "},                  // user and host as stored
        {"", "", "h", "h"},
        {"", "", "", ""},
        {"\xE2\x80\x8B", "ana", "h", "\xE2\x80\x8B"},      // U+200B is not white space
    };
    for (const auto& c : cases) {
        // A new session for each case, with just the three fields that the label is expected to
        // depend on.
        Session s;
        s.name = c.name;
        s.username = c.username;
        s.host = c.host;
        EXPECT_EQ(session_label(s), c.label);
    }
}

TEST(SessionOrder, GroupFirstThenLabelLowerCasedAsBytes) {
    // The name doubles as the id, which the ordering checks ignore.
    auto s = [](std::string group, std::string name) { return test::simple_session(name, name, group); };
    EXPECT_TRUE(compare_sessions(s("A", "x"), s("b", "x")));
    EXPECT_FALSE(compare_sessions(s("b", "x"), s("A", "x")));
    // The top level sorts before every folder.
    EXPECT_TRUE(compare_sessions(s("", "z"), s("a", "a")));
    // A prefix sorts first.
    EXPECT_TRUE(compare_sessions(s("Prod", "x"), s("Prod/Web", "a")));
    // Compared as raw bytes, "Beta" would come first, since B is 42 and a is 61 in hex.
    // Lower-casing makes it 62 against 61.
    EXPECT_TRUE(compare_sessions(s("g", "alpha"), s("g", "Beta")));
    // Full lower-casing: "İ" becomes "i̇", which sorts after "i" + "a".
    EXPECT_TRUE(compare_sessions(s("g", "ia"), s("g", "\xC4\xB0")));
    // Byte order of UTF-8: "é" (C3 A9) after "z".
    EXPECT_TRUE(compare_sessions(s("g", "z"), s("g", "\xC3\xA9")));
    // Web and web compare equal either way.
    EXPECT_FALSE(compare_sessions(s("g", "Web"), s("g", "web")));
    // Together with the line before, this shows that neither sorts first. Sorting needs such pairs
    // to count as equivalent; an order that said true both ways would break std::stable_sort.
    EXPECT_FALSE(compare_sessions(s("g", "web"), s("g", "Web")));

    std::vector<Session> list = {s("b", "one"), s("g", "web"), s("A", "two"), s("g", "Web"), s("", "top")};
    // New ids replace the ones taken from the names, so the result shows which of the two
    // equivalent sessions came first.
    list[1].id = "first-web";
    list[3].id = "second-web";
    // A stable sort is what keeps "web" before "Web" as in the list; std::sort could give either
    // order.
    std::stable_sort(list.begin(), list.end(), compare_sessions);
    std::vector<std::string> ids;
    for (const auto& x : list) ids.push_back(x.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"top", "two", "one", "first-web", "second-web"}));
}

TEST(SessionValue, CloneCopiesEveryField) {
    const Session original = web_session();
    Session copy = clone_session(original);
    EXPECT_EQ(copy, original);
    // Changes a text inside a forward, which would show in the original if the two sessions shared
    // their list of forwards.
    copy.forwards[0].target_host = "changed";
    copy.font_size = 20.0f;
    EXPECT_EQ(original.forwards[0].target_host, "db.internal");
    EXPECT_EQ(original.font_size, 14.0f);
}

TEST(SessionValue, ProtocolText) {
    // The same spelling that the JSON records use for the protocol.
    EXPECT_EQ(fmt_protocol(Protocol::Ssh), "Ssh");
    EXPECT_EQ(fmt_protocol(Protocol::Rdp), "Rdp");
}

}  // namespace
}  // namespace qv
