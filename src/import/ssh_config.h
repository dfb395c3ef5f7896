#pragma once
// Candidates from an OpenSSH client configuration (~/.ssh/config): one SSH
// session per concrete Host alias, with the values that OpenSSH would apply
// to it as far as they can be used here. Nothing named in the file is read,
// run or opened: Include is reported, ProxyCommand becomes a note, key paths
// are only stored.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "import/candidates.h"
#include "session/session.h"

namespace qv {

struct SshConfigOption {
    std::string keyword;  // lower-cased
    std::string value;

    friend bool operator==(const SshConfigOption&, const SshConfigOption&) = default;
};

// A Host block; block zero ("*") holds the options before the first Host
// line, and a Match line opens a block without patterns, which applies to nothing.
struct SshConfigBlock {
    std::vector<std::string> patterns;
    std::vector<SshConfigOption> options;

    friend bool operator==(const SshConfigBlock&, const SshConfigBlock&) = default;
};

struct SshConfigBlocks {
    std::vector<SshConfigBlock> blocks;  // block zero first
    std::vector<std::string> warnings;   // one per Include line
};

// The first stage: the file's lines as blocks of options.
SshConfigBlocks read_ssh_config_blocks(std::string_view text);

// One candidate per alias, in alias order, and the Include warnings in line
// order. `home` expands "~" and "%d" in IdentityFile values; the default
// identity is the key file of hosts without IdentityFile. Never fails.
ImportResult import_ssh_config(std::string_view text, std::string_view home,
                               const std::optional<std::string>& default_identity);

// The first block at or after `from` that applies to the alias.
std::optional<std::size_t> next_matching_host_block(std::span<const SshConfigBlock> blocks, std::size_t from,
                                                    std::string_view alias);

// Whole-text match with "*" (any run) and "?" (one character); ASCII letters
// match either case. Linear in space, at most pattern × text steps.
bool wildcard_match(std::string_view pattern, std::string_view text);

// A LocalForward value "[bind:]port host:hostport" as a Local forward; none
// when it cannot be read.
std::optional<Forward> parse_forward_spec(std::string_view value);

// Quick connect: the session of the ~/.ssh/config alias equal to the typed
// host (ASCII case ignored). None without a readable UTF-8 file or a match.
std::optional<Session> lookup_ssh_config_alias(std::string_view typed_host);

}  // namespace qv
