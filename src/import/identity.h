#pragma once
// The user's default private key: what OpenSSH would offer without an
// IdentityFile line.

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The first of home/.ssh/id_ed25519, id_ecdsa and id_rsa that is a regular
// file (symbolic links followed), as text; none when none is. An empty home
// looks in .ssh under the working folder.
std::optional<std::string> default_identity_file(std::string_view home);

}  // namespace qv
