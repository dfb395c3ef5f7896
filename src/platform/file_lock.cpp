#include "platform/file_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include "core/text.h"
#include "core/utf8.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

Error lock_error(const fs::path& lock_file, std::string cause) {
    return Error(decode_utf8_lossy(lock_file.string()), {std::move(cause)});
}

std::string wait_text(std::chrono::milliseconds wait) {
    if (wait.count() % 1000 == 0) return trf("{} s", "{} detik", wait.count() / 1000);
    return std::to_string(wait.count()) + " ms";
}

int open_lock_file(const fs::path& lock_file, bool create) {
    // Never waits: a FIFO put in the lock file's place opens at once and is refused below.
    constexpr int common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (create) {
        const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | common, 0600);
        // A lock file we may not write can still be locked.
        if (fd >= 0 || errno != EACCES) return fd;
    }
    return ::open(lock_file.c_str(), O_RDONLY | common);
}

}  // namespace

Result<FileLock> FileLock::take(const fs::path& lock_file, bool exclusive, bool create,
                                std::chrono::milliseconds wait) {
    Fd opened(open_lock_file(lock_file, create));
    if (!opened) {
        if (!create && errno == ENOENT) return FileLock();
        // Nobody can write on a read-only file system, so there is nothing to
        // exclude; the caller's own write then says why it cannot be done.
        if (errno == EROFS) return FileLock();
        return fail(lock_error(lock_file, system_error_text(errno)));
    }
    const int fd = opened.get();
    FileLock lock(std::move(opened));
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(lock_error(lock_file, system_error_text(errno)));
    if (!S_ISREG(st.st_mode)) {
        return fail(lock_error(lock_file, std::string(tr("not a regular file", "bukan berkas biasa"))));
    }

    // Not a blocking flock, which nothing could end. Each holder's close of
    // the lock file wakes the waiters (inotify), so that a waiter gets its
    // turn between two saves of another copy and is not starved by it; the
    // short poll covers what inotify does not see (another machine on NFS).
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const Fd closes(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    const bool watching = closes && ::inotify_add_watch(closes.get(), lock_file.c_str(), IN_CLOSE) >= 0;
    Result<FileLock> out = fail(Error());
    for (;;) {
        if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
            out = std::move(lock);
            break;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            out = fail(lock_error(lock_file, system_error_text(errno)));
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            out = fail(lock_error(lock_file, trf("still held by another program after {}",
                                                 "masih dipegang program lain setelah {}", wait_text(wait))));
            break;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        if (watching) {
            pollfd p{closes.get(), POLLIN, 0};
            (void)::poll(&p, 1, static_cast<int>(std::min<std::chrono::milliseconds>(left, 10ms).count()));
            char events[4096];
            while (::read(closes.get(), events, sizeof events) > 0) {
            }
        } else {
            std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(left, 1ms));
        }
    }
    return out;
}

Result<FileLock> lock_for_writing(const fs::path& lock_file, std::chrono::milliseconds wait) {
    return FileLock::take(lock_file, true, true, wait);
}

Result<FileLock> lock_for_reading(const fs::path& lock_file, std::chrono::milliseconds wait) {
    return FileLock::take(lock_file, false, false, wait);
}

}  // namespace qv
