#include "ssh/known_hosts.h"

#include <libssh/libssh.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "core/unicode.h"
#include "core/utf8.h"
#include "platform/file_lock.h"
#include "platform/file_read.h"
#include "platform/file_replace.h"
#include "session/paths.h"

namespace qv {
namespace fs = std::filesystem;

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string encode(std::span<const std::uint8_t> in, bool pad) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = in.size() - i;
    if (rest == 1) {
        std::uint32_t v = in[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        if (pad) out += "==";
    } else if (rest == 2) {
        std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        if (pad) out += '=';
    }
    return out;
}

// Splits at single spaces, keeping empty fields ("a  b" has three fields).
std::vector<std::string_view> split_spaces(std::string_view line, std::size_t max_fields) {
    std::vector<std::string_view> fields;
    while (fields.size() + 1 < max_fields) {
        auto sp = line.find(' ');
        if (sp == std::string_view::npos) break;
        fields.push_back(line.substr(0, sp));
        line.remove_prefix(sp + 1);
    }
    // The last field ends at the next space or at the end.
    fields.push_back(line.substr(0, line.find(' ')));
    return fields;
}

bool hashed_entry_matches(std::string_view hashed, std::string_view entry) {
    // "|1|" salt "|" hash
    std::string_view rest = hashed.substr(3);
    auto bar = rest.find('|');
    if (bar == std::string_view::npos) return false;
    auto salt = base64_decode(rest.substr(0, bar));
    auto hash = base64_decode(rest.substr(bar + 1));
    if (!salt || !hash || hash->size() != 20) return false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
              reinterpret_cast<const unsigned char*>(entry.data()), entry.size(), digest, &length))
        return false;
    return length == hash->size() && std::equal(hash->begin(), hash->end(), digest);
}

Error file_error(const fs::path& file, std::string cause) { return Error(file.string(), {std::move(cause)}); }

// The whole file as text, read without ever blocking: a FIFO or a device in
// its place is an error at once, not a runtime thread lost for good.
std::expected<std::string, FileReadError> read_whole(const fs::path& file) {
    return read_regular_file(file, kKnownHostsFileLimit);
}

// Lines split on "\n" with a "\r" before it removed; no empty last line after
// a final "\n".
std::optional<std::string_view> next_line(std::string_view& rest) {
    if (rest.empty()) return std::nullopt;
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) { return encode(bytes, true); }
std::string base64_encode_unpadded(std::span<const std::uint8_t> bytes) { return encode(bytes, false); }

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        if (c == '\r' || c == '\n') continue;
        if (c != '=' && base64_value(c) < 0)
            return fail("invalid Base64: the character '" + std::string(1, c) + "' is not allowed");
        clean += c;
    }
    if (clean.size() % 4 != 0) return fail("invalid Base64: the length is not a multiple of 4");
    std::vector<std::uint8_t> out;
    out.reserve(clean.size() / 4 * 3);
    for (std::size_t i = 0; i < clean.size(); i += 4) {
        std::uint32_t v[4];
        int padding = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            char c = clean[i + k];
            if (c == '=') {
                // Padding only at the very end, at most two.
                if (i + 4 != clean.size() || k < 2) return fail("invalid Base64: misplaced padding");
                v[k] = 0;
                ++padding;
                continue;
            }
            if (padding) return fail("invalid Base64: misplaced padding");
            v[k] = static_cast<std::uint32_t>(base64_value(c));  // checked above: 0..63
        }
        std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

std::string key_type_name(std::span<const std::uint8_t> wire) {
    if (wire.size() < 4) return {};
    std::uint32_t length = (std::uint32_t(wire[0]) << 24) | (wire[1] << 16) | (wire[2] << 8) | wire[3];
    if (wire.size() - 4 < length) return {};
    return decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(wire.data() + 4), length));
}

std::string host_key_fingerprint(std::span<const std::uint8_t> wire) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(wire.data(), wire.size(), digest, &length, EVP_sha256(), nullptr);
    return "SHA256:" + base64_encode_unpadded({digest, length});
}

Result<PublicKey> parse_public_key(std::string_view base64) {
    auto wire = base64_decode(base64);
    if (!wire) return std::unexpected(std::move(wire.error()));
    std::string type = key_type_name(*wire);
    if (type.empty()) return fail("the key data is too short");
    enum ssh_keytypes_e kind = ssh_key_type_from_name(type.c_str());
    if (kind == SSH_KEYTYPE_UNKNOWN) return fail("unsupported key type " + type);
    // libssh reads the key as the type it is told; the type comes from the key itself.
    ssh_key key = nullptr;
    std::string canonical = base64_encode(*wire);
    if (ssh_pki_import_pubkey_base64(canonical.c_str(), kind, &key) != SSH_OK || !key)
        return fail("the data is not a valid " + type + " key");
    ssh_key_free(key);
    return PublicKey{std::move(*wire), std::move(type)};
}

