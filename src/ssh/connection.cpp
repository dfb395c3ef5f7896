#include "ssh/connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <libssh/server.h>  // ssh_send_keepalive lives there, though clients may use it

#include <algorithm>
#include <functional>
#include <vector>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/bind_executor.hpp>
#include <asio/dispatch.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

namespace qv {

using Clock = std::chrono::steady_clock;

namespace {

// How long a waiting call sleeps at most when no readiness arrives: libssh can
// hold data in its own buffers that no socket event announces.
constexpr auto kFallbackWake = std::chrono::milliseconds(250);

// libssh takes at most this much off the socket per poll; a read that
// filled it may have left more behind.
constexpr std::uint64_t kLibraryReadSize = 4096;
// Socket reads of one pump turn before other handlers of the strand run.
constexpr int kReadsPerPump = 64;

}  // namespace

// Everything of one connection, used only on its strand. The watchers (the
// socket readiness waits and the timers) hold the core; the handles
// (SshConnection) hold it too, and the last handle shuts it down.
class SshConnection::Core : public std::enable_shared_from_this<Core> {
public:
    explicit Core(SshStrand strand)
        : strand_(std::move(strand)), descriptor_(strand_), timer_(strand_), keepalive_timer_(strand_) {}

    ~Core() { release_session(); }

    const SshStrand& strand() const { return strand_; }
    ssh_session session() const { return session_; }

    Result<> init(asio::ip::tcp::socket socket, const ConnectionSettings& settings) {
        session_ = ssh_new();
        if (!session_) return qv::fail("could not create an SSH session");
        ssh_set_blocking(session_, 0);
        ssh_set_counters(session_, &socket_counter_, &in_counter_);
        bool no = false;
        int one = 1;
        int port = settings.port;
        // A path that cannot exist: the system-wide file plays no part.
        const std::string no_global = "/nonexistent/quorvane/ssh_known_hosts";
        if (ssh_options_set(session_, SSH_OPTIONS_HOST, settings.host.c_str()) != SSH_OK ||
            ssh_options_set(session_, SSH_OPTIONS_PORT, &port) != SSH_OK ||
            ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no) != SSH_OK ||
            ssh_options_set(session_, SSH_OPTIONS_KNOWNHOSTS, settings.known_hosts.c_str()) != SSH_OK ||
            ssh_options_set(session_, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, no_global.c_str()) != SSH_OK ||
            ssh_options_set(session_, SSH_OPTIONS_NODELAY, &one) != SSH_OK)
            return qv::fail(library_error());

        std::error_code ec;
        socket.set_option(asio::ip::tcp::no_delay(true), ec);  // best effort
        int fd = socket.release(ec);
        if (ec) return qv::fail(Error(ec.message()));
        // Asio left the socket non-blocking; make sure, libssh relies on it.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        if (ssh_options_set(session_, SSH_OPTIONS_FD, &fd) != SSH_OK) {
            ::close(fd);
            return qv::fail(library_error());
        }
        event_ = ssh_event_new();
        if (!event_) return qv::fail("could not create an SSH event loop");
        return {};
    }

    Error library_error() const {
        const char* text = session_ ? ssh_get_error(session_) : nullptr;
        return Error(text && *text ? text : "unknown SSH error");
    }

    // -- calls ---------------------------------------------------------------

    const Error* failure() const { return broken_ ? &*broken_ : nullptr; }

    std::uint64_t packets() const { return in_counter_.in_packets; }

    // Counted by libssh for every read of the socket.
    std::uint64_t socket_bytes() const { return socket_counter_.in_bytes; }

    bool input_may_wait(std::uint64_t bytes_before) const {
        return !socket_gone_ && !closed_ && socket_counter_.in_bytes - bytes_before >= kLibraryReadSize;
    }

    void end_call(std::uint64_t before) {
        if (closed_) return;
        start_watching();
        note_socket_state();
        if (in_counter_.in_packets != before) {
            packets_arrived();
            // That call may have taken another channel's data off the socket.
            wake_all();
        }
        arm_write();
    }

    std::optional<Error> stuck() const {
        if (!socket_gone_ && !closed_) return std::nullopt;
        Error e = library_error();
        if (e.message() == "unknown SSH error") return Error("the connection was closed");
        return e;
    }

    template <class Handler>
    void add_waiter(Handler handler, std::optional<Clock::time_point> until) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        asio::any_io_executor ex = asio::prefer(asio::get_associated_executor(handler, strand_),
                                                asio::execution::outstanding_work.tracked);
        if (closed_) {
            asio::post(ex, [h = std::move(handler)]() mutable { std::move(h)(asio::error::operation_aborted); });
            return;
        }
        const std::uint64_t id = next_waiter_id_++;
        if (slot.is_connected()) {
            slot.assign([weak = weak_from_this(), id](asio::cancellation_type type) {
                if (type == asio::cancellation_type::none) return;
                auto core = weak.lock();
                if (!core) return;
                asio::dispatch(core->strand_, [core, id] { core->cancel_waiter(id); });
            });
        }
        waiters_.push_back(Waiter{id, std::move(ex), std::move(handler), until});
        arm_timer();
    }

    void fail_connection(Error error) {
        if (!broken_) broken_ = std::move(error);
        wake_all();
    }

    // -- keepalive -----------------------------------------------------------

    void start_keepalive(KeepaliveSettings settings) {
        keepalive_ = std::move(settings);
        last_receive_ = Clock::now();
        last_keepalive_ = {};
        unanswered_ = 0;
        arm_keepalive(last_receive_ + keepalive_->interval);
    }

    // -- shutdown ------------------------------------------------------------

    void shutdown() {
        if (closed_) return;
        closed_ = true;
        std::error_code ec;
        timer_.cancel();
        keepalive_timer_.cancel();
        descriptor_.cancel(ec);
        descriptor_.close(ec);
        auto waiters = std::move(waiters_);
        waiters_.clear();
        for (auto& w : waiters)
            asio::post(w.executor, [h = std::move(w.handler)]() mutable { h(asio::error::operation_aborted); });
        release_session();
    }

