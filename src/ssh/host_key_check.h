#pragma once
// The host-key check of a handshake: runs after the key exchange and before
// any credential is sent. A known key passes silently; an unknown or changed
// one is put to the user, and the handshake waits for the answer without a
// time limit. Every refusal leaves its reason in the RejectReason.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "ssh/known_hosts.h"
#include "ssh/messages.h"

namespace qv {

class SshConnection;

// Why the check refused the server's key, shared by the check and its session task.
class RejectReason {
public:
    void set(std::string text);
    std::optional<std::string> take();

private:
    std::mutex mutex_;
    std::optional<std::string> text_;
};

// What the check of one handshake works with.
struct SshHandler {
    EventSink sink;
    std::string host;
    std::uint16_t port = 22;
    std::shared_ptr<RejectReason> reject_reason;
    // Set just before a question is sent; from then on the connect deadline
    // no longer applies.
    std::shared_ptr<std::atomic<bool>> awaiting_host_key;
};

// Stores the reason and refuses (returns false).
bool set_reject_reason(const SshHandler& handler, std::string text);

// Accepts (true) or refuses (false) the server's key; never fails otherwise.
// `known_hosts` is known_hosts_path() in the program.
asio::awaitable<bool> verify_host_key(const SshHandler& handler, const PublicKey& server_key,
                                      std::filesystem::path known_hosts);

// The server's host key after the key exchange.
Result<PublicKey> server_host_key(SshConnection& connection);

}  // namespace qv
