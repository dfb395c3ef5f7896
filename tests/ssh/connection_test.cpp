// The connection owner: several channels of one connection used at once from
// coroutines on its strand, each read taking the others' data off the socket.

#include <future>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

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
        result.set_value(std::string(buffer, n > 0 ? n : 0) + (lost > 10 ? "lost" : "won early"));
    }, asio::detached);
    auto f = result.get_future();
    ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(f.get(), "late\nlost");
}

}  // namespace
}  // namespace qv::test
