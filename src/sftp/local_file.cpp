/*
 * Does the local disk side of transfers with blocking system calls. A download goes through
 * create, write and commit: its bytes land in a temporary file beside the target, which commit
 * renames into place, and a target destroyed before that takes its temporary file with it. The
 * member temp_ carries this duty, being cleared as soon as there is nothing of ours to remove. An
 * upload is read from one descriptor that is checked when it is opened.
 */
#include "sftp/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/text.h"
#include "core/uuid.h"
#include "platform/fd.h"
#include "platform/file_replace.h"

namespace qv {
namespace fs = std::filesystem;

namespace {

// A bare name such as "a.txt" has no parent, so "." stands in. The temporary file must share the
// target's folder because rename cannot cross file systems.
fs::path folder_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

}  // namespace

Error not_a_regular_file() { return Error(std::string(tr("not a regular file", "bukan berkas biasa"))); }

Result<LocalInfo> local_info(const fs::path& path) {
    struct stat st {};
    // stat follows links: a link to a folder counts as a folder, and a link to nothing is an
    // error.
    if (::stat(path.c_str(), &st) != 0) return fail(errno_error(errno));
    LocalInfo info;
    info.kind = S_ISREG(st.st_mode) ? LocalKind::File : S_ISDIR(st.st_mode) ? LocalKind::Folder : LocalKind::Other;
    info.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return info;
}

// -- DownloadTarget ----------------------------------------------------------

Result<> DownloadTarget::check(const fs::path& local_path) {
    // Through a link, the file it points at is replaced and the link stays.
    const fs::path target = replace_target(local_path);
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return {};  // a new file; creating it tells the rest
    if (S_ISDIR(st.st_mode)) return fail(errno_error(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail(not_a_regular_file());
    // Replacing by rename would get past a file we may not write.
    if (::access(target.c_str(), W_OK) != 0) return fail(errno_error(errno));
    return {};
}

Result<DownloadTarget> DownloadTarget::create(const fs::path& local_path) {
    if (auto checked = check(local_path); !checked) return std::unexpected(std::move(checked.error()));
    DownloadTarget t;
    t.target_ = replace_target(local_path);
    struct stat old {};
    // The contents of old are used further down only when this stat succeeded.
    t.replaces_ = ::stat(t.target_.c_str(), &old) == 0;
    for (int attempt = 0; attempt < 100 && !t.fd_; ++attempt) {
        t.temp_ = folder_of(t.target_) / (".quorvane-" + new_uuid_v4() + ".part");
        // O_EXCL refuses a name that already exists, even as a link, so the download cannot land
        // in another file. The umask trims 0666, which gives a new file its usual mode.
        t.fd_.reset(::open(t.temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (!t.fd_ && errno != EEXIST) {
            // errno is saved first because later calls may change it.
            const int err = errno;
            t.temp_.clear();
            return fail(errno_error(err));
        }
    }
    if (!t.fd_) {
        // After the last clash temp_ names a file that this object did not make; left set, the
        // destructor would delete it.
        t.temp_.clear();
        return fail(errno_error(EEXIST));
    }
    if (t.replaces_) {
        // Owner before mode: changing the owner can clear the set-user-ID and set-group-ID bits,
        // which fchmod then puts back. The mask drops the file type, so 0100644 becomes 0644.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            (void)::fchown(t.fd_.get(), old.st_uid, old.st_gid);  // only root may; others keep their own
        }
        if (::fchmod(t.fd_.get(), old.st_mode & 07777) != 0) return fail(errno_error(errno));  // the destructor cleans up
    }
    return t;
}

// The source's temp_ must end up empty, which a plain move does not promise for a path; otherwise
// its destructor would unlink the file that now belongs to this object.
DownloadTarget::DownloadTarget(DownloadTarget&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, fs::path())),
      fd_(std::move(other.fd_)),
      replaces_(other.replaces_) {}

DownloadTarget::~DownloadTarget() { discard(); }

Result<> DownloadTarget::write(std::span<const std::uint8_t> bytes) {
    return write_all(fd_.get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Result<> DownloadTarget::commit() {
    // The error is built from errno before this runs, so the close and unlink in discard() cannot
    // alter the reason reported.
    auto abandon = [&](Error why) -> Result<> {
        discard();
        return fail(std::move(why));
    };
    // The user's file is about to go: its replacement must be on disk first.
    if (replaces_ && ::fsync(fd_.get()) != 0) return abandon(errno_error(errno));
    // Closing is checked because some file systems report a failed write only then, and the old
    // file is still untouched at this point.
    if (auto closed = fd_.close(); !closed) return abandon(std::move(closed.error()));
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return abandon(errno_error(errno));
    // The temporary name is gone after the rename, so the destructor has nothing left to unlink.
    temp_.clear();
    return {};
}

// May run twice, as when commit fails and the destructor follows: the second call finds no
// descriptor and an empty temp_.
void DownloadTarget::discard() {
    fd_.reset();
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

// -- UploadSource ----------------------------------------------------------------

Result<UploadSource> UploadSource::open(const fs::path& local_path) {
    UploadSource s;
    // Non-blocking first: opening a FIFO would wait for a writer.
    s.fd_.reset(::open(local_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!s.fd_) return fail(errno_error(errno));
    const int fd = s.fd_.get();
    struct stat st {};
    // Checking the descriptor and not the path ensures that the file examined is the one that will
    // be read.
    if (::fstat(fd, &st) != 0) return fail(errno_error(errno));
    if (S_ISDIR(st.st_mode)) return fail(errno_error(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail(not_a_regular_file());
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return s;
}

// Short reads are joined, so fewer bytes than asked for means the end of the file. With 60 bytes
// left and room for 100, one read gives 60, the next 0, and the result is 60.
Result<std::size_t> UploadSource::read(std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t n = ::read(fd_.get(), buffer.data() + filled, buffer.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_error(errno));
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    return filled;
}

// -- stamps and names --------------------------------------------------------------

std::optional<FileStamp> local_file_stamp(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    if (st.st_mtim.tv_nsec < 0 || st.st_mtim.tv_nsec >= 1'000'000'000) return std::nullopt;
    // Seconds that do not fit nanoseconds in 64 bits (beyond the year 2262).
    constexpr std::int64_t kMaxSeconds = INT64_MAX / 1'000'000'000 - 1;
    // The limit is 9223372035 seconds, one below the largest whole number that fits, so adding up
    // to 999999999 nanoseconds cannot overflow.
    if (st.st_mtim.tv_sec > kMaxSeconds || st.st_mtim.tv_sec < -kMaxSeconds) return std::nullopt;
    FileStamp stamp;
    stamp.modified = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    stamp.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return stamp;
}

// Accepts one path component and nothing that leads elsewhere: "a/b" and ".." fail, while
// ".profile" passes. A zero byte is refused because C calls would cut the name there.
bool is_safe_local_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace qv
