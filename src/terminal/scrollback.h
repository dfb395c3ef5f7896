#pragma once
// The scrollback of a screen: lines packed into few bytes as they leave the
// screen, held in a ring of a fixed number of slots, unpacked for readers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/line.h"

namespace qv::term {

// A scrollback line in few bytes: its cells as runs that share colours,
// attributes and combining slot, and the characters one byte each when they
// all fit in one. A full scrollback of 16-byte cells would not stay in the
// cache, and every line written would first wait for memory.
struct PackedLine {
    TrivialBuffer<std::uint8_t> data;  // the characters, then the runs
    std::vector<std::u32string> combining;
    std::uint64_t serial = 0;  // unique to this line's contents
    std::uint16_t cells = 0;
    std::uint16_t runs = 0;
    bool wide_chars = false;  // characters stored as four bytes
    bool wrapped = false;
};

// The held lines, oldest first, in a ring of slots that grows up to the
// limit and then drops the oldest line for each new one.
struct PackedScrollback {
    std::vector<PackedLine> scrollback;  // grows up to limit slots
    std::size_t scrollback_start = 0;    // slot of the oldest held line
    std::size_t held = 0;     // scrollback lines held
    std::size_t limit = 0;    // scrollback lines kept at most

    const PackedLine& packed(std::size_t n) const {  // held line n, 0 = oldest
        std::size_t i = scrollback_start + n;
        return scrollback[i >= scrollback.size() ? i - scrollback.size() : i];
    }
    // The slot for a new newest line (limit > 0), the oldest dropped when full.
    PackedLine& push_slot() {
        if (held == scrollback.size()) {
            if (scrollback.size() < limit) {
                scrollback.emplace_back();
            } else {
                scrollback_start = scrollback_start + 1 == scrollback.size() ? 0 : scrollback_start + 1;
                --held;
            }
        }
        ++held;
        std::size_t i = scrollback_start + held - 1;
        return scrollback[i >= scrollback.size() ? i - scrollback.size() : i];
    }
};

// Packs a line into a slot, whose buffer it reuses; `serial` names the
// line's contents for the readers' cache.
void pack_line(const Line& l, PackedLine& out, std::uint64_t serial);
// The line back as it was packed.
void unpack_line(const PackedLine& p, Line& out);

}  // namespace qv::term
