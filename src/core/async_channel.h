#pragma once
// Channels for coroutines on the Asio runtime: unbounded multi-producer
// (make_async_channel) and single-value (make_oneshot). Sending never blocks
// and works from any thread; receiving is an awaitable.
//
// A waiting receive resumes on its own executor (never inside send()), keeps
// that executor's context running like any pending operation, and supports
// per-operation cancellation: when it loses a `recv() || timer` race it ends
// with asio::error::operation_aborted and leaves every value in the queue.
// A value is taken from the queue only by the completion that returns it, on
// the receiver's executor; run the racing coroutine on a strand (or a single
// thread) so the winner of `||` and that completion cannot interleave.
// Drop the senders, or end the receive, before destroying its io_context.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/error.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace qv {

namespace detail {

// The queue shared by the senders and the one receiver, with at most one
// waiting receive.
template <class T>
class AsyncQueue : public std::enable_shared_from_this<AsyncQueue<T>> {
public:
    using Handler = std::move_only_function<void(std::error_code, std::optional<T>)>;

    bool push(T value) {
        std::lock_guard lock(mutex_);
        if (!receiver_alive_) return false;
        queue_.push_back(std::move(value));
        wake_locked();
        return true;
    }

    void add_sender() {
        std::lock_guard lock(mutex_);
        ++senders_;
    }

    void drop_sender() {
        std::lock_guard lock(mutex_);
        if (--senders_ == 0) wake_locked();
    }

    void close_receiver() {
        std::deque<T> dropped;  // destroyed after the lock is released
        std::lock_guard lock(mutex_);
        receiver_alive_ = false;
        dropped.swap(queue_);
    }

    bool receiver_alive() const {
        std::lock_guard lock(mutex_);
        return receiver_alive_;
    }

    std::optional<T> try_pop() {
        std::optional<T> value;
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return value;
        value.emplace(std::move(queue_.front()));
        queue_.pop_front();
        return value;
    }

    // No sender is left and nothing is queued: every later receive gives none.
    bool finished() const {
        std::lock_guard lock(mutex_);
        return senders_ == 0 && queue_.empty();
    }

    template <class CompletionHandler>
    void start_wait(CompletionHandler handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        asio::any_io_executor executor = asio::prefer(asio::get_associated_executor(handler),
                                                      asio::execution::outstanding_work.tracked);
        std::lock_guard lock(mutex_);
        if (waiter_) {
            // Only one receive may wait at a time.
            asio::post(executor, [h = std::move(handler)]() mutable {
                std::move(h)(asio::error::already_started, std::optional<T>());
            });
            return;
        }
        const std::uint64_t id = next_id_++;
        // Assigned before the waiter exists, so no completion can race it.
        if (slot.is_connected()) {
            slot.assign([weak = this->weak_from_this(), id](asio::cancellation_type type) {
                if (type == asio::cancellation_type::none) return;
                if (auto self = weak.lock()) self->cancel(id);
            });
        }
        waiter_.emplace(Waiter{id, std::move(executor), Handler(std::move(handler))});
        if (!queue_.empty() || senders_ == 0) wake_locked();
    }

private:
    struct Waiter {
        std::uint64_t id;
        asio::any_io_executor executor;  // tracks work while the receive waits
        Handler handler;
        bool cancelled = false;
        bool wake_posted = false;
    };

    void wake_locked() {
        if (!waiter_ || waiter_->wake_posted) return;
        waiter_->wake_posted = true;
        asio::post(waiter_->executor,
                   [self = this->shared_from_this(), id = waiter_->id] { self->complete(id); });
    }

    void cancel(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        if (!waiter_ || waiter_->id != id || waiter_->cancelled) return;
        waiter_->cancelled = true;
        wake_locked();
    }

    // Runs on the waiter's executor. The value leaves the queue only here.
    void complete(std::uint64_t id) {
        std::unique_lock lock(mutex_);
        if (!waiter_ || waiter_->id != id) return;
        std::error_code ec;
        std::optional<T> value;
        if (waiter_->cancelled) {
            ec = asio::error::operation_aborted;
        } else if (!queue_.empty()) {
            value.emplace(std::move(queue_.front()));
            queue_.pop_front();
        } else if (senders_ != 0) {
            // try_recv took the value in between: keep waiting.
            waiter_->wake_posted = false;
            return;
        }
        Waiter waiter = std::move(*waiter_);
        waiter_.reset();
        lock.unlock();
        waiter.handler(ec, std::move(value));
    }

    mutable std::mutex mutex_;
    std::deque<T> queue_;
    std::size_t senders_ = 1;
    bool receiver_alive_ = true;
    std::optional<Waiter> waiter_;
    std::uint64_t next_id_ = 1;
};

// Owns the queue, so the receive stays valid even if its receiver object is
// moved while it waits.
template <class T>
asio::awaitable<std::optional<T>> receive(std::shared_ptr<AsyncQueue<T>> queue) {
    if (!queue) co_return std::nullopt;  // a moved-from receiver
    // Already cancelled: take nothing.
    auto cs = co_await asio::this_coro::cancellation_state;
    if (cs.cancelled() != asio::cancellation_type::none)
        throw std::system_error(asio::error::operation_aborted);
    if (auto value = queue->try_pop()) co_return value;
    if (queue->finished()) co_return std::nullopt;
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable),
                                            void(std::error_code, std::optional<T>)>(
        [](auto handler, std::shared_ptr<AsyncQueue<T>> q) { q->start_wait(std::move(handler)); },
        asio::use_awaitable, queue);
}

}  // namespace detail