fs::path known_hosts_path() {
    if (auto dir = data_dir()) return *dir / "known_hosts";
    return "known_hosts";
}

std::string host_entry(std::string_view host, std::uint16_t port) {
    if (port == 22) return std::string(host);
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

bool host_list_matches(std::string_view host_list, std::string_view entry) {
    while (true) {
        auto comma = host_list.find(',');
        std::string_view item = host_list.substr(0, comma);
        if (item.starts_with("|1|") ? hashed_entry_matches(item, entry) : item == entry) return true;
        if (comma == std::string_view::npos) return false;
        host_list.remove_prefix(comma + 1);
    }
}

Result<std::vector<PublicKey>> known_host_matches(const fs::path& file, std::string_view entry) {
    std::vector<PublicKey> matches;
    auto content = read_whole(file);
    if (!content) {
        if (content.error().failure == FileReadFailure::Missing) return matches;
        return std::unexpected(std::move(content.error().error));
    }
    std::string_view rest = *content;
    while (auto line = next_line(rest)) {
        if (!is_valid_utf8(*line)) return std::unexpected(file_error(file, "stream did not contain valid UTF-8"));
        if (line->starts_with('#')) continue;
        auto fields = split_spaces(*line, 3);
        if (fields.size() < 3) continue;
        if (!host_list_matches(fields[0], entry)) continue;
        auto key = parse_public_key(fields[2]);
        if (!key) return std::unexpected(file_error(file, key.error().display()));
        matches.push_back(std::move(*key));
    }
    return matches;
}

HostKeyVerdict host_key_verdict(const std::vector<PublicKey>& matches, const PublicKey& server_key) {
    for (const auto& m : matches)
        if (m.wire == server_key.wire) return HostKeyVerdict::Known;
    for (const auto& m : matches)
        if (m.type == server_key.type) return HostKeyVerdict::Changed;
    return HostKeyVerdict::Unknown;
}

bool host_key_line_kept(std::string_view line, std::string_view entry, std::string_view key_type) {
    if (trim_white_space(line).empty()) return false;
    auto fields = split_spaces(line, 3);
    if (fields.size() < 3) return true;
    auto key = parse_public_key(fields[2]);
    if (!key) return true;
    std::string_view hosts = fields[0];
    bool listed = false;
    while (true) {
        auto comma = hosts.find(',');
        if (hosts.substr(0, comma) == entry) {
            listed = true;
            break;
        }
        if (comma == std::string_view::npos) break;
        hosts.remove_prefix(comma + 1);
    }
    return !(listed && key->type == key_type);
}

std::optional<std::string_view> next_kept_known_hosts_line(std::string_view& rest, std::string_view entry,
                                                          std::string_view key_type) {
    while (auto line = next_line(rest))
        if (host_key_line_kept(*line, entry, key_type)) return line;
    return std::nullopt;
}

fs::path known_hosts_lock_path(const fs::path& file) {
    fs::path p = file;
    p += ".lock";
    return p;
}

Result<> save_host_key(const fs::path& file, std::string_view entry, const PublicKey& key,
                       std::chrono::milliseconds lock_wait) {
    const std::string line = std::string(entry) + " " + key.type + " " + base64_encode(key.wire) + "\n";

    if (file.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        if (ec) return std::unexpected(file_error(file.parent_path(), ec.message()));
    }
    // Read, filter and rename under one lock, which tabs of this process and
    // other copies of the program all take (each save opens the lock file
    // anew, so threads exclude each other too): no save rewrites the file from
    // a copy read before another save's rename, so no line is lost and no
    // replaced key comes back.
    auto lock = lock_for_writing(known_hosts_lock_path(file), lock_wait);
    if (!lock) return std::unexpected(std::move(lock.error()));

    auto old = read_whole(file);
    if (!old && old.error().failure != FileReadFailure::Missing) return std::unexpected(std::move(old.error().error));
    const std::string_view old_text = old ? std::string_view(*old) : std::string_view();

    std::string text;
    if (is_valid_utf8(old_text)) {
        // The kept lines and the new one.
        std::string_view rest = old_text;
        bool kept_any = false;
        while (auto kept = next_kept_known_hosts_line(rest, entry, key.type)) {
            if (kept_any) text += '\n';
            text.append(*kept);
            kept_any = true;
        }
        if (kept_any) text += '\n';
    } else {
        // Text we cannot filter stays as it is, with the key after it.
        text = old_text;
    }
    // Like an append to the rewritten file: a file without a final line
    // feed (an empty one too) gets one first.
    if (text.empty() || text.back() != '\n') text += '\n';
    text += line;

    // A new file renamed over the old: a failure part-way leaves the old file as it was.
    if (auto replaced = replace_file_contents(file, text); !replaced)
        return std::unexpected(file_error(file, replaced.error().display()));
    return {};
}

}  // namespace qv
