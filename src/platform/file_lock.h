#pragma once
// Locks that hold across processes: an advisory lock (flock) on a lock file
// beside the files it guards, so that two running copies of the program never
// interleave their rewrites of the same files. Every wait is bounded: a copy
// that hangs while it holds a lock costs the others an error, not a thread.

#include <chrono>
#include <filesystem>

#include "core/error.h"
#include "platform/fd.h"

namespace qv {

// A held lock; it is let go when the object ends (closing the only
// descriptor of the open file lets the lock go). An empty one holds nothing.
class FileLock {
public:
    FileLock() = default;

    bool held() const { return static_cast<bool>(fd_); }

private:
    friend Result<FileLock> lock_for_writing(const std::filesystem::path&, std::chrono::milliseconds);
    friend Result<FileLock> lock_for_reading(const std::filesystem::path&, std::chrono::milliseconds);
    static Result<FileLock> take(const std::filesystem::path& lock_file, bool exclusive, bool create,
                                 std::chrono::milliseconds wait);
    explicit FileLock(Fd fd) : fd_(std::move(fd)) {}
    Fd fd_;
};

// The lock for changing the guarded files: exclusive, the lock file created
// (mode 0600) when it is missing. On a read-only file system, where nobody
// can change them, the lock is empty. Errors name the lock file:
// "…/known_hosts.lock: still held by another program after 5 s".
Result<FileLock> lock_for_writing(const std::filesystem::path& lock_file, std::chrono::milliseconds wait);

// The lock for reading them: shared with other readers, and nothing is
// created: without a lock file nobody has written yet, and the lock is empty.
Result<FileLock> lock_for_reading(const std::filesystem::path& lock_file, std::chrono::milliseconds wait);

}  // namespace qv