template <class T>
class AsyncSender;
template <class T>
class AsyncReceiver;
template <class T>
class OneShotSender;
template <class T>
class OneShotReceiver;

template <class T>
std::pair<AsyncSender<T>, AsyncReceiver<T>> make_async_channel();
template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot();

template <class T>
class AsyncSender {
public:
    AsyncSender(const AsyncSender& other) : queue_(other.queue_) {
        if (queue_) queue_->add_sender();
    }
    AsyncSender(AsyncSender&&) noexcept = default;
    AsyncSender& operator=(const AsyncSender& other) {
        if (this != &other) {
            release();
            queue_ = other.queue_;
            if (queue_) queue_->add_sender();
        }
        return *this;
    }
    AsyncSender& operator=(AsyncSender&& other) noexcept {
        if (this != &other) {
            release();
            queue_ = std::move(other.queue_);
        }
        return *this;
    }
    ~AsyncSender() { release(); }

    // Never blocks. False (and the value is dropped) once the receiver is gone.
    bool send(T value) const { return queue_ && queue_->push(std::move(value)); }

    bool is_closed() const { return !queue_ || !queue_->receiver_alive(); }

private:
    friend std::pair<AsyncSender<T>, AsyncReceiver<T>> make_async_channel<T>();
    explicit AsyncSender(std::shared_ptr<detail::AsyncQueue<T>> queue) : queue_(std::move(queue)) {}

    void release() {
        if (queue_) std::exchange(queue_, nullptr)->drop_sender();
    }

    std::shared_ptr<detail::AsyncQueue<T>> queue_;
};

template <class T>
class AsyncReceiver {
public:
    AsyncReceiver(AsyncReceiver&&) noexcept = default;
    AsyncReceiver& operator=(AsyncReceiver&& other) noexcept {
        if (this != &other) {
            close();
            queue_ = std::move(other.queue_);
        }
        return *this;
    }
    AsyncReceiver(const AsyncReceiver&) = delete;
    AsyncReceiver& operator=(const AsyncReceiver&) = delete;
    ~AsyncReceiver() { close(); }

    // The next value; none once every sender is gone and the queue is empty.
    // Cancelled: throws std::system_error(asio::error::operation_aborted).
    asio::awaitable<std::optional<T>> recv() { return detail::receive(queue_); }

    std::optional<T> try_recv() { return queue_ ? queue_->try_pop() : std::nullopt; }

private:
    friend std::pair<AsyncSender<T>, AsyncReceiver<T>> make_async_channel<T>();
    explicit AsyncReceiver(std::shared_ptr<detail::AsyncQueue<T>> queue) : queue_(std::move(queue)) {}

    void close() {
        if (queue_) std::exchange(queue_, nullptr)->close_receiver();
    }

    std::shared_ptr<detail::AsyncQueue<T>> queue_;
};

template <class T>
std::pair<AsyncSender<T>, AsyncReceiver<T>> make_async_channel() {
    auto queue = std::make_shared<detail::AsyncQueue<T>>();
    return {AsyncSender<T>(queue), AsyncReceiver<T>(std::move(queue))};
}

template <class T>
class OneShotSender {
public:
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&& other) noexcept {
        if (this != &other) {
            release();
            queue_ = std::move(other.queue_);
        }
        return *this;
    }
    OneShotSender(const OneShotSender&) = delete;
    OneShotSender& operator=(const OneShotSender&) = delete;
    ~OneShotSender() { release(); }

    // Once. False (and the value is dropped) when the receiver is gone.
    bool send(T value) && {
        if (!queue_) return false;
        auto queue = std::exchange(queue_, nullptr);
        const bool sent = queue->push(std::move(value));
        queue->drop_sender();
        return sent;
    }

    // The receiver is gone, or this sender was used.
    bool is_closed() const { return !queue_ || !queue_->receiver_alive(); }

private:
    friend std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot<T>();
    explicit OneShotSender(std::shared_ptr<detail::AsyncQueue<T>> queue) : queue_(std::move(queue)) {}

    void release() {
        if (queue_) std::exchange(queue_, nullptr)->drop_sender();
    }

    std::shared_ptr<detail::AsyncQueue<T>> queue_;
};

template <class T>
class OneShotReceiver {
public:
    OneShotReceiver(OneShotReceiver&&) noexcept = default;
    OneShotReceiver& operator=(OneShotReceiver&& other) noexcept {
        if (this != &other) {
            close();
            queue_ = std::move(other.queue_);
        }
        return *this;
    }
    OneShotReceiver(const OneShotReceiver&) = delete;
    OneShotReceiver& operator=(const OneShotReceiver&) = delete;
    ~OneShotReceiver() { close(); }

    // The value; none when the sender was dropped without sending (or the
    // value was already received). Cancelled: throws like AsyncReceiver::recv.
    asio::awaitable<std::optional<T>> recv() { return detail::receive(queue_); }

    std::optional<T> try_recv() { return queue_ ? queue_->try_pop() : std::nullopt; }

private:
    friend std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot<T>();
    explicit OneShotReceiver(std::shared_ptr<detail::AsyncQueue<T>> queue) : queue_(std::move(queue)) {}

    void close() {
        if (queue_) std::exchange(queue_, nullptr)->close_receiver();
    }

    std::shared_ptr<detail::AsyncQueue<T>> queue_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot() {
    auto queue = std::make_shared<detail::AsyncQueue<T>>();
    return {OneShotSender<T>(queue), OneShotReceiver<T>(std::move(queue))};
}

}  // namespace qv
