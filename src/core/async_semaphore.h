#pragma once
// A counting semaphore for coroutines on the Asio runtime. acquire() waits
// for a permit without holding a thread; the permit is a move-only value that
// gives itself back when it is released or destroyed, from any thread.
//
// Waiters are served in the order they came. A released permit goes straight
// to the first waiter (its completion is posted to the waiter's own
// executor, never run inside release()), so a newcomer cannot overtake it. A
// waiting acquire supports per-operation cancellation: it then ends with
// asio::error::operation_aborted and takes no permit. A permit handed over
// to a waiter that is destroyed before it ran (its io_context went away)
// comes back by itself.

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

class AsyncSemaphore {
    struct State;

public:
    class Permit {
    public:
        Permit() = default;
        Permit(Permit&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
        Permit& operator=(Permit&& other) noexcept {
            if (this != &other) {
                release();
                state_ = std::exchange(other.state_, nullptr);
            }
            return *this;
        }
        Permit(const Permit&) = delete;
        Permit& operator=(const Permit&) = delete;
        ~Permit() { release(); }

        // Gives the permit back (once; later calls do nothing).
        void release();
        bool held() const { return state_ != nullptr; }

    private:
        friend class AsyncSemaphore;
        friend struct AsyncSemaphore::State;
        explicit Permit(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    explicit AsyncSemaphore(std::size_t permits);

    // Waits for a permit. Cancelled: throws std::system_error(operation_aborted).
    asio::awaitable<Permit> acquire();

    // A permit when one is free and nobody waits; none otherwise.
    std::optional<Permit> try_acquire();

    std::size_t available() const;
    std::size_t waiting() const;

private:
    using Handler = std::move_only_function<void(std::error_code, Permit)>;

    struct Waiter {
        std::uint64_t id = 0;
        asio::any_io_executor executor;  // tracks work while the acquire waits
        Handler handler;
    };

    struct State : std::enable_shared_from_this<State> {
        mutable std::mutex mutex;
        std::size_t available = 0;
        std::deque<Waiter> waiters;
        std::uint64_t next_id = 1;

        void give_back();
        void cancel(std::uint64_t id);
        template <class CompletionHandler>
        void start_wait(CompletionHandler handler);
    };

    static asio::awaitable<Permit> acquire_from(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

template <class CompletionHandler>
void AsyncSemaphore::State::start_wait(CompletionHandler handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    asio::any_io_executor executor =
        asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
    std::unique_lock lock(mutex);
    if (available > 0 && waiters.empty()) {
        --available;
        lock.unlock();
        asio::post(executor, [h = std::move(handler), p = Permit(shared_from_this())]() mutable {
            std::move(h)(std::error_code(), std::move(p));
        });
        return;
    }
    const std::uint64_t id = next_id++;
    // Assigned before the waiter is listed, so no grant can race it.
    if (slot.is_connected()) {
        slot.assign([weak = weak_from_this(), id](asio::cancellation_type type) {
            if (type == asio::cancellation_type::none) return;
            if (auto self = weak.lock()) self->cancel(id);
        });
    }
    waiters.push_back(Waiter{id, std::move(executor), Handler(std::move(handler))});
}

}  // namespace qv
