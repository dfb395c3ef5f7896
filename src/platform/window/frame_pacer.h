#pragma once
// Frames at most at the display's refresh rate. A driver without vertical
// sync (software GL on a virtual display) returns from the swap at once, so
// a stream of repaint requests (a terminal flooded with output) would paint
// as fast as the requests come; paced, it costs one frame per refresh and the
// rest of the time goes to reading the output. A few frames may follow each
// other at once after a pause (a key press, its echo, the settling frames),
// so typing is never held back. With vertical sync the swap already waits a
// refresh, and the pacer never holds a frame.

#include <algorithm>
#include <chrono>

namespace qv::window_detail {

class FramePacer {
public:
    using Clock = std::chrono::steady_clock;

    // refresh_hz <= 0: unknown, taken as 60.
    explicit FramePacer(int refresh_hz, int burst = 3)
        : period_(std::chrono::duration_cast<Clock::duration>(
              std::chrono::duration<double>(1.0 / (refresh_hz > 0 ? refresh_hz : 60)))),
          burst_(burst),
          tokens_(burst) {}

    // The earliest time the next frame may start (in the past: now).
    Clock::time_point next_frame_at() const {
        if (tokens_ >= 1) return Clock::time_point::min();
        return last_ + std::chrono::duration_cast<Clock::duration>(period_ * (1 - tokens_));
    }

    // A frame starts at `now`.
    void frame_started(Clock::time_point now) {
        tokens_ = std::max(0.0, refill(now) - 1);
        last_ = now;
    }

    Clock::duration period() const { return period_; }

private:
    double refill(Clock::time_point now) const {
        if (last_ == Clock::time_point{}) return burst_;
        const double gained = std::chrono::duration<double>(now - last_) / std::chrono::duration<double>(period_);
        return std::min<double>(burst_, tokens_ + std::max(0.0, gained));
    }

    Clock::duration period_;
    int burst_;
    double tokens_;
    Clock::time_point last_{};
};

}  // namespace qv::window_detail
