/*
 * Reads and writes JSON text directly, without building a document tree. The reader walks one text
 * from front to back with a single position, and callbacks pull typed values out in the order they
 * stand. A failed read leaves the position partway, so another attempt needs a new reader. The
 * writer appends to one string and keeps a stack of open containers, from which it works out
 * commas and indentation; begin and end calls must therefore pair up, and inside an object each
 * value needs its key first.
 */
#include "session/json.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "core/utf8.h"

namespace qv {
namespace {

// Takes ASCII digits only, whatever the locale, as the JSON grammar does.
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Gives 0 to 15 for a hex digit of either case and -1 for any other byte; decode_hex_escape needs
// the -1 to tell a bad digit from a zero.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bytes that end the plain run of a string: the quote, the backslash and the
// control characters, which must be escaped.
bool ends_plain_run(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

// A code point that an error text shows escaped, so that the text stays on
// one line and shows what is really there.
bool shown_escaped(char32_t c) {
    if (c == ' ') return false;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
            return true;
        default:
            return false;
    }
}

// A string as error texts quote it: "a\"b\n\u{7f}".
std::string quoted_for_error(std::string_view s) {
    // Goes by whole characters, not bytes, so a printable multi-byte character is copied in one
    // piece. An invalid sequence is shown as the code point that the decoder reports for it.
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < s.size()) {
        const Utf8Char c = decode_utf8_char(s, pos);
        switch (c.code_point) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (!c.valid || shown_escaped(c.code_point)) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c.code_point));
                } else {
                    out.append(s.substr(pos, c.length));
                }
        }
        pos += c.length;
    }
    out += '"';
    return out;
}

// Words the choices for the "unknown variant" error: one name stands alone, two are joined by
// "or", and three or more are listed after "one of" with commas.
std::string variant_list(std::span<const std::string_view> names) {
    std::string out;
    if (names.size() == 1) return fmt::format("`{}`", names[0]);
    if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
    out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("`{}`", names[i]);
    }
    return out;
}

// The decimal digits and exponent of the shortest round-trip form:
// value = digits * 10^exponent.
template <class F>
std::string shortest_text(F value, int plain_limit, int small_limit) {
    // NaN and the infinities have no digits to lay out, so they leave at once. These words are not
    // JSON, which is why JsonWriter::f32 writes null for such values without coming here.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    // Scientific form without a precision gives the fewest digits that read back as the same
    // value; the rest of the function only lays those digits out again.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (!sci.empty() && sci[0] == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exp10 = 0;
    std::string_view exp_text = sci.substr(e + 1);
    if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
    const int length = static_cast<int>(digits.size());
    // The digits are now a whole number without a point, so the exponent drops by the count of
    // digits after the first. 12.5 arrives as "1.25e+01": digits "125", exp10 1, so k is -1 and kk
    // is 2, the number of digits before the point.
    const int k = exp10 - (length - 1);
    const int kk = length + k;  // 10^(kk-1) <= value < 10^kk
    // Whole numbers: 1500 has digits "15", k 2 and kk 4, which gives "1500.0". The ".0" makes
    // parse_number read the text back as a float, not an integer. Zero also lands here, with digit
    // "0" and kk 1, as "0.0".
    if (k >= 0 && kk <= plain_limit) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= plain_limit) {
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > small_limit && kk <= 0) {
        // Values below one: 0.001 has digit "1" and kk -2, so two zeros follow the point before
        // the digit.
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else if (length == 1) {
        // A single digit gets no point: the double 1e16 has kk 17, past its limit of 16, and
        // becomes "1e16".
        out += digits;
        out += 'e';
        out += std::to_string(kk - 1);
    } else {
        out += digits[0];
        out += '.';
        out += digits.substr(1);
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

// A double rounded to the nearest float the way IEEE arithmetic does it:
// past the largest float by half a step or more it is infinite.
float nearest_float(double v) {
    // The limit lies halfway between the largest float, 2^128 - 2^104, and 2^128. From there on
    // the result is infinite; between FLT_MAX and the limit it is FLT_MAX. Both cases must be
    // settled before the cast, which is undefined for a double outside the range of float.
    const double limit = 0x1p128 - 0x1p103;
    if (v >= limit) return INFINITY;
    if (v <= -limit) return -INFINITY;
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(v);
}

}  // namespace

std::string shortest_float_text(float value) { return shortest_text(value, 13, -6); }
std::string shortest_double_text(double value) { return shortest_text(value, 16, -5); }

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // run is the first byte not yet copied; a stretch without escapes is appended in one go when
    // an escape or the end of the text cuts it off. Bytes from 0x80 up pass unchanged, so the
    // output is valid UTF-8 only if the input is.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!ends_plain_run(c)) continue;
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
        }
    }
    out.append(text.substr(run));
    out += '"';
}

