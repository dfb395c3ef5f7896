/*
 * Sender and receiver are handles on one shared state, which lives until the last handle lets go
 * of it. send() appends to the queue under the mutex and signals the condition variable;
 * recv_for() waits on that variable and takes from the front, so values come out in the order they
 * were queued. Each side learns of the other's end through the same state: a sender count of zero
 * closes the channel, and a cleared receiver_alive makes send() fail.
 */
#pragma once
// An unbounded channel whose one receiver waits, with a time limit, on its
// own thread: the update thread waits here for the UI's requests. Sending
// never blocks.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace qv {

template <class T>
class RequestSender;
template <class T>
class RequestReceiver;

namespace detail {
template <class T>
struct RequestChannelState {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> queue;
    // Starts at 1 for the sender built by make_request_channel(), whose private constructor does
    // not attach. Copying that sender once gives 2, and destroying both gives 0.
    std::size_t senders = 1;
    bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class RequestSender {
public:
    RequestSender() = default;  // connected to nothing: every send fails
    RequestSender(const RequestSender& o) : state_(o.state_) { attach(); }
    // A move hands over the share without touching the count: the source is left with a null
    // state, so its detach() does nothing.
    RequestSender(RequestSender&& o) noexcept = default;
    RequestSender& operator=(const RequestSender& o) {
        if (this != &o) {
            detach();
            state_ = o.state_;
            attach();
        }
        return *this;
    }
    RequestSender& operator=(RequestSender&& o) noexcept {
        if (this != &o) {
            detach();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    ~RequestSender() { detach(); }

    // False (the value dropped) once the receiver is gone.
    bool send(T value) const {
        if (!state_) return false;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            state_->queue.push_back(std::move(value));
        }
        // Signalled after the lock is released, so the woken receiver need not wait for this
        // thread to give up the mutex.
        state_->changed.notify_one();
        return true;
    }

private:
    template <class U>
    friend std::pair<RequestSender<U>, RequestReceiver<U>> make_request_channel();
    explicit RequestSender(std::shared_ptr<detail::RequestChannelState<T>> s) : state_(std::move(s)) {}

    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    void detach() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            --state_->senders;
        }
        // Without this wake-up a waiting receiver would notice the last sender's departure only
        // when its time limit ran out.
        state_->changed.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::RequestChannelState<T>> state_;
};

template <class T>
class RequestReceiver {
public:
    struct Timeout {};
    struct Closed {};
    using Received = std::variant<T, Timeout, Closed>;

    RequestReceiver(RequestReceiver&&) noexcept = default;
    RequestReceiver& operator=(RequestReceiver&& o) noexcept {
        if (this != &o) {
            close();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    RequestReceiver(const RequestReceiver&) = delete;
    RequestReceiver& operator=(const RequestReceiver&) = delete;
    ~RequestReceiver() { close(); }

    // The next value; Timeout when none came in time; Closed when every
    // sender is gone and nothing is left.
    template <class Rep, class Period>
    Received recv_for(std::chrono::duration<Rep, Period> limit) {
        if (!state_) return Closed{};
        std::unique_lock lock(state_->mutex);
        bool ready = state_->changed.wait_for(
            lock, limit, [&] { return !state_->queue.empty() || state_->senders == 0; });
        // The queue is looked at before the sender count, so values outlive their senders: with
        // two values queued and no sender left, two calls return them and the third returns
        // Closed.
        if (!state_->queue.empty()) {
            T value = std::move(state_->queue.front());
            state_->queue.pop_front();
            return value;
        }
        if (ready) return Closed{};
        return Timeout{};
    }

private:
    template <class U>
    friend std::pair<RequestSender<U>, RequestReceiver<U>> make_request_channel();
    explicit RequestReceiver(std::shared_ptr<detail::RequestChannelState<T>> s) : state_(std::move(s)) {}

    void close() {
        if (!state_) return;
        // Declared outside the locked block so the leftover values are destroyed after the mutex
        // is released; a destructor of T that uses this channel would otherwise lock it twice.
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
        }
        state_.reset();
    }

    std::shared_ptr<detail::RequestChannelState<T>> state_;
};

template <class T>
std::pair<RequestSender<T>, RequestReceiver<T>> make_request_channel() {
    auto state = std::make_shared<detail::RequestChannelState<T>>();
    // Braces evaluate from left to right, so the sender copies the pointer before the receiver
    // moves it away.
    return {RequestSender<T>(state), RequestReceiver<T>(std::move(state))};
}

}  // namespace qv
