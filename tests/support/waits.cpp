/*
 * Polls a condition every 5 ms until it holds or a deadline passes; quiet_for() builds its
 * condition on the same loop.
 */
#include "waits.h"

#include <thread>

namespace qv::test {

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        // Checked after the condition, so done() runs at least once even with a zero timeout.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool quiet_for(const std::atomic<int>& count, std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
    int seen = count;
    auto since = std::chrono::steady_clock::now();
    return eventually(
        [&] {
            const auto now = std::chrono::steady_clock::now();
            // An observed change restarts the quiet period from this poll.
            if (count != seen) {
                seen = count;
                since = now;
            }
            return now - since >= quiet;
        },
        timeout);
}

}  // namespace qv::test
