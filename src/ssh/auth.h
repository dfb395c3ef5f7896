#pragma once
// Logging in after the handshake: a password, a private-key file (read whole
// and decoded with the stored password as passphrase before anything is
// sent), or the identities of the SSH agent, tried in the agent's order.

#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <libssh/libssh.h>

#include "core/error.h"
#include "session/session.h"

namespace qv {

class SshConnection;

// "Cannot reach the SSH agent: {}" and the like; each takes the cause's own text.
Error agent_unreachable_error(Error cause);
Error agent_key_list_error(Error cause);
Error key_file_error(const Session& session, Error cause);

// Reads and decodes the key file of a Key session (key_path trimmed; the
// errors show it as stored). The caller frees the key.
Result<ssh_key> load_private_key(const Session& session, const std::optional<std::string>& passphrase);

// Authenticates by the session's method; on failure the error is the text
// the tab shows.
asio::awaitable<Result<>> authenticate(SshConnection& connection, const Session& session,
                                       const std::optional<std::string>& password);

}  // namespace qv