// ---------------------------------------------------------------- reader

std::string_view JsonReader::code_text(Code code) {
    // Without a default label a compiler can warn when a new code has no text; the return after
    // the switch serves a value that matches no case.
    switch (code) {
        case Code::EofWhileParsingList: return "EOF while parsing a list";
        case Code::EofWhileParsingObject: return "EOF while parsing an object";
        case Code::EofWhileParsingString: return "EOF while parsing a string";
        case Code::EofWhileParsingValue: return "EOF while parsing a value";
        case Code::ExpectedColon: return "expected `:`";
        case Code::ExpectedListCommaOrEnd: return "expected `,` or `]`";
        case Code::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
        case Code::ExpectedSomeIdent: return "expected ident";
        case Code::ExpectedSomeValue: return "expected value";
        case Code::InvalidEscape: return "invalid escape";
        case Code::InvalidNumber: return "invalid number";
        case Code::NumberOutOfRange: return "number out of range";
        case Code::InvalidUnicodeCodePoint: return "invalid unicode code point";
        case Code::ControlCharacterWhileParsingString:
            return "control character (\\u0000-\\u001F) found while parsing a string";
        case Code::KeyMustBeAString: return "key must be a string";
        case Code::LoneLeadingSurrogateInHexEscape: return "lone leading surrogate in hex escape";
        case Code::TrailingComma: return "trailing comma";
        case Code::TrailingCharacters: return "trailing characters";
        case Code::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    }
    return "invalid JSON";
}

Error JsonReader::error_at(std::string_view message, std::size_t index) const {
    const std::string_view before = text_.substr(0, index);
    const std::size_t nl = before.rfind('\n');
    const std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
    const auto line = 1 + std::count(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(line_start), '\n');
    return Error(fmt::format("{} at line {} column {}", message, line, index - line_start));
}

std::optional<unsigned char> JsonReader::skip_white_space() {
    // Returns the first byte that is not white space but does not take it; a caller that accepts
    // the byte must move past it itself. An empty result means the text has ended.
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
        ++pos_;
    }
    return std::nullopt;
}

Result<void> JsonReader::expect_ident(std::string_view rest) {
    // The caller has taken the first letter, so rest is "ull" for null. What follows the word is
    // not looked at: the x of "nullx" is left for the next read to refuse.
    for (char expected : rest) {
        if (pos_ >= text_.size()) return fail(error(Code::EofWhileParsingValue));
        if (text_[pos_++] != expected) return fail(error(Code::ExpectedSomeIdent));
    }
    return {};
}

Result<std::uint16_t> JsonReader::decode_hex_escape() {
    // Expects the position just after the "u". With fewer than four bytes left it goes to the end
    // of the text first, so that the error stands there.
    if (text_.size() - pos_ < 4) {
        pos_ = text_.size();
        return fail(error(Code::EofWhileParsingString));
    }
    int value = 0;
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
        // All four bytes are looked at and taken even after a bad one, so the error stands behind
        // the whole escape. A bad digit counts as zero in a value that is then dropped. "00e9"
        // gives 0xE9.
        const int h = hex_value(static_cast<unsigned char>(text_[pos_ + static_cast<std::size_t>(i)]));
        if (h < 0) ok = false;
        value = value * 16 + std::max(h, 0);
    }
    pos_ += 4;
    if (!ok) return fail(error(Code::InvalidEscape));
    return static_cast<std::uint16_t>(value);
}

