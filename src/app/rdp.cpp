/*
 * Writes a session as an .rdp text file in the user's private folder and runs the system's opener
 * on it. The text is built and checked first, then the file is written, then the opener runs; a
 * failure at one step ends the launch and goes to the status line. The file is named after the
 * session id, so launching the same session again overwrites its earlier file.
 */
#include "app/rdp.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "app/app.h"
#include "core/text.h"
#include "core/unicode.h"
#include "platform/fd.h"
#include "platform/platform_names.h"
#include "platform/private_folder.h"
#include "platform/process.h"

namespace qv {
namespace fs = std::filesystem;
namespace {

// The cast matters where char is signed: the bytes of "é" would be negative there, compare below
// 0x20 and make a valid UTF-8 name count as bad.
bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

Result<fs::path> write_file_in(const fs::path& folder, const std::string& name, const std::string& text) {
    auto dir = open_private_folder(folder);
    if (!dir) return fail(dir.error());
    // Opened relative to the checked folder's descriptor, so the check and the write concern the
    // same folder even if its path changes in between. O_TRUNC drops what is left of a longer
    // earlier file; the mode 0600 applies only when the file is created.
    Fd file(::openat(dir->get(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return fail(errno_error(errno));
    if (auto written = write_all(file.get(), text); !written) return fail(written.error());
    // Some write errors show up only on closing, so the result is checked here and not left to the
    // destructor.
    if (auto closed = file.close(); !closed) return fail(closed.error());
    return folder / name;
}

}  // namespace

Result<std::string> rdp_file_text(const Session& session) {
    // The user name is checked after trimming, so a line break at its end is dropped, while one in
    // the host is an error.
    const std::string_view user = trim_white_space(session.username);
    if (has_control_character(session.host)) {
        return fail(std::string(tr("the host name contains a line break or another control character",
                                   "nama host berisi pemisah baris atau karakter kontrol lain")));
    }
    if (has_control_character(user)) {
        return fail(std::string(tr("the user name contains a line break or another control character",
                                   "nama pengguna berisi pemisah baris atau karakter kontrol lain")));
    }
    // Each entry is name, type and value, with "s" for text and "i" for a whole number: host "box"
    // and port 3389 give "full address:s:box:3389".
    std::vector<std::string> lines = {
        "full address:s:" + session.host + ":" + std::to_string(session.port),
        "prompt for credentials:i:0",
        "administrative session:i:0",
        "redirectclipboard:i:1",
        "redirectprinters:i:0",
        "audiomode:i:2",
        "autoreconnection enabled:i:1",
        "authentication level:i:2",
        "compression:i:1",
        "bitmapcachepersistenable:i:1",
    };
    if (!user.empty()) lines.push_back("username:s:" + std::string(user));
    if (session.rdp_fullscreen) {
        lines.emplace_back("screen mode id:i:2");
        lines.emplace_back("use multimon:i:0");
    } else {
        lines.emplace_back("screen mode id:i:1");
        // The lower bounds apply only to the windowed form: a stored 300 x 900 is written as 640 x
        // 900.
        lines.push_back("desktopwidth:i:" + std::to_string(std::max<std::uint32_t>(session.rdp_width, 640)));
        lines.push_back("desktopheight:i:" + std::to_string(std::max<std::uint32_t>(session.rdp_height, 480)));
    }
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

fs::path rdp_folder() { return private_folder(); }

Result<fs::path> write_rdp_file(const Session& session) {
    const Bilingual context{"writing the .rdp file", "menulis berkas .rdp"};
    auto text = rdp_file_text(session);
    if (!text) return fail(text.error().context(std::string(context.get())));
    // The id becomes a file name: a "/" would point into another folder, and a NUL would cut the
    // name short at c_str(), losing the ".rdp" ending.
    if (session.id.empty() || session.id.find('/') != std::string::npos ||
        session.id.find('\0') != std::string::npos) {
        return fail(Error(std::string(tr("the session id cannot be a file name", "id sesi tidak bisa jadi nama berkas")))
                        .context(std::string(context.get())));
    }
    auto written = write_file_in(rdp_folder(), session.id + ".rdp", *text);
    if (!written) return fail(written.error().context(std::string(context.get())));
    return written;
}

std::vector<std::string> rdp_opener() {
#ifdef __APPLE__
    return {"/usr/bin/open"};
#else
    return {"gio", "open"};
#endif
}

void launch_rdp(App& app, Session session) {
    auto report_failure = [&](const Error& e) {
        set_status(app, std::string(tr("RDP failed: ", "RDP gagal: ")) + e.display(), StatusKind::Error);
    };
    auto path = write_rdp_file(session);
    if (!path) return report_failure(path.error());

    std::vector<std::string> argv = rdp_opener();
    argv.push_back(path->string());
    auto ran = run_process(argv);
    if (!ran) {
        return report_failure(ran.error().context(std::string(tr("starting the RDP app", "menjalankan aplikasi RDP"))));
    }
    // Here the opener did run but reported failure, which is told as a missing RDP app; the branch
    // above covers an opener that could not be run.
    if (ran->exit_code != 0) {
        return report_failure(Error(std::string(rdp_app_missing().get())));
    }
    set_status(app,
               "Remote Desktop" + std::string(tr(" started for ", " dijalankan untuk ")) + session_label(session) +
                   " (" + path->string() + ")",
               StatusKind::Success);
}

}  // namespace qv
