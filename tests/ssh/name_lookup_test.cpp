// The name lookup pool: every lookup on a thread of its own up to the
// bound, a further one waiting only for the first free thread, lookups given
// up before their turn never run, and nothing of a runtime that has gone is
// run or woken.

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "connection_probe.h"
#include "core/runtime.h"
#include "engine_harness.h"
#include "ssh/name_lookup.h"

namespace qv::test {
namespace {

using namespace asio::experimental::awaitable_operators;

// Lookups that wait until the test lets their host through, then answer 127.0.0.1.
class HeldLookups {
public:
    // Without this, a test that returns early at a failed ASSERT would leave its lookups waiting
    // on the condition for ever.
    ~HeldLookups() { release_all(); }

    NameLookup lookup() {
        // The lambda shares ownership of the state, so a lookup still on a pool thread can finish
        // after this object is gone.
        return [state = state_](const std::string& host, std::uint16_t port) -> Result<Endpoints> {
            std::unique_lock lock(state->mutex);
            // Counted before the wait, so wait_started() sees a lookup that is still held, and a
            // count of 0 proves that the host's lookup was never entered.
            ++state->started[host];
            state->changed.notify_all();
            // The predicate is checked before sleeping, so a host released before its lookup
            // starts goes straight through. The first test relies on that for "c".
            state->changed.wait(lock, [&] { return state->all || state->released.contains(host); });
            return Endpoints{{asio::ip::make_address("127.0.0.1"), port}};
        };
    }
    int started(const std::string& host) {
        std::lock_guard lock(state_->mutex);
        return state_->started[host];
    }
    bool wait_started(const std::string& host) {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, 10s, [&] { return state_->started[host] > 0; });
    }
    void release(const std::string& host) {
        std::lock_guard lock(state_->mutex);
        state_->released.insert(host);
        state_->changed.notify_all();
    }
    void release_all() {
        std::lock_guard lock(state_->mutex);
        state_->all = true;
        state_->changed.notify_all();
    }

private:
    // The mutex guards all the other fields. One condition serves both the held lookups and
    // wait_started(), so changes use notify_all: a single wake-up could go to a waiter whose
    // predicate is still false.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::map<std::string, int> started;
        std::set<std::string> released;
        bool all = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The lookup and host are taken by value because the coroutine runs on after the spawning call
// returns. The pool and promise are references and must outlive it.
asio::awaitable<void> look_and_tell(NameLookup lookup, std::string host, LookupPool& pool,
                                    std::promise<std::string>& told) {
    auto found = co_await look_up(std::move(lookup), host, 22, pool);
    told.set_value(found ? found->front().address().to_string() : found.error().display());
}

asio::awaitable<void> give_up_after(NameLookup lookup, std::string host, LookupPool& pool,
                                    std::chrono::milliseconds patience, std::promise<std::string>& told) {
    asio::steady_timer timer(co_await asio::this_coro::executor, patience);
    auto lookup_wait = look_up(std::move(lookup), host, 22, pool);
    // The operator finishes with whichever side completes first and cancels the other. Index 0 is
    // the lookup and index 1 the timer.
    auto first = co_await (std::move(lookup_wait) || timer.async_wait(asio::use_awaitable));
    told.set_value(first.index() == 1 ? "gave up" : "answered");
}

bool ready(std::future<std::string>& f) { return f.wait_for(0s) == std::future_status::ready; }

// Polls for up to 10 seconds, so a pool that settles shortly after the last answer still passes.
bool idle(LookupPool& pool) {
    return eventually([&] { return pool.running() == 0 && pool.waiting() == 0; }, 10s);
}

TEST(NameLookupTest, ALookupBeyondTheBoundWaitsOnlyForTheFirstFreeThread) {
    HeldLookups held;
    LookupPool pool(2);
    Runtime runtime;
    std::promise<std::string> a, b, c;
    auto fa = a.get_future(), fb = b.get_future(), fc = c.get_future();
    spawn_guarded(runtime.executor(), look_and_tell(held.lookup(), "a", pool, a));
    spawn_guarded(runtime.executor(), look_and_tell(held.lookup(), "b", pool, b));
    ASSERT_TRUE(held.wait_started("a"));
    ASSERT_TRUE(held.wait_started("b"));
    // Spawned only once "a" and "b" are known to be inside their lookups; any earlier, it could
    // take one of the two threads itself.
    spawn_guarded(runtime.executor(), look_and_tell(held.lookup(), "c", pool, c));
    ASSERT_TRUE(eventually([&] { return pool.waiting() == 1; }, 10s));
    EXPECT_EQ(held.started("c"), 0) << "the bound was passed";
    EXPECT_EQ(pool.running(), 2u);

    // Whichever thread comes free first takes it; `a` still hangs.
    held.release("c");
    // "c" was let through beforehand so that it can't block once started. Only this release frees
    // a thread, which then has to serve "c" while "a" keeps the other.
    held.release("b");
    ASSERT_EQ(fb.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(fb.get(), "127.0.0.1");
    ASSERT_EQ(fc.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(fc.get(), "127.0.0.1");
    EXPECT_FALSE(ready(fa));
    held.release("a");
    ASSERT_EQ(fa.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(fa.get(), "127.0.0.1");
    EXPECT_TRUE(idle(pool));
}

TEST(NameLookupTest, ALookupGivenUpBeforeItsTurnNeverRuns) {
    HeldLookups held;
    LookupPool pool(1);
    Runtime runtime;
    std::promise<std::string> first, second;
    auto f1 = first.get_future(), f2 = second.get_future();
    spawn_guarded(runtime.executor(), look_and_tell(held.lookup(), "first", pool, first));
    ASSERT_TRUE(held.wait_started("first"));
    // The pool's single thread is stuck in "first", so this lookup can't start within its 20 ms
    // and the timer has to win.
    spawn_guarded(runtime.executor(), give_up_after(held.lookup(), "second", pool, 20ms, second));
    ASSERT_EQ(f2.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(f2.get(), "gave up");
    held.release_all();
    ASSERT_EQ(f1.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(idle(pool));
    // Checked after the pool is idle: by then the freed thread has had its chance to pick up the
    // abandoned lookup.
    EXPECT_EQ(held.started("second"), 0);
}

TEST(NameLookupTest, LookupsOfARuntimeThatHasGoneAreDropped) {
    HeldLookups held;
    LookupPool pool(1);
    // Neither promise is ever fulfilled, since the coroutines end with their io_context. They live
    // outside the block because those coroutines hold references to them.
    std::promise<std::string> never_running, never_queued;
    {
        asio::io_context io;
        // Keeps run() from returning before the first coroutine is spawned.
        auto guard = asio::make_work_guard(io);
        std::thread thread([&] { io.run(); });
        spawn_guarded(io.get_executor(), look_and_tell(held.lookup(), "running", pool, never_running));
        ASSERT_TRUE(held.wait_started("running"));
        spawn_guarded(io.get_executor(), look_and_tell(held.lookup(), "queued", pool, never_queued));
        ASSERT_TRUE(eventually([&] { return pool.waiting() == 1; }, 10s));
        // The program ends while one lookup runs and another waits its turn.
        io.stop();
        // run() must have returned before the io_context is destroyed at the end of the block. The
        // "running" lookup is still held on its pool thread then, so it completes only after its
        // runtime has gone.
        thread.join();
    }
    // The running one's answer has nowhere to go; the waiting one is not started.
    held.release_all();
    EXPECT_TRUE(idle(pool));
    EXPECT_EQ(held.started("queued"), 0);
}

TEST(NameLookupTest, TheSystemsLookupAnswersForLoopbackAndFailsWithItsText) {
    auto local = system_name_lookup("localhost", 2222);
    ASSERT_TRUE(local) << local.error().display();
    ASSERT_FALSE(local->empty());
    for (const auto& endpoint : *local) {
        EXPECT_TRUE(endpoint.address().is_loopback()) << endpoint.address().to_string();
        EXPECT_EQ(endpoint.port(), 2222);
    }
    // The .invalid top-level domain is reserved and never resolves, so this fails on a machine
    // with or without a network.
    auto missing = system_name_lookup("no-such-host.invalid", 22);
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().display().empty());
}

}  // namespace
}  // namespace qv::test