Result<void> JsonReader::parse_escape(std::string& out) {
    // The position stands after the backslash. The decoded character is appended to out as UTF-8,
    // behind the plain text that parse_string_body put there before the call.
    if (pos_ >= text_.size()) return fail(error(Code::EofWhileParsingString));
    const char c = text_[pos_++];
    switch (c) {
        case '"': out += '"'; return {};
        case '\\': out += '\\'; return {};
        case '/': out += '/'; return {};
        case 'b': out += '\b'; return {};
        case 'f': out += '\f'; return {};
        case 'n': out += '\n'; return {};
        case 'r': out += '\r'; return {};
        case 't': out += '\t'; return {};
        case 'u': break;
        default: return fail(error(Code::InvalidEscape));
    }
    auto first = decode_hex_escape();
    if (!first) return fail(first.error());
    const std::uint16_t n1 = *first;
    // A trailing surrogate cannot come first. A value outside both surrogate ranges is a whole
    // character and is done at once.
    if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail(error(Code::LoneLeadingSurrogateInHexEscape));
    if (n1 < 0xD800 || n1 > 0xDBFF) {
        append_utf8(out, n1);
        return {};
    }
    // A leading surrogate: the trailing one must follow as another \u escape.
    for (char expected : {'\\', 'u'}) {
        if (pos_ >= text_.size()) return fail(error(Code::EofWhileParsingString));
        if (text_[pos_++] != expected) return fail(error(Code::UnexpectedEndOfHexEscape));
    }
    auto second = decode_hex_escape();
    if (!second) return fail(second.error());
    const std::uint16_t n2 = *second;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return fail(error(Code::LoneLeadingSurrogateInHexEscape));
    append_utf8(out, ((static_cast<char32_t>(n1 - 0xD800) << 10) | static_cast<char32_t>(n2 - 0xDC00)) + 0x10000);
    return {};
}

