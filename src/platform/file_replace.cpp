#include "platform/file_replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>

#include "core/text.h"
#include "core/time_format.h"
#include "platform/fd.h"

namespace qv {

namespace fs = std::filesystem;

// A link to a device, a FIFO or a socket is not followed: the link itself is
// what gets replaced or kept, never /dev/zero or the folder it lies in.
fs::path replace_target(const fs::path& path) {
    fs::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::error_code ec;
        fs::path next = fs::read_symlink(p, ec);
        if (ec) break;
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    struct stat st {};
    if (p != path && ::lstat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return path;
    return p;
}

namespace {

fs::path folder_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

void sync_folder(const fs::path& folder) {
    const Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return;
    (void)::fsync(fd.get());  // the rename is done; a folder that cannot be synced is no reason to fail
}

std::string unique_suffix() {
    static std::atomic<unsigned> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(now % 1000000);
}

}  // namespace

Result<void> replace_file_contents(const fs::path& path, std::string_view bytes, ReplaceOptions options) {
    const fs::path target = replace_target(path);
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) return fail(errno_error(EISDIR));
    if (exists && options.only_writable_file) {
        // A FIFO would hold the write, a device take the bytes.
        if (!S_ISREG(old.st_mode)) return fail(std::string(tr("not a regular file", "bukan berkas biasa")));
        // The rename could replace a file we may not write.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return fail(errno_error(errno));
    }
    const bool private_file = options.mode == ReplacedMode::Private;

    fs::path temp;
    Fd fd;
    for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
        temp = folder_of(target) / ("." + target.filename().string() + ".tmp-" + unique_suffix());
        const mode_t mode = private_file ? 0600 : 0666;
        fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (!fd && errno != EEXIST) return fail(errno_error(errno));
    }
    if (!fd) return fail(errno_error(EEXIST));

    auto abandon = [&](Error why) {
        fd.reset();
        ::unlink(temp.c_str());
        return fail(std::move(why));
    };
    const bool keep = options.mode == ReplacedMode::Kept || options.mode == ReplacedMode::KeptWithOwnerReadWrite;
    if (keep && exists && S_ISREG(old.st_mode)) {
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            (void)::fchown(fd.get(), old.st_uid, old.st_gid);  // only root may; others keep their own
        }
        mode_t bits = old.st_mode & 07777;
        // A library of mode 000 would otherwise pass its lock-out on to every later save.
        if (options.mode == ReplacedMode::KeptWithOwnerReadWrite) bits |= S_IRUSR | S_IWUSR;
        if (::fchmod(fd.get(), bits) != 0) return abandon(errno_error(errno));
    }
    // The umask may take more than group and others' bits away.
    if (private_file && ::fchmod(fd.get(), 0600) != 0) return abandon(errno_error(errno));
    if (auto r = write_all(fd.get(), bytes); !r) return abandon(std::move(r.error()));
    if (::fsync(fd.get()) != 0) return abandon(errno_error(errno));
    if (auto r = fd.close(); !r) return abandon(std::move(r.error()));
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(errno_error(err));
    }
    sync_folder(folder_of(target));
    return {};
}

Result<fs::path> keep_file_aside(const fs::path& path, std::string_view tag) {
    const fs::path target = replace_target(path);
    const std::string base =
        target.filename().string() + "." + std::string(tag) + "-" +
        format_local(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S");
    bool use_link = true;
    int last_error = EEXIST;
    for (int n = 1; n <= 1000; ++n) {
        const fs::path kept = folder_of(target) / (n == 1 ? base : base + "-" + std::to_string(n));
        // A second name keeps the file where it is; when the file system
        // refuses (a folder, no hard links) it is moved aside instead.
        if (use_link) {
            if (::link(target.c_str(), kept.c_str()) == 0) {
                sync_folder(folder_of(target));
                return kept;
            }
            if (errno == EEXIST) continue;
            use_link = false;
        }
        if (::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) {
            sync_folder(folder_of(target));
            return kept;
        }
        last_error = errno;
        if (last_error != EEXIST) break;
    }
    return fail(errno_error(last_error));
}

}  // namespace qv