private:
    struct Waiter {
        std::uint64_t id;
        asio::any_io_executor executor;  // tracks work while the call waits
        std::move_only_function<void(std::error_code)> handler;
        std::optional<Clock::time_point> until;
    };

    void release_session() {
        if (event_) {
            if (watching_ && session_) ssh_event_remove_session(event_, session_);
            ssh_event_free(event_);
            event_ = nullptr;
        }
        if (session_) {
            // Sends the disconnect message if it can and closes libssh's socket.
            ssh_disconnect(session_);
            ssh_free(session_);
            session_ = nullptr;
        }
    }

    void wake_all() {
        if (waiters_.empty()) return;
        auto waiters = std::move(waiters_);
        waiters_.clear();
        for (auto& w : waiters) asio::post(w.executor, [h = std::move(w.handler)]() mutable { h({}); });
    }

    void cancel_waiter(std::uint64_t id) {
        auto it = std::find_if(waiters_.begin(), waiters_.end(), [id](const Waiter& w) { return w.id == id; });
        if (it == waiters_.end()) return;
        Waiter w = std::move(*it);
        waiters_.erase(it);
        asio::post(w.executor, [h = std::move(w.handler)]() mutable { h(asio::error::operation_aborted); });
    }

    // One timer wakes every waiter at the earliest of the fallback time and
    // their own limits.
    void arm_timer() {
        if (waiters_.empty() || closed_) return;
        Clock::time_point at = Clock::now() + kFallbackWake;
        for (const auto& w : waiters_)
            if (w.until && *w.until < at) at = *w.until;
        if (timer_armed_ && timer_at_ <= at) return;
        timer_armed_ = true;
        timer_at_ = at;
        const std::uint64_t generation = ++timer_generation_;
        timer_.expires_at(at);
        timer_.async_wait(asio::bind_executor(strand_, [self = shared_from_this(), generation](std::error_code ec) {
            if (generation != self->timer_generation_) return;  // re-armed since
            self->timer_armed_ = false;
            if (ec || self->closed_) return;
            self->pump_input();
            self->wake_all();
        }));
    }

    // The socket is watched from the first ssh_connect call on (libssh sets
    // it up there) through a duplicate, so Asio never closes libssh's socket.
    void start_watching() {
        if (watching_ || closed_ || !session_) return;
        socket_t fd = ssh_get_fd(session_);
        if (fd == SSH_INVALID_SOCKET) return;
        int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) return;  // the fallback timer still drives the calls
        std::error_code ec;
        descriptor_.assign(copy, ec);
        if (ec) {
            ::close(copy);
            return;
        }
        if (ssh_event_add_session(event_, session_) != SSH_OK) return;
        watching_ = true;
        arm_read();
        pump();
    }

    // Readiness comes edge-triggered: the wait is always re-armed before the
    // socket is read, so no arrival goes unnoticed.
    void arm_read() {
        if (!watching_ || closed_ || socket_gone_ || read_armed_) return;
        read_armed_ = true;
        descriptor_.async_wait(asio::posix::stream_descriptor::wait_read,
                               asio::bind_executor(strand_, [self = shared_from_this()](std::error_code ec) {
                                   self->read_armed_ = false;
                                   if (ec || self->closed_) return;
                                   self->arm_read();
                                   self->pump_input();
                               }));
    }

    void arm_write() {
        if (!watching_ || closed_ || socket_gone_ || write_armed_) return;
        if (!(ssh_get_poll_flags(session_) & SSH_WRITE_PENDING)) return;
        write_armed_ = true;
        descriptor_.async_wait(asio::posix::stream_descriptor::wait_write,
                               asio::bind_executor(strand_, [self = shared_from_this()](std::error_code ec) {
                                   self->write_armed_ = false;
                                   if (ec || self->closed_) return;
                                   self->pump();
                                   self->wake_all();
                               }));
        // Room that opened before the wait was queued raises no new edge.
        pollfd p{descriptor_.native_handle(), POLLOUT, 0};
        if (::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT))
            asio::post(strand_, [self = shared_from_this()] {
                if (self->closed_) return;
                self->pump();
                self->wake_all();
            });
    }

    // Takes what has arrived off the socket, a bounded turn at a time, and
    // wakes the waiters only when whole packets came of it: a partial packet
    // changes nothing a step could see. What libssh holds is bounded by the
    // channels' windows.
    void pump_input() {
        if (closed_ || socket_gone_ || !watching_) return;
        const std::uint64_t packets_before = in_counter_.in_packets;
        bool more = false;
        for (int reads = 0; reads < kReadsPerPump; ++reads) {
            const std::uint64_t bytes_before = socket_bytes();
            pump();
            more = input_may_wait(bytes_before);
            if (!more) break;
        }
        if (in_counter_.in_packets != packets_before) wake_all();
        if (more && !pump_posted_) {
            // No new edge announces what is still in the socket; it matters
            // only to a call that still waits once the woken ones have run.
            pump_posted_ = true;
            asio::post(strand_, [self = shared_from_this()] {
                self->pump_posted_ = false;
                if (!self->waiters_.empty()) self->pump_input();
            });
        }
    }

    // Lets libssh read what has arrived and write what it holds, without
    // waiting; packets for any channel land in that channel's buffer.
    void pump() {
        if (closed_ || socket_gone_ || !watching_) return;
        const std::uint64_t before = in_counter_.in_packets;
        ssh_event_dopoll(event_, 0);
        note_socket_state();
        if (in_counter_.in_packets != before) packets_arrived();
        arm_write();
    }

    void note_socket_state() {
        if (socket_gone_ || !session_) return;
        if (ssh_get_fd(session_) == SSH_INVALID_SOCKET || (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR))) {
            socket_gone_ = true;
            std::error_code ec;
            descriptor_.cancel(ec);
            wake_all();
        }
    }

    void packets_arrived() {
        last_receive_ = Clock::now();
        unanswered_ = 0;
    }

    void arm_keepalive(Clock::time_point at) {
        keepalive_timer_.expires_at(at);
        keepalive_timer_.async_wait(asio::bind_executor(strand_, [self = shared_from_this()](std::error_code ec) {
            if (ec || self->closed_) return;
            self->keepalive_tick();
        }));
    }

    void keepalive_tick() {
        if (!keepalive_ || broken_ || socket_gone_) return;
        const auto now = Clock::now();
        const auto due = std::max(last_receive_, last_keepalive_) + keepalive_->interval;
        if (now < due) {
            arm_keepalive(due);
            return;
        }
        if (unanswered_ >= keepalive_->max_unanswered) {
            fail_connection(keepalive_->give_up);
            return;
        }
        const std::uint64_t before = in_counter_.in_packets;
        // libssh keeps one global request pending: the first call may only
        // take an earlier answer, the second then sends the new request.
        ssh_send_keepalive(session_);
        ssh_send_keepalive(session_);
        ++unanswered_;
        last_keepalive_ = now;
        end_call(before);
        arm_keepalive(now + keepalive_->interval);
    }

    SshStrand strand_;
    ssh_session session_ = nullptr;
    ssh_event event_ = nullptr;
    ssh_counter_struct in_counter_{};
    ssh_counter_struct socket_counter_{};
    asio::posix::stream_descriptor descriptor_;
    bool watching_ = false;
    bool read_armed_ = false;
    bool write_armed_ = false;
    bool pump_posted_ = false;
    bool socket_gone_ = false;
    bool closed_ = false;
    std::optional<Error> broken_;

    std::vector<Waiter> waiters_;
    std::uint64_t next_waiter_id_ = 1;
    asio::steady_timer timer_;
    bool timer_armed_ = false;
    Clock::time_point timer_at_{};
    std::uint64_t timer_generation_ = 0;

    std::optional<KeepaliveSettings> keepalive_;
    asio::steady_timer keepalive_timer_;
    Clock::time_point last_receive_{};
    Clock::time_point last_keepalive_{};
    int unanswered_ = 0;
};

