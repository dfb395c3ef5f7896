/*
 * Turns the bookmark lines of a MobaXterm.ini into SSH and RDP candidates in a single pass. The
 * loop carries two pieces of state from line to line: whether the current section holds bookmarks,
 * and the folder its SubRep line named. A bookmark's value is split at "#" for the type and then
 * at "%" for the numbered fields. Lines it cannot use are passed over, and other session types are
 * only counted, for one warning at the end.
 */
#include "import/mobaxterm.h"

#include <vector>

#include "core/text.h"
#include "core/numbers.h"
#include "core/unicode.h"
#include "core/uuid.h"
#include "import/text_util.h"

namespace qv {
namespace {

using import_detail::replace_all;

// Splits at every `sep`; always at least one piece.
std::vector<std::string_view> split_at(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    for (;;) {
        // Empty pieces are kept, because callers address the pieces by position: "a##b" split at
        // "#" gives "a", "" and "b".
        const auto at = text.find(sep);
        out.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return out;
        text.remove_prefix(at + 1);
    }
}

std::string current_drive() {
    std::string drive = import_detail::env_text("SystemDrive").value_or("C:");
    while (!drive.empty() && drive.back() == ':') drive.pop_back();
    // The loop above drops any colons first, so "D" and "D:" both give "D:".
    return drive + ":";
}

bool ends_with_ppk(std::string_view path) { return to_lower_full(path).ends_with(".ppk"); }

}  // namespace

ImportResult import_mobaxterm_ini(std::string_view text, std::string_view home) {
    ImportResult result;
    bool bookmarks = false;
    std::string folder;
    std::size_t skipped = 0;

    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // The last line may lack its LF. Without this test npos + 1 would wrap to 0, and the same
        // text would be read forever.
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim_white_space_end(line);

        // Any header that begins with "[Bookmarks" opens a bookmark section, "[Bookmarks_1]"
        // included; any other header ends it.
        if (line.starts_with('[')) {
            // "[Bookmarks" is ten characters, so every such line is long enough.
            bookmarks = line.starts_with("[Bookmarks");
            // A folder holds for its own section only; without this, a section with no SubRep line
            // would inherit the previous one's.
            folder.clear();
            continue;
        }
        if (!bookmarks) continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        if (key == "SubRep") {
            // "Work\Linux" becomes "Work/Linux", and its bookmarks end up in the group
            // "MobaXterm/Work/Linux".
            folder = replace_all(trim_white_space(value), "\\", "/");
            continue;
        }
        if (value.empty() || value.front() != '#') continue;

        // For "#109#0%srv%2222%ann" the pieces are "", "109" and "0%srv%2222%ann". Splitting the
        // third at "%" puts the host "srv" in field 1, the port in field 2 and the user in field
        // 3.
        const std::vector<std::string_view> parts = split_at(value, '#');
        const std::string_view type = parts.size() > 1 ? parts[1] : std::string_view();
        if (type != "109" && type != "91") {
            ++skipped;
            continue;
        }
        const std::vector<std::string_view> fields = split_at(parts.size() > 2 ? parts[2] : std::string_view(), '%');
        // A field past the end reads as empty, so a short bookmark needs no length checks below.
        auto field = [&](std::size_t i) {
            return i < fields.size() ? std::string(trim_white_space(fields[i])) : std::string();
        };
        // A bookmark without a host is dropped and does not add to `skipped`.
        if (fields.size() < 2 || field(1).empty()) continue;

        const bool ssh = type == "109";
        Session s;
        s.id = new_uuid_v4();
        s.name = std::string(trim_white_space(key));
        s.protocol = ssh ? Protocol::Ssh : Protocol::Rdp;
        s.host = field(1);
        const auto port = parse_port(field(2));
        // A missing, unreadable or zero port becomes the protocol's default, 22 or 3389.
        s.port = port && *port != 0 ? *port : (ssh ? 22 : 3389);
        s.username = field(3);
        s.auth = AuthMethod::Password;
        s.group = folder.empty() ? std::string("MobaXterm") : "MobaXterm/" + folder;
        s.rdp_embedded = true;
        s.rdp_fullscreen = true;
        s.rdp_width = 1920;
        s.rdp_height = 1080;
        s.rdp_store_credential = false;

        ImportItem item;
        item.source = ImportSource::MobaXterm;
        if (ssh) {
            std::string key_path = replace_all(field(14), "_ProfileDir_", home);
            // The placeholder is matched with its colon because current_drive() supplies one:
            // "_CurrentDrive_:\keys\id" becomes "C:\keys\id" on drive C.
            key_path = replace_all(key_path, "_CurrentDrive_:", current_drive());
            if (key_path.find_first_of("/\\") == std::string::npos) {
                // A bare file name (or nothing) is no key file.
            } else if (ends_with_ppk(key_path)) {
                // key_path stays empty here; the .ppk path itself is not kept in the session.
                s.auth = AuthMethod::Agent;
                item.note = std::string(tr(".ppk key: uses Pageant (or convert it to OpenSSH and choose it as Key)",
                                           "kunci .ppk: memakai Pageant (atau ubah ke OpenSSH lalu pilih sebagai Kunci)"));
            } else {
                s.auth = AuthMethod::Key;
                s.key_path = std::move(key_path);
            }
            // Only SSH bookmarks get this note; an RDP bookmark without a user name is listed
            // without one.
            if (s.username.empty()) {
                item.note = std::string(tr("no user name: add one before connecting",
                                           "tanpa nama pengguna: isi dulu sebelum menyambung"));
            }
        }
        item.session = std::move(s);
        result.items.push_back(std::move(item));
    }
    if (skipped > 0) {
        result.warnings.push_back(trf("MobaXterm: {} session(s) of other types (Telnet, VNC, FTP…) skipped",
                                      "MobaXterm: {} sesi jenis lain (Telnet, VNC, FTP…) dilewati", skipped));
    }
    return result;
}

}  // namespace qv
