#include "tools/text_editor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "core/text.h"
#include "core/utf8.h"
#include "platform/file_read.h"
#include "tools/tool_kind.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

Error os_error(int err) { return Error(system_error_text(err)); }

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0;;) {
        const std::size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos) {
            out.append(text.substr(pos));
            return out;
        }
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
}

// The file a save lands in: links at the path itself are followed, so the
// link stays and its target gets the new text.
fs::path final_target(const fs::path& path) {
    fs::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::error_code ec;
        fs::path next = fs::read_symlink(p, ec);
        if (ec) break;
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return p;
}

fs::path folder_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

std::string unique_suffix() {
    static std::atomic<unsigned> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(now % 1000000);
}

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);  // the rename is done; a folder that cannot be synced is no reason to fail
    ::close(fd);
}

}  // namespace

bool has_unsaved_changes(const TextEditorState& state) { return state.text != state.saved_text; }

std::string shown_file_name(const TextEditorState& state) {
    if (state.path) {
        const fs::path name = state.path->filename();
        if (!name.empty()) return decode_utf8_lossy(name.native());
    }
    return std::string(tr("untitled", "tanpa judul"));
}

std::string text_editor_title(const TextEditorState& state) {
    return trf("{} - {}{}", "{} - {}{}", tool_title(ToolKind::TextEditor), shown_file_name(state),
               has_unsaved_changes(state) ? " *" : "");
}

bool new_text_document(TextEditorState& state) {
    if (has_unsaved_changes(state)) return false;
    state = TextEditorState{};
    return true;
}

void open_text_file(TextEditorState& state, const fs::path& path) {
    auto content = read_regular_file(path, kMaxEditorFileBytes);
    if (!content) {
        if (content.error().failure == FileReadFailure::TooLarge) {
            state.status = EditorStatus{std::string(tr("Larger than 10 MB; too big for this editor.",
                                                       "Lebih dari 10 MB; terlalu besar untuk editor ini.")),
                                        false};
        } else {
            state.status = EditorStatus{content.error().cause(), false};
        }
        return;
    }
    std::string text = std::move(*content);
    if (!is_valid_utf8(text)) {
        state.status = EditorStatus{std::string(tr("Not a UTF-8 text file.", "Bukan berkas teks UTF-8.")), false};
        return;
    }
    const bool bom = text.size() > 2 && std::string_view(text).starts_with(kBom);
    if (bom) text.erase(0, kBom.size());
    const bool crlf = text.find("\r\n") != std::string::npos;
    if (crlf) text = replace_all(text, "\r\n", "\n");

    state.had_bom = bom;
    state.had_crlf = crlf;
    state.read_only = !fits_16_bit_text_field(text);
    state.read_only_view = state.read_only ? for_16_bit_text_field(text) : std::string();
    state.saved_text = text;
    state.text = std::move(text);
    state.path = path;
    state.status.reset();
}

std::string encode_text_for_save(std::string_view text, bool crlf, bool bom) {
    std::string out;
    if (bom) out.append(kBom);
    if (crlf) {
        out.append(replace_all(replace_all(text, "\r\n", "\n"), "\n", "\r\n"));
    } else {
        out.append(text);
    }
    return out;
}

void save_text_file(TextEditorState& state, const fs::path& path) {
    auto written = write_text_file(path, encode_text_for_save(state.text, state.had_crlf, state.had_bom));
    if (!written) {
        state.status = EditorStatus{trf("Could not save: {}", "Gagal menyimpan: {}", written.error().display()), false};
        return;
    }
    state.saved_text = state.text;
    state.status = EditorStatus{trf("Saved {}.", "Tersimpan {}.", decode_utf8_lossy(path.native())), true};
    state.path = path;
}

Result<void> write_text_file(const fs::path& path, std::string_view bytes) {
    const fs::path target = final_target(path);
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists) {
        if (S_ISDIR(old.st_mode)) return fail(os_error(EISDIR));
        // A FIFO would hold the save, a device take the text.
        if (!S_ISREG(old.st_mode)) return fail(std::string(tr("not a regular file", "bukan berkas biasa")));
        // The rename could replace a file we may not write; refuse as a
        // plain write would.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return fail(os_error(errno));
    }

    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder_of(target) / ("." + target.filename().native() + ".tmp-" + unique_suffix());
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return fail(os_error(errno));
    }
    if (fd < 0) return fail(os_error(EEXIST));

    auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(os_error(err));
    };
    if (exists) {
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            (void)::fchown(fd, old.st_uid, old.st_gid);  // only root may change the owner; others keep theirs
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0) return abandon(errno);
    }
    if (auto r = write_all(fd, bytes); !r) {
        ::close(fd);
        ::unlink(temp.c_str());
        return r;
    }
    if (::fsync(fd) != 0) return abandon(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(os_error(err));
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(os_error(err));
    }
    sync_folder(folder_of(target));
    return {};
}

}  // namespace qv
