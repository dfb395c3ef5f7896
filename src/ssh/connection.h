#pragma once
// The owner of one SSH connection (one per tab). See ssh/ssh.h for the design.
//
// libssh lets one thread at a time use a session and its channels, and its
// blocking calls would hold a runtime thread. So the session is non-blocking
// and every call for it is made on the connection's strand through call():
// the step is tried, and when libssh says "not yet" the coroutine waits until
// the connection may have moved on (the socket became readable or writable,
// another call took packets off the socket, the fallback timer) and tries
// again. Steps given to call() may be woken often; they must only make
// non-blocking libssh calls and must be cheap when nothing changed.
//
// A libssh call that waits inside (the agent client waits for the agent's
// signature in ssh_userauth_agent) goes through call_blocking(): each try
// runs on a thread of its own, and the session is lent to it whole. Until
// it is back, the owner leaves the socket alone and the connection's other
// calls wait; the runtime's threads and other connections go on.
//
// One call comes from outside the strand: write_now(), for typed keys, from
// the thread that read them, so a key does not wait for a worker to wake.
// It takes the session only while the strand is between turns; the
// connection's state is therefore kept under a lock that every turn of the
// strand holds (uncontended but for such a write, which never waits).

#include <libssh/libssh.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/error.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>

#include "core/error.h"
#include "core/panic.h"

namespace qv {

using SshStrand = asio::strand<asio::any_io_executor>;

// One attempt of a step: a result, or none when libssh is not done yet.
template <class T>
using Attempt = std::optional<Result<T>>;

// A time limit for one call: once `at` has passed, the call stops waiting and
// fails with `error`.
// (A constructor, not an aggregate: GCC 12 destroys a braced aggregate
// temporary twice when it is an argument inside a co_await expression.)
struct CallLimit {
    CallLimit(std::chrono::steady_clock::time_point when, Error failure) : at(when), error(std::move(failure)) {}
    std::chrono::steady_clock::time_point at;
    Error error;
};

struct ConnectionSettings {
    std::string host;        // as the user typed it; libssh's known-hosts lookups use it
    std::uint16_t port = 22;
    std::string known_hosts;  // our own file: libssh prefers the key types it holds
};

struct KeepaliveSettings {
    std::chrono::milliseconds interval{std::chrono::seconds(30)};  // silence before a request
    int max_unanswered = 3;
    Error give_up;  // the connection's failure once the server stays silent
};

class SshConnection {
public:
    class Core;

    // Takes over a connected TCP socket; libssh owns it from here on. Call on
    // `strand`; every later use of the connection happens there too.
    static Result<std::shared_ptr<SshConnection>> create(SshStrand strand, asio::ip::tcp::socket socket,
                                                         const ConnectionSettings& settings);
    SshConnection(const SshConnection&) = delete;
    SshConnection& operator=(const SshConnection&) = delete;
    // The session is freed on the strand once the last holder lets go.
    ~SshConnection();

    const SshStrand& strand() const;
    // The raw session, for steps (only on the strand).
    ssh_session session() const;

    // Runs `step` (returning Attempt<T>) until it gives a result. Cancelling
    // the awaiting coroutine (losing an `||` race) ends the wait between two
    // tries with asio::error::operation_aborted; a step that takes data must
    // therefore not be raced, or the data would be lost with the loser.
    template <class Step>
    auto call(Step step, std::optional<CallLimit> limit = {})
        -> asio::awaitable<typename std::invoke_result_t<Step&>::value_type>;

    // call() for a libssh call that answers SSH_OK once done and SSH_AGAIN
    // while not yet: `libssh_call` runs again whenever the session can go on;
    // any other answer is the session's error.
    template <class F>
    asio::awaitable<Result<>> call_until_ok(F libssh_call, std::optional<CallLimit> limit = {});

    // Like call(), for a step whose libssh call may wait inside: each try
    // runs on a thread of its own (see above). A running try is never cut
    // short, as it may use the caller's frame: cancelling takes effect
    // between tries. `interrupt` makes a try that still waits return soon;
    // it is used when the connection is freed under a try, at the end of
    // the program.
    template <class Step>
    auto call_blocking(Step step, std::function<void()> interrupt = {})
        -> asio::awaitable<typename std::invoke_result_t<Step&>::value_type>;

    // Runs a non-blocking libssh call at once, keeping the owner's books
    // (packets it read wake the other waiters). Never while a try of
    // call_blocking() has the session: only logins make such tries, before
    // any channel exists.
    template <class F>
    auto now(F f) -> std::invoke_result_t<F&>;

    // Frees a channel of this connection (on the strand), once no try of
    // call_blocking() has the session.
    void free_channel(ssh_channel channel);

    // ssh_connect until the key exchange is done.
    asio::awaitable<Result<>> handshake(std::optional<CallLimit> limit);

    // libssh's text for the last failure on this session.
    Error library_error() const;

    // Sends keepalive@openssh.com after `interval` without a packet from the
    // server and fails the connection after `max_unanswered` such requests.
    void start_keepalive(KeepaliveSettings settings);

    // Typed input went out: for a moment its answer is read as it comes,
    // also while a stream beside it would otherwise be taken in batches.
    void typed_input_sent();

    // From any thread: writes typed `bytes` to `channel` at once when the
    // strand is between turns and the write cannot wait (the server's window
    // takes them, the socket takes more, libssh holds nothing unsent); what
    // the write read or left is then taken up on the strand. Returns how many
    // bytes went out; 0 when they must go through the strand instead.
    std::size_t write_now(ssh_channel channel, std::span<const std::uint8_t> bytes);

    // Marks the connection broken: every call from now on fails with `error`.
    void fail(Error error);

