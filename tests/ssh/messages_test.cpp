/*
 * Checks the channels that join a session's running side to its tab, with no server or runtime
 * involved. Events sent through the sink are drained from the link in the order sent, and a send
 * also calls the repaint callback given to make_session_channels. The lifetime tests move one end
 * into a short block to destroy it, then ask the other end what it sees. One test sends from
 * several threads at once.
 */
#include "ssh/messages.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(EventSink, QueuesEventsInOrderAndAsksForARepaintEachTime) {
    std::atomic<int> repaints{0};
    auto channels = make_session_channels([&] { repaints.fetch_add(1); });
    EventSink copy = channels.sink;
    // These go through a copy of the sink and Connected through the original, so the order check
    // also shows that both feed one queue.
    for (int i = 0; i < 100; ++i) copy(SessionEvent::Output{{static_cast<std::uint8_t>(i)}});
    channels.sink(SessionEvent::Connected{});
    auto events = channels.link.events.drain();
    ASSERT_EQ(events.size(), 101u);
    for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(events[i].get_if<SessionEvent::Output>()->bytes[0], i);
    EXPECT_NE(events[100].get_if<SessionEvent::Connected>(), nullptr);
    EXPECT_EQ(repaints.load(), 101);
}

TEST(EventSink, AnEventAfterTheTabLetGoIsDroppedButStillRepaints) {
    std::atomic<int> repaints{0};
    auto channels = make_session_channels([&] { repaints.fetch_add(1); });
    { auto gone = std::move(channels.link); }
    channels.sink(SessionEvent::Status{"lost"});
    EXPECT_EQ(repaints.load(), 1);
}

TEST(EventSink, SendOnceLetsGoOfItsSender) {
    std::atomic<int> repaints{0};
    auto channels = make_session_channels([&] { repaints.fetch_add(1); });
    EXPECT_FALSE(channels.link.events.disconnected());
    // No copy of the sink exists here, so giving this one up leaves the link without a sender. The
    // event it queued first can still be drained after the disconnect.
    std::move(channels.sink).send_once(SessionEvent::Closed{7});
    EXPECT_TRUE(channels.link.events.disconnected());
    auto events = channels.link.events.drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].get_if<SessionEvent::Closed>()->exit_status, std::optional<std::uint32_t>(7));
    EXPECT_EQ(repaints.load(), 1);
}

TEST(EventSink, ManyThreadsSendAtOnce) {
    auto channels = make_session_channels([] {});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([sink = channels.sink, t] {
            for (int i = 0; i < 1000; ++i) sink(SessionEvent::TunnelNotice{std::to_string(t * 1000 + i), true});
        });
    for (auto& t : threads) t.join();
    auto events = channels.link.events.drain();
    ASSERT_EQ(events.size(), 4000u);
    // Each sender's events keep their order.
    std::vector<int> last(4, -1);
    for (auto& e : events) {
        const auto v = static_cast<std::size_t>(std::stoi(e.get_if<SessionEvent::TunnelNotice>()->text));
        // Thread 2's sixth text is "2005": 2005 / 1000 is the sender, 2005 % 1000 its position.
        // Starting at -1 lets position 0 pass.
        EXPECT_GT(static_cast<int>(v % 1000), last[v / 1000]);
        last[v / 1000] = static_cast<int>(v % 1000);
    }
}

TEST(TunnelNotifier, WrapsNoticesAndLetsGoOnce) {
    auto channels = make_session_channels([] {});
    auto notifier = std::make_shared<TunnelNotifier>(channels.sink);
    { auto drop = std::move(channels.sink); }
    (*notifier)("listening", true);
    // The shared_ptr still holds the notifier afterwards, so the disconnect must come from
    // send_once itself and not from a destructor.
    std::move(*notifier).send_once("stopped", false);
    EXPECT_TRUE(channels.link.events.disconnected());
    auto events = channels.link.events.drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].get_if<SessionEvent::TunnelNotice>()->text, "listening");
    EXPECT_TRUE(events[0].get_if<SessionEvent::TunnelNotice>()->ok);
    EXPECT_FALSE(events[1].get_if<SessionEvent::TunnelNotice>()->ok);
}

TEST(SessionLink, CommandsAfterTheTaskEndedAreDropped) {
    auto channels = make_session_channels([] {});
    { auto task_side = std::move(channels.commands); }
    // send() would now drop the command and say false.
    EXPECT_TRUE(channels.link.commands.is_closed());
}

}  // namespace
}  // namespace qv
