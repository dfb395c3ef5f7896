/*
 * Derives key bytes from a passphrase and a salt. bcrypt_pbkdf hashes both with SHA-512 and gives
 * the two digests to bcrypt_hash, which keys a fresh Blowfish state with them and encrypts a fixed
 * text. The results of all rounds are XORed into one 32-byte block, whose bytes are then scattered
 * over the key. Byte order, the order of the key expansions and the block counter all shape the
 * result, so changing one of them yields different keys.
 */
#include "tools/bcrypt_pbkdf.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <string>

#include "core/text.h"

namespace qv {
namespace blowfish_detail {
// One flat run of 1042 words: 18 for p_, then four boxes of 256. The constructor's offsets depend
// on this order.
extern const std::array<std::uint32_t, 18 + 4 * 256> kPiWords;
}  // namespace blowfish_detail

namespace {

using Digest = std::array<std::uint8_t, 64>;  // SHA-512
constexpr std::size_t kHashBytes = 32;        // one bcrypt_hash output
// Used twice in bcrypt_hash: for the pairs of re-keyings and for the repeated encryption.
constexpr int kHashRounds = 64;

// Each expansion builds on the tables the previous one left, so a hash must start from a new
// object. Copying is deleted, which keeps the key-dependent tables in the one object whose
// destructor clears them.
class Blowfish {
public:
    Blowfish() {
        const auto& pi = blowfish_detail::kPiWords;
        std::copy_n(pi.begin(), p_.size(), p_.begin());
        for (std::size_t box = 0; box < 4; ++box) {
            // Box 2, for example, starts at word 18 + 2 * 256 = 530.
            std::copy_n(pi.begin() + 18 + box * 256, 256, s_[box].begin());
        }
    }
    ~Blowfish() {
        // A plain memset on a dying object may be optimized away; OPENSSL_cleanse is not.
        OPENSSL_cleanse(p_.data(), sizeof(p_));
        OPENSSL_cleanse(s_.data(), sizeof(s_));
    }
    Blowfish(const Blowfish&) = delete;
    Blowfish& operator=(const Blowfish&) = delete;

    // Two of the sixteen rounds run per pass with the halves' roles exchanged, so nothing is
    // swapped inside the loop; the crossing happens once, when r is written to `left`. Only the
    // two arguments change, not the tables.
    void encipher(std::uint32_t& left, std::uint32_t& right) const {
        std::uint32_t l = left ^ p_[0];
        std::uint32_t r = right;
        for (std::size_t i = 1; i <= 16; i += 2) {
            r ^= f(l) ^ p_[i];
            l ^= f(r) ^ p_[i + 1];
        }
        left = r ^ p_[17];
        right = l;
    }

    // The key schedule with the salt mixed in (data) and without (expand0).
    void expand(std::span<const std::uint8_t> data, std::span<const std::uint8_t> key) { schedule(&data, key); }
    void expand0(std::span<const std::uint8_t> key) { schedule(nullptr, key); }

private:
    std::uint32_t f(std::uint32_t x) const {
        // Each index is one byte, so it fits a 256-word box, and the sums wrap at 32 bits as the
        // cipher needs. 0x01020304 picks entries 1, 2, 3 and 4 of the four boxes.
        return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xff]) ^ s_[2][(x >> 8) & 0xff]) + s_[3][x & 0xff];
    }

    void schedule(const std::span<const std::uint8_t>* data, std::span<const std::uint8_t> key) {
        std::size_t k = 0;
        // The key goes into all of p_ before the first encipherment, because encipher reads every
        // word of it.
        for (auto& word : p_) word ^= stream_word(key, k);
        std::size_t d = 0;
        std::uint32_t left = 0, right = 0;
        // `left` and `right` carry over from pair to pair, through p_ and on into the boxes, and
        // each new pair already affects the next encipherment. One schedule makes 9 + 4 * 128 =
        // 521 of them, in strict order.
        auto next = [&](std::uint32_t& a, std::uint32_t& b) {
            if (data != nullptr) {
                left ^= stream_word(*data, d);
                right ^= stream_word(*data, d);
            }
            encipher(left, right);
            a = left;
            b = right;
        };
        for (std::size_t i = 0; i < p_.size(); i += 2) next(p_[i], p_[i + 1]);
        for (auto& box : s_) {
            for (std::size_t i = 0; i < box.size(); i += 2) next(box[i], box[i + 1]);
        }
    }

public:
    // Four bytes, big-endian, taken round and round from `bytes`.
    static std::uint32_t stream_word(std::span<const std::uint8_t> bytes, std::size_t& at) {
        // The caller keeps `at` between calls, and the wrap is tested per byte, so a word may span
        // the end: from the bytes a b c come "abca", then "bcab". `bytes` must not be empty.
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i) {
            if (at >= bytes.size()) at = 0;
            word = (word << 8) | bytes[at++];
        }
        return word;
    }

private:
    std::array<std::uint32_t, 18> p_{};
    std::array<std::array<std::uint32_t, 256>, 4> s_{};
};

bool sha512(std::span<const std::uint8_t> in, Digest& out) {
    unsigned int size = 0;
    // On false the contents of `out` must not be used.
    return EVP_Digest(in.data(), in.size(), out.data(), &size, EVP_sha512(), nullptr) == 1 && size == out.size();
}

