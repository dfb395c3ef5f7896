#include "ssh/agent.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <asio/experimental/as_tuple.hpp>
#include <asio/read.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "core/os.h"

namespace qv {

namespace {

constexpr std::uint8_t kFailure = 5;                // SSH_AGENT_FAILURE
constexpr std::uint8_t kRequestIdentities = 11;     // SSH2_AGENTC_REQUEST_IDENTITIES
constexpr std::uint8_t kIdentitiesAnswer = 12;      // SSH2_AGENT_IDENTITIES_ANSWER
constexpr std::uint8_t kSignRequest = 13;           // SSH2_AGENTC_SIGN_REQUEST
constexpr std::uint32_t kMaxMessage = 256 * 1024;   // what OpenSSH's agent accepts
constexpr int kAgentAnswerTimeoutMs = 30'000;       // a signature takes far less

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put_string(std::vector<std::uint8_t>& out, const void* data, std::size_t size) {
    put_u32(out, static_cast<std::uint32_t>(size));
    auto p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

std::uint32_t get_u32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::vector<std::uint8_t> framed(const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> out;
    put_u32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Reads exactly n bytes; false on end of file, an error, the stop signal or
// the time limit (-1: none).
bool read_exact(int fd, int stop_fd, std::uint8_t* out, std::size_t n, int timeout_ms) {
    std::size_t done = 0;
    while (done < n) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        int r = ::poll(fds, 2, timeout_ms);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || (fds[1].revents & (POLLIN | POLLHUP))) return false;
        ssize_t got = ::read(fd, out + done, n - done);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool send_all(int fd, const std::vector<std::uint8_t>& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool read_message(int fd, int stop_fd, std::vector<std::uint8_t>& body, int timeout_ms) {
    std::uint8_t head[4];
    if (!read_exact(fd, stop_fd, head, 4, timeout_ms)) return false;
    std::uint32_t length = get_u32(head);
    if (length == 0 || length > kMaxMessage) return false;
    body.resize(length);
    return read_exact(fd, stop_fd, body.data(), length, timeout_ms);
}

}  // namespace

asio::awaitable<Result<asio::local::stream_protocol::socket>> connect_agent(std::string socket_path) {
    auto ex = co_await asio::this_coro::executor;
    asio::local::stream_protocol::socket socket(ex);
    if (socket_path.size() >= sizeof(sockaddr_un::sun_path))
        co_return fail(errno_error(ENAMETOOLONG));
    auto [ec] = co_await socket.async_connect(asio::local::stream_protocol::endpoint(socket_path),
                                              asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) co_return fail(ec.message());
    co_return std::move(socket);
}

asio::awaitable<Result<std::vector<AgentIdentity>>> request_agent_identities(
    asio::local::stream_protocol::socket& agent) {
    const std::uint8_t request[] = {0, 0, 0, 1, kRequestIdentities};
    auto [wec, wn] = co_await asio::async_write(agent, asio::buffer(request), asio::experimental::as_tuple(asio::use_awaitable));
    if (wec) co_return fail(wec.message());
    std::uint8_t head[4];
    auto [hec, hn] = co_await asio::async_read(agent, asio::buffer(head), asio::experimental::as_tuple(asio::use_awaitable));
    if (hec == asio::error::eof) co_return fail("the agent closed the connection");
    if (hec) co_return fail(hec.message());
    const std::uint32_t length = get_u32(head);
    if (length == 0 || length > kMaxMessage) co_return fail("the agent's answer has a bad length");
    std::vector<std::uint8_t> body(length);
    auto [bec, bn] = co_await asio::async_read(agent, asio::buffer(body), asio::experimental::as_tuple(asio::use_awaitable));
    if (bec == asio::error::eof) co_return fail("the agent closed the connection");
    if (bec) co_return fail(bec.message());
    co_return parse_identities_answer(body);
}

Result<std::vector<AgentIdentity>> parse_identities_answer(const std::vector<std::uint8_t>& body) {
    if (body.empty()) return fail("the agent's answer is empty");
    if (body[0] == kFailure) return fail("the agent refused to list its keys");
    if (body[0] != kIdentitiesAnswer)
        return fail("the agent answered with message type " + std::to_string(body[0]));
    std::size_t pos = 1;
    auto take_string = [&](std::vector<std::uint8_t>& out) {
        if (body.size() - pos < 4) return false;
        std::uint32_t n = get_u32(body.data() + pos);
        pos += 4;
        if (body.size() - pos < n) return false;
        out.assign(body.begin() + static_cast<std::ptrdiff_t>(pos), body.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
        return true;
    };
    if (body.size() - pos < 4) return fail("the agent's answer is cut short");
    const std::uint32_t count = get_u32(body.data() + pos);
    pos += 4;
    std::vector<AgentIdentity> identities;
    for (std::uint32_t i = 0; i < count; ++i) {
        AgentIdentity id;
        std::vector<std::uint8_t> comment;
        if (!take_string(id.blob) || !take_string(comment)) return fail("the agent's answer is cut short");
        id.comment.assign(comment.begin(), comment.end());
        identities.push_back(std::move(id));
    }
    return identities;
}

// -- AgentRelay ----------------------------------------------------------------

Result<std::unique_ptr<AgentRelay>> AgentRelay::start(std::string agent_socket_path) {
    std::unique_ptr<AgentRelay> relay(new AgentRelay());
    relay->agent_path_ = std::move(agent_socket_path);
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return fail(errno_error(errno));
    relay->client_end_.reset(pair[0]);
    relay->our_end_.reset(pair[1]);
    int stop[2];
    if (::pipe2(stop, O_CLOEXEC) != 0) return fail(errno_error(errno));
    relay->stop_read_.reset(stop[0]);
    relay->stop_write_.reset(stop[1]);
    relay->thread_ = std::thread([r = relay.get()] {
        // Named, or it takes the name of the worker that made it.
        os::set_thread_name("qv-agent-relay");
        r->serve();
    });
    return relay;
}

void AgentRelay::interrupt() {
    if (!stop_write_) return;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(stop_write_.get(), &byte, 1);
}

AgentRelay::~AgentRelay() {
    interrupt();
    if (thread_.joinable()) thread_.join();
}

Fd AgentRelay::take_client_end() { return std::move(client_end_); }

void AgentRelay::show(AgentIdentity identity) {
    std::lock_guard lock(mutex_);
    shown_ = std::move(identity);
}

void AgentRelay::serve() {
    std::vector<std::uint8_t> request;
    while (read_message(our_end_.get(), stop_read_.get(), request, -1)) {
        if (!send_all(our_end_.get(), framed(answer(request)))) break;
    }
    // libssh's next request must find the relay gone, not wait for it.
    ::shutdown(our_end_.get(), SHUT_RDWR);
}

std::vector<std::uint8_t> AgentRelay::answer(const std::vector<std::uint8_t>& request) {
    if (request[0] == kRequestIdentities) {
        std::lock_guard lock(mutex_);
        std::vector<std::uint8_t> out{kIdentitiesAnswer};
        put_u32(out, 1);
        put_string(out, shown_.blob.data(), shown_.blob.size());
        put_string(out, shown_.comment.data(), shown_.comment.size());
        return out;
    }
    if (request[0] == kSignRequest) {
        auto reply = relay_to_agent(request);
        if (!reply.empty()) return reply;
    }
    return {kFailure};
}

std::vector<std::uint8_t> AgentRelay::relay_to_agent(const std::vector<std::uint8_t>& request) {
    if (!agent_fd_) {
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd) return {};
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, agent_path_.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
        agent_fd_ = std::move(fd);
    }
    std::vector<std::uint8_t> reply;
    if (!send_all(agent_fd_.get(), framed(request)) ||
        !read_message(agent_fd_.get(), stop_read_.get(), reply, kAgentAnswerTimeoutMs)) {
        agent_fd_.reset();
        return {};
    }
    return reply;
}

}  // namespace qv
