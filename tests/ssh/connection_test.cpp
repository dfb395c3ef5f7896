// The connection owner: several channels of one connection used at once from
// coroutines on its strand, each read taking the others' data off the socket,
// and a try on a thread of its own that has the session to itself.

#include <future>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include "connection_probe.h"
#include "engine_harness.h"

namespace qv::test {
namespace {

using namespace asio::experimental::awaitable_operators;

// Runs `command` on a channel of its own and counts what it prints.
asio::awaitable<Result<std::size_t>> run_and_count(std::shared_ptr<SshConnection> c, std::string command) {
    auto channel = co_await open_session_channel(c);
    if (!channel) co_return std::unexpected(channel.error());
    ssh_channel ch = channel->get();
    auto started = co_await c->call([&]() -> Attempt<void> {
        int rc = ssh_channel_request_exec(ch, command.c_str());
        if (rc == SSH_AGAIN) return std::nullopt;
        if (rc == SSH_OK) return Result<>{};
        return std::unexpected(c->library_error());
    });
    if (!started) co_return std::unexpected(started.error());
    std::size_t total = 0;
    std::vector<char> buffer(32 * 1024);
    auto done = co_await c->call([&]() -> Attempt<std::size_t> {
        for (;;) {
            int n = ssh_channel_read_nonblocking(ch, buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0);
            if (n == SSH_ERROR) return std::unexpected(c->library_error());
            if (n == SSH_EOF) return total;
            if (n == 0) return std::nullopt;
            total += static_cast<std::size_t>(n);
        }
    });
    co_return done;
}

TEST(SshConnectionTest, ChannelsOfOneConnectionRunSideBySide) {
    SshdFixture sshd;
    Runtime runtime;
    std::promise<std::string> result;
    SshStrand strand = asio::make_strand(runtime.executor());
    asio::co_spawn(strand, [&]() -> asio::awaitable<void> {
        auto c = co_await connect_logged_in(strand, sshd);
        if (!c) {
            result.set_value(c.error().display());
            co_return;
        }
        // Three readers at once; every read may take the others' packets.
        auto [a, b, d] = co_await (run_and_count(*c, "head -c 3000000 /dev/zero") &&
                                    run_and_count(*c, "head -c 2000000 /dev/urandom") &&
                                    run_and_count(*c, "sleep 1; head -c 1000 /dev/zero"));
        std::string out;
        for (auto* r : {&a, &b, &d}) out += (*r ? std::to_string(**r) : r->error().display()) + " ";
        result.set_value(out);
    }, asio::detached);
    auto f = result.get_future();
    ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(f.get(), "3000000 2000000 1000 ");
}

TEST(SshConnectionTest, AWaitingCallLosesARaceWithoutHarm) {
    SshdFixture sshd;
    Runtime runtime;
    std::promise<std::string> result;
    SshStrand strand = asio::make_strand(runtime.executor());
    asio::co_spawn(strand, [&]() -> asio::awaitable<void> {
        auto c = co_await connect_logged_in(strand, sshd);
        if (!c) {
            result.set_value(c.error().display());
            co_return;
        }
        auto channel = co_await open_session_channel(*c);
        if (!channel) {
            result.set_value(channel.error().display());
            co_return;
        }
        ssh_channel ch = channel->get();
        (void)co_await (*c)->call([&]() -> Attempt<void> {
            int rc = ssh_channel_request_exec(ch, "sleep 1; echo late");
            if (rc == SSH_AGAIN) return std::nullopt;
            return Result<>{};
        });
        // A wait for data that loses to a timer, many times over, then wins.
        auto has_data = [&]() -> Attempt<bool> {
            int n = ssh_channel_poll(ch, 0);
            if (n == SSH_ERROR) return std::unexpected((*c)->library_error());
            if (n > 0 || n == SSH_EOF) return true;
            return std::nullopt;
        };
        int lost = 0;
        for (;;) {
            asio::steady_timer timer(strand, 20ms);
            auto first = co_await ((*c)->call(has_data) || timer.async_wait(asio::use_awaitable));
            if (first.index() == 0) break;
            ++lost;
        }
        char buffer[64] = {};
        int n = (*c)->now([&] { return ssh_channel_read_nonblocking(ch, buffer, sizeof buffer - 1, 0); });
        result.set_value(std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0)) + (lost > 10 ? "lost" : "won early"));
    }, asio::detached);
    auto f = result.get_future();
    ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(f.get(), "late\nlost");
}

// What a blocking try and a call that comes meanwhile saw of each other.
struct LendProbe {
    std::atomic<bool> inside{false};        // the blocking try is running
    std::atomic<bool> other_started{false};
    std::atomic<bool> other_done{false};
    std::atomic<int> overlaps{0};           // the other call's tries while the blocking one ran
};

asio::awaitable<void> call_meanwhile(std::shared_ptr<SshConnection> c, LendProbe& probe) {
    probe.other_started = true;
    (void)co_await c->call([&]() -> Attempt<void> {
        if (probe.inside) ++probe.overlaps;
        return Result<>{};
    });
    probe.other_done = true;
}

asio::awaitable<void> lend_while_another_calls(SshStrand strand, const SshdFixture& sshd, LendProbe& probe,
                                               std::promise<std::string>& result) {
    auto c = co_await connect_logged_in(strand, sshd);
    if (!c) {
        result.set_value(c.error().display());
        co_return;
    }
    std::shared_ptr<SshConnection> connection = *c;
    // Runs on its own thread: starts another call of the same connection,
    // then lets the strand run (it must not be busy with this try) before
    // it returns.
    auto blocking = [&]() -> Attempt<int> {
        probe.inside = true;
        asio::co_spawn(strand, call_meanwhile(connection, probe), asio::detached);
        const bool started = eventually([&] { return probe.other_started.load(); }, 10s);
        std::promise<void> strand_ran;
        asio::post(strand, [&] { strand_ran.set_value(); });
        const bool free = strand_ran.get_future().wait_for(10s) == std::future_status::ready;
        probe.inside = false;
        return Result<int>(started && free ? 1 : 0);
    };
    auto r = co_await connection->call_blocking(blocking);
    asio::steady_timer pause(strand);
    for (int i = 0; i < 1000 && !probe.other_done; ++i) {
        pause.expires_after(10ms);
        co_await pause.async_wait(asio::use_awaitable);
    }
    result.set_value("try " + (r ? std::to_string(*r) : r.error().display()) + ", other call " +
                     (probe.other_done ? "done" : "waiting") + ", overlaps " + std::to_string(probe.overlaps));
}

// A try on a thread of its own has the session to itself: another call of
// the connection waits for it, while the strand and the runtime stay free.
TEST(SshConnectionTest, ABlockingTryHasTheSessionToItself) {
    SshdFixture sshd;
    Runtime runtime;
    LendProbe probe;
    std::promise<std::string> result;
    SshStrand strand = asio::make_strand(runtime.executor());
    asio::co_spawn(strand, lend_while_another_calls(strand, sshd, probe, result), asio::detached);
    auto f = result.get_future();
    ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(f.get(), "try 1, other call done, overlaps 0");
}

}  // namespace
}  // namespace qv::test
