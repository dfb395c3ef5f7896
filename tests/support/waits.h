#pragma once
// Waits for an effect rather than for a fixed time.

#include <atomic>
#include <chrono>
#include <functional>

namespace qv::test {

// Polls `done` until it holds or `timeout` has passed; true when it held.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// True once `count` (a window's frames, say) has not moved for `quiet`;
// false when it still moved after `timeout`.
bool quiet_for(const std::atomic<int>& count, std::chrono::milliseconds quiet,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace qv::test
