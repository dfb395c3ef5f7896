/*
 * Reads an OpenSSH client configuration and makes one SSH candidate for each host alias written
 * out in it. read_ssh_config_blocks cuts the text into blocks of patterns and options in file
 * order. import_ssh_config collects the aliases, gathers the blocks that apply to each through
 * next_matching_host_block and wildcard_match, and takes the first value found for single settings
 * but all of the forwards. File order therefore decides which value wins and must be kept
 * throughout. lookup_ssh_config_alias runs the same path to resolve one typed name.
 */
#include "import/ssh_config.h"

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "core/text.h"
#include "core/numbers.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "core/uuid.h"
#include "import/identity.h"
#include "import/text_util.h"
#include "session/paths.h"

namespace qv {
namespace {

using import_detail::find_white_space;
using import_detail::replace_all;
using import_detail::split_white_space;
using import_detail::trim_chars;

// Calls `line` for every line; a CR before the LF is not part of it.
template <class F>
void for_each_line(std::string_view text, F&& line) {
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view l = text.substr(0, nl);
        if (nl != std::string_view::npos && !l.empty() && l.back() == '\r') l.remove_suffix(1);
        line(l);
        // Needed before the step below: npos + 1 wraps to 0, which would remove nothing and repeat
        // the last line forever.
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

// Code points for the match; a byte that is not UTF-8 stands for itself,
// outside the code point range, so it only matches the same byte.
std::vector<char32_t> match_units(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Char c = decode_utf8_char(text, pos);
        if (c.valid) {
            out.push_back(c.code_point);
            pos += c.length;
        } else {
            // The largest code point is 0x10FFFF, so byte 0xE9 becomes 0x1100E9 and cannot equal a
            // real "é". Moving on by one byte lets decoding pick up again at the next valid
            // character.
            out.push_back(0x110000 + static_cast<unsigned char>(text[pos]));
            pos += 1;
        }
    }
    return out;
}

// Only A to Z are folded: "WEB" matches "web", but "É" does not match "é".
char32_t fold_ascii(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// A pattern with a wildcard or a negation names no single host, so it yields no candidate of its
// own.
bool is_alias(std::string_view pattern) { return pattern.find_first_of("*?!") == std::string_view::npos; }

// The first hit in block order, then line order, wins. `keyword` must be lower case, as the parser
// stores it. The pointer leads into the block, so it is valid only while the parsed blocks live
// unchanged.
const std::string* first_value(const std::vector<const SshConfigBlock*>& applying, std::string_view keyword) {
    for (const SshConfigBlock* b : applying) {
        for (const SshConfigOption& o : b->options) {
            if (o.keyword == keyword) return &o.value;
        }
    }
    return nullptr;
}

// The part after the last ":" (all of it without one), trimmed, as a port.
std::optional<std::uint16_t> port_after_last_colon(std::string_view text) {
    const auto colon = text.rfind(':');
    if (colon != std::string_view::npos) text.remove_prefix(colon + 1);
    return parse_port(trim_white_space(text));
}

std::string join_notes(const std::vector<std::string>& notes) {
    std::string out;
    for (const std::string& n : notes) {
        if (!out.empty()) out += "; ";
        out += n;
    }
    return out;
}

}  // namespace

SshConfigBlocks read_ssh_config_blocks(std::string_view text) {
    SshConfigBlocks out;
    // Block 0 takes the options that stand before the first Host line. Its "*" makes them apply to
    // every alias, and its presence means blocks.back() below always has a block to refer to.
    out.blocks.push_back(SshConfigBlock{{"*"}, {}});
    for_each_line(text, [&](std::string_view raw) {
        const std::string_view line = trim_white_space(raw);
        if (line.empty() || line.front() == '#') return;
        // Ends the keyword at white space or "=", whichever comes first; an absent "=" gives npos,
        // the largest value, and so loses. "Port 22", "Port=22" and "Port = 22" all end at 4, and
        // the steps below reduce the rest to "22".
        const std::size_t end = std::min(find_white_space(line), line.find('='));
        const std::string keyword = to_lower_full(line.substr(0, end));
        std::string_view value = end == std::string_view::npos ? std::string_view() : line.substr(end);
        value = trim_white_space(value);
        if (!value.empty() && value.front() == '=') value.remove_prefix(1);
        value = trim_chars(trim_white_space(value), "\"");

        if (keyword == "host") {
            SshConfigBlock block;
            // Quotes are trimmed again for each piece: the value "a" "b" has already lost its
            // outer quotes and splits into a" and "b, which this turns into a and b.
            for (std::string_view piece : split_white_space(value)) block.patterns.emplace_back(trim_chars(piece, "\""));
            out.blocks.push_back(std::move(block));
        } else if (keyword == "match") {
            // A block without patterns never matches in next_matching_host_block. It is still
            // needed, to catch the options under Match that would otherwise join the Host block
            // above.
            out.blocks.push_back(SshConfigBlock{});
        } else if (keyword == "include") {
            out.warnings.push_back(
                trf("~/.ssh/config: Include {} was not followed", "~/.ssh/config: Include {} tidak diikuti", value));
        } else {
            out.blocks.back().options.push_back(SshConfigOption{keyword, std::string(value)});
        }
    });
    return out;
}

bool wildcard_match(std::string_view pattern_text, std::string_view text_text) {
    const std::vector<char32_t> pattern = match_units(pattern_text);
    const std::vector<char32_t> text = match_units(text_text);
    // Greedy with one resume point: on a mismatch only the latest "*" takes
    // one more character. An earlier star never needs to, because the later
    // one can absorb whatever it would have; so a match is found exactly
    // when the shortest-first search would find one, in O(pattern × text).
    std::size_t p = 0, t = 0;
    std::size_t star = std::string::npos, resume = 0;
    while (t < text.size()) {
        // Tested before the literal comparison, so a "*" in the pattern is a wildcard even where
        // the text has a "*" too.
        if (p < pattern.size() && pattern[p] == U'*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && (pattern[p] == U'?' || fold_ascii(pattern[p]) == fold_ascii(text[t]))) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            // With "a*c" and "abcbc" the star first takes "b" and "c" matches at index 2, but text
            // is left over. The star then grows until "c" matches at index 4, where both run out
            // and the match holds.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    // Trailing stars may match nothing. Anything else left in the pattern means the text was too
    // short: "web?" does not match "web".
    return p == pattern.size();
}

std::optional<std::size_t> next_matching_host_block(std::span<const SshConfigBlock> blocks, std::size_t from,
                                                    std::string_view alias) {
    // A `from` at or past the end simply finds nothing, so a caller may always continue from the
    // last hit plus one.
    for (std::size_t i = from; i < blocks.size(); ++i) {
        bool applies = false;
        bool negated = false;
        for (const std::string& pattern : blocks[i].patterns) {
            if (!pattern.empty() && pattern.front() == '!') {
                if (wildcard_match(std::string_view(pattern).substr(1), alias)) {
                    // One matching negation rules out the block wherever it stands in the list:
                    // "*.lan !db.lan" applies to web.lan but not to db.lan. Since `applies` needs
                    // a positive pattern, a block of negations alone never applies.
                    negated = true;
                    break;
                }
            } else if (wildcard_match(pattern, alias)) {
                applies = true;
            }
        }
        if (applies && !negated) return i;
    }
    return std::nullopt;
}

std::optional<Forward> parse_forward_spec(std::string_view value) {
    // "8080 db.lan:5432" gives local port 8080 to db.lan, port 5432. A listen address before the
    // local port is dropped, and pieces after the second are ignored.
    const std::vector<std::string_view> pieces = split_white_space(value);
    if (pieces.empty()) return std::nullopt;
    const auto local = port_after_last_colon(pieces[0]);
    if (!local || pieces.size() < 2) return std::nullopt;
    const std::string_view target = pieces[1];
    const auto colon = target.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto port = parse_port(trim_white_space(target.substr(colon + 1)));
    if (!port) return std::nullopt;
    // The brackets around an IPv6 target come off: "[::1]:80" is cut at its last colon and leaves
    // the host "::1".
    return Forward{ForwardKind::Local, *local, std::string(trim_chars(target.substr(0, colon), "[]")), *port};
}

ImportResult import_ssh_config(std::string_view text, std::string_view home,
                               const std::optional<std::string>& default_identity) {
    SshConfigBlocks parsed = read_ssh_config_blocks(text);
    ImportResult result;
    result.warnings = std::move(parsed.warnings);
    // `applying` and the values from first_value point into these blocks, so `parsed` must stay
    // alive and unmodified until the loop below ends.
    const std::vector<SshConfigBlock>& blocks = parsed.blocks;

    std::vector<std::string> aliases;
    std::unordered_set<std::string> seen;
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        for (const std::string& p : blocks[i].patterns) {
            // An alias that several Host lines name gives one candidate, at its first place. The
            // set compares exact spelling, so "Web" and "web" give two, although each matches the
            // other's block.
            if (is_alias(p) && seen.insert(p).second) aliases.push_back(p);
        }
    }
    // A file with only wildcard hosts has nothing to list, but its Include warnings are still
    // returned.
    if (aliases.empty()) return result;

    const std::string local_user = import_detail::env_text("USERNAME").value_or("");
    for (const std::string& alias : aliases) {
        std::vector<const SshConfigBlock*> applying;
        // Starts at block 0, so options ahead of the first Host line take part and come first.
        // With "Port 2222" under "Host web" and "Port 22" under a later "Host *", the alias web
        // gets 2222.
        for (auto at = next_matching_host_block(blocks, 0, alias); at;
             at = next_matching_host_block(blocks, *at + 1, alias)) {
            applying.push_back(&blocks[*at]);
        }

        Session s;
        s.id = new_uuid_v4();
        s.name = alias;
        s.protocol = Protocol::Ssh;
        const std::string* host = first_value(applying, "hostname");
        // "%h" stands for the alias here: "%h.lan" under "Host web" gives "web.lan". Without a
        // HostName the alias itself is the host.
        s.host = host ? replace_all(*host, "%h", alias) : alias;
        const std::string* port = first_value(applying, "port");
        s.port = port ? parse_port(*port).value_or(22) : 22;

        std::vector<std::string> notes;
        if (const std::string* user = first_value(applying, "user")) {
            s.username = *user;
        } else {
            s.username = local_user;
            notes.push_back(trf("no User set; using {}", "User tidak diatur; memakai {}", local_user));
        }

        if (const std::string* identity = first_value(applying, "identityfile")) {
            std::string path = *identity;
            // With the home folder /home/ann, "~/.ssh/work" becomes "/home/ann/.ssh/work"; only a
            // leading "~" is replaced.
            if (!path.empty() && path.front() == '~') path = std::string(home) + path.substr(1);
            path = replace_all(path, "%d", home);
            path = replace_all(path, "%h", alias);
            // Needs s.username, so the user name has to be settled before the identity file.
            path = replace_all(path, "%r", s.username);
            path = replace_all(path, "%u", local_user);
            s.auth = AuthMethod::Key;
            s.key_path = std::move(path);
        } else if (default_identity) {
            s.auth = AuthMethod::Key;
            s.key_path = *default_identity;
        } else {
            s.auth = AuthMethod::Password;
        }
        s.group = "OpenSSH";

        bool proxy = false;
        // Walks every applying block instead of using first_value, because forwards add up: one
        // under "Host web" and one under "Host *" both reach the session.
        for (const SshConfigBlock* b : applying) {
            for (const SshConfigOption& o : b->options) {
                if (o.keyword == "localforward") {
                    if (auto f = parse_forward_spec(o.value)) s.forwards.push_back(std::move(*f));
                    else notes.push_back(trf("LocalForward {} not understood", "LocalForward {} tidak dipahami", o.value));
                } else if (o.keyword == "dynamicforward") {
                    if (auto p = port_after_last_colon(o.value)) {
                        // A dynamic forward has no fixed target, hence the empty host and port 0.
                        s.forwards.push_back(Forward{ForwardKind::Dynamic, *p, "", 0});
                    } else {
                        notes.push_back(
                            trf("DynamicForward {} not understood", "DynamicForward {} tidak dipahami", o.value));
                    }
                } else if (o.keyword == "remoteforward") {
                    notes.emplace_back(tr("RemoteForward is not supported", "RemoteForward belum didukung"));
                } else if (o.keyword == "proxyjump" || o.keyword == "proxycommand") {
                    // Only a flag, so several proxy lines lead to a single note.
                    proxy = true;
                }
            }
        }
        if (proxy) {
            notes.emplace_back(tr("ProxyJump/ProxyCommand is not supported: connects directly",
                                  "ProxyJump/ProxyCommand belum didukung: menyambung langsung"));
        }

        s.rdp_embedded = true;
        s.rdp_fullscreen = true;
        s.rdp_width = 1920;
        s.rdp_height = 1080;
        s.rdp_store_credential = false;
        s.font_size.reset();

        ImportItem item;
        item.session = std::move(s);
        if (!notes.empty()) item.note = join_notes(notes);
        item.source = ImportSource::OpenSsh;
        result.items.push_back(std::move(item));
    }
    return result;
}

std::optional<Session> lookup_ssh_config_alias(std::string_view typed_host) {
    const std::string home = home_dir_text();
    auto text = read_text_utf8(std::filesystem::path(home) / ".ssh" / "config", kSshConfigFileLimit);
    if (!text) return std::nullopt;
    // The file is read and parsed anew on each call, so edits to it take effect at once. Only the
    // session is handed back; notes and warnings are dropped.
    ImportResult found = import_ssh_config(*text, home, default_identity_file(home));
    const std::string typed = ascii_lower(typed_host);
    for (ImportItem& item : found.items) {
        // Compares with the alias, not with HostName, ignoring ASCII case; the first match in file
        // order wins. A host covered only by a wildcard such as "*.lan" is not found, because it
        // never became an item.
        if (item.session.name.size() == typed_host.size() && ascii_lower(item.session.name) == typed) {
            return std::move(item.session);
        }
    }
    return std::nullopt;
}

}  // namespace qv