// After the opening quote.
Result<std::string> JsonReader::parse_string_body() {
    std::string out;
    // run marks the first byte not yet copied to out. Plain text is copied in stretches, and after
    // an escape run starts again behind it, so that the raw escape never reaches out.
    std::size_t run = pos_;
    for (;;) {
        while (pos_ < text_.size() && !ends_plain_run(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        if (pos_ == text_.size()) return fail(error(Code::EofWhileParsingString));
        const char c = text_[pos_];
        if (c == '"') {
            out.append(text_.substr(run, pos_ - run));
            ++pos_;
            // Checked once, on the finished string. parse_escape adds only whole characters, so a
            // failure here comes from raw bytes in the text.
            if (!is_valid_utf8(out)) return fail(error(Code::InvalidUnicodeCodePoint));
            return out;
        }
        if (c == '\\') {
            out.append(text_.substr(run, pos_ - run));
            ++pos_;
            if (auto r = parse_escape(out); !r) return fail(r.error());
            run = pos_;
        } else {
            ++pos_;
            return fail(error(Code::ControlCharacterWhileParsingString));
        }
    }
}

// After the opening quote; checks the escapes but keeps nothing.
Result<void> JsonReader::ignore_string_body() {
    // Serves keys and strings inside skipped values. The escape letters and the four hex digits
    // are checked, but surrogate pairs and UTF-8 are not, so it accepts strings that
    // parse_string_body refuses.
    for (;;) {
        while (pos_ < text_.size() && !ends_plain_run(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        if (pos_ == text_.size()) return fail(error(Code::EofWhileParsingString));
        const char c = text_[pos_];
        if (c == '"') {
            ++pos_;
            return {};
        }
        if (c != '\\') return fail(error(Code::ControlCharacterWhileParsingString));
        ++pos_;
        if (pos_ >= text_.size()) return fail(error(Code::EofWhileParsingString));
        switch (text_[pos_++]) {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
            case 'u':
                if (auto r = decode_hex_escape(); !r) return fail(r.error());
                break;
            default: return fail(error(Code::InvalidEscape));
        }
    }
}

// At the first digit; the minus sign, if any, is already consumed.
Result<JsonReader::Number> JsonReader::parse_number(bool positive) {
    // start includes the minus sign, which the conversion to double further down needs.
    const std::size_t start = positive ? pos_ : pos_ - 1;
    if (pos_ >= text_.size()) return fail(error(Code::EofWhileParsingValue));
    const auto lead = static_cast<unsigned char>(text_[pos_++]);
    if (lead == '0') {
        // No digit may follow a leading zero: "0" and "0.5" pass, "01" fails.
        if (is_digit(peek_or_null())) return fail(peek_error(Code::InvalidNumber));
    } else if (is_digit(lead)) {
        while (is_digit(peek_or_null())) ++pos_;
    } else {
        return fail(error(Code::InvalidNumber));
    }
    const std::size_t integer_end = pos_;
    bool fraction_or_exponent = false;
    if (peek_or_null() == '.') {
        ++pos_;
        bool digit = false;
        while (is_digit(peek_or_null())) {
            ++pos_;
            digit = true;
        }
        // A point needs a digit behind it: "1.x" is an invalid number, while "1." at the end of
        // the text is reported as an early end.
        if (!digit) return fail(peek_error(pos_ < text_.size() ? Code::InvalidNumber : Code::EofWhileParsingValue));
        fraction_or_exponent = true;
    }
    if (peek_or_null() == 'e' || peek_or_null() == 'E') {
        ++pos_;
        if (peek_or_null() == '+' || peek_or_null() == '-') ++pos_;
        if (pos_ >= text_.size()) return fail(error(Code::EofWhileParsingValue));
        if (!is_digit(static_cast<unsigned char>(text_[pos_++]))) return fail(error(Code::InvalidNumber));
        while (is_digit(peek_or_null())) ++pos_;
        fraction_or_exponent = true;
    }

    const std::string_view digits = text_.substr(positive ? start : start + 1, integer_end - (positive ? start : start + 1));
    if (!fraction_or_exponent) {
        // Whole numbers are kept exact while 64 bits can hold them. The sign is left out of digits
        // because an unsigned conversion takes none. Past 64 bits the conversion fails and the
        // number is read again as a double: 18446744073709551616 becomes a Float.
        std::uint64_t value = 0;
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (r.ec == std::errc()) {
            if (positive) return Number{Number::Unsigned, value, 0, 0};
            // Negative zero and values below the signed range are floats.
            if (value != 0 && value <= (std::uint64_t{1} << 63)) {
                // Unsigned subtraction wraps by definition, so 5 becomes -5 and 2^63 becomes the
                // smallest signed value without a signed overflow.
                return Number{Number::Signed, 0, static_cast<std::int64_t>(0 - value), 0};
            }
        }
    }
    const std::string_view number = text_.substr(start, pos_ - start);
    double value = 0;
    auto r = std::from_chars(number.data(), number.data() + number.size(), value);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: tell them apart by the place
        // of the first significant digit.
        long exponent = 0;
        if (const std::size_t e = number.find_first_of("eE"); e != std::string_view::npos) {
            std::string_view x = number.substr(e + 1);
            if (!x.empty() && x[0] == '+') x.remove_prefix(1);
            // An exponent with too many digits for a long is replaced by a huge one of the same
            // sign; only its direction matters here.
            if (std::from_chars(x.data(), x.data() + x.size(), exponent).ec != std::errc()) {
                exponent = x.starts_with('-') ? -1000000 : 1000000;
            }
            // Far beyond any double either way; kept small so the sum below cannot overflow.
            exponent = std::clamp(exponent, -1000000L, 1000000L);
        }
        const std::string_view mantissa = number.substr(0, number.find_first_of("eE"));
        const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
        const std::size_t first = mantissa.find_first_of("123456789");
        // place is the power of ten of the first significant digit: 2 in "123", 0 in "1", -3 in
        // "0.001". So "0.001e400" comes to 397 and is out of range, while "1e-400" comes to -400
        // and becomes zero, with its sign kept.
        long place = first < point ? static_cast<long>(point - first) - 1 : -static_cast<long>(first - point);
        if (place + exponent > 0) return fail(error(Code::NumberOutOfRange));
        value = positive ? 0.0 : -0.0;
    }
    return Number{Number::Float, 0, 0, value};
}

// At the first character after an optional minus sign.
Result<void> JsonReader::ignore_number() {
    // The same grammar as parse_number, but nothing is converted, so size does not matter: "1e999"
    // can be skipped, though reading it as a value fails.
    const unsigned char lead = pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_++]) : 0;
    if (lead == '0') {
        if (is_digit(peek_or_null())) return fail(peek_error(Code::InvalidNumber));
    } else if (is_digit(lead)) {
        while (is_digit(peek_or_null())) ++pos_;
    } else {
        return fail(error(Code::InvalidNumber));
    }
    if (peek_or_null() == '.') {
        ++pos_;
        bool digit = false;
        while (is_digit(peek_or_null())) {
            ++pos_;
            digit = true;
        }
        if (!digit) return fail(peek_error(Code::InvalidNumber));
    }
    if (peek_or_null() == 'e' || peek_or_null() == 'E') {
        ++pos_;
        if (peek_or_null() == '+' || peek_or_null() == '-') ++pos_;
        const unsigned char d = pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_++]) : 0;
        if (!is_digit(d)) return fail(error(Code::InvalidNumber));
        while (is_digit(peek_or_null())) ++pos_;
    }
    return {};
}

