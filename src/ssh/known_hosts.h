#pragma once
// Our own known_hosts file: lookup (plain and hashed host entries, comma
// lists, "[host]:port"), the verdict on a server key, and the save that drops
// the host's older keys of the same type and appends the new one.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace qv {

// Standard alphabet with "=" padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode_unpadded(std::span<const std::uint8_t> bytes);
// Carriage returns and line feeds are skipped; anything else outside the
// alphabet, or bad padding, is an error.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// A public key by its SSH wire encoding.
struct PublicKey {
    std::vector<std::uint8_t> wire;
    std::string type;  // key_type_name of the wire encoding

    friend bool operator==(const PublicKey&, const PublicKey&) = default;
};

// The first length-prefixed string of a wire encoding ("ssh-ed25519",
// "ssh-rsa", ...); empty when the encoding is too short.
std::string key_type_name(std::span<const std::uint8_t> wire);
// "SHA256:" and the unpadded Base64 of the SHA-256 of the wire encoding.
std::string host_key_fingerprint(std::span<const std::uint8_t> wire);
// A Base64 key text that the SSH library can read, or why not.
Result<PublicKey> parse_public_key(std::string_view base64);

// Far above any real known_hosts (a line takes 100 to 800 bytes).
inline constexpr std::size_t kKnownHostsFileLimit = std::size_t{64} << 20;
// The longest a save waits for another tab or copy of the program to finish
// its own save; it holds a thread of the blocking-call pool, so it must end.
inline constexpr std::chrono::milliseconds kKnownHostsLockWait{5000};

// The data folder's known_hosts, or the bare name without a data folder.
std::filesystem::path known_hosts_path();
// The lock file beside it ("known_hosts.lock") that every save holds.
std::filesystem::path known_hosts_lock_path(const std::filesystem::path& file);
// "host" for port 22, else "[host]:port".
std::string host_entry(std::string_view host, std::uint16_t port);
// A comma list of plain and hashed ("|1|salt|hash") entries holds `entry`.
bool host_list_matches(std::string_view host_list, std::string_view entry);

// The saved keys for `entry`, in file order. A missing file counts as empty;
// a file that cannot be read, is not a regular file (a FIFO, a device: never
// waited on) or is larger than kKnownHostsFileLimit, a line that is not UTF-8
// or a matching key that does not parse is an error reading "path: cause".
Result<std::vector<PublicKey>> known_host_matches(const std::filesystem::path& file, std::string_view entry);

enum class HostKeyVerdict { Known, Changed, Unknown };
HostKeyVerdict host_key_verdict(const std::vector<PublicKey>& matches, const PublicKey& server_key);

// Whether a save of a key of `key_type` for `entry` keeps this line: blank
// lines and the host's own plain lines of that type go, everything else stays.
bool host_key_line_kept(std::string_view line, std::string_view entry, std::string_view key_type);
// The line filter of a save: takes lines off the front of `rest` (split on
// "\n", a "\r" before it removed) and returns the next one kept, or none at
// the end.
std::optional<std::string_view> next_kept_known_hosts_line(std::string_view& rest, std::string_view entry,
                                                          std::string_view key_type);

// Saves `key` for `entry`: the host's older keys of the same type are dropped
// and the key is appended as "entry type base64" (text that is not UTF-8 is
// kept as it is, the key after it). The file is read, filtered and replaced
// through a rename under known_hosts.lock, which saves of every thread and
// every process take, so no line is lost and no replaced key comes back; the
// lock is waited for at most `lock_wait`. A file that cannot be read (a FIFO,
// a device, too large) is left alone. Errors read "path: cause".
Result<> save_host_key(const std::filesystem::path& file, std::string_view entry, const PublicKey& key,
                       std::chrono::milliseconds lock_wait = kKnownHostsLockWait);

}  // namespace qv