// One block of output: eksblowfish keyed by both hashes encrypting the
// magic text 64 times; the words come out little-endian.
std::array<std::uint8_t, kHashBytes> bcrypt_hash(const Digest& pass_hash, const Digest& salt_hash) {
    // 32 characters fill the eight words below exactly, with no wrap.
    static constexpr std::string_view kMagic = "OxychromaticBlowfishSwatDynamite";
    Blowfish state;
    state.expand(salt_hash, pass_hash);
    for (int i = 0; i < kHashRounds; ++i) {
        // Salt first, then passphrase: the expansions do not commute.
        state.expand0(salt_hash);
        state.expand0(pass_hash);
    }
    std::array<std::uint32_t, kHashBytes / 4> words{};
    const auto magic = std::span(reinterpret_cast<const std::uint8_t*>(kMagic.data()), kMagic.size());
    std::size_t at = 0;
    for (auto& w : words) w = Blowfish::stream_word(magic, at);
    for (int i = 0; i < kHashRounds; ++i) {
        for (std::size_t j = 0; j < words.size(); j += 2) state.encipher(words[j], words[j + 1]);
    }
    std::array<std::uint8_t, kHashBytes> out{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The word 0x11223344 is stored as 44 33 22 11, although stream_word reads big-endian.
        out[4 * i + 0] = static_cast<std::uint8_t>(words[i]);
        out[4 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
        out[4 * i + 2] = static_cast<std::uint8_t>(words[i] >> 16);
        out[4 * i + 3] = static_cast<std::uint8_t>(words[i] >> 24);
    }
    OPENSSL_cleanse(words.data(), sizeof(words));
    return out;
}

// Clears its buffers whatever way the derivation ends.
template <class T>
struct Wiped {
    T value{};
    ~Wiped() { OPENSSL_cleanse(value.data(), value.size() * sizeof(value[0])); }
};

}  // namespace

Result<std::vector<std::uint8_t>> bcrypt_pbkdf(std::span<const std::uint8_t> passphrase,
                                               std::span<const std::uint8_t> salt, unsigned rounds,
                                               std::size_t key_length) {
    // The longest key is 32 * 32 = 1024 bytes, which keeps the stride at 32 or less.
    if (rounds < 1 || passphrase.empty() || salt.empty() || key_length == 0 ||
        key_length > kHashBytes * kHashBytes || salt.size() > (1u << 20)) {
        return fail(std::string(tr("bcrypt_pbkdf: invalid parameters", "bcrypt_pbkdf: parameter tidak sah")));
    }
    const Error digest_failed(std::string(tr("SHA-512 failed", "SHA-512 gagal")));

    // The output is spread over the blocks: byte i of block n goes to
    // position i * stride + n, so every key byte costs the whole work.
    const std::size_t stride = (key_length + kHashBytes - 1) / kHashBytes;
    // Rounded up like the stride: 48 key bytes give stride 2 and 24 bytes per block, so block 1
    // fills positions 0, 2 .. 46 and block 2 fills 1, 3 .. 47.
    const std::size_t per_block = (key_length + stride - 1) / stride;

    Wiped<Digest> pass_hash, salt_hash;
    if (!sha512(passphrase, pass_hash.value)) return fail(digest_failed);
    Wiped<std::vector<std::uint8_t>> count_salt;
    count_salt.value.assign(salt.begin(), salt.end());
    count_salt.value.resize(salt.size() + 4);

    std::vector<std::uint8_t> key(key_length);
    std::size_t left = key_length;
    for (std::uint32_t count = 1; left > 0; ++count) {
        // The counter follows the salt big-endian and starts at 1, giving each block its own salt
        // hash.
        count_salt.value[salt.size() + 0] = static_cast<std::uint8_t>(count >> 24);
        count_salt.value[salt.size() + 1] = static_cast<std::uint8_t>(count >> 16);
        count_salt.value[salt.size() + 2] = static_cast<std::uint8_t>(count >> 8);
        count_salt.value[salt.size() + 3] = static_cast<std::uint8_t>(count);
        if (!sha512(count_salt.value, salt_hash.value)) return fail(digest_failed);
        Wiped<std::array<std::uint8_t, kHashBytes>> block, out;
        block.value = bcrypt_hash(pass_hash.value, salt_hash.value);
        out.value = block.value;
        // The first round is done above, so `rounds` = 1 skips this loop. Each further round takes
        // the hash of the previous block as its salt, so rounds cannot run in parallel.
        for (unsigned r = 1; r < rounds; ++r) {
            if (!sha512(block.value, salt_hash.value)) return fail(digest_failed);
            block.value = bcrypt_hash(pass_hash.value, salt_hash.value);
            for (std::size_t j = 0; j < out.value.size(); ++j) out.value[j] ^= block.value[j];
        }
        const std::size_t amount = std::min(per_block, left);
        std::size_t i = 0;
        for (; i < amount; ++i) {
            const std::size_t dest = i * stride + (count - 1);
            // Ends a block early when the length is no multiple of the stride. With 97 bytes
            // (stride 4, 25 per block), block 2 stops after 24 because 24 * 4 + 1 = 97. `left`
            // therefore drops by the bytes really written, not by `amount`.
            if (dest >= key_length) break;
            key[dest] = out.value[i];
        }
        left -= i;
    }
    return key;
}

}  // namespace qv