Error JsonReader::invalid_type(std::string_view expected) {
    // Expects the position on the first byte of a value of the wrong type. A scalar is read to its
    // end so that the message can show it: 5 where a string is wanted gives "invalid type: integer
    // 5", with the number in back quotes. If the scalar itself is malformed, its own error is
    // returned instead.
    std::string unexpected;
    switch (peek_or_null()) {
        case 'n':
            ++pos_;
            if (auto r = expect_ident("ull"); !r) return r.error();
            unexpected = "null";
            break;
        case 't':
            ++pos_;
            if (auto r = expect_ident("rue"); !r) return r.error();
            unexpected = "boolean `true`";
            break;
        case 'f':
            ++pos_;
            if (auto r = expect_ident("alse"); !r) return r.error();
            unexpected = "boolean `false`";
            break;
        case '-':
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
            const bool positive = peek_or_null() != '-';
            if (!positive) ++pos_;
            auto n = parse_number(positive);
            if (!n) return n.error();
            switch (n->kind) {
                case Number::Unsigned: unexpected = fmt::format("integer `{}`", n->u); break;
                case Number::Signed: unexpected = fmt::format("integer `{}`", n->i); break;
                case Number::Float: unexpected = fmt::format("floating point `{}`", shortest_double_text(n->f)); break;
            }
            break;
        }
        case '"': {
            ++pos_;
            auto s = parse_string_body();
            if (!s) return s.error();
            unexpected = "string " + quoted_for_error(*s);
            break;
        }
        // Containers are named, not read; the error stands before them.
        case '[': unexpected = "sequence"; break;
        case '{': unexpected = "map"; break;
        default: return peek_error(Code::ExpectedSomeValue);
    }
    return error_here(fmt::format("invalid type: {}, expected {}", unexpected, expected));
}

Result<std::string> JsonReader::read_string(std::string_view expected) {
    const auto c = skip_white_space();
    if (!c) return fail(peek_error(Code::EofWhileParsingValue));
    if (*c != '"') return fail(invalid_type(expected));
    ++pos_;
    return parse_string_body();
}

Result<std::uint64_t> JsonReader::read_unsigned(std::uint64_t max, std::string_view expected) {
    const auto c = skip_white_space();
    if (!c) return fail(peek_error(Code::EofWhileParsingValue));
    // A minus sign is let through, so that -3 is reported as an invalid value and not as a wrong
    // type.
    const bool positive = *c != '-';
    if (positive && !is_digit(*c)) return fail(invalid_type(expected));
    if (!positive) ++pos_;
    auto n = parse_number(positive);
    if (!n) return fail(n.error());
    // Only whole numbers from 0 to max pass. A fraction or an exponent makes a Float, so 5.0 and
    // 5e0 are refused, and so is -0, which parse_number also returns as a Float.
    switch (n->kind) {
        case Number::Unsigned:
            if (n->u <= max) return n->u;
            return fail(error_here(fmt::format("invalid value: integer `{}`, expected {}", n->u, expected)));
        case Number::Signed:
            return fail(error_here(fmt::format("invalid value: integer `{}`, expected {}", n->i, expected)));
        case Number::Float:
            break;
    }
    return fail(error_here(
        fmt::format("invalid type: floating point `{}`, expected {}", shortest_double_text(n->f), expected)));
}

Result<bool> JsonReader::read_bool() {
    const auto c = skip_white_space();
    if (!c) return fail(peek_error(Code::EofWhileParsingValue));
    // The first letter decides; a misspelt word such as "trie" then fails in expect_ident, not as
    // a wrong type.
    if (*c == 't' || *c == 'f') {
        ++pos_;
        if (auto r = expect_ident(*c == 't' ? "rue" : "alse"); !r) return fail(r.error());
        return *c == 't';
    }
    return fail(invalid_type("a boolean"));
}

Result<std::optional<float>> JsonReader::read_optional_f32() {
    const auto c = skip_white_space();
    // null gives an empty optional. At the end of the text c is empty and does not equal 'n', so
    // the next test reports that case.
    if (c == 'n') {
        ++pos_;
        if (auto r = expect_ident("ull"); !r) return fail(r.error());
        return std::optional<float>();
    }
    if (!c) return fail(peek_error(Code::EofWhileParsingValue));
    const bool positive = *c != '-';
    if (positive && !is_digit(*c)) return fail(invalid_type("f32"));
    if (!positive) ++pos_;
    auto n = parse_number(positive);
    if (!n) return fail(n.error());
    switch (n->kind) {
        // Even the largest 64-bit integer, about 1.8e19, is within the range of float, so integers
        // need no limit check, only rounding.
        case Number::Unsigned: return std::optional<float>(static_cast<float>(n->u));
        case Number::Signed: return std::optional<float>(static_cast<float>(n->i));
        case Number::Float: break;
    }
    // A number can fit a double and still be too large here: 1e39 gives infinity. A caller that
    // needs a finite value must check for it.
    return std::optional<float>(nearest_float(n->f));
}

