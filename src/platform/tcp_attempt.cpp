#include "platform/tcp_attempt.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace qv {

namespace {

int open_non_blocking(int family) {
#ifdef SOCK_NONBLOCK
    return ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
#else
    const int fd = ::socket(family, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
#endif
}

}  // namespace

TcpAnswer finished_tcp_attempt(int fd) {
    int err = 0;
    socklen_t length = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) return TcpAnswer::Failed;
    if (err == 0) return TcpAnswer::Open;
    return err == ECONNREFUSED ? TcpAnswer::Refused : TcpAnswer::Failed;
}

TcpAttempt start_tcp_attempt(const asio::ip::tcp::endpoint& endpoint) {
    TcpAttempt attempt;
    attempt.fd = open_non_blocking(endpoint.address().is_v4() ? AF_INET : AF_INET6);
    if (attempt.fd < 0) return attempt;
    if (::connect(attempt.fd, endpoint.data(), static_cast<socklen_t>(endpoint.size())) == 0) {
        attempt.answer = TcpAnswer::Open;
        return attempt;
    }
    const int err = errno;
    if (err == ECONNREFUSED) {
        attempt.answer = TcpAnswer::Refused;
    } else if (err == EINPROGRESS || err == EINTR) {
        pollfd ready{attempt.fd, POLLOUT, 0};
        attempt.answer = ::poll(&ready, 1, 0) == 1 ? finished_tcp_attempt(attempt.fd) : TcpAnswer::Pending;
    }
    return attempt;
}

}  // namespace qv
