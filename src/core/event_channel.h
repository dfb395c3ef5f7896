#pragma once
// Unbounded channel from any number of threads to one receiver that is
// drained without blocking, once per frame, on the UI thread, or that waits
// with a time limit on a thread of its own (the update thread's requests).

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
class EventSender;
template <class T>
class EventReceiver;

namespace detail {

template <class T>
struct EventChannelState {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> queue;
    std::size_t senders = 1;
    bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class EventSender {
public:
    EventSender() = default;  // connected to nothing: every send fails
    EventSender(const EventSender& other) : state_(other.state_) { attach(); }
    EventSender(EventSender&& other) noexcept = default;
    EventSender& operator=(const EventSender& other) {
        if (this != &other) {
            detach();
            state_ = other.state_;
            attach();
        }
        return *this;
    }
    EventSender& operator=(EventSender&& other) noexcept {
        if (this != &other) {
            detach();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~EventSender() { detach(); }

    // Never blocks. False (and the value is dropped) once the receiver is gone.
    bool send(T value) const {
        if (!state_) return false;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            state_->queue.push_back(std::move(value));
        }
        state_->changed.notify_one();
        return true;
    }

private:
    template <class U>
    friend std::pair<EventSender<U>, EventReceiver<U>> make_event_channel();

    explicit EventSender(std::shared_ptr<detail::EventChannelState<T>> state)
        : state_(std::move(state)) {}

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
        state_->changed.notify_all();
    }

    std::shared_ptr<detail::EventChannelState<T>> state_;
};

template <class T>
class EventReceiver {
public:
    EventReceiver(EventReceiver&&) noexcept = default;
    EventReceiver& operator=(EventReceiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    EventReceiver(const EventReceiver&) = delete;
    EventReceiver& operator=(const EventReceiver&) = delete;
    ~EventReceiver() { close(); }

    std::optional<T> try_recv() {
        if (!state_) return std::nullopt;
        std::lock_guard lock(state_->mutex);
        if (state_->queue.empty()) return std::nullopt;
        std::optional<T> value(std::move(state_->queue.front()));
        state_->queue.pop_front();
        return value;
    }

    // Everything queued so far, in sending order, under one lock.
    std::deque<T> drain() {
        std::deque<T> out;
        if (!state_) return out;
        std::lock_guard lock(state_->mutex);
        out.swap(state_->queue);
        return out;
    }

    struct Timeout {};
    struct Closed {};
    using Received = std::variant<T, Timeout, Closed>;

    // Waits up to the limit for the next value: Timeout when none came in
    // time, Closed when every sender is gone and nothing is left.
    template <class Rep, class Period>
    Received recv_for(std::chrono::duration<Rep, Period> limit) {
        if (!state_) return Closed{};
        std::unique_lock lock(state_->mutex);
        bool ready = state_->changed.wait_for(
            lock, limit, [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (!state_->queue.empty()) {
            T value = std::move(state_->queue.front());
            state_->queue.pop_front();
            return value;
        }
        if (ready) return Closed{};
        return Timeout{};
    }

    // Every sender is gone (values may still be queued).
    bool disconnected() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->senders == 0;
    }

    bool empty() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->queue.empty();
    }

private:
    template <class U>
    friend std::pair<EventSender<U>, EventReceiver<U>> make_event_channel();

    explicit EventReceiver(std::shared_ptr<detail::EventChannelState<T>> state)
        : state_(std::move(state)) {}

    void close() {
        if (!state_) return;
        std::deque<T> dropped;  // destroyed after the lock is released
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        dropped.swap(state_->queue);
    }

    std::shared_ptr<detail::EventChannelState<T>> state_;
};

template <class T>
std::pair<EventSender<T>, EventReceiver<T>> make_event_channel() {
    auto state = std::make_shared<detail::EventChannelState<T>>();
    return {EventSender<T>(state), EventReceiver<T>(std::move(state))};
}

}  // namespace qv