Result<std::size_t> JsonReader::read_variant(std::span<const std::string_view> variants) {
    // The result is the position in variants, so their order must match what the caller does with
    // the index. Names are compared byte by byte, case included.
    auto name_index = [&](const std::string& name) -> Result<std::size_t> {
        for (std::size_t i = 0; i < variants.size(); ++i)
            if (variants[i] == name) return i;
        return fail(error_here(fmt::format("unknown variant `{}`, expected {}", name, variant_list(variants))));
    };
    auto c = skip_white_space();
    if (!c) return fail(peek_error(Code::EofWhileParsingValue));
    if (*c == '"') {
        ++pos_;
        auto name = parse_string_body();
        if (!name) return fail(name.error());
        return name_index(*name);
    }
    if (*c != '{') return fail(invalid_type("variant identifier"));
    // {"Name": null}
    ++pos_;
    // The object form holds exactly one member, whose value is null. An unknown name is reported
    // before the colon is looked at, and a second member fails at its comma, where only "}" is
    // accepted.
    c = skip_white_space();
    if (!c) return fail(peek_error(Code::EofWhileParsingValue));
    if (*c != '"') return fail(invalid_type("variant identifier"));
    ++pos_;
    auto name = parse_string_body();
    if (!name) return fail(name.error());
    auto index = name_index(*name);
    if (!index) return index;
    if (auto r = expect_colon(); !r) return fail(r.error());
    c = skip_white_space();
    if (!c) return fail(peek_error(Code::EofWhileParsingValue));
    if (*c != 'n') return fail(invalid_type("unit"));
    ++pos_;
    if (auto r = expect_ident("ull"); !r) return fail(r.error());
    c = skip_white_space();
    if (!c) return fail(error(Code::EofWhileParsingObject));
    if (*c != '}') return fail(error(Code::ExpectedSomeValue));
    ++pos_;
    return index;
}

Result<void> JsonReader::expect_colon() {
    const auto c = skip_white_space();
    if (!c) return fail(peek_error(Code::EofWhileParsingObject));
    if (*c != ':') return fail(peek_error(Code::ExpectedColon));
    ++pos_;
    return {};
}

Result<JsonReader::ElementStep> JsonReader::next_element(bool& first) {
    // Next leaves the position on the first byte of the element; End leaves it on the "]", which
    // end_array must still take. first has to start as true for each array, as it lets the first
    // element come without a comma. "[1,]" fails as a trailing comma.
    auto c = skip_white_space();
    if (!c) return fail(peek_error(Code::EofWhileParsingList));
    if (*c == ']') return ElementStep::End;
    if (first) {
        first = false;
        return ElementStep::Next;
    }
    if (*c != ',') return fail(peek_error(Code::ExpectedListCommaOrEnd));
    ++pos_;
    c = skip_white_space();
    if (!c) return fail(peek_error(Code::EofWhileParsingValue));
    if (*c == ']') return fail(peek_error(Code::TrailingComma));
    return ElementStep::Next;
}

Result<void> JsonReader::end_array() {
    auto c = skip_white_space();
    if (!c) return fail(peek_error(Code::EofWhileParsingList));
    if (*c == ']') {
        ++pos_;
        return {};
    }
    // read_struct gets here when an array has more elements than the record has fields. A further
    // element counts as trailing characters; a comma directly before "]" is a trailing comma.
    if (*c == ',') {
        ++pos_;
        c = skip_white_space();
        return fail(peek_error(c == ']' ? Code::TrailingComma : Code::TrailingCharacters));
    }
    return fail(peek_error(Code::TrailingCharacters));
}

Result<void> JsonReader::end_object() {
    const auto c = skip_white_space();
    if (!c) return fail(peek_error(Code::EofWhileParsingObject));
    if (*c == '}') {
        ++pos_;
        return {};
    }
    return fail(peek_error(*c == ',' ? Code::TrailingComma : Code::TrailingCharacters));
}

Result<void> JsonReader::read_array(const std::function<Result<void>(JsonReader&)>& element,
                                    std::string_view expected) {
    const auto c = skip_white_space();
    if (!c) return fail(peek_error(Code::EofWhileParsingValue));
    if (*c != '[') return fail(invalid_type(expected));
    ++pos_;
    bool first = true;
    for (;;) {
        auto step = next_element(first);
        if (!step) return fail(step.error());
        if (*step == ElementStep::End) break;
        // The callback must take exactly one value. If it takes less, next_element finds something
        // other than a comma or "]" and fails there.
        if (auto r = element(*this); !r) return r;
    }
    return end_array();
}

