/*
 * Checks the channel that carries values from sender copies to a single receiver which polls,
 * drains or waits with a limit. The channel counts as disconnected once the last sender is gone,
 * yet values already queued stay receivable, so reading to the end takes one more drain after
 * that. In the other direction, a sender learns from the result of send that the receiver is gone.
 */
#include "core/event_channel.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(EventChannel, ManyProducersKeepTheirOwnOrder) {
    constexpr int kProducers = 8;
    constexpr int kPerProducer = 20000;
    auto [tx, rx] = make_event_channel<std::pair<int, int>>();

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        // Each thread owns a copy, so the channel disconnects only when the last producer is
        // through.
        producers.emplace_back([sender = tx, p] {
            for (int i = 0; i < kPerProducer; ++i) EXPECT_TRUE(sender.send({p, i}));
        });
    }
    { auto dropped = std::move(tx); }  // only the producers' copies remain

    // The value due next from each producer. Values of different producers may mix, but those of
    // one must count up from 0 without a gap or a repeat.
    std::vector<int> next(kProducers, 0);
    auto consume = [&] {
        for (const auto& [p, i] : rx.drain()) {
            int& expected = next[static_cast<std::size_t>(p)];
            EXPECT_EQ(i, expected) << "producer " << p;
            expected = i + 1;
        }
    };
    // Drain like a frame loop, while the producers run.
    while (!rx.disconnected()) consume();
    for (auto& t : producers) t.join();
    // The last producer may send and go between a drain and the check that ends the loop, so
    // values can still be queued here.
    consume();

    for (int n : next) EXPECT_EQ(n, kPerProducer);
    EXPECT_TRUE(rx.empty());
    EXPECT_TRUE(rx.disconnected());
}

TEST(EventChannel, TryRecvIsFirstInFirstOut) {
    auto [tx, rx] = make_event_channel<std::string>();
    EXPECT_TRUE(rx.empty());
    EXPECT_FALSE(rx.try_recv().has_value());
    tx.send("a");
    tx.send("b");
    EXPECT_FALSE(rx.empty());
    EXPECT_EQ(rx.try_recv(), "a");
    EXPECT_EQ(rx.drain(), (std::deque<std::string>{"b"}));
    EXPECT_TRUE(rx.drain().empty());
}

TEST(EventChannel, DisconnectedOnlyWhenEverySenderIsGone) {
    auto [tx, rx] = make_event_channel<int>();
    auto copy = tx;
    EventSender<int> assigned = copy;
    // Gives up one share of the channel and takes another, so there are still three senders: tx,
    // copy and assigned.
    assigned = tx;  // replacing a copy keeps the count right
    // The share passes from copy to moved and the count stays at three.
    EventSender<int> moved = std::move(copy);
    { auto gone = std::move(tx); }
    EXPECT_FALSE(rx.disconnected());
    EXPECT_FALSE(copy.send(1));  // a moved-from sender sends nothing
    EXPECT_TRUE(moved.send(2));
    { auto gone = std::move(moved); }
    EXPECT_FALSE(rx.disconnected());
    { auto gone = std::move(assigned); }
    EXPECT_TRUE(rx.disconnected());
    // Values sent before the last sender left stay receivable.
    EXPECT_EQ(rx.try_recv(), 2);
}

TEST(EventChannel, SendFailsOnceTheReceiverIsGoneAndQueuedValuesAreFreed) {
    auto [tx, rx] = make_event_channel<std::shared_ptr<int>>();
    auto value = std::make_shared<int>(1);
    EXPECT_TRUE(tx.send(value));
    // One reference is held here and one by the queue.
    EXPECT_EQ(value.use_count(), 2);
    { auto gone = std::move(rx); }
    EXPECT_EQ(value.use_count(), 1);
    EXPECT_FALSE(tx.send(value));
    // A refused value must not stay behind in the channel.
    EXPECT_EQ(value.use_count(), 1);
}

TEST(EventChannel, MovedReceiverKeepsTheChannel) {
    auto [tx, rx] = make_event_channel<int>();
    EventReceiver<int> other = std::move(rx);
    EXPECT_TRUE(tx.send(3));
    EXPECT_EQ(other.try_recv(), 3);
}

TEST(EventChannel, RecvForWaitsWithALimitAndTellsAClosedChannel) {
    using namespace std::chrono_literals;
    auto [tx, rx] = make_event_channel<int>();
    using Rx = EventReceiver<int>;
    EXPECT_TRUE(std::holds_alternative<Rx::Timeout>(rx.recv_for(10ms)));
    EXPECT_TRUE(tx.send(1));
    auto copy = tx;
    EXPECT_TRUE(copy.send(2));
    // A limit of zero still takes a value that is already queued.
    auto got = rx.recv_for(0ms);
    ASSERT_TRUE(std::holds_alternative<int>(got));
    EXPECT_EQ(std::get<int>(got), 1);
    // Takes the copy along, so after the join tx is the only sender left.
    std::thread later([sender = std::move(copy)]() mutable {
        std::this_thread::sleep_for(30ms);
        sender.send(3);
    });
    EXPECT_EQ(std::get<int>(rx.recv_for(10s)), 2);
    // Nothing is queued now, so this call has to wait until the thread sends, about 30ms after it
    // started.
    EXPECT_EQ(std::get<int>(rx.recv_for(10s)), 3);
    later.join();
    { auto drop = std::move(tx); }
    // No sender is left and the queue is empty, so the answer is Closed and not Timeout, despite
    // the long limit.
    EXPECT_TRUE(std::holds_alternative<Rx::Closed>(rx.recv_for(10s)));

    auto [tx2, rx2] = make_event_channel<int>();
    { auto drop = std::move(rx2); }
    EXPECT_FALSE(tx2.send(1));
    // A default-made sender belongs to no channel.
    EXPECT_FALSE(EventSender<int>().send(1));
}

}  // namespace

}  // namespace qv
