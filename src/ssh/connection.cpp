#include "ssh/connection.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libssh/server.h>  // ssh_send_keepalive lives there, though clients may use it

#include <algorithm>
#include <cerrno>
#include <functional>
#include <thread>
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

#include "platform/fd.h"
#include "ssh/known_hosts.h"

// A socket given through SSH_OPTIONS_FD is left open by ssh_disconnect from
// 0.10 on; release_session relies on that.
static_assert(LIBSSH_VERSION_INT >= SSH_VERSION_INT(0, 10, 0), "libssh 0.10 or later is needed");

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

// Bytes taken off the socket since the last wake-up that mark a stream; the
// batch the socket then gathers before it reports input; and how long at
// most a stream's tail waits for a batch that does not come.
constexpr std::uint64_t kStreamBytes = 64 * 1024;
constexpr int kLowWater = 128 * 1024;
constexpr auto kLowWaterWait = std::chrono::milliseconds(1);
// How long after typed input no batch is waited for: its echo comes at once.
constexpr auto kTypedAnswerWait = std::chrono::milliseconds(250);
// The most write_now() takes: a burst of keys, not a paste.
constexpr std::size_t kWriteNowLimit = 4096;

// The connection whose session is lent to this thread (a try of
// call_blocking()): it already has the session whole and takes no lock,
// since the strand may hold it while it waits for this thread.
thread_local const void* t_lent_here = nullptr;

// libssh reads known_hosts itself during the key exchange (to prefer the key
// types it holds), blocking and whole. It gets the file only when that is a
// regular one of a size our own reader takes; otherwise a path that cannot
// exist, and our own lookup says what is wrong with the file.
std::string known_hosts_for_libssh(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) <= kKnownHostsFileLimit)
        return path;
    return "/nonexistent/quorvane/known_hosts";
}

}  // namespace

// Everything of one connection, used on its strand, and by write_now()
// between the strand's turns: every entry takes the lock. The watchers (the
// socket readiness waits and the timers) hold the core; the handles
// (SshConnection) hold it too, and the last handle shuts it down.
class SshConnection::Core : public std::enable_shared_from_this<Core> {
public:
    using Held = std::unique_lock<std::recursive_mutex>;

    // The strand's own scheduling is a continuation of the handler that ran:
    // it stays on that worker instead of waking the other one for each turn.
    explicit Core(SshStrand strand)
        : strand_(asio::prefer(std::move(strand), asio::execution::relationship.continuation)),
          descriptor_(strand_),
          timer_(strand_),
          keepalive_timer_(strand_),
          low_water_timer_(strand_),
          lend_signal_(strand_) {}

