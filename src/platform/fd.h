#pragma once
// An open file descriptor with one owner. It closes when the owner goes and
// moves but never copies, so no early return leaks one and none is closed
// twice.

#include <string_view>
#include <utility>

#include "core/error.h"

namespace qv {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) reset(std::exchange(o.fd_, -1));
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Lets go of the descriptor without closing it.
    [[nodiscard]] int release() { return std::exchange(fd_, -1); }
    // Closes the one held, if any, and holds `fd` instead.
    void reset(int fd = -1);
    // Closes now and reports the system's failure: some file systems say only
    // here that written data did not reach the disk.
    Result<> close();

private:
    int fd_ = -1;
};

// Writes all of `bytes`, however the system splits the writes.
Result<> write_all(int fd, std::string_view bytes);

}  // namespace qv
