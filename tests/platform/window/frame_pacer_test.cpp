#include "platform/window/frame_pacer.h"

#include <gtest/gtest.h>

namespace qv::window_detail {
namespace {

using namespace std::chrono_literals;
using Clock = FramePacer::Clock;

// Frames painted over `span` when every frame starts as soon as allowed.
int frames_over(FramePacer& pacer, Clock::time_point start, Clock::duration span) {
    int frames = 0;
    for (auto t = start; t < start + span;) {
        t = std::max(t, pacer.next_frame_at());
        if (t >= start + span) break;
        pacer.frame_started(t);
        ++frames;
    }
    return frames;
}

TEST(FramePacer, AFloodPaintsOneFramePerRefreshAfterAShortBurst) {
    struct Case {
        int refresh_hz, expected_per_second;
    };
    for (Case c : {Case{60, 60}, Case{0, 60}, Case{144, 144}, Case{30, 30}}) {
        FramePacer pacer(c.refresh_hz);
        const auto start = Clock::now();
        // The burst of 3, then one frame per period.
        const int frames = frames_over(pacer, start, 1s);
        EXPECT_GE(frames, c.expected_per_second) << c.refresh_hz << " Hz";
        EXPECT_LE(frames, c.expected_per_second + 3) << c.refresh_hz << " Hz";
    }
}

TEST(FramePacer, FramesAfterAPauseAreNotHeldBack) {
    FramePacer pacer(60);
    const auto start = Clock::now();
    // Key press, its settling frame and the echo: all at once.
    for (int i = 0; i < 3; ++i) {
        EXPECT_LE(pacer.next_frame_at(), start) << "frame " << i;
        pacer.frame_started(start + std::chrono::microseconds(500 * i));
    }
    EXPECT_GT(pacer.next_frame_at(), start + 2ms) << "a fourth frame at once is a flood";
    EXPECT_LE(pacer.next_frame_at(), start + 1ms + pacer.period());
    // A pause of a few refreshes gives the whole burst back.
    const auto later = start + 100ms;
    for (int i = 0; i < 3; ++i) {
        EXPECT_LE(pacer.next_frame_at(), later) << "frame " << i;
        pacer.frame_started(later);
    }
}

}  // namespace
}  // namespace qv::window_detail