Result<void> JsonReader::read_struct(const JsonRecord& record) {
    const auto c = skip_white_space();
    if (!c) return fail(peek_error(Code::EofWhileParsingValue));
    std::optional<std::string> record_error;  // placed once the container is closed
    if (*c == '[') {
        ++pos_;
        bool first = true;
        // The array form matches values to fields by position. It may stop early once the required
        // fields are there; with two required, "[7]" gives "invalid length 1".
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            auto step = next_element(first);
            if (!step) return fail(step.error());
            if (*step == ElementStep::End) {
                if (i < record.required) {
                    record_error = fmt::format("invalid length {}, expected struct {} with {} elements", i, record.name,
                                               record.fields.size());
                }
                break;
            }
            if (auto r = record.read_field(*this, i); !r) return r;
        }
        auto end = end_array();
        // The record's own error goes before any error from the closing bracket.
        if (record_error) return fail(error_here(*record_error));
        return end;
    }
    if (*c != '{') return fail(invalid_type(fmt::format("struct {}", record.name)));
    ++pos_;
    std::vector<bool> seen(record.fields.size(), false);
    bool first = true;
    for (;;) {
        auto k = skip_white_space();
        if (k == '}') break;
        // Each key but the first needs a comma before it. A comma ahead of the first key takes the
        // next branch and then fails because it is not a quote.
        if (k == ',' && !first) {
            ++pos_;
            k = skip_white_space();
        } else if (k) {
            if (!first) return fail(peek_error(Code::ExpectedObjectCommaOrEnd));
            first = false;
        } else {
            return fail(peek_error(Code::EofWhileParsingObject));
        }
        if (!k) return fail(peek_error(Code::EofWhileParsingValue));
        if (*k == '}') return fail(peek_error(Code::TrailingComma));
        if (*k != '"') return fail(peek_error(Code::KeyMustBeAString));
        ++pos_;
        auto key = parse_string_body();
        if (!key) return fail(key.error());
        const auto field = std::find(record.fields.begin(), record.fields.end(), *key);
        // An unknown key is skipped with its whole value, so extra members do no harm, and such a
        // key may even repeat.
        if (field == record.fields.end()) {
            if (auto r = expect_colon(); !r) return r;
            if (auto r = skip_value(); !r) return r;
            continue;
        }
        const auto index = static_cast<std::size_t>(field - record.fields.begin());
        // A repeated known key stops the reading before its value, so the callback runs at most
        // once for each field.
        if (seen[index]) {
            record_error = fmt::format("duplicate field `{}`", *key);
            break;
        }
        seen[index] = true;
        if (auto r = expect_colon(); !r) return r;
        if (auto r = record.read_field(*this, index); !r) return r;
    }
    if (!record_error) {
        // required counts from the front of the list, so optional fields must stand last in it.
        // Only the first missing one is named.
        for (std::size_t i = 0; i < record.required; ++i) {
            if (!seen[i]) {
                record_error = fmt::format("missing field `{}`", record.fields[i]);
                break;
            }
        }
    }
    // After a repeated key this call meets the colon, not the "}"; its error is dropped in favour
    // of the record's.
    auto end = end_object();
    if (record_error) return fail(error_here(*record_error));
    return end;
}