    ~Core() {
        const Held held = hold();
        // Only at the end of the program can a try still have the session.
        join_try(true);
        release_session();
    }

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
        const std::string known_hosts = known_hosts_for_libssh(settings.known_hosts);
        if (ssh_options_set(session_, SSH_OPTIONS_HOST, settings.host.c_str()) != SSH_OK ||
            ssh_options_set(session_, SSH_OPTIONS_PORT, &port) != SSH_OK ||
            ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no) != SSH_OK ||
            ssh_options_set(session_, SSH_OPTIONS_KNOWNHOSTS, known_hosts.c_str()) != SSH_OK ||
            ssh_options_set(session_, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, no_global.c_str()) != SSH_OK ||
            ssh_options_set(session_, SSH_OPTIONS_NODELAY, &one) != SSH_OK)
            return qv::fail(library_error());

        std::error_code ec;
        socket.set_option(asio::ip::tcp::no_delay(true), ec);  // best effort
        Fd owned(socket.release(ec));
        if (ec) return qv::fail(Error(ec.message()));
        int fd = owned.get();
        // Non-blocking until libssh sees it connected; libssh then makes it
        // blocking, and reads or writes only after a poll said it may.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        if (ssh_options_set(session_, SSH_OPTIONS_FD, &fd) != SSH_OK) return qv::fail(library_error());
        socket_fd_ = owned.release();
        event_ = ssh_event_new();
        if (!event_) return qv::fail("could not create an SSH event loop");
        return {};
    }

    Held hold() const { return t_lent_here == this ? Held() : Held(mutex_); }

    Error library_error() const {
        const Held held = hold();
        const char* text = session_ ? ssh_get_error(session_) : nullptr;
        return Error(text && *text ? text : "unknown SSH error");
    }

    // -- calls ---------------------------------------------------------------

    const Error* failure() const { return broken_ ? &*broken_ : nullptr; }

    std::uint64_t packets() const {
        const Held held = hold();
        return in_counter_.in_packets;
    }

    // Counted by libssh for every read of the socket.
    std::uint64_t socket_bytes() const {
        const Held held = hold();
        return socket_counter_.in_bytes;
    }

    bool input_may_wait(std::uint64_t bytes_before) const {
        const Held held = hold();
        return !socket_gone_ && !closed_ && socket_counter_.in_bytes - bytes_before >= kLibraryReadSize;
    }

    // Before any libssh call: libssh reads the socket in blocking mode once
    // a poll has said it may, and a raised mark would make such a read wait
    // for a whole 4 KiB the poll never promised.
    std::uint64_t begin_call() {
        const Held held = hold();
        lower_low_water();
        return in_counter_.in_packets;
    }

    // Called inside a step, so the mark is already down (begin_call).
    void typed_input_sent() {
        const Held held = hold();
        typed_until_ = Clock::now() + kTypedAnswerWait;
    }

    std::size_t write_now(ssh_channel channel, std::span<const std::uint8_t> bytes) {
        const Held held(mutex_, std::try_to_lock);
        if (!held.owns_lock() || closed_ || lent_ || broken_ || socket_gone_ || !watching_ || low_water_ || !session_)
            return 0;
        if (bytes.empty() || bytes.size() > kWriteNowLimit) return 0;
        if ((ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0) return 0;
        if (ssh_channel_is_open(channel) == 0 || ssh_channel_window_size(channel) < bytes.size()) return 0;
        // libssh sends in blocking mode: only a socket with room takes the
        // packet without holding this thread.
        pollfd room{socket_copy_.get(), POLLOUT, 0};
        if (::poll(&room, 1, 0) != 1 || (room.revents & POLLOUT) == 0) return 0;
        const std::uint64_t before = in_counter_.in_packets;
        const std::uint64_t bytes_before = socket_counter_.in_bytes;
        const int n = ssh_channel_write(channel, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        if (n > 0) typed_input_sent();
        // A write that read from the socket, left some of its own unsent or
        // failed is for the strand to take up; one that only sent leaves
        // nothing for it (and wakes no worker).
        const bool only_sent = n > 0 && socket_counter_.in_bytes == bytes_before && in_counter_.in_packets == before &&
                               (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) == 0 && !library_socket_closed();
        if (!only_sent) asio::post(strand_, [self = shared_from_this(), before] { self->end_call(before); });
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }

    void end_call(std::uint64_t before) {
        const Held held = hold();
        if (closed_ || lent_) return;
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
        const Held held = hold();
        if (!socket_gone_ && !closed_) return std::nullopt;
        Error e = library_error();
        if (e.message() == "unknown SSH error") return Error("the connection was closed");
        return e;
    }

    template <class Handler>
    void add_waiter(Handler handler, std::optional<Clock::time_point> until) {
        const Held held = hold();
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
                asio::dispatch(core->strand_, [core, id] {
                    const Held core_held = core->hold();
                    core->cancel_waiter(id);
                });
            });
        }
        waiters_.push_back(Waiter{id, std::move(ex), std::move(handler), until});
        arm_timer();
        raise_low_water();
    }

    // ssh_connect is about to take the socket into libssh's own; from then
    // on libssh may close it itself.
    void connecting() { socket_in_libssh_ = true; }

    // -- tries on a thread of their own ----------------------------------------

    bool lent() const { return lent_; }

    // Hands the session to a thread of its own for one run of `work`; the
    // handler runs once the thread is done and the session is back here.
    template <class Handler>
    void lend(Handler handler, std::function<void()> work, std::function<void()> interrupt) {
        const Held held = hold();
        asio::any_io_executor ex = asio::prefer(asio::get_associated_executor(handler, strand_),
                                                asio::execution::outstanding_work.tracked);
        std::move_only_function<void()> done = [ex, h = std::move(handler)]() mutable {
            asio::post(ex, std::move(h));
        };
        if (closed_ || lent_) {  // the caller looks again
            done();
            return;
        }
        const std::uint64_t before = in_counter_.in_packets;
        lower_low_water();  // the try's blocking polls must see every byte
        lend_work_ = std::move(work);
        if (!arm_lend_signal()) {
            // No signal to be had: the try runs here, like any other.
            lend_work_();
            lend_work_ = nullptr;
            end_call(before);
            done();
            return;
        }
        lent_ = true;
        lend_before_ = before;
        lend_done_ = std::move(done);
        lend_interrupt_ = std::move(interrupt);
        try {
            lend_thread_ = std::thread([this, fd = lend_signal_.native_handle()] {
                pthread_setname_np(pthread_self(), "qv-ssh-wait");
                t_lent_here = this;
                lend_work_();
                t_lent_here = nullptr;
                const std::uint64_t one = 1;
                while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
                }
            });
        } catch (const std::system_error&) {
            lent_ = false;
            lend_interrupt_ = nullptr;
            lend_work_();
            lend_work_ = nullptr;
            end_call(before);
            std::exchange(lend_done_, nullptr)();
        }
    }

    // Frees a channel now, or once a try has given the session back.
    void free_channel(ssh_channel channel) {
        const Held held = hold();
        if (closed_ || !session_) return;  // ssh_free took the channels with the session
        if (lent_) {
            deferred_frees_.push_back(channel);
            return;
        }
        const std::uint64_t before = begin_call();
        ssh_channel_free(channel);
        end_call(before);
    }

    void fail_connection(Error error) {
        const Held held = hold();
        if (!broken_) broken_ = std::move(error);
        wake_all();
    }

    // -- keepalive -----------------------------------------------------------

    void start_keepalive(KeepaliveSettings settings) {
        const Held held = hold();
        keepalive_ = std::move(settings);
        last_receive_ = Clock::now();
        last_keepalive_ = {};
        unanswered_ = 0;
        arm_keepalive(last_receive_ + keepalive_->interval);
    }

    // -- shutdown ------------------------------------------------------------

    void shutdown() {
        const Held held = hold();
        if (closed_) return;
        join_try(true);
        if (auto done = std::exchange(lend_done_, nullptr)) done();
        closed_ = true;
        std::error_code ec;
        timer_.cancel();
        keepalive_timer_.cancel();
        // While the copy is still open: release_session's last libssh calls
        // must not read under a raised mark.
        lower_low_water();
        descriptor_.cancel(ec);
        descriptor_.close(ec);
        socket_copy_.reset();
        lend_signal_.close(ec);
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

    bool arm_lend_signal() {
        if (!lend_signal_.is_open()) {
            // An eventfd, not a post: the thread never touches Asio, so it is
            // harmless even when the runtime goes before the thread ends.
            Fd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
            if (!fd) return false;
            std::error_code ec;
            lend_signal_.assign(fd.get(), ec);
            if (ec) return false;
            (void)fd.release();  // the descriptor object has it now
        }
        lend_signal_.async_wait(asio::posix::stream_descriptor::wait_read,
                                asio::bind_executor(strand_, [self = shared_from_this()](std::error_code ec) {
                                    const Held held = self->hold();
                                    if (ec || !self->lent_) return;
                                    std::uint64_t count = 0;
                                    [[maybe_unused]] ssize_t n =
                                        ::read(self->lend_signal_.native_handle(), &count, sizeof count);
                                    self->take_back_session();
                                }));
        return true;
    }

    // Joins the thread of a try; `interrupting` first asks a try that may
    // still wait to stop waiting.
    void join_try(bool interrupting) {
        if (!lent_) return;
        if (interrupting && lend_interrupt_) lend_interrupt_();
        if (lend_thread_.joinable()) lend_thread_.join();
        lent_ = false;
        lend_work_ = nullptr;
        lend_interrupt_ = nullptr;
    }

    // The try is over: the session is back, what the socket brought
    // meanwhile is taken in, and the try's caller goes on.
    void take_back_session() {
        join_try(false);
        if (!closed_ && session_) {
            for (ssh_channel channel : std::exchange(deferred_frees_, {})) ssh_channel_free(channel);
            end_call(lend_before_);
            pump_input();
            wake_all();
            arm_read();
        }
        if (auto done = std::exchange(lend_done_, nullptr)) done();
    }

    void release_session() {
        deferred_frees_.clear();
        lower_low_water();
        if (event_) {
            if (watching_ && session_) {
                // Writes what libssh still holds and lets it see that the
                // socket takes more, so the disconnect message goes out now.
                if (!socket_gone_) ssh_event_dopoll(event_, 0);
                ssh_event_remove_session(event_, session_);
            }
            ssh_event_free(event_);
            event_ = nullptr;
        }
        // Whose the socket is. libssh 0.10 leaves a socket it was given
        // (SSH_OPTIONS_FD) open in ssh_disconnect, but closes it itself on
        // its error paths (the server went away), and then forgets it: its
        // number may already be another thread's and must not be touched.
        const bool ours_to_close =
            socket_fd_ >= 0 && (!socket_in_libssh_ || (session_ && ssh_get_fd(session_) == socket_fd_));
        if (session_) {
            ssh_disconnect(session_);
            ssh_free(session_);
            session_ = nullptr;
        }
        if (ours_to_close) ::close(socket_fd_);
        socket_fd_ = -1;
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
            const Held held = self->hold();
            if (generation != self->timer_generation_) return;  // re-armed since
            self->timer_armed_ = false;
            if (ec || self->closed_) return;
            self->pump_input();
            self->wake_all();
            self->arm_read();
        }));
    }

    // The socket is watched from the first ssh_connect call on (libssh sets
    // it up there) through a duplicate, so Asio never closes libssh's socket.
    // Asio does not watch the duplicate itself but an epoll set of ours that
    // holds it one-shot: Asio would keep the socket edge-triggered and wake
    // its idle worker for every packet that arrives while this strand is
    // busy reading anyway, and the sender pays for each of those wake-ups.
    // Here an arrival wakes a worker only while a watch is armed.
    void start_watching() {
        if (watching_ || closed_ || lent_ || !session_) return;
        socket_t fd = ssh_get_fd(session_);
        if (fd == SSH_INVALID_SOCKET) return;
        Fd copy(fcntl(fd, F_DUPFD_CLOEXEC, 0));
        Fd watch(::epoll_create1(EPOLL_CLOEXEC));
        if (!copy || !watch) return;  // the fallback timer still drives the calls
        epoll_event ev{};
        ev.events = EPOLLONESHOT;  // added quiet; arming says what to report
        if (::epoll_ctl(watch.get(), EPOLL_CTL_ADD, copy.get(), &ev) != 0) return;
        std::error_code ec;
        descriptor_.assign(watch.get(), ec);
        if (ec) return;
        (void)watch.release();  // the descriptor object has it now
        socket_copy_ = std::move(copy);
        if (ssh_event_add_session(event_, session_) != SSH_OK) return;
        watching_ = true;
        arm_read();
        pump();
    }

    // Adds `events` to what the watch reports. The one-shot entry reports
    // once and is then quiet until armed again; arming looks at the socket
    // at once, so what came before is not missed.
    void arm_watch(std::uint32_t events) {
        if (!watching_ || closed_ || socket_gone_) return;
        // The wait is queued before the arming: Asio sees our set's
        // readiness edge-triggered, and an edge raised with no wait queued
        // reaches nobody.
        const bool new_wait = !watch_waiting_;
        if (new_wait) {
            watch_waiting_ = true;
            descriptor_.async_wait(asio::posix::stream_descriptor::wait_read,
                                   asio::bind_executor(strand_, [self = shared_from_this()](std::error_code ec) {
                                       const Held held = self->hold();
                                       self->watch_waiting_ = false;
                                       if (ec || self->closed_) return;
                                       self->on_watch();
                                   }));
        }
        const std::uint32_t wanted = armed_events_ | events;
        if (wanted != armed_events_) {
            epoll_event ev{};
            ev.events = wanted | EPOLLONESHOT;
            if (::epoll_ctl(descriptor_.native_handle(), EPOLL_CTL_MOD, socket_copy_.get(), &ev) != 0) return;
            armed_events_ = wanted;
        }
        if (new_wait && armed_events_ != 0) {
            // Armed before this wait was queued: an edge may have gone by.
            pollfd p{descriptor_.native_handle(), POLLIN, 0};
            if (::poll(&p, 1, 0) == 1) post_watch();
        }
    }

    void post_watch() {
        if (watch_posted_) return;
        watch_posted_ = true;
        asio::post(strand_, [self = shared_from_this()] {
            const Held held = self->hold();
            self->watch_posted_ = false;
            if (!self->closed_ && self->watching_) self->on_watch();
        });
    }

    // While a stream arrives faster than it is taken, the socket reports
    // input only once a batch has gathered (or a moment has passed, for the
    // stream's tail): each wake-up costs the sender too, and a packet at a
    // time the reader sleeps and is woken for every one of them. Raised only
    // while no libssh call runs (begin_call lowers it).
    void raise_low_water() {
        const std::uint64_t taken = socket_bytes() - bytes_at_wake_;
        if (low_water_ || taken < kStreamBytes || !watching_ || lent_ || closed_ || socket_gone_) return;
        if (Clock::now() < typed_until_) return;
        // A mark the receive buffer cannot hold would make the kernel grow
        // the buffer and clamp the window to the mark.
        int buffer = 0;
        socklen_t size = sizeof buffer;
        if (::getsockopt(socket_copy_.get(), SOL_SOCKET, SO_RCVBUF, &buffer, &size) != 0) return;
        const int mark = std::min(kLowWater, buffer / 4);
        if (mark < kLowWater / 4) return;
        if (::setsockopt(socket_copy_.get(), SOL_SOCKET, SO_RCVLOWAT, &mark, sizeof mark) != 0) return;
        low_water_ = true;
        low_water_timer_.expires_after(kLowWaterWait);
        low_water_timer_.async_wait(asio::bind_executor(strand_, [self = shared_from_this()](std::error_code ec) {
            const Held held = self->hold();
            if (ec || self->closed_) return;
            // The stream paused: what is there is reported now, and what
            // comes next must show itself a stream again.
            self->lower_low_water();
            self->bytes_at_wake_ = self->socket_bytes();
        }));
    }

    void lower_low_water() {
        if (!low_water_) return;
        low_water_ = false;
        low_water_timer_.cancel();
        const int one = 1;
        if (socket_copy_) ::setsockopt(socket_copy_.get(), SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one);
    }

    void on_watch() {
        lower_low_water();  // what it reports is read whole
        bytes_at_wake_ = socket_bytes();
        epoll_event ev{};
        if (::epoll_wait(descriptor_.native_handle(), &ev, 1, 0) != 1) {
            arm_watch(0);  // nothing to report after all: wait on
            return;
        }
        armed_events_ = 0;  // reported, so quiet now, whatever was armed
        if (ev.events & ~static_cast<std::uint32_t>(EPOLLOUT)) pump_input();
        if (ev.events & EPOLLOUT) {
            pump();
            wake_all();
        }
        arm_write();
        // Reading is armed again once the calls just woken have run: while
        // they find more they read the socket themselves. While the session
        // is lent nothing reads here, and it is armed when it comes back.
        post_arm_read();
    }

    void arm_read() {
        if (lent_) return;
        raise_low_water();
        arm_watch(EPOLLIN);
    }

    void post_arm_read() {
        if (arm_posted_) return;
        arm_posted_ = true;
        asio::post(strand_, [self = shared_from_this()] {
            const Held held = self->hold();
            self->arm_posted_ = false;
            if (!self->closed_) self->arm_read();
        });
    }

    void arm_write() {
        if (!watching_ || closed_ || lent_ || socket_gone_) return;
        if (!(ssh_get_poll_flags(session_) & SSH_WRITE_PENDING)) return;
        arm_watch(EPOLLOUT);
    }

    // Takes what has arrived off the socket, a bounded turn at a time, and
    // wakes the waiters only when whole packets came of it: a partial packet
    // changes nothing a step could see. What libssh holds is bounded by the
    // channels' windows.
    void pump_input() {
        if (closed_ || lent_ || socket_gone_ || !watching_) return;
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
                const Held held = self->hold();
                self->pump_posted_ = false;
                if (!self->waiters_.empty()) self->pump_input();
            });
        }
    }

    // Lets libssh read what has arrived and write what it holds, without
    // waiting; packets for any channel land in that channel's buffer.
    void pump() {
        if (closed_ || lent_ || socket_gone_ || !watching_) return;
        const std::uint64_t before = begin_call();
        ssh_event_dopoll(event_, 0);
        note_socket_state();
        if (in_counter_.in_packets != before) packets_arrived();
        arm_write();
    }

    bool library_socket_closed() const {
        return ssh_get_fd(session_) == SSH_INVALID_SOCKET ||
               (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
    }

    void note_socket_state() {
        if (socket_gone_ || lent_ || !session_) return;
        if (library_socket_closed()) {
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
            const Held held = self->hold();
            if (ec || self->closed_) return;
            self->keepalive_tick();
        }));
    }

    void keepalive_tick() {
        if (!keepalive_ || broken_ || socket_gone_) return;
        const auto now = Clock::now();
        if (lent_) {  // the session is a try's; look again soon
            arm_keepalive(now + kFallbackWake);
            return;
        }
        const auto due = std::max(last_receive_, last_keepalive_) + keepalive_->interval;
        if (now < due) {
            arm_keepalive(due);
            return;
        }
        if (unanswered_ >= keepalive_->max_unanswered) {
            fail_connection(keepalive_->give_up);
            return;
        }
        const std::uint64_t before = begin_call();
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
    // Held by every turn of the strand and by write_now(); recursive, as
    // a step may call the connection again.
    mutable std::recursive_mutex mutex_;
    ssh_session session_ = nullptr;
    int socket_fd_ = -1;             // the connected socket, given to libssh
    bool socket_in_libssh_ = false;  // ssh_connect has taken it into libssh's own socket
    ssh_event event_ = nullptr;
    ssh_counter_struct in_counter_{};
    ssh_counter_struct socket_counter_{};
    asio::posix::stream_descriptor descriptor_;  // our epoll set that watches socket_copy_
    Fd socket_copy_;
    std::uint32_t armed_events_ = 0;
    bool watching_ = false;
    bool watch_waiting_ = false;
    bool watch_posted_ = false;
    bool arm_posted_ = false;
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
    asio::steady_timer low_water_timer_;
    bool low_water_ = false;              // the socket's low-water mark is raised
    std::uint64_t bytes_at_wake_ = 0;    // socket_bytes() when the watch last woke us
    Clock::time_point typed_until_{};   // till then, no batches: an echo is awaited
    Clock::time_point last_receive_{};
    Clock::time_point last_keepalive_{};
    int unanswered_ = 0;

    // A try on a thread of its own (lend): while lent_, nothing here
    // touches the session.
    bool lent_ = false;
    std::thread lend_thread_;
    std::function<void()> lend_work_;
    std::function<void()> lend_interrupt_;
    std::move_only_function<void()> lend_done_;
    std::uint64_t lend_before_ = 0;
    asio::posix::stream_descriptor lend_signal_;
    std::vector<ssh_channel> deferred_frees_;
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
void SshConnection::typed_input_sent() { core_->typed_input_sent(); }
std::size_t SshConnection::write_now(ssh_channel channel, std::span<const std::uint8_t> bytes) {
    return core_->write_now(channel, bytes);
}
std::unique_lock<std::recursive_mutex> SshConnection::hold() const { return core_->hold(); }
std::uint64_t SshConnection::packets_received() const { return core_->packets(); }
std::uint64_t SshConnection::bytes_received() const { return core_->socket_bytes(); }
bool SshConnection::input_may_wait(std::uint64_t bytes_before) const { return core_->input_may_wait(bytes_before); }

std::optional<Error> SshConnection::broken() const {
    if (const Error* e = core_->failure()) return *e;
    return core_->stuck();
}

const Error* SshConnection::failure() const { return core_->failure(); }
bool SshConnection::lent() const { return core_->lent(); }
void SshConnection::free_channel(ssh_channel channel) { core_->free_channel(channel); }
std::uint64_t SshConnection::begin_call() const { return core_->begin_call(); }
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

asio::awaitable<void> SshConnection::lend(std::function<void()> work, std::function<void()> interrupt) const {
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [](auto handler, std::shared_ptr<Core> core, std::function<void()> w, std::function<void()> i) {
            core->lend(std::move(handler), std::move(w), std::move(i));
        },
        asio::use_awaitable, core_, std::move(work), std::move(interrupt));
}

asio::awaitable<Result<>> SshConnection::handshake(std::optional<CallLimit> limit) {
    ssh_session s = session();
    core_->connecting();
    co_return co_await call_until_ok([s] { return ssh_connect(s); }, std::move(limit));
}

Attempt<void> SshConnection::ok_step(int rc) const {
    if (rc == SSH_AGAIN) return std::nullopt;
    if (rc == SSH_OK) return Result<>{};
    return std::unexpected(library_error());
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
    asio::dispatch(strand, [connection = std::move(connection), channel] { connection->free_channel(channel); });
}

asio::awaitable<Result<SshChannel>> open_session_channel(std::shared_ptr<SshConnection> connection) {
    ssh_channel raw = connection->now([&] { return ssh_channel_new(connection->session()); });
    if (!raw) co_return std::unexpected(connection->library_error());
    SshChannel channel(connection, raw);
    auto opened = co_await connection->call_until_ok([raw] { return ssh_channel_open_session(raw); });
    if (!opened) co_return std::unexpected(std::move(opened.error()));
    co_return channel;
}

}  // namespace qv