// -- SshConnection -------------------------------------------------------------

Result<std::shared_ptr<SshConnection>> SshConnection::create(SshStrand strand, asio::ip::tcp::socket socket,
                                                             const ConnectionSettings& settings) {
    auto core = std::make_shared<Core>(std::move(strand));
    if (auto r = core->init(std::move(socket), settings); !r) return std::unexpected(std::move(r.error()));
    return std::shared_ptr<SshConnection>(new SshConnection(std::move(core)));
}

SshConnection::SshConnection(std::shared_ptr<Core> core) : core_(std::move(core)) {}

SshConnection::~SshConnection() {
    auto core = std::move(core_);
    SshStrand strand = core->strand();
    asio::dispatch(strand, [core = std::move(core)] { core->shutdown(); });
}

const SshStrand& SshConnection::strand() const { return core_->strand(); }
ssh_session SshConnection::session() const { return core_->session(); }
Error SshConnection::library_error() const { return core_->library_error(); }
void SshConnection::start_keepalive(KeepaliveSettings settings) { core_->start_keepalive(std::move(settings)); }
void SshConnection::fail(Error error) { core_->fail_connection(std::move(error)); }
std::uint64_t SshConnection::packets_received() const { return core_->packets(); }
std::uint64_t SshConnection::bytes_received() const { return core_->socket_bytes(); }
bool SshConnection::input_may_wait(std::uint64_t bytes_before) const { return core_->input_may_wait(bytes_before); }

