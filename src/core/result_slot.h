#pragma once
// One value handed from a worker thread to the UI: the worker puts, the frame
// loop takes when it finds one.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qv {

template <class T>
class ResultSlot {
public:
    // Replaces any value not taken yet.
    void put(T value) {
        std::optional<T> old;  // destroyed after the lock is released
        std::lock_guard lock(mutex_);
        old = std::exchange(value_, std::optional<T>(std::move(value)));
    }

    std::optional<T> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(value_, std::nullopt);
    }

    bool has_value() const {
        std::lock_guard lock(mutex_);
        return value_.has_value();
    }

private:
    mutable std::mutex mutex_;
    std::optional<T> value_;
};

template <class T>
std::shared_ptr<ResultSlot<T>> make_result_slot() {
    return std::make_shared<ResultSlot<T>>();
}

}  // namespace qv
