#pragma once
// The word-at-a-time mix (multiply, fold) the frame's hashes share: the
// draw signature and the damage tiles run over every vertex of a frame, so
// it runs at memory speed; it need not resist an adversary.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qv::window_detail::word_hash {

// One 128-bit product folded to 64 bits.
inline std::uint64_t mum(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 m = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(m) ^ static_cast<std::uint64_t>(m >> 64);
}

inline std::uint64_t fold(std::uint64_t x) { return mum(x, 0xd6e8feb86659fd93ULL); }

// One word into the state.
inline std::uint64_t mix(std::uint64_t state, std::uint64_t word) { return fold(state ^ word) + 0x2d358dccaa6c78a5ULL; }

inline std::uint64_t load64(const void* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The bytes into the state, a word at a time; a short tail carries its
// length. `words` counts the words mixed.
inline std::uint64_t mix_bytes(std::uint64_t state, const void* data, std::size_t size, std::uint64_t* words = nullptr) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint64_t n = 0;
    for (; size >= 8; size -= 8, p += 8, ++n) state = mix(state, load64(p));
    if (size > 0) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, size);
        state = mix(state, w ^ (static_cast<std::uint64_t>(size) << 56));
        ++n;
    }
    if (words != nullptr) *words += n;
    return state;
}

}  // namespace qv::window_detail::word_hash
