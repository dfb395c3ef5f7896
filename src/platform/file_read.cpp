/*
 * Reads a regular file into a string under a byte limit and reports each way this can go wrong as
 * a FileReadError. Type and size are checked on the opened descriptor before the read loop starts,
 * and the loop enforces the limit again because the file may grow meanwhile. The helpers at the
 * top build the errors, so that each carries the path as its message and one cause beneath it.
 */
#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include "core/text.h"
#include "core/utf8.h"
#include "platform/fd.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = 64 * 1024;

std::string_view kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return tr("a folder", "folder");
    if (S_ISFIFO(mode)) return tr("a named pipe (FIFO)", "pipa bernama (FIFO)");
    if (S_ISCHR(mode)) return tr("a character device", "perangkat karakter");
    if (S_ISBLK(mode)) return tr("a block device", "perangkat blok");
    if (S_ISSOCK(mode)) return tr("a socket", "soket");
    return tr("something else", "sesuatu yang lain");
}

// The cause goes in as the only entry of the error's cause list, which is where
// FileReadError::cause() looks for it.
std::unexpected<FileReadError> failure(const fs::path& path, FileReadFailure kind, std::string cause) {
    return std::unexpected(FileReadError{kind, Error(decode_utf8_lossy(path.string()), {std::move(cause)})});
}

std::unexpected<FileReadError> not_regular(const fs::path& path, mode_t mode) {
    return failure(path, FileReadFailure::NotRegular,
                   trf("not a regular file but {}", "bukan berkas biasa melainkan {}", kind_of(mode)));
}

std::unexpected<FileReadError> too_large(const fs::path& path, std::size_t limit) {
    return failure(path, FileReadFailure::TooLarge,
                   trf("larger than {}, the most this program reads from such a file",
                       "lebih besar dari {}, batas yang dibaca program ini dari berkas semacam ini",
                       byte_size_text(limit)));
}

}  // namespace

const std::string& FileReadError::cause() const {
    // Static because the function returns a reference: a local empty string would be gone by the
    // time the caller reads it.
    static const std::string none;
    return error.causes().empty() ? none : error.causes().front();
}

// A unit is used only when it divides the number exactly, so nothing is rounded: 65536 gives "64
// KiB", 1536 gives "1536 bytes", and 1.5 GiB gives "1536 MiB". Zero falls through to "0 bytes".
std::string byte_size_text(std::size_t bytes) {
    constexpr std::size_t kib = 1024, mib = kib * kib, gib = mib * kib;
    if (bytes >= gib && bytes % gib == 0) return std::to_string(bytes / gib) + " GiB";
    if (bytes >= mib && bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
    if (bytes >= kib && bytes % kib == 0) return std::to_string(bytes / kib) + " KiB";
    return trf("{} bytes", "{} byte", bytes);
}

std::expected<std::string, FileReadError> read_regular_file(const fs::path& path, std::size_t limit) {
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer.
    const Fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file) {
        // Kept at once, since the stat below may overwrite errno.
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) return failure(path, FileReadFailure::Missing, system_error_text(err));
        // A socket cannot be opened at all; say what it is rather than "No such device".
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return not_regular(path, st.st_mode);
        return failure(path, FileReadFailure::Failed, system_error_text(err));
    }
    const int fd = file.get();
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failure(path, FileReadFailure::Failed, system_error_text(errno));
    if (!S_ISREG(st.st_mode)) return not_regular(path, st.st_mode);
    // Only an early way out. A size of 0 is not trusted as empty, because files under /proc report
    // 0 and still have content; the loop finds the real end.
    if (st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) > limit) return too_large(path, limit);

    std::string out;
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    for (;;) {
        // One byte more than the limit allows tells a file that grew past it.
        const std::size_t room = limit - out.size();
        // At this point out.size() is at most limit, so room cannot wrap below zero. With limit
        // 100 the first read asks for 101 bytes: a file of 100 fills room to 0, the next read asks
        // for 1 and gets end of file; a file of 101 is refused.
        const std::size_t want = room < kChunk ? room + 1 : kChunk;
        const std::size_t had = out.size();
        out.resize(had + want);
        const ssize_t n = ::read(fd, out.data() + had, want);
        if (n < 0) {
            const int err = errno;
            // Drops the unfilled bytes before a retry too, or they would count as content.
            out.resize(had);
            if (err == EINTR) continue;
            return failure(path, FileReadFailure::Failed, system_error_text(err));
        }
        out.resize(had + static_cast<std::size_t>(n));
        if (n == 0) break;
        if (out.size() > limit) return too_large(path, limit);
    }
    return out;
}

}  // namespace qv
