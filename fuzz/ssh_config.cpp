// The OpenSSH configuration reader over any bytes (and their Latin-1
// reading): no crash, and the candidates keep the reader's promises. The
// first line doubles as a wildcard pattern and the second as a name, and
// wildcard_match is compared with a plain table-filling matcher.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.h"
#include "fuzz_check.h"
#include "import/candidates.h"
#include "import/ssh_config.h"

namespace {

using qv::fuzz::require;

// Splits text into comparable units. A byte that does not decode becomes a unit of its own above
// 0x10FFFF, the last code point: 0xFF gives 0x1100FF, which equals no real character and no other
// broken byte.
std::vector<char32_t> units(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t pos = 0; pos < s.size();) {
        const qv::Utf8Char c = qv::decode_utf8_char(s, pos);
        if (c.valid) {
            out.push_back(c.code_point);
            pos += c.length;
        } else {
            out.push_back(0x110000 + static_cast<unsigned char>(s[pos]));
            ++pos;
        }
    }
    return out;
}

// Folds ASCII letters only: K becomes k, É stays as it is.
char32_t fold(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// match[i][j]: the pattern from i matches the text from j.
bool reference_match(std::string_view pattern_text, std::string_view text_text) {
    const auto p = units(pattern_text), t = units(text_text);
    std::vector<std::vector<char>> m(p.size() + 1, std::vector<char>(t.size() + 1, 0));
    // An empty pattern matches only an empty text, so the rest of this last row stays 0.
    m[p.size()][t.size()] = 1;
    // Runs backwards because a cell needs the row below it and, for a star, the cell to its right.
    for (std::size_t i = p.size(); i-- > 0;) {
        for (std::size_t j = t.size() + 1; j-- > 0;) {
            // A star either matches nothing more or takes one character and stays. For "a*" on
            // "ab", m[1][2] comes from m[2][2], m[1][1] from m[1][2], and m[0][0] from m[1][1].
            if (p[i] == U'*') m[i][j] = m[i + 1][j] || (j < t.size() && m[i][j + 1]);
            else if (j < t.size() && (p[i] == U'?' || fold(p[i]) == fold(t[j]))) m[i][j] = m[i + 1][j + 1];
        }
    }
    return m[0][0];
}

void check(std::string_view text) {
    // The default identity passed here is why every candidate must come out with key
    // authentication.
    const qv::ImportResult r = qv::import_ssh_config(text, "/home/f", std::string("/home/f/.ssh/id_ed25519"));
    std::set<std::string> names;
    for (const qv::ImportItem& i : r.items) {
        const qv::Session& s = i.session;
        require(names.insert(s.name).second, "an alias came twice");
        require(s.name.find_first_of("*?!") == std::string::npos, "a pattern became a candidate");
        require(i.source == qv::ImportSource::OpenSsh && s.protocol == qv::Protocol::Ssh, "source or protocol");
        require(s.group == "OpenSSH", "group");
        require(!i.already_saved && !i.selected, "marks set by the reader");
        require(s.id.size() == 36, "id");
        require(s.auth == qv::AuthMethod::Key, "a default identity was given");
        require(!i.note || !i.note->empty(), "empty note");
        for (const qv::Forward& f : s.forwards) {
            require(f.kind == qv::ForwardKind::Local || (f.target_host.empty() && f.target_port == 0),
                    "dynamic forward with a target");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(text);
    if (!qv::is_valid_utf8(text)) check(qv::latin1_to_utf8(text));

    const auto nl = text.find('\n');
    const std::string_view pattern = text.substr(0, nl);
    // The cap on the name and the size test on the pattern keep the reference table within 513 by
    // 513 cells. Without a newline the name is empty.
    const std::string_view name = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1, 512);
    if (pattern.size() <= 512) {
        require(qv::wildcard_match(pattern, name) == reference_match(pattern, name), "wildcard_match differs");
    }
    // Text that is no forward specification is simply passed over; one that parses must be a local
    // forward.
    if (auto f = qv::parse_forward_spec(pattern)) require(f->kind == qv::ForwardKind::Local, "forward kind");
    return 0;
}
