#include "sftp/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/text.h"
#include "core/uuid.h"

namespace qv {
namespace fs = std::filesystem;

namespace {

Error os_error(int err) { return Error(system_error_text(err)); }

// Follows symbolic links at `path` itself, so a download through a link
// replaces the file it points at and the link stays.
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

}  // namespace

Error not_a_regular_file() { return Error(std::string(tr("not a regular file", "bukan berkas biasa"))); }

Result<LocalInfo> local_info(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(os_error(errno));
    LocalInfo info;
    info.kind = S_ISREG(st.st_mode) ? LocalKind::File : S_ISDIR(st.st_mode) ? LocalKind::Folder : LocalKind::Other;
    info.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return info;
}

// -- DownloadTarget ----------------------------------------------------------

Result<> DownloadTarget::check(const fs::path& local_path) {
    const fs::path target = final_target(local_path);
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return {};  // a new file; creating it tells the rest
    if (S_ISDIR(st.st_mode)) return fail(os_error(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail(not_a_regular_file());
    // Replacing by rename would get past a file we may not write.
    if (::access(target.c_str(), W_OK) != 0) return fail(os_error(errno));
    return {};
}

Result<DownloadTarget> DownloadTarget::create(const fs::path& local_path) {
    if (auto checked = check(local_path); !checked) return std::unexpected(std::move(checked.error()));
    DownloadTarget t;
    t.target_ = final_target(local_path);
    struct stat old {};
    t.replaces_ = ::stat(t.target_.c_str(), &old) == 0;
    for (int attempt = 0; attempt < 100 && t.fd_ < 0; ++attempt) {
        t.temp_ = folder_of(t.target_) / (".quorvane-" + new_uuid_v4() + ".part");
        t.fd_ = ::open(t.temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (t.fd_ < 0 && errno != EEXIST) {
            const int err = errno;
            t.temp_.clear();
            return fail(os_error(err));
        }
    }
    if (t.fd_ < 0) {
        t.temp_.clear();
        return fail(os_error(EEXIST));
    }
    if (t.replaces_) {
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            (void)::fchown(t.fd_, old.st_uid, old.st_gid);  // only root may; others keep their own
        }
        if (::fchmod(t.fd_, old.st_mode & 07777) != 0) return fail(os_error(errno));  // the destructor cleans up
    }
    return t;
}

DownloadTarget::DownloadTarget(DownloadTarget&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, fs::path())),
      fd_(std::exchange(other.fd_, -1)),
      replaces_(other.replaces_) {}

DownloadTarget::~DownloadTarget() { discard(); }

Result<> DownloadTarget::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error(errno));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

Result<> DownloadTarget::commit() {
    auto abandon = [&](int err) -> Result<> {
        discard();
        return fail(os_error(err));
    };
    // The user's file is about to go: its replacement must be on disk first.
    if (replaces_ && ::fsync(fd_) != 0) return abandon(errno);
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return abandon(errno);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return abandon(errno);
    temp_.clear();
    return {};
}

void DownloadTarget::discard() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

// -- UploadSource ----------------------------------------------------------------

Result<UploadSource> UploadSource::open(const fs::path& local_path) {
    UploadSource s;
    // Non-blocking first: opening a FIFO would wait for a writer.
    s.fd_ = ::open(local_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (s.fd_ < 0) return fail(os_error(errno));
    struct stat st {};
    if (::fstat(s.fd_, &st) != 0) return fail(os_error(errno));
    if (S_ISDIR(st.st_mode)) return fail(os_error(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail(not_a_regular_file());
    const int flags = ::fcntl(s.fd_, F_GETFL);
    if (flags >= 0) (void)::fcntl(s.fd_, F_SETFL, flags & ~O_NONBLOCK);
    (void)::posix_fadvise(s.fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    return s;
}

UploadSource::UploadSource(UploadSource&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UploadSource::~UploadSource() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> UploadSource::read(std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t n = ::read(fd_, buffer.data() + filled, buffer.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error(errno));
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
    if (st.st_mtim.tv_sec > kMaxSeconds || st.st_mtim.tv_sec < -kMaxSeconds) return std::nullopt;
    FileStamp stamp;
    stamp.modified = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    stamp.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return stamp;
}

bool is_safe_local_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace qv
