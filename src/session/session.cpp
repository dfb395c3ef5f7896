#include "session/session.h"

#include <array>
#include <limits>

#include "core/unicode.h"

namespace qv {
namespace {

constexpr std::array<std::string_view, 2> protocol_names{"Ssh", "Rdp"};
constexpr std::array<std::string_view, 3> auth_names{"Password", "Key", "Agent"};
constexpr std::array<std::string_view, 2> forward_kind_names{"Local", "Dynamic"};

constexpr std::array<std::string_view, 16> session_fields{
    "id",           "name",           "protocol",   "host",       "port",
    "username",     "auth",           "key_path",   "group",      "rdp_embedded",
    "rdp_fullscreen", "rdp_width",    "rdp_height", "rdp_store_credential", "forwards",
    "font_size"};
constexpr std::array<std::string_view, 4> forward_fields{"kind", "local_port", "target_host", "target_port"};

constexpr std::uint64_t u16_max = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();

template <class T>
Result<void> assign(Result<T> r, T& out) {
    if (!r) return fail(std::move(r.error()));
    out = std::move(*r);
    return {};
}

template <class E, std::size_t N>
Result<void> assign_variant(JsonReader& reader, const std::array<std::string_view, N>& names, E& out) {
    auto r = reader.read_variant(names);
    if (!r) return fail(std::move(r.error()));
    out = static_cast<E>(*r);
    return {};
}

Result<std::uint16_t> read_u16(JsonReader& reader) {
    auto r = reader.read_unsigned(u16_max, "u16");
    if (!r) return fail(std::move(r.error()));
    return static_cast<std::uint16_t>(*r);
}

Result<std::uint32_t> read_u32(JsonReader& reader) {
    auto r = reader.read_unsigned(u32_max, "u32");
    if (!r) return fail(std::move(r.error()));
    return static_cast<std::uint32_t>(*r);
}

Result<Forward> read_one_forward(JsonReader& reader) {
    Forward f;
    JsonRecord record{"Forward", forward_fields, 2, [&f](JsonReader& r, std::size_t i) -> Result<void> {
                            switch (i) {
                                case 0: return assign_variant(r, forward_kind_names, f.kind);
                                case 1: return assign(read_u16(r), f.local_port);
                                case 2: return assign(r.read_string(), f.target_host);
                                default: return assign(read_u16(r), f.target_port);
                            }
                        }};
    if (auto r = reader.read_struct(record); !r) return fail(std::move(r.error()));
    return f;
}

Result<Session> read_one_session(JsonReader& reader) {
    Session s;
    auto field = [&s](JsonReader& r, std::size_t i) -> Result<void> {
        switch (i) {
            case 0: return assign(r.read_string(), s.id);
            case 1: return assign(r.read_string(), s.name);
            case 2: return assign_variant(r, protocol_names, s.protocol);
            case 3: return assign(r.read_string(), s.host);
            case 4: return assign(read_u16(r), s.port);
            case 5: return assign(r.read_string(), s.username);
            case 6: return assign_variant(r, auth_names, s.auth);
            case 7: return assign(r.read_string(), s.key_path);
            case 8: return assign(r.read_string(), s.group);
            case 9: return assign(r.read_bool(), s.rdp_embedded);
            case 10: return assign(r.read_bool(), s.rdp_fullscreen);
            case 11: return assign(read_u32(r), s.rdp_width);
            case 12: return assign(read_u32(r), s.rdp_height);
            case 13: return assign(r.read_bool(), s.rdp_store_credential);
            case 14: return assign(read_forward(r), s.forwards);
            default: return assign(r.read_optional_f32(), s.font_size);
        }
    };
    if (auto r = reader.read_struct({"Session", session_fields, 6, field}); !r) return fail(std::move(r.error()));
    return s;
}

// Full lower-case mapping, then byte order; the shorter of two prefixes first.
int compare_lowered(std::string_view a, std::string_view b) {
    return to_lower_full(a).compare(to_lower_full(b));
}

}  // namespace

void write_session_json(const Session& s, JsonWriter& w) {
    w.begin_object();
    w.key("id");
    w.string(s.id);
    w.key("name");
    w.string(s.name);
    w.key("protocol");
    w.string(protocol_names[static_cast<std::size_t>(s.protocol)]);
    w.key("host");
    w.string(s.host);
    w.key("port");
    w.unsigned_integer(s.port);
    w.key("username");
    w.string(s.username);
    w.key("auth");
    w.string(auth_names[static_cast<std::size_t>(s.auth)]);
    w.key("key_path");
    w.string(s.key_path);
    w.key("group");
    w.string(s.group);
    w.key("rdp_embedded");
    w.boolean(s.rdp_embedded);
    w.key("rdp_fullscreen");
    w.boolean(s.rdp_fullscreen);
    w.key("rdp_width");
    w.unsigned_integer(s.rdp_width);
    w.key("rdp_height");
    w.unsigned_integer(s.rdp_height);
    w.key("rdp_store_credential");
    w.boolean(s.rdp_store_credential);
    w.key("forwards");
    w.begin_array();
    for (const Forward& f : s.forwards) {
        w.begin_object();
        w.key("kind");
        w.string(forward_kind_names[static_cast<std::size_t>(f.kind)]);
        w.key("local_port");
        w.unsigned_integer(f.local_port);
        w.key("target_host");
        w.string(f.target_host);
        w.key("target_port");
        w.unsigned_integer(f.target_port);
        w.end_object();
    }
    w.end_array();
    if (s.font_size) {
        w.key("font_size");
        w.f32(*s.font_size);
    }
    w.end_object();
}

Result<std::vector<Forward>> read_forward(JsonReader& reader) {
    std::vector<Forward> out;
    auto read = reader.read_array([&out](JsonReader& r) -> Result<void> {
        auto f = read_one_forward(r);
        if (!f) return fail(std::move(f.error()));
        out.push_back(std::move(*f));
        return {};
    });
    if (!read) return fail(std::move(read.error()));
    return out;
}

Result<std::vector<Session>> read_session_list(JsonReader& reader) {
    std::vector<Session> out;
    auto read = reader.read_array([&out](JsonReader& r) -> Result<void> {
        auto s = read_one_session(r);
        if (!s) return fail(std::move(s.error()));
        out.push_back(std::move(*s));
        return {};
    });
    if (!read) return fail(std::move(read.error()));
    return out;
}

std::string session_label(const Session& s) {
    const std::string_view name = trim_white_space(s.name);
    if (!name.empty()) return std::string(name);
    if (!s.username.empty()) return s.username + "@" + s.host;
    return s.host;
}

bool compare_sessions(const Session& a, const Session& b) {
    if (const int g = compare_lowered(a.group, b.group); g != 0) return g < 0;
    return compare_lowered(session_label(a), session_label(b)) < 0;
}

Session clone_session(const Session& session) { return session; }

std::string_view fmt_protocol(Protocol protocol) { return protocol_names[static_cast<std::size_t>(protocol)]; }

}  // namespace qv
