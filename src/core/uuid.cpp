#include "core/uuid.h"

#include <array>
#include <cstdint>
#include <system_error>

#include "core/os.h"

namespace qv {

namespace {

void fill_random(std::span<std::uint8_t> out) {
    if (std::error_code e = os::fill_random(out)) throw std::system_error(e, "the system's random source");
}

}  // namespace

std::string new_uuid_v4() {
    std::array<std::uint8_t, 16> b;
    fill_random(b);
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // variant 10xx

    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[b[i] >> 4]);
        out.push_back(kHex[b[i] & 0x0F]);
    }
    return out;
}

}  // namespace qv
