/*
 * Relays framed agent messages between clients and a real agent, one request and its reply at a
 * time, and keeps signature requests back until release(). One thread accepts, and each client
 * gets a thread with its own connection to the agent. The counters and flags are shared under
 * mutex_, with changed_ waking those who wait for them. Threads blocked in poll() are woken
 * through a stop pipe instead.
 */
#include "delaying_agent.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace qv::test {
namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kSignRequest = 13;  // SSH2_AGENTC_SIGN_REQUEST

// Reads exactly n bytes; false at the end of data, an error or the stop signal.
bool read_exact(int fd, int stop_fd, std::uint8_t* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        // The wait has no time limit, so a silent peer can hold a thread here until the stop pipe
        // becomes readable.
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // The stop signal is checked first and wins over data that is already there.
        if (fds[1].revents) return false;
        ssize_t got = ::read(fd, out + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// One framed agent message, its length prefix included.
bool read_message(int fd, int stop_fd, std::vector<std::uint8_t>& message) {
    message.assign(4, 0);
    if (!read_exact(fd, stop_fd, message.data(), 4)) return false;
    // The length is big-endian and does not count its own four bytes: 00 00 01 02 means 258 more
    // bytes, 262 in all.
    const std::uint32_t length = (std::uint32_t(message[0]) << 24) | (std::uint32_t(message[1]) << 16) |
                                 (std::uint32_t(message[2]) << 8) | message[3];
    // A length of zero would leave no type byte for serve() to look at. The upper bound keeps a
    // garbled prefix from asking for gigabytes.
    if (length == 0 || length > 256 * 1024) return false;
    message.resize(4 + length);
    return read_exact(fd, stop_fd, message.data() + 4, length);
}

bool write_all(int fd, const std::vector<std::uint8_t>& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // Without MSG_NOSIGNAL, a peer that has hung up would raise SIGPIPE and could end the
        // whole test process; this way send() just fails.
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

sockaddr_un address_of(const fs::path& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // A path as long as the array is refused too, because the terminating zero needs a byte.
    if (path.string().size() >= sizeof a.sun_path) throw std::runtime_error("socket path too long: " + path.string());
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    return a;
}

}  // namespace

DelayingAgent::DelayingAgent(fs::path agent_socket)
    : agent_(std::move(agent_socket)), dir_("qv-delaying-agent"), socket_(dir_ / "agent.sock") {
    const sockaddr_un at = address_of(socket_);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(listener_, 16) != 0)
        throw std::runtime_error("the delaying agent cannot listen: " + std::string(std::strerror(errno)));
    int stop[2];
    if (::pipe2(stop, O_CLOEXEC) != 0) throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    stop_read_ = stop[0];
    stop_write_ = stop[1];
    // Started last: the thread uses listener_ and stop_read_ at once.
    acceptor_ = std::thread([this] { accept_clients(); });
}

DelayingAgent::~DelayingAgent() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so a thread in wait_for_release() cannot check the flag, miss the
        // notification and then sleep for good.
        stopping_ = true;
    }
    changed_.notify_all();
    const char byte = 1;
    // Nobody reads this byte, so the pipe stays readable and one write stops every polling thread.
    [[maybe_unused]] ssize_t n = ::write(stop_write_, &byte, 1);
    acceptor_.join();
    // Only the acceptor adds to clients_, so once it is joined the vector no longer changes. The
    // descriptors are closed after all joins because the threads still poll them.
    for (auto& c : clients_) c.join();
    for (int fd : {listener_, stop_read_, stop_write_}) ::close(fd);
}

int DelayingAgent::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

int DelayingAgent::answered() const {
    std::lock_guard lock(mutex_);
    return answered_;
}

bool DelayingAgent::wait_held(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return held_ >= count; });
}

void DelayingAgent::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

bool DelayingAgent::wait_for_release() {
    std::unique_lock lock(mutex_);
    ++held_;
    changed_.notify_all();
    // released_ is never reset, so later requests pass straight through, counted in held_ only for
    // a moment. When both flags are set, the end wins and the request is dropped.
    changed_.wait(lock, [&] { return released_ || stopping_; });
    --held_;
    return !stopping_;
}

void DelayingAgent::accept_clients() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_read_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        clients_.emplace_back([this, client] {
            serve(client);
            ::close(client);
        });
    }
}

void DelayingAgent::serve(int client) {
    int agent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un at = address_of(agent_);
    if (agent < 0 || ::connect(agent, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        if (agent >= 0) ::close(agent);
        return;
    }
    std::vector<std::uint8_t> request, reply;
    while (read_message(client, stop_read_, request)) {
        // The type byte follows the four length bytes; read_message() has made sure that it
        // exists.
        const bool sign = request[4] == kSignRequest;
        if (sign && !wait_for_release()) break;
        if (!write_all(agent, request) || !read_message(agent, stop_read_, reply) || !write_all(client, reply)) break;
        if (sign) {
            // Counted after the reply is written, so a client may have its signature shortly
            // before answered() shows it.
            std::lock_guard lock(mutex_);
            ++answered_;
        }
    }
    ::close(agent);
}

}  // namespace qv::test
