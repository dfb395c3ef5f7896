#include "ssh/auth.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

#include "core/blocking_io.h"
#include "core/text.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "platform/file_read.h"
#include "ssh/agent.h"
#include "ssh/connection.h"
#include "ssh/known_hosts.h"

namespace qv {

namespace {

enum class Outcome { Accepted, Refused };

// libssh's answer to one authentication call.
Attempt<Outcome> auth_attempt(SshConnection& connection, int rc) {
    switch (rc) {
        case SSH_AUTH_AGAIN: return std::nullopt;
        case SSH_AUTH_SUCCESS: return Outcome::Accepted;
        case SSH_AUTH_DENIED:
        case SSH_AUTH_PARTIAL: return Outcome::Refused;  // partial: another method would be needed
        default: return std::unexpected(connection.library_error());
    }
}

// Whether the key text says it is encrypted; none when it cannot tell.
std::optional<bool> key_is_encrypted(std::string_view text) {
    constexpr std::string_view begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
    constexpr std::string_view end = "-----END OPENSSH PRIVATE KEY-----";
    if (auto b = text.find(begin); b != std::string_view::npos) {
        auto body_start = b + begin.size();
        auto e = text.find(end, body_start);
        if (e == std::string_view::npos) return std::nullopt;
        std::string body;
        for (char c : text.substr(body_start, e - body_start))
            if (c != ' ' && c != '\t') body += c;
        auto bytes = base64_decode(body);
        constexpr std::string_view magic("openssh-key-v1\0", 15);
        if (!bytes || bytes->size() < magic.size() + 4) return std::nullopt;
        std::string_view raw(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        if (!raw.starts_with(magic)) return std::nullopt;
        std::string cipher = key_type_name(std::span(*bytes).subspan(magic.size()));
        return cipher != "none";
    }
    if (text.find("PRIVATE KEY-----") == std::string_view::npos) return std::nullopt;
    return text.find("ENCRYPTED") != std::string_view::npos;
}

// Given to libssh so that it never asks for a passphrase on a terminal.
int refuse_passphrase_prompt(const char*, char*, size_t, int, int, void*) { return -1; }

// Far above any private key (a 16384-bit RSA key takes about 12 KB).
constexpr std::size_t kKeyFileLimit = std::size_t{1} << 20;

// A FIFO or a device named as the key is refused at once: it would hold a
// thread of the blocking-call pool for good.
Result<std::string> read_key_text(const std::string& path) {
    auto read = read_regular_file(path, kKeyFileLimit);
    if (!read) return fail(read.error().cause());
    std::string text = std::move(*read);
    if (!is_valid_utf8(text)) return fail(std::string(tr("the file is not UTF-8 text", "berkas bukan teks UTF-8")));
    return text;
}

std::string refused_text(const std::string& user, const Session& session) {
    return trf("Authentication refused for {}@{}", "Autentikasi ditolak untuk {}@{}", user,
               session.host + ":" + std::to_string(session.port));
}

asio::awaitable<Result<Outcome>> by_password(SshConnection& connection, const std::string& user,
                                             const std::string& password) {
    ssh_session s = connection.session();
    co_return co_await connection.call([&, s]() -> Attempt<Outcome> {
        return auth_attempt(connection, ssh_userauth_password(s, user.c_str(), password.c_str()));
    });
}

asio::awaitable<Result<Outcome>> by_key(SshConnection& connection, const std::string& user, ssh_key key) {
    ssh_session s = connection.session();
    co_return co_await connection.call([&, s]() -> Attempt<Outcome> {
        return auth_attempt(connection, ssh_userauth_publickey(s, user.c_str(), key));
    });
}

asio::awaitable<Result<Outcome>> by_agent(SshConnection& connection, const std::string& user) {
    const char* socket_path = std::getenv("SSH_AUTH_SOCK");
    if (!socket_path)
        co_return std::unexpected(agent_unreachable_error(
            Error(std::string(tr("SSH_AUTH_SOCK is not set", "SSH_AUTH_SOCK tidak diatur")))));
    if (!is_valid_utf8(socket_path))
        co_return std::unexpected(agent_unreachable_error(
            Error(std::string(tr("SSH_AUTH_SOCK is not valid text", "SSH_AUTH_SOCK bukan teks yang sah")))));

    auto agent = co_await connect_agent(socket_path);
    if (!agent) co_return std::unexpected(agent_unreachable_error(std::move(agent.error())));
    auto identities = co_await request_agent_identities(*agent);
    agent->close();
    if (!identities) co_return std::unexpected(agent_key_list_error(std::move(identities.error())));
    if (identities->empty())
        co_return fail(std::string(tr("The SSH agent is running but holds no keys",
                                      "SSH agent berjalan tapi tidak memuat kunci apa pun")));

    auto relay = AgentRelay::start(socket_path);
    if (!relay) co_return std::unexpected(agent_unreachable_error(std::move(relay.error())));
    ssh_session s = connection.session();
    Fd client_end = (*relay)->take_client_end();
    if (connection.now([&] { return ssh_set_agent_socket(s, client_end.get()); }) != SSH_OK)
        co_return std::unexpected(agent_unreachable_error(connection.library_error()));
    (void)client_end.release();
    // libssh waits for the agent's signature inside ssh_userauth_agent (up
    // to the relay's limit, when the agent asks its user to confirm): each
    // try runs on a thread of its own, so no runtime thread waits.
    // A try still running holds this frame, and with it the relay.
    AgentRelay* waiting_on = relay->get();
    const std::function<void()> stop_waiting = [waiting_on] { waiting_on->interrupt(); };
    for (auto& identity : *identities) {
        (*relay)->show(identity);
        auto r = co_await connection.call_blocking(
            [&, s]() -> Attempt<Outcome> { return auth_attempt(connection, ssh_userauth_agent(s, user.c_str())); },
            stop_waiting);
        // A refusal or any error (of the agent or its signature) moves on to
        // the next identity; a connection that is gone ends the login.
        if (r && *r == Outcome::Accepted) co_return Outcome::Accepted;
        if (auto gone = connection.broken()) co_return std::unexpected(std::move(*gone));
    }
    co_return Outcome::Refused;
}

}  // namespace

Error agent_unreachable_error(Error cause) {
    return Error(trf("Cannot reach the SSH agent: {}", "Tidak bisa menghubungi SSH agent: {}", cause.display()));
}

Error agent_key_list_error(Error cause) {
    return Error(trf("The agent gave no key list: {}", "Agent tidak memberi daftar kunci: {}", cause.display()));
}

Error key_file_error(const Session& session, Error cause) {
    return Error(trf("Could not read the key {}: {}", "Gagal membaca kunci {}: {}", session.key_path, cause.display()));
}

Result<ssh_key> load_private_key(const Session& session, const std::optional<std::string>& passphrase) {
    const std::string path(trim_white_space(session.key_path));
    auto text = read_key_text(path);
    if (!text) return std::unexpected(key_file_error(session, std::move(text.error())));
    ssh_key key = nullptr;
    int rc = ssh_pki_import_privkey_base64(text->c_str(), passphrase ? passphrase->c_str() : nullptr,
                                           refuse_passphrase_prompt, nullptr, &key);
    if (rc == SSH_OK && key) return key;
    // libssh gives no reason of its own; say the likely one.
    std::string cause;
    auto encrypted = key_is_encrypted(*text);
    if (text->find("PRIVATE KEY-----") == std::string::npos)
        cause = tr("the file is not a private key", "berkas ini bukan kunci privat");
    else if (encrypted.value_or(false) && !passphrase)
        cause = tr("the key is protected by a passphrase and none is stored",
                   "kunci dilindungi frasa sandi dan tidak ada yang tersimpan");
    else if (encrypted.value_or(false))
        cause = tr("the passphrase is wrong", "frasa sandi salah");
    else
        cause = tr("the key cannot be decoded", "kunci tidak dapat diuraikan");
    return std::unexpected(key_file_error(session, Error(cause)));
}

asio::awaitable<Result<>> authenticate(SshConnection& connection, const Session& session,
                                       const std::optional<std::string>& password) {
    const std::string user(trim_white_space(session.username));
    Result<Outcome> outcome = Outcome::Refused;
    switch (session.auth) {
        case AuthMethod::Password:
            if (!password) co_return fail(std::string(tr("No password entered", "Kata sandi belum diisi")));
            outcome = co_await by_password(connection, user, *password);
            break;
        case AuthMethod::Key: {
            if (trim_white_space(session.key_path).empty())
                co_return fail(std::string(tr("No private key file chosen", "Berkas kunci privat belum dipilih")));
            // Off the runtime's worker: the file is read, and an encrypted
            // key costs bcrypt_pbkdf (tens to hundreds of ms), which would
            // hold every other connection on this worker.
            auto load = [&session, &password] { return load_private_key(session, password); };
            auto key = co_await run_blocking(load);
            if (!key) co_return std::unexpected(std::move(key.error()));
            outcome = co_await by_key(connection, user, *key);
            ssh_key_free(*key);
            break;
        }
        case AuthMethod::Agent: outcome = co_await by_agent(connection, user); break;
    }
    if (!outcome) co_return std::unexpected(std::move(outcome.error()));
    if (*outcome == Outcome::Refused) co_return fail(refused_text(user, session));
    co_return Result<>{};
}

}  // namespace qv
