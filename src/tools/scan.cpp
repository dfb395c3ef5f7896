#include "tools/scan.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <source_location>
#include <system_error>
#include <unordered_map>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/async_channel.h"
#include "core/panic.h"
#include "platform/fd.h"
#include "platform/tcp_attempt.h"

namespace qv {

namespace {

// How the scan task reaches one running probe to abort it.
struct ProbeAbort {
    std::atomic<bool> requested{false};
    asio::cancellation_signal signal;  // emitted on the probe's strand only
};

struct RunningProbe {
    std::shared_ptr<ProbeAbort> abort;
    asio::strand<asio::any_io_executor> strand;
};

enum class Outcome { Open, Refused, Silent, Aborted };

Outcome outcome_of(TcpAnswer answer) {
    switch (answer) {
        case TcpAnswer::Open:
            return Outcome::Open;
        case TcpAnswer::Refused:
            return Outcome::Refused;
        default:
            return Outcome::Silent;
    }
}

// Records what a probe learnt, counts it and gives its permit back.
void finish_probe(Outcome outcome, AsyncSemaphore::Permit& permit, ScanProgress& progress, const Repaint& repaint,
                  const asio::ip::address& address, std::uint16_t port) {
    if (outcome == Outcome::Open) {
        std::lock_guard lock(progress.results_mutex);
        auto& open = progress.results[address];
        open.push_back(port);
        std::sort(open.begin(), open.end());
        if (repaint) repaint();
    } else if (outcome == Outcome::Refused) {
        std::lock_guard lock(progress.results_mutex);
        progress.results.try_emplace(address);
    }
    progress.done.fetch_add(1);
    permit.release();
}

// The rest of a probe whose connection attempt is under way, on a strand of
// its own until the answer or the deadline. The permit is held until it ends.
asio::awaitable<void> await_probe(AsyncSemaphore::Permit permit, asio::ip::tcp::socket socket,
                                  std::chrono::steady_clock::time_point deadline,
                                  std::shared_ptr<ScanProgress> progress, Repaint repaint, asio::ip::address address,
                                  std::uint16_t port, std::shared_ptr<ProbeAbort> abort) {
    if (abort->requested) co_return;  // aborted before it ran
    Outcome outcome = Outcome::Silent;
    try {
        asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
        auto [order, wait_ec, timer_ec] =
            co_await asio::experimental::make_parallel_group(
                socket.async_wait(asio::ip::tcp::socket::wait_write, asio::experimental::deferred),
                timer.async_wait(asio::experimental::deferred))
                .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        if (order[0] == 0 && !wait_ec) {
            outcome = outcome_of(finished_tcp_attempt(socket.native_handle()));
        } else if (order[0] == 0 ? wait_ec == asio::error::operation_aborted
                                 : timer_ec == asio::error::operation_aborted) {
            outcome = Outcome::Aborted;  // only an abort cancels a wait before the timer fired
        }
    } catch (const std::system_error& e) {
        // A Stop, not an internal error.
        if (e.code() != asio::error::operation_aborted) throw;
        outcome = Outcome::Aborted;
    }
    std::error_code ignored;
    socket.close(ignored);  // an answered connection is closed at once, nothing sent
    if (outcome == Outcome::Aborted) co_return;
    finish_probe(outcome, permit, *progress, repaint, address, port);
}

// The first address of the name; an address literal without asking the resolver.
asio::awaitable<std::vector<asio::ip::address>> resolve_host(const std::string& text, ScanProgress& progress) {
    std::error_code literal_ec;
    const auto literal = asio::ip::make_address(text, literal_ec);
    if (!literal_ec) co_return std::vector<asio::ip::address>{literal};
    asio::ip::tcp::resolver resolver(co_await asio::this_coro::executor);
    try {
        const auto found = co_await resolver.async_resolve(text, "0", asio::use_awaitable);
        if (found.empty()) co_return std::vector<asio::ip::address>{};
        co_return std::vector<asio::ip::address>{found.begin()->endpoint().address()};
    } catch (const std::system_error& e) {
        std::lock_guard lock(progress.error_mutex);
        progress.error = fmt::format("{}: {}", text, e.code().message());
    }
    co_return std::vector<asio::ip::address>{};
}

}  // namespace

ScanResults ScanProgress::results_copy() const {
    std::lock_guard lock(results_mutex);
    return results;
}

std::optional<std::string> ScanProgress::error_copy() const {
    std::lock_guard lock(error_mutex);
    return error;
}

float scan_fraction(const ScanProgress& progress) {
    if (progress.total == 0) return 1.0f;
    const float f = static_cast<float>(progress.done.load()) / static_cast<float>(progress.total);
    return std::min(f, 1.0f);
}

asio::awaitable<void> run_scan(ScanTarget target, std::vector<std::uint16_t> ports, std::chrono::milliseconds timeout,
                               std::shared_ptr<ScanProgress> progress, Repaint repaint) {
    const auto executor = co_await asio::this_coro::executor;
    std::vector<asio::ip::address> addresses;
    if (auto* list = std::get_if<ScanTarget::Addresses>(&target.value)) {
        addresses.assign(list->list.begin(), list->list.end());
    } else {
        addresses = co_await resolve_host(std::get<ScanTarget::Host>(target.value).text, *progress);
    }

    AsyncSemaphore permits(kScanPermits);
    auto [ended_tx, ended_rx] = make_async_channel<std::uint64_t>();
    std::unordered_map<std::uint64_t, RunningProbe> running;
    std::uint64_t next_id = 0;
    std::size_t since_yield = 0;
    bool stopped = false;
    for (const auto& address : addresses) {
        for (const std::uint16_t port : ports) {
            if (progress->stop.load()) {
                stopped = true;
                break;
            }
            while (auto gone = ended_rx.try_recv()) running.erase(*gone);  // nothing waits here
            // Answers taken at once never make the loop wait: it steps aside
            // now and then so the tabs on the same threads get their turn.
            if (++since_yield == kProbesPerTurn) {
                since_yield = 0;
                co_await asio::post(executor, asio::use_awaitable);
            }
            // Started once granted, even if Stop came meanwhile: the abort below ends it.
            std::optional<AsyncSemaphore::Permit> permit = permits.try_acquire();
            if (!permit) permit = co_await permits.acquire();
            // The time-out runs from here.
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            const asio::ip::tcp::endpoint endpoint(address, port);
            const TcpAttempt attempt = start_tcp_attempt(endpoint);
            Fd fd(attempt.fd);
            if (attempt.answer != TcpAnswer::Pending) {
                fd.reset();  // an answered connection is closed at once, nothing sent
                finish_probe(outcome_of(attempt.answer), *permit, *progress, repaint, address, port);
                continue;
            }
            asio::ip::tcp::socket socket(executor);
            std::error_code assign_ec;
            socket.assign(endpoint.protocol(), fd.get(), assign_ec);
            if (assign_ec) {
                fd.reset();
                finish_probe(Outcome::Silent, *permit, *progress, repaint, address, port);
                continue;
            }
            (void)fd.release();  // the socket has it now
            auto abort = std::make_shared<ProbeAbort>();
            auto strand = asio::make_strand(executor);
            const std::uint64_t id = next_id++;
            running.emplace(id, RunningProbe{abort, strand});
            asio::co_spawn(strand,
                           await_probe(std::move(*permit), std::move(socket), deadline, progress, repaint, address,
                                       port, abort),
                           asio::bind_cancellation_slot(
                               abort->signal.slot(),
                               [sender = ended_tx, id, where = std::source_location::current()](std::exception_ptr e) {
                                   if (e) report_exception(e, where);
                                   sender.send(id);
                               }));
        }
        if (stopped) break;
    }
    if (progress->stop.load()) {
        for (auto& [id, probe] : running) {
            probe.abort->requested.store(true);
            asio::post(probe.strand, [abort = probe.abort] { abort->signal.emit(asio::cancellation_type::terminal); });
        }
    }
    while (!running.empty()) {
        auto gone = co_await ended_rx.recv();
        if (!gone) break;
        running.erase(*gone);
    }
    progress->finished.store(true);
    if (repaint) repaint();
}

std::shared_ptr<ScanProgress> start_scan(Runtime& runtime, Repaint repaint, ScanTarget target,
                                         std::vector<std::uint16_t> ports, std::chrono::milliseconds timeout) {
    const std::uint64_t addresses =
        std::holds_alternative<ScanTarget::Addresses>(target.value)
            ? std::get<ScanTarget::Addresses>(target.value).list.size()
            : 1;
    auto progress = std::make_shared<ScanProgress>(addresses * ports.size());
    runtime.spawn(run_scan(std::move(target), std::move(ports), timeout, progress, std::move(repaint)));
    return progress;
}

}  // namespace qv
