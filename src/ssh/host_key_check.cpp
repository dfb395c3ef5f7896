/*
 * Decides whether a handshake may go on with the key the server showed. server_host_key() reads
 * that key from the session as wire bytes, and verify_host_key() compares them with the saved
 * entries, asking the user through the handler's sink when none is equal. A refusal returns false
 * and leaves its text in the shared RejectReason, from which it can be taken once.
 */
#include "ssh/host_key_check.h"

#include <libssh/libssh.h>

#include "core/blocking_io.h"
#include "core/text.h"
#include "ssh/connection.h"

namespace qv {

void RejectReason::set(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
}

// The exchange empties the slot, so a second take() gives none; moving the text out alone would
// leave an empty string behind.
std::optional<std::string> RejectReason::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(text_, std::nullopt);
}

bool set_reject_reason(const SshHandler& handler, std::string text) {
    handler.reject_reason->set(std::move(text));
    return false;
}

// `handler` and `server_key` are references held across every wait, the user's answer included, so
// the caller must keep both alive until the result is in.
asio::awaitable<bool> verify_host_key(const SshHandler& handler, const PublicKey& server_key,
                                      std::filesystem::path known_hosts) {
    const std::string entry = host_entry(handler.host, handler.port);
    // The file work runs off the runtime's worker: a save may wait seconds
    // for another copy of the program's lock, and the worker's other
    // connections would wait with it.
    auto read = [&known_hosts, &entry] { return known_host_matches(known_hosts, entry); };
    auto matches = co_await run_blocking(read);
    // A missing file is no error but an empty list, and leads to the question below.
    if (!matches)
        co_return set_reject_reason(handler, trf("Could not read the saved host keys: {}",
                                                 "Gagal membaca host key tersimpan: {}", matches.error().display()));

    // An equal key wins over a differing one of its type. A host saved only with ssh-rsa that now
    // shows ssh-ed25519 is Unknown, not Changed.
    const HostKeyVerdict verdict = host_key_verdict(*matches, server_key);
    if (verdict == HostKeyVerdict::Known) co_return true;
    const bool changed = verdict == HostKeyVerdict::Changed;

    auto [reply, answer] = make_oneshot<HostKeyDecision>();
    handler.awaiting_host_key->exchange(true);
    // The reply goes away with the event: no sender stays here, so dropping the prompt ends the
    // wait below.
    handler.sink(SessionEvent::HostKeyPrompt{HostKeyPrompt{
        handler.host + ":" + std::to_string(handler.port),
        server_key.type,
        host_key_fingerprint(server_key.wire),
        std::move(reply),
        changed,
    }});
    // No time limit: the user takes as long as they need. A dropped reply
    // (tab closed, prompt replaced) comes back as none.
    std::optional<HostKeyDecision> decision = co_await answer.recv();

    switch (decision.value_or(HostKeyDecision::Reject)) {
        case HostKeyDecision::ConnectOnce: co_return true;
        case HostKeyDecision::TrustAndSave: {
            auto save = [&known_hosts, &entry, &server_key] { return save_host_key(known_hosts, entry, server_key); };
            auto saved = co_await run_blocking(save);
            // A failed save refuses the connection, although the user accepted the key.
            if (!saved)
                co_return set_reject_reason(handler, trf("Could not save the host key: {}",
                                                         "Gagal menyimpan host key: {}", saved.error().display()));
            co_return true;
        }
        case HostKeyDecision::Reject: break;
    }
    co_return set_reject_reason(handler,
                                changed ? std::string(tr("Disconnected: the server's host key has changed.",
                                                         "Diputus: host key server berubah."))
                                        : std::string(tr("Cancelled: the server's host key was not trusted.",
                                                         "Dibatalkan: host key server tidak dipercaya.")));
}

Result<PublicKey> server_host_key(SshConnection& connection) {
    ssh_key key = nullptr;
    const int got = connection.now([&] { return ssh_get_server_publickey(connection.session(), &key); });
    if (got != SSH_OK || !key) return fail(connection.library_error());
    char* text = nullptr;
    int rc = ssh_pki_export_pubkey_base64(key, &text);
    // Freed before the check, so the error return does not leak it.
    ssh_key_free(key);
    if (rc != SSH_OK || !text) return fail("the server's host key cannot be encoded");
    auto wire = base64_decode(text);
    ssh_string_free_char(text);
    if (!wire) return std::unexpected(std::move(wire.error()));
    // Must come before `wire` is moved from.
    std::string type = key_type_name(*wire);
    return PublicKey{std::move(*wire), std::move(type)};
}

}  // namespace qv
