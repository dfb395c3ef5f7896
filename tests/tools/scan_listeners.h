#pragma once
// Listeners on 127.0.0.x for the scanner tests: open ports, and ports whose
// backlog is full, so the system drops every new connection attempt and a
// probe gets no answer at all.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::test {

// A listening TCP socket on a loopback address; port 0 picks one.
class Listener {
public:
    Listener(const char* address, std::uint16_t port, int backlog = 64, int family = AF_INET) {
        fd_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) throw std::runtime_error("socket");
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&storage);
            in->sin_family = AF_INET;
            in->sin_port = htons(port);
            inet_pton(AF_INET, address, &in->sin_addr);
            length = sizeof(sockaddr_in);
        } else {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(port);
            inet_pton(AF_INET6, address, &in6->sin6_addr);
            length = sizeof(sockaddr_in6);
        }
        if (bind(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(fd_, backlog) != 0) {
            close(fd_);
            throw std::runtime_error(std::string("bind/listen ") + address);
        }
        getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length);
        port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                        : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
    }
    ~Listener() {
        for (int c : fillers_) close(c);
        if (fd_ >= 0) close(fd_);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::uint16_t port() const { return port_; }

    // Connects (and never accepts) until a connection attempt goes
    // unanswered: from then on the listener drops every new one.
    void fill_backlog(const char* address) {
        for (int i = 0; i < 16; ++i) {
            int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in in{};
            in.sin_family = AF_INET;
            in.sin_port = htons(port_);
            inet_pton(AF_INET, address, &in.sin_addr);
            connect(c, reinterpret_cast<sockaddr*>(&in), sizeof in);
            fillers_.push_back(c);
            pollfd p{c, POLLOUT, 0};
            if (poll(&p, 1, 300) == 0) return;  // this one hangs: full
        }
        throw std::runtime_error("the backlog never filled");
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> fillers_;
};


}  // namespace qv::test
