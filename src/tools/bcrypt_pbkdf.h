#pragma once
// bcrypt_pbkdf: the key derivation of OpenSSH's encrypted private keys
// (a PBKDF2-like construction over SHA-512 and the expensive key schedule
// of Blowfish, "eksblowfish", as defined with OpenBSD's bcrypt_pbkdf).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/error.h"

namespace qv {

// `key_length` bytes derived from the passphrase bytes and the salt with
// `rounds` rounds. The passphrase and the salt must not be empty, rounds at
// least 1 and the length between 1 and 1024, as in the definition; anything
// else is an error.
Result<std::vector<std::uint8_t>> bcrypt_pbkdf(std::span<const std::uint8_t> passphrase,
                                               std::span<const std::uint8_t> salt, unsigned rounds,
                                               std::size_t key_length);

}  // namespace qv
