#pragma once
// Names of a given length in characters for the layout tests: ASCII, or
// characters of two, three and four UTF-8 bytes.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/utf8.h"

namespace qv::test {

// `unit` repeated and cut to `count` characters.
inline std::string repeated(std::string_view unit, std::size_t count) {
    std::string out;
    std::size_t characters = 0;
    while (characters < count) {
        for (std::size_t i = 0; i < unit.size() && characters < count; ++characters) {
            const std::size_t len = decode_utf8_char(unit, i).length;
            out.append(unit.substr(i, len));
            i += len;
        }
    }
    return out;
}

inline constexpr std::string_view kAsciiNameUnit = "node-0042.rack-17.eu-central.internal-cluster.example.com.";
inline constexpr std::string_view kWideNameUnit = "сервер-中央-ßé😀.";

// How many characters a UTF-8 text holds.
inline std::size_t characters(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); i += decode_utf8_char(text, i).length) ++n;
    return n;
}

}  // namespace qv::test
