#pragma once
// One saved connection (an SSH login with its tunnels, or an RDP desktop),
// its JSON form in sessions.json and in the export file, its display label
// and the order in which the library shows sessions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "session/json.h"

namespace qv {

// Stored in JSON as the variant names.
enum class Protocol : std::uint8_t { Ssh = 0, Rdp = 1 };
enum class AuthMethod : std::uint8_t { Password = 0, Key = 1, Agent = 2 };
enum class ForwardKind : std::uint8_t { Local = 0, Dynamic = 1 };

// One tunnel. Local: 127.0.0.1:local_port to target_host:target_port through
// the SSH session. Dynamic: a SOCKS5 server on 127.0.0.1:local_port; its
// target fields are only kept.
struct Forward {
    ForwardKind kind = ForwardKind::Local;
    std::uint16_t local_port = 0;
    std::string target_host;
    std::uint16_t target_port = 0;

    friend bool operator==(const Forward&, const Forward&) = default;
};

// Fields in declared order: the key order of the JSON object and the element
// order of the sequence form. The initial values are the ones a stored
// session without the key reads with.
struct Session {
    std::string id;  // a random version 4 UUID for a new session; the Keychain account
    std::string name;
    Protocol protocol = Protocol::Ssh;
    std::string host;
    std::uint16_t port = 22;
    std::string username;
    AuthMethod auth = AuthMethod::Password;
    std::string key_path;
    std::string group;  // folder path, "/"-separated; empty = top level
    bool rdp_embedded = true;
    bool rdp_fullscreen = true;
    std::uint32_t rdp_width = 0;
    std::uint32_t rdp_height = 0;
    bool rdp_store_credential = false;
    std::vector<Forward> forwards;
    std::optional<float> font_size;  // absent: the default 13

    friend bool operator==(const Session&, const Session&) = default;
};

// Appends the session as one JSON object at the writer's current level.
void write_session_json(const Session& session, JsonWriter& writer);

// Reads one JSON array of sessions where the reader stands. Each element is
// an object (map form) or an array of the field values in declared order
// (sequence form). The first error ends the read; no partial list.
Result<std::vector<Session>> read_session_list(JsonReader& reader);
// One forwards list (the `forwards` member).
Result<std::vector<Forward>> read_forward(JsonReader& reader);

// The trimmed name, else "user@host", else the host.
std::string session_label(const Session& session);

// True when a sorts before b: by lower-cased group, then by lower-cased
// label, both compared as UTF-8 bytes.
bool compare_sessions(const Session& a, const Session& b);

Session clone_session(const Session& session);

// "Ssh" or "Rdp".
std::string_view fmt_protocol(Protocol protocol);

}  // namespace qv
