// The update thread's loop over a check of the test's own: a check at once,
// the wait counted from the end of each check, requests one by one, reports
// of failed checks, and the end when the request channel closes.

#include "updater/update_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {
namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct CheckRecord {
    bool manual;
    Clock::time_point start, end;
};

// A check that records itself, can be held at its start, takes `length`,
// and fails when told to.
class FakeCheck {
public:
    Result<void> operator()(bool manual) {
        std::unique_lock lock(mutex_);
        const auto start = Clock::now();
        ++started_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !hold_; });
        lock.unlock();
        std::this_thread::sleep_for(length);
        lock.lock();
        records_.push_back({manual, start, Clock::now()});
        changed_.notify_all();
        if (failing) return fail(Error("connection refused").context("checking the latest version"));
        return {};
    }

    void hold() {
        std::lock_guard lock(mutex_);
        hold_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        hold_ = false;
        changed_.notify_all();
    }
    bool wait_started(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return started_ >= n; });
    }
    bool wait_done(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return records_.size() >= n; });
    }
    std::vector<CheckRecord> records() {
        std::lock_guard lock(mutex_);
        return records_;
    }
    std::vector<bool> manual_flags() {
        std::vector<bool> out;
        for (const CheckRecord& r : records()) out.push_back(r.manual);
        return out;
    }

    std::chrono::milliseconds length{0};
    std::atomic<bool> failing{false};

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool hold_ = false;
    int started_ = 0;
    std::vector<CheckRecord> records_;
};

class UpdateLoop : public ::testing::Test {
protected:
    // Runs the loop on a thread of its own with the test's check.
    void start(std::chrono::milliseconds interval) {
        auto [event_tx, event_rx] = make_event_channel<UpdateEvent>();
        auto [request_tx, request_rx] = make_event_channel<UpdateRequest>();
        events_.emplace(std::move(event_rx));
        requests_ = std::move(request_tx);
        thread_ = std::thread([this, interval, tx = std::move(event_tx), rx = std::move(request_rx)]() mutable {
            run_update_loop(
                tx, rx,
                [this] {
                    // A repaint comes after the report it is for.
                    std::lock_guard lock(repaint_mutex_);
                    for (auto& e : events_->drain()) collected_.push_back(std::move(e));
                    repaints_seen_events_.push_back(collected_.size());
                },
                [this](bool manual) { return check_(manual); }, interval);
            ended_ = true;
        });
    }
    void TearDown() override {
        check_.release();
        requests_ = EventSender<UpdateRequest>();
        if (thread_.joinable()) thread_.join();
    }

    FakeCheck check_;
    std::optional<EventReceiver<UpdateEvent>> events_;
    EventSender<UpdateRequest> requests_;
    std::thread thread_;
    std::atomic<bool> ended_{false};
    std::mutex repaint_mutex_;
    std::vector<UpdateEvent> collected_;             // the reports, taken at each repaint
    std::vector<std::size_t> repaints_seen_events_;  // how many had come at each repaint
    std::size_t repaints() {
        std::lock_guard lock(repaint_mutex_);
        return repaints_seen_events_.size();
    }
};

TEST_F(UpdateLoop, ChecksAtOnceThenOnEachRequestAndEndsWhenTheChannelCloses) {
    start(1h);
    ASSERT_TRUE(check_.wait_done(1));  // no request and no timeout needed
    EXPECT_EQ(check_.manual_flags(), (std::vector<bool>{false}));

    ASSERT_TRUE(requests_.send(UpdateRequest{}));
    ASSERT_TRUE(check_.wait_done(2));
    EXPECT_EQ(check_.manual_flags(), (std::vector<bool>{false, true}));
    // Succeeding checks report nothing themselves here.
    EXPECT_TRUE(events_->empty());

    requests_ = EventSender<UpdateRequest>();
    thread_.join();
    EXPECT_TRUE(ended_);
    EXPECT_EQ(check_.records().size(), 2u);
}

TEST_F(UpdateLoop, RequestsDuringACheckAreNotMergedAndTheWaitStartsAfterTheLast) {
    check_.hold();
    check_.length = 20ms;
    start(400ms);
    ASSERT_TRUE(check_.wait_started(1));
    ASSERT_TRUE(requests_.send(UpdateRequest{}));
    ASSERT_TRUE(requests_.send(UpdateRequest{}));
    check_.release();
    ASSERT_TRUE(check_.wait_done(4));  // the two manual checks, then a timeout's
    auto records = check_.records();
    EXPECT_EQ(check_.manual_flags(), (std::vector<bool>{false, true, true, false}));
    // One after the other, and the automatic one only a whole wait after
    // the end of the last manual check.
    EXPECT_GE(records[2].start, records[1].end);
    EXPECT_GE(records[3].start - records[2].end, 400ms);
}

TEST_F(UpdateLoop, TheWaitCountsFromTheEndOfEachCheck) {
    check_.length = 300ms;
    start(200ms);
    ASSERT_TRUE(check_.wait_done(3));
    auto records = check_.records();
    for (std::size_t i = 1; i < records.size(); ++i) {
        EXPECT_FALSE(records[i].manual);
        EXPECT_GE(records[i].start - records[i - 1].end, 200ms) << i;
    }
}

TEST_F(UpdateLoop, AFailedCheckIsReportedWithItsManualFlagThenARepaint) {
    check_.failing = true;
    start(1h);
    ASSERT_TRUE(check_.wait_done(1));
    ASSERT_TRUE(requests_.send(UpdateRequest{}));
    ASSERT_TRUE(check_.wait_done(2));
    for (int i = 0; i < 500 && repaints() < 2; ++i) std::this_thread::sleep_for(10ms);
    std::vector<UpdateEvent> got;
    {
        std::lock_guard lock(repaint_mutex_);
        // Each report was already in the channel when its repaint was asked for.
        EXPECT_EQ(repaints_seen_events_, (std::vector<std::size_t>{1, 2}));
        got = collected_;
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (UpdateEvent{update_event::Failed{"checking the latest version: connection refused", false}}));
    EXPECT_EQ(got[1], (UpdateEvent{update_event::Failed{"checking the latest version: connection refused", true}}));

    // A failure does not end the loop.
    check_.failing = false;
    ASSERT_TRUE(requests_.send(UpdateRequest{}));
    EXPECT_TRUE(check_.wait_done(3));
}

}  // namespace
}  // namespace qv
