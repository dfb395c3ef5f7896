/*
 * Connects libssh to an SshdFixture, logs in, runs commands and turns the server's host key into
 * the text forms that the fixture also produces. A session from new_session() only has its
 * options; connect() adds the handshake, and the caller has to authenticate before exec() or
 * open_session_channel() can succeed. Session, Channel and Key own their libssh handles, so these
 * are released when a helper throws. A channel uses its session, so a Channel must be declared
 * after its Session and is then destroyed first.
 */
#pragma once
// A small blocking libssh client for checking the SSH fixtures. Failures
// throw with libssh's error text, which GoogleTest reports.

#include <libssh/libssh.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "child_process.h"
#include "sshd.h"

namespace qv::test {

struct SessionFree {
    void operator()(ssh_session s) const {
        ssh_disconnect(s);
        ssh_free(s);
    }
};
using Session = std::unique_ptr<ssh_session_struct, SessionFree>;

struct ChannelFree {
    void operator()(ssh_channel c) const {
        ssh_channel_close(c);
        ssh_channel_free(c);
    }
};
using Channel = std::unique_ptr<ssh_channel_struct, ChannelFree>;

struct KeyFree {
    void operator()(ssh_key k) const { ssh_key_free(k); }
};
using Key = std::unique_ptr<ssh_key_struct, KeyFree>;

// Options set, not connected: known_hosts is a file in `scratch`, no
// ~/.ssh/config, no global known_hosts.
inline Session new_session(const SshdFixture& sshd, const TempDir& scratch, const char* hostkeys = nullptr) {
    Session s(ssh_new());
    if (!s) throw std::runtime_error("ssh_new failed");
    int port = sshd.port();
    bool no = false;
    // ssh_options_set() takes untyped pointers, so the compiler cannot check these variables:
    // SSH_OPTIONS_TIMEOUT reads a long, in seconds.
    long timeout = 20;
    std::string known = (scratch / "known_hosts").string();
    std::string global = (scratch / "no-global-known-hosts").string();
    ssh_options_set(s.get(), SSH_OPTIONS_HOST, sshd.host().c_str());
    ssh_options_set(s.get(), SSH_OPTIONS_PORT, &port);
    ssh_options_set(s.get(), SSH_OPTIONS_USER, sshd.user().c_str());
    // Has to be set before ssh_connect(), which otherwise reads the configuration files itself.
    ssh_options_set(s.get(), SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(s.get(), SSH_OPTIONS_KNOWNHOSTS, known.c_str());
    ssh_options_set(s.get(), SSH_OPTIONS_GLOBAL_KNOWNHOSTS, global.c_str());
    ssh_options_set(s.get(), SSH_OPTIONS_TIMEOUT, &timeout);
    // A comma-separated list of host key algorithms. It decides which of its keys the server
    // shows; null leaves libssh's own preference.
    if (hostkeys) ssh_options_set(s.get(), SSH_OPTIONS_HOSTKEYS, hostkeys);
    return s;
}

// Stops after the handshake: checking the host key and logging in are up to the test.
inline Session connect(const SshdFixture& sshd, const TempDir& scratch, const char* hostkeys = nullptr) {
    Session s = new_session(sshd, scratch, hostkeys);
    if (ssh_connect(s.get()) != SSH_OK)
        throw std::runtime_error(std::string("ssh_connect: ") + ssh_get_error(s.get()) + "\nsshd log:\n" + sshd.log());
    return s;
}

// "SHA256:..." of the host key the server showed.
inline std::string server_fingerprint(ssh_session s) {
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(s, &raw) != SSH_OK) throw std::runtime_error("no server host key");
    // Ownership passes to Key at once, so the throw below does not leak the key.
    Key key(raw);
    unsigned char* hash = nullptr;
    size_t len = 0;
    if (ssh_get_publickey_hash(key.get(), SSH_PUBLICKEY_HASH_SHA256, &hash, &len) != 0)
        throw std::runtime_error("cannot hash the host key");
    char* fp = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len);
    std::string out = fp ? fp : "";
    ssh_string_free_char(fp);
    ssh_clean_pubkey_hash(&hash);
    return out;
}

// "ssh-ed25519 AAAA..." of the host key the server showed.
inline std::string server_key_line(ssh_session s) {
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(s, &raw) != SSH_OK) throw std::runtime_error("no server host key");
    Key key(raw);
    char* b64 = nullptr;
    if (ssh_pki_export_pubkey_base64(key.get(), &b64) != SSH_OK) throw std::runtime_error("cannot export the host key");
    // This is the key's type and not the signature algorithm: an RSA key gives "ssh-rsa" even when
    // rsa-sha2-512 was negotiated.
    std::string out = std::string(ssh_key_type_to_char(ssh_key_type(key.get()))) + " " + b64;
    ssh_string_free_char(b64);
    return out;
}

inline Channel open_session_channel(ssh_session s) {
    Channel ch(ssh_channel_new(s));
    if (!ch || ssh_channel_open_session(ch.get()) != SSH_OK)
        throw std::runtime_error(std::string("channel open: ") + ssh_get_error(s));
    return ch;
}

// Reads stdout until the channel's end of file.
inline std::string read_all(ssh_channel ch) {
    std::string out;
    char buf[4096];
    while (true) {
        // The 0 selects standard output rather than standard error. The 20 seconds apply to one
        // read, not to the whole output.
        int n = ssh_channel_read_timeout(ch, buf, sizeof buf, 0, 20000);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n == SSH_ERROR) throw std::runtime_error("channel read failed");
        if (ssh_channel_is_eof(ch) || n == 0) break;
    }
    return out;
}

// Runs a command and returns its standard output.
inline std::string exec(ssh_session s, const std::string& command) {
    Channel ch = open_session_channel(s);
    if (ssh_channel_request_exec(ch.get(), command.c_str()) != SSH_OK)
        throw std::runtime_error(std::string("exec: ") + ssh_get_error(s));
    return read_all(ch.get());
}

// A refused login is returned as libssh's code so that tests can expect it; a key that cannot be
// read or decrypted throws. Pass null for a key without a passphrase.
inline int login_with_key_file(ssh_session s, const std::filesystem::path& key_file, const char* passphrase) {
    ssh_key raw = nullptr;
    if (ssh_pki_import_privkey_file(key_file.c_str(), passphrase, nullptr, nullptr, &raw) != SSH_OK)
        throw std::runtime_error("cannot read the key " + key_file.string());
    Key key(raw);
    return ssh_userauth_publickey(s, nullptr, key.get());
}

}  // namespace qv::test
