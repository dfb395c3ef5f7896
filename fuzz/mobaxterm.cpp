// The MobaXterm.ini reader over any bytes (and their Latin-1 reading): no
// crash, and every candidate keeps the reader's promises.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/unicode.h"
#include "core/utf8.h"
#include "fuzz_check.h"
#include "import/candidates.h"
#include "import/mobaxterm.h"

namespace {

using qv::fuzz::require;

// Checks one reading of the input. A file without any sessions passes, since the checks in the
// loop apply to candidates.
void check(std::string_view text) {
    const qv::ImportResult r = qv::import_mobaxterm_ini(text, "/home/f");
    require(r.warnings.size() <= 1, "more than one warning");
    for (const qv::ImportItem& i : r.items) {
        const qv::Session& s = i.session;
        require(i.source == qv::ImportSource::MobaXterm, "source");
        require(!i.already_saved && !i.selected, "marks set by the reader");
        require(s.id.size() == 36, "id");
        // The host must equal its own trimmed form, so " a" or "a " fails.
        require(!s.host.empty() && qv::trim_white_space(s.host) == s.host, "host");
        require(s.port != 0, "port 0");
        // The slash matters: "MobaXterm/Work" passes and "MobaXtermWork" does not.
        require(s.group == "MobaXterm" || s.group.starts_with("MobaXterm/"), "group");
        require(s.forwards.empty(), "forwards");
        if (s.protocol == qv::Protocol::Rdp) {
            require(s.auth == qv::AuthMethod::Password && s.key_path.empty() && !i.note, "RDP with a key or note");
        } else if (s.auth == qv::AuthMethod::Key) {
            // Either separator will do: "/home/f/id_rsa" passes, a bare "id_rsa" fails.
            require(s.key_path.find_first_of("/\\") != std::string::npos, "key path without a folder");
        } else {
            require(s.key_path.empty(), "key path without key authentication");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(text);
    // Latin-1 gives every byte a character, so input that is not UTF-8 gets a second pass as
    // proper text, where byte 0xE9 becomes é.
    if (!qv::is_valid_utf8(text)) check(qv::latin1_to_utf8(text));
    return 0;
}
