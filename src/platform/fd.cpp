#include "platform/fd.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace qv {

void Fd::reset(int fd) {
    // No retry on EINTR: Linux has let go of the descriptor either way.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

Result<> Fd::close() {
    if (fd_ < 0) return {};
    if (::close(std::exchange(fd_, -1)) != 0) return fail(errno_error(errno));
    return {};
}

Result<> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_error(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace qv