std::optional<Error> SshConnection::broken() const {
    if (const Error* e = core_->failure()) return *e;
    return core_->stuck();
}

const Error* SshConnection::failure() const { return core_->failure(); }
std::uint64_t SshConnection::begin_call() const { return core_->packets(); }
void SshConnection::end_call(std::uint64_t packets_before) const { core_->end_call(packets_before); }
std::optional<Error> SshConnection::stuck() const { return core_->stuck(); }

asio::awaitable<void> SshConnection::wait(std::optional<Clock::time_point> until) const {
    // The core goes in as an argument: GCC 12 destroys a closure temporary
    // with non-trivial captures twice inside a co_await expression.
    co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::error_code)>(
        [](auto handler, std::shared_ptr<Core> core, std::optional<Clock::time_point> at) {
            core->add_waiter(std::move(handler), at);
        },
        asio::use_awaitable, core_, until);
}

asio::awaitable<Result<>> SshConnection::handshake(std::optional<CallLimit> limit) {
    ssh_session s = session();
    co_return co_await call(
        [this, s]() -> Attempt<void> {
            int rc = ssh_connect(s);
            if (rc == SSH_AGAIN) return std::nullopt;
            if (rc == SSH_OK) return Result<>{};
            return std::unexpected(library_error());
        },
        std::move(limit));
}

// -- SshChannel ----------------------------------------------------------------

SshChannel& SshChannel::operator=(SshChannel&& o) noexcept {
    if (this != &o) {
        reset();
        connection_ = std::move(o.connection_);
        channel_ = std::exchange(o.channel_, nullptr);
    }
    return *this;
}

void SshChannel::reset() {
    ssh_channel channel = std::exchange(channel_, nullptr);
    auto connection = std::move(connection_);
    if (!channel || !connection) return;
    SshStrand strand = connection->strand();
    asio::dispatch(strand, [connection = std::move(connection), channel] {
        connection->now([channel] { ssh_channel_free(channel); });
    });
}

asio::awaitable<Result<SshChannel>> open_session_channel(std::shared_ptr<SshConnection> connection) {
    ssh_channel raw = ssh_channel_new(connection->session());
    if (!raw) co_return std::unexpected(connection->library_error());
    SshChannel channel(connection, raw);
    auto opened = co_await connection->call([&]() -> Attempt<void> {
        int rc = ssh_channel_open_session(raw);
        if (rc == SSH_AGAIN) return std::nullopt;
        if (rc == SSH_OK) return Result<>{};
        return std::unexpected(connection->library_error());
    });
    if (!opened) co_return std::unexpected(std::move(opened.error()));
    co_return channel;
}

}  // namespace qv
