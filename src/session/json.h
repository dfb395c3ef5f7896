#pragma once
// A small JSON reader and pretty writer for the library's own files
// (sessions.json, folders.json, the export file).
//
// The reader is driven by the record being read, not by a document tree: a
// record asks for a string, a number in a range, a struct in map or sequence
// form, and the reader checks the text as it goes. Every error text ends with
// " at line L column C" (1-based line; the column counts bytes from the start
// of the line), so the user can find the place in the file. Record errors use
// fixed wordings: "missing field `port`", "duplicate field `name`",
// "invalid length 5, expected struct Session with 16 elements",
// "unknown variant `ssh`, expected `Ssh` or `Rdp`",
// "invalid type: string \"x\", expected u16", "invalid value: integer `70000`, expected u16".
//
// The writer lays values out with two spaces per level, one member or element
// per line, "[]" and "{}" for empty containers and no final line feed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace qv {

class JsonReader;

// How one record (a struct) is read. A field is found by its exact key; the
// sequence form gives the fields in declared order.
struct JsonRecord {
    std::string_view name;                     // "Session": errors say "struct Session"
    std::span<const std::string_view> fields;  // declared order
    std::size_t required;                      // the first `required` fields must be present
    // Reads the value of field `index` (the reader stands at the value).
    std::function<Result<void>(JsonReader&, std::size_t index)> read_field;
};

class JsonReader {
public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    // A JSON string, escapes decoded. `expected` names what the record wanted
    // ("a string") in the error for another kind of value.
    Result<std::string> read_string(std::string_view expected = "a string");
    // A non-negative integer no larger than `max`; `expected` is the type's
    // name in errors ("u16", "u32").
    Result<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view expected);
    Result<bool> read_bool();
    // null gives none; any number in the range of a 64-bit float is taken and
    // rounded to the nearest 32-bit float (beyond its range: infinite).
    Result<std::optional<float>> read_optional_f32();
    // An enum value: a string holding a variant name, or an object whose one
    // key is the variant name and whose value is null. Returns the index into
    // `variants`.
    Result<std::size_t> read_variant(std::span<const std::string_view> variants);
    // A JSON array; `element` reads each element where the reader stands.
    Result<void> read_array(const std::function<Result<void>(JsonReader&)>& element,
                            std::string_view expected = "a sequence");
    // A struct in map form (an object) or sequence form (an array of the
    // field values in declared order).
    Result<void> read_struct(const JsonRecord& record);
    // Checks any one value and skips it.
    Result<void> skip_value();
    // Only white space (blank, tab, line feed, carriage return) may follow.
    Result<void> end();

private:
    enum class Code {
        EofWhileParsingList,
        EofWhileParsingObject,
        EofWhileParsingString,
        EofWhileParsingValue,
        ExpectedColon,
        ExpectedListCommaOrEnd,
        ExpectedObjectCommaOrEnd,
        ExpectedSomeIdent,
        ExpectedSomeValue,
        InvalidEscape,
        InvalidNumber,
        NumberOutOfRange,
        InvalidUnicodeCodePoint,
        ControlCharacterWhileParsingString,
        KeyMustBeAString,
        LoneLeadingSurrogateInHexEscape,
        TrailingComma,
        TrailingCharacters,
        UnexpectedEndOfHexEscape,
    };
    struct Number {
        enum Kind { Unsigned, Signed, Float } kind;
        std::uint64_t u = 0;
        std::int64_t i = 0;
        double f = 0;
    };
    enum class ElementStep { Next, End };

    static std::string_view code_text(Code code);
    // The error placed at byte `index`: the line and column of the byte before it.
    Error error_at(std::string_view message, std::size_t index) const;
    Error error(Code code) const { return error_at(code_text(code), pos_); }
    Error peek_error(Code code) const { return error_at(code_text(code), std::min(text_.size(), pos_ + 1)); }
    Error error_here(std::string_view message) const { return error_at(message, pos_); }

    std::optional<unsigned char> skip_white_space();
    std::optional<unsigned char> peek() const {
        if (pos_ < text_.size()) return static_cast<unsigned char>(text_[pos_]);
        return std::nullopt;
    }
    unsigned char peek_or_null() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : 0; }
    Result<void> expect_ident(std::string_view rest);
    Result<std::string> parse_string_body();
    Result<void> ignore_string_body();
    Result<void> parse_escape(std::string& out);
    Result<std::uint16_t> decode_hex_escape();
    Result<Number> parse_number(bool positive);
    Result<void> ignore_number();
    // The error for a value of the wrong kind; scalars are consumed first so
    // that the error can show them.
    Error invalid_type(std::string_view expected);
    Result<ElementStep> next_element(bool& first);
    Result<void> end_array();
    Result<void> end_object();
    Result<void> expect_colon();

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Pretty JSON writer; collects the text in memory and never fails.
class JsonWriter {
public:
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The key of the next member; only inside an object.
    void key(std::string_view name);
    void string(std::string_view value);
    void unsigned_integer(std::uint64_t value);
    void boolean(bool value);
    void null();
    // Shortest text that reads back as the same float, ".0" on whole values;
    // a value that is not finite is written as null.
    void f32(float value);

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void before_value();
    void open(char bracket, bool object);
    void close(char bracket);

    struct Level {
        bool object;
        bool empty = true;
    };
    std::string out_;
    std::vector<Level> levels_;
};

// Appends the JSON string form of `text`, quotes included.
void append_json_string(std::string& out, std::string_view text);

// Shortest round-trip decimal text of a float / a double: "14.0", "15.5",
// "0.001", "1e20", "1.5e-7". Not finite: "NaN", "inf", "-inf".
std::string shortest_float_text(float value);
std::string shortest_double_text(double value);

}  // namespace qv
