/*
 * Keeps the count of free permits and the queue of waiting acquires in one State, guarded by its
 * mutex and shared by the semaphore and its permits. A release either raises the count or hands
 * the permit to the front waiter. Acquires queue only while the count is 0, so a free permit and a
 * waiter never coexist.
 */
#include "core/async_semaphore.h"

#include <algorithm>

namespace qv {

void AsyncSemaphore::Permit::release() {
    if (state_) std::exchange(state_, nullptr)->give_back();
}

AsyncSemaphore::AsyncSemaphore(std::size_t permits) : state_(std::make_shared<State>()) {
    state_->available = permits;
}

// With one permit held and two acquires waiting, the first two releases leave available at 0 and
// the third makes it 1.
void AsyncSemaphore::State::give_back() {
    std::unique_lock lock(mutex);
    if (waiters.empty()) {
        ++available;
        return;
    }
    Waiter next = std::move(waiters.front());
    waiters.pop_front();
    // Unlocked first: a Permit destroyed under the lock would re-enter give_back() and lock this
    // mutex again.
    lock.unlock();
    // The permit passes on as it is: the count never sees it.
    asio::post(next.executor, [h = std::move(next.handler), p = Permit(shared_from_this())]() mutable {
        std::move(h)(std::error_code(), std::move(p));
    });
}

void AsyncSemaphore::State::cancel(std::uint64_t id) {
    std::unique_lock lock(mutex);
    auto it = std::find_if(waiters.begin(), waiters.end(), [id](const Waiter& w) { return w.id == id; });
    if (it == waiters.end()) return;  // granted already
    Waiter gone = std::move(*it);
    waiters.erase(it);
    lock.unlock();
    asio::post(gone.executor, [h = std::move(gone.handler)]() mutable {
        std::move(h)(asio::error::operation_aborted, Permit());
    });
}

asio::awaitable<AsyncSemaphore::Permit> AsyncSemaphore::acquire_from(std::shared_ptr<State> state) {
    auto cs = co_await asio::this_coro::cancellation_state;
    // A cancellation from before the wait would not reach the waiter's slot later.
    if (cs.cancelled() != asio::cancellation_type::none) throw std::system_error(asio::error::operation_aborted);
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::error_code, Permit)>(
        [](auto handler, std::shared_ptr<State> s) { s->start_wait(std::move(handler)); }, asio::use_awaitable,
        std::move(state));
}

// Not a coroutine itself: the state is copied at the call, so the wait does not need this object
// to stay alive.
asio::awaitable<AsyncSemaphore::Permit> AsyncSemaphore::acquire() { return acquire_from(state_); }

std::optional<AsyncSemaphore::Permit> AsyncSemaphore::try_acquire() {
    std::lock_guard lock(state_->mutex);
    if (state_->available == 0 || !state_->waiters.empty()) return std::nullopt;
    --state_->available;
    return Permit(state_);
}

std::size_t AsyncSemaphore::available() const {
    std::lock_guard lock(state_->mutex);
    return state_->available;
}

std::size_t AsyncSemaphore::waiting() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiters.size();
}

}  // namespace qv
