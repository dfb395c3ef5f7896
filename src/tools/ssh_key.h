#pragma once
// New SSH key pairs: Ed25519, or RSA 4096 for old servers, as the three
// texts a user needs: the OpenSSH private-key file ("openssh-key-v1",
// unencrypted, or bcrypt + aes256-ctr with a passphrase), the public-key
// line and its SHA-256 fingerprint. OpenSSL makes the keys and does the
// ciphers and digests; the file format is written here because no library
// on the system writes it for both key types.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/result_slot.h"

namespace qv {

enum class KeyType : std::uint8_t {
    Ed25519 = 0,
    Rsa4096 = 1,
};

struct GeneratedKeyPair {
    std::string private_key;  // the whole file, ending with a line feed
    std::string public_key;   // "ssh-ed25519 AAAA... comment", no line ending
    std::string fingerprint;  // "SHA256:" and 43 Base64 characters
    KeyType key_type = KeyType::Ed25519;
};

// The comment is trimmed of Unicode white space at both ends (it may end up
// empty); the passphrase is used exactly as given, and an empty one leaves
// the key unencrypted. Takes seconds for RSA: never call it on the UI thread.
// All randomness comes from the operating system.
Result<GeneratedKeyPair> generate_key_pair(KeyType type, std::string comment, std::string passphrase);

using KeyGenerationSlot = ResultSlot<Result<GeneratedKeyPair>>;

// Everything a generation thread is handed, by value.
struct KeyGenerationJob {
    KeyType key_type = KeyType::Ed25519;
    std::string comment;
    std::string passphrase;
    std::shared_ptr<KeyGenerationSlot> slot;
    std::function<void()> repaint;  // asks the window for a frame; may be empty
};

// The body of a generation thread: generates, puts the outcome in the slot,
// asks for a repaint and lets go of both.
void run_key_generation(KeyGenerationJob job);

// The parts below are the steps of generate_key_pair, open for tests that
// fix the randomness and the key.
namespace ssh_key_detail {

// Fills the buffer with random bytes.
using RandomSource = std::function<Result<void>(std::span<std::uint8_t>)>;
// The operating system's random source (getrandom).
Result<void> system_random(std::span<std::uint8_t> out);

struct Ed25519Key {
    std::array<std::uint8_t, 32> seed{};
    std::array<std::uint8_t, 32> public_key{};
};
// Unsigned big-endian magnitudes.
struct RsaKey {
    std::vector<std::uint8_t> n, e, d, iqmp, p, q;
};
using KeyMaterial = std::variant<Ed25519Key, RsaKey>;

Result<KeyMaterial> make_key(KeyType type, const RandomSource& random);

// The public key in the SSH wire form (RFC 8709, RFC 4253).
std::string public_key_blob(const KeyMaterial& key);

// The three texts. `comment` is taken as it is (generate_key_pair trims it);
// `check` goes into an unencrypted key, while an encrypted one draws its
// own check value and then its salt from `random`.
Result<GeneratedKeyPair> encode_key_pair(const KeyMaterial& key, std::string_view comment,
                                         std::string_view passphrase, std::uint32_t check,
                                         const RandomSource& random);

// Standard Base64 with padding, no line breaks.
std::string base64(std::span<const std::uint8_t> bytes);
std::string base64(std::string_view bytes);

}  // namespace ssh_key_detail

}  // namespace qv
