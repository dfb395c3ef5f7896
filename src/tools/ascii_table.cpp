/*
 * Turns a character code into the texts of its table cells; the functions share a constant name
 * table and keep no state.
 */
#include "tools/ascii_table.h"

#include <array>

#include <fmt/format.h>

#include "core/text.h"

namespace qv {
namespace {

constexpr std::array<std::string_view, 32> kControlNames = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",  "VT",  "FF", "CR", "SO", "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS", "GS", "RS", "US",
};

}  // namespace

std::string ascii_decimal(int code) { return std::to_string(code); }

std::string ascii_hex(int code) { return fmt::format("{:02X}", code); }

std::string ascii_char(int code) {
    // The range test guards the array, since the code itself is the index: 27 gives "ESC", while a
    // negative code or 32 and above never gets there.
    if (code >= 0 && code < 32) return std::string(kControlNames[static_cast<std::size_t>(code)]);
    if (code == 32) return "SP";
    if (code == 127) return "DEL";
    return std::string(1, static_cast<char>(code));
}

std::string_view ascii_ctrl_note() {
    return tr("Ctrl+letter sends the control code: Ctrl+C = 3 (ETX), Ctrl+[ = 27 (ESC).",
              "Ctrl+huruf mengirim kode kontrol: Ctrl+C = 3 (ETX), Ctrl+[ = 27 (ESC).");
}

}  // namespace qv