    // Why the connection can no longer be used (failed, or its socket is
    // gone); none while it works.
    std::optional<Error> broken() const;

    // Packets received so far (also those taken by other calls).
    std::uint64_t packets_received() const;

    // Bytes libssh has taken off the socket so far.
    std::uint64_t bytes_received() const;
    // Whether the socket reads since `bytes_before` (a bytes_received()
    // value) filled libssh's read buffer. libssh reads a few KiB per call, so
    // the socket may then hold more that no readiness event will announce: a
    // step that wants much data calls again instead of waiting.
    bool input_may_wait(std::uint64_t bytes_before) const;

private:
    explicit SshConnection(std::shared_ptr<Core> core);

    const Error* failure() const;
    // The connection's lock, for a try on the strand.
    std::unique_lock<std::recursive_mutex> hold() const;
    // One try of a call_until_ok() call: none on SSH_AGAIN, done on SSH_OK,
    // else the session's error.
    Attempt<void> ok_step(int rc) const;
    // A try of call_blocking() has the session.
    bool lent() const;
    // Runs `work` on a thread of its own with the session lent to it.
    asio::awaitable<void> lend(std::function<void()> work, std::function<void()> interrupt) const;
    std::uint64_t begin_call() const;
    void end_call(std::uint64_t packets_before) const;
    // The socket is gone: a step that still waits never finishes.
    std::optional<Error> stuck() const;
    asio::awaitable<void> wait(std::optional<std::chrono::steady_clock::time_point> until) const;

    std::shared_ptr<Core> core_;
};

template <class Step>
auto SshConnection::call(Step step, std::optional<CallLimit> limit)
    -> asio::awaitable<typename std::invoke_result_t<Step&>::value_type> {
    using R = typename std::invoke_result_t<Step&>::value_type;
    for (;;) {
        // Cancelled while not waiting (the race was lost before this try).
        auto cs = co_await asio::this_coro::cancellation_state;
        if (cs.cancelled() != asio::cancellation_type::none)
            throw std::system_error(asio::error::operation_aborted);
        if (const Error* e = failure()) co_return std::unexpected<Error>(*e);
        if (limit && std::chrono::steady_clock::now() >= limit->at) co_return std::unexpected<Error>(limit->error);
        std::optional<std::chrono::steady_clock::time_point> until;
        if (limit) until = limit->at;
        if (lent()) {  // a try on its own thread has the session
            co_await wait(until);
            continue;
        }
        {
            const auto held = hold();
            const std::uint64_t before = begin_call();
            std::optional<R> r = step();
            end_call(before);
            if (r) co_return std::move(*r);
        }
        if (auto e = stuck()) co_return std::unexpected<Error>(std::move(*e));
        co_await wait(until);
    }
}

template <class F>
asio::awaitable<Result<>> SshConnection::call_until_ok(F libssh_call, std::optional<CallLimit> limit) {
    co_return co_await call([this, &libssh_call]() -> Attempt<void> { return ok_step(libssh_call()); },
                            std::move(limit));
}

template <class Step>
auto SshConnection::call_blocking(Step step, std::function<void()> interrupt)
    -> asio::awaitable<typename std::invoke_result_t<Step&>::value_type> {
    using R = typename std::invoke_result_t<Step&>::value_type;
    for (;;) {
        auto cs = co_await asio::this_coro::cancellation_state;
        if (cs.cancelled() != asio::cancellation_type::none)
            throw std::system_error(asio::error::operation_aborted);
        if (const Error* e = failure()) co_return std::unexpected<Error>(*e);
        if (!lent()) {
            std::optional<R> r;
            std::exception_ptr thrown;
            std::function<void()> work = [&] {
                try {
                    r = step();
                } catch (...) {
                    thrown = std::current_exception();
                }
            };
            const std::uint64_t before = begin_call();
            co_await lend(std::move(work), interrupt);
            if (thrown) std::rethrow_exception(thrown);
            if (r) co_return std::move(*r);
            if (auto e = stuck()) co_return std::unexpected<Error>(std::move(*e));
            // What came while the try ran woke nobody: this caller was not waiting yet.
            if (begin_call() != before) continue;
        }
        co_await wait(std::nullopt);
    }
}

template <class F>
auto SshConnection::now(F f) -> std::invoke_result_t<F&> {
    expect_that(!lent(), "the SSH session was used while a try on its own thread had it");
    const auto held = hold();
    const std::uint64_t before = begin_call();
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        f();
        end_call(before);
    } else {
        auto r = f();
        end_call(before);
        return r;
    }
}

// A channel of a connection; freed on the connection's strand, and keeps the
// connection alive while it exists.
class SshChannel {
public:
    SshChannel() = default;
    SshChannel(std::shared_ptr<SshConnection> connection, ssh_channel channel)
        : connection_(std::move(connection)), channel_(channel) {}
    SshChannel(SshChannel&& o) noexcept
        : connection_(std::move(o.connection_)), channel_(std::exchange(o.channel_, nullptr)) {}
    SshChannel& operator=(SshChannel&& o) noexcept;
    SshChannel(const SshChannel&) = delete;
    SshChannel& operator=(const SshChannel&) = delete;
    ~SshChannel() { reset(); }

    ssh_channel get() const { return channel_; }
    SshConnection& connection() const { return *connection_; }
    const std::shared_ptr<SshConnection>& connection_ptr() const { return connection_; }
    explicit operator bool() const { return channel_ != nullptr; }
    void reset();

private:
    std::shared_ptr<SshConnection> connection_;
    ssh_channel channel_ = nullptr;
};

// Opens a session channel (no time limit: the server answers when it does).
asio::awaitable<Result<SshChannel>> open_session_channel(std::shared_ptr<SshConnection> connection);

}  // namespace qv
