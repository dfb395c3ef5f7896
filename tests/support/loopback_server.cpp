/*
 * Accepts on one thread and runs serve_ for each connection on another, until the destructor shuts
 * the listener down, which makes accept() fail.
 */
#include "loopback_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include "child_process.h"

namespace qv::test {

LoopbackServer::LoopbackServer(std::function<void(int fd)> serve, int backlog) : serve_(std::move(serve)) {
    auto listener = listen_loopback(backlog);
    fd_ = listener.fd;
    port_ = listener.port;
    acceptor_ = std::thread([this] {
        for (;;) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) break;
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, c] {
                serve_(c);
                ::close(c);
            });
        }
    });
}

LoopbackServer::~LoopbackServer() {
    ::shutdown(fd_, SHUT_RDWR);
    // Joined before fd_ is closed, so accept() cannot meet a reused descriptor number, and
    // workers_ no longer grows.
    acceptor_.join();
    ::close(fd_);
    std::lock_guard lock(mutex_);
    for (auto& w : workers_) w.join();
}

}  // namespace qv::test
