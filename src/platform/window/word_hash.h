#pragma once
// The word-at-a-time mix (multiply, fold) the frame's hashes share: the
// draw signature and the damage tiles run over every vertex of a frame, so
// it must be cheap; it need not resist an adversary.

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

// The same for a long buffer, in four lanes that do not wait for each
// other and are folded into the state at the end: one chain of products
// over a frame's vertices was bound by the multiplier's latency.
inline std::uint64_t mix_bytes_wide(std::uint64_t state, const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    const std::uint64_t length = size;
    std::uint64_t a = state ^ 0xa0761d6478bd642fULL, b = state ^ 0xe7037ed1a0b428dbULL;
    std::uint64_t c = state ^ 0x8ebc6af09c88c6e3ULL, d = state ^ 0x589965cc75374cc3ULL;
    for (; size >= 32; size -= 32, p += 32) {
        a = mix(a, load64(p));
        b = mix(b, load64(p + 8));
        c = mix(c, load64(p + 16));
        d = mix(d, load64(p + 24));
    }
    state = mix(mix(mix(mix(mix(state, length), a), b), c), d);
    return mix_bytes(state, p, size);
}

}  // namespace qv::window_detail::word_hash
