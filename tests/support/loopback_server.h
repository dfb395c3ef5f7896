#pragma once
// A plain TCP server on 127.0.0.1 for tests and benchmarks: each accepted
// connection gets a thread that runs `serve` with the socket, which is
// closed afterwards. The destructor stops accepting and waits for them all.

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::test {

class LoopbackServer {
public:
    explicit LoopbackServer(std::function<void(int fd)> serve, int backlog = 128);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }

private:
    std::function<void(int)> serve_;
    int fd_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;
};

}  // namespace qv::test