Result<void> JsonReader::skip_value() {
    // Iterative, so that deep nesting in a skipped value cannot exhaust the stack.
    std::string open;  // the brackets of the containers we are in
    // enclosing is the innermost container, and open holds only those around it. frame is set just
    // in the round that opens a container.
    std::optional<char> enclosing;
    for (;;) {
        auto c = skip_white_space();
        if (!c) return fail(peek_error(Code::EofWhileParsingValue));
        std::optional<char> frame;
        switch (*c) {
            case 'n':
                ++pos_;
                if (auto r = expect_ident("ull"); !r) return r;
                break;
            case 't':
                ++pos_;
                if (auto r = expect_ident("rue"); !r) return r;
                break;
            case 'f':
                ++pos_;
                if (auto r = expect_ident("alse"); !r) return r;
                break;
            case '-':
                ++pos_;
                if (auto r = ignore_number(); !r) return r;
                break;
            case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
                if (auto r = ignore_number(); !r) return r;
                break;
            case '"':
                ++pos_;
                if (auto r = ignore_string_body(); !r) return r;
                break;
            case '[':
            case '{':
                // The container we were in moves to the stack before the new one takes its place;
                // without this its closing bracket could not be matched later.
                if (enclosing) open += *enclosing;
                enclosing.reset();
                ++pos_;
                frame = static_cast<char>(*c);
                break;
            default:
                return fail(peek_error(Code::ExpectedSomeValue));
        }

        bool accept_comma;
        char current;
        if (frame) {
            // A container just opened has no element yet, so a comma is refused, while its closing
            // bracket is accepted at once, as in "[]".
            accept_comma = false;
            current = *frame;
        } else if (enclosing) {
            accept_comma = true;
            current = *enclosing;
            enclosing.reset();
        } else if (!open.empty()) {
            accept_comma = true;
            current = open.back();
            open.pop_back();
        } else {
            return {};
        }

        // Closes as many containers as end here. In [1,{"a":2}] the "}" after the 2 closes the
        // object and brings "[" back from open; the "]" then closes the array, open is empty, and
        // the value is done.
        for (;;) {
            c = skip_white_space();
            if (!c) {
                return fail(peek_error(current == '[' ? Code::EofWhileParsingList : Code::EofWhileParsingObject));
            }
            if (*c == ',' && accept_comma) {
                ++pos_;
                break;
            }
            const bool closes = (*c == ']' && current == '[') || (*c == '}' && current == '{');
            if (!closes) {
                // After a finished element only a comma or the right bracket may follow. Just
                // after an opening bracket anything else is the start of the first element, left
                // for the code below.
                if (accept_comma) {
                    return fail(
                        peek_error(current == '[' ? Code::ExpectedListCommaOrEnd : Code::ExpectedObjectCommaOrEnd));
                }
                break;
            }
            ++pos_;
            if (open.empty()) return {};
            current = open.back();
            open.pop_back();
            accept_comma = true;
        }

        // In an object a key and its colon must come before the next value. This also catches a
        // comma before "}", reported as a key that must be a string.
        if (current == '{') {
            c = skip_white_space();
            if (!c) return fail(peek_error(Code::EofWhileParsingObject));
            if (*c != '"') return fail(peek_error(Code::KeyMustBeAString));
            ++pos_;
            if (auto r = ignore_string_body(); !r) return r;
            c = skip_white_space();
            if (!c) return fail(peek_error(Code::EofWhileParsingObject));
            if (*c != ':') return fail(peek_error(Code::ExpectedColon));
            ++pos_;
        }
        enclosing = current;
    }
}

Result<void> JsonReader::end() {
    // To be called after the outermost value; without it, text behind a complete document would go
    // unnoticed.
    if (skip_white_space()) return fail(peek_error(Code::TrailingCharacters));
    return {};
}

// ---------------------------------------------------------------- writer

void JsonWriter::before_value() {
    if (levels_.empty()) return;
    Level& top = levels_.back();
    // Writing the comma and indentation here as well would split a member between its key and its
    // value.
    if (top.object) return;  // the key put the value's place
    // An array element goes on its own line, two spaces deeper for each open container: an element
    // of a list inside the outermost object gets four. The first follows a bare newline, the later
    // ones a comma too.
    out_ += top.empty ? "\n" : ",\n";
    out_.append(2 * levels_.size(), ' ');
    top.empty = false;
}

void JsonWriter::open(char bracket, bool object) {
    // Must come before the push: the opening bracket is placed by the container around it, not by
    // the new level.
    before_value();
    out_ += bracket;
    levels_.push_back(Level{object});
}

void JsonWriter::close(char bracket) {
    const bool empty = levels_.back().empty;
    // Popped before the indentation is worked out, so that the closing bracket lines up with the
    // line that opened the container. An empty one stays on one line, as "[]" or "{}".
    levels_.pop_back();
    if (!empty) {
        out_ += '\n';
        out_.append(2 * levels_.size(), ' ');
    }
    out_ += bracket;
}

void JsonWriter::begin_object() { open('{', true); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('[', false); }
void JsonWriter::end_array() { close(']'); }

void JsonWriter::key(std::string_view name) {
    // Needs an open container, since back() on an empty stack is undefined. The key takes over the
    // comma and the indentation for its value, which must be the next thing written.
    Level& top = levels_.back();
    out_ += top.empty ? "\n" : ",\n";
    out_.append(2 * levels_.size(), ' ');
    top.empty = false;
    append_json_string(out_, name);
    out_ += ": ";
}

void JsonWriter::string(std::string_view value) {
    before_value();
    append_json_string(out_, value);
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
    before_value();
    out_ += std::to_string(value);
}

void JsonWriter::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void JsonWriter::null() {
    before_value();
    out_ += "null";
}

void JsonWriter::f32(float value) {
    before_value();
    // JSON has no NaN or infinity, so they are written as null, which read_optional_f32 reads back
    // as no value.
    out_ += std::isfinite(value) ? shortest_float_text(value) : "null";
}

}  // namespace qv
