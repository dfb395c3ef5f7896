#pragma once
// Name lookups of the session tasks. The system's resolver blocks inside
// getaddrinfo, and Asio's asynchronous resolver runs all lookups of an
// io_context one after the other on a single thread of its own, so one
// lookup that hangs would hold up every other tab's. Here each lookup runs
// on a thread of its own out of a bounded pool; its coroutine waits on a
// one-shot channel, free to give up at its deadline, and the thread ends by
// itself once getaddrinfo returns.
//
// The bound: at most kLookupThreads lookups run at once, and a further one
// waits for the first thread to come free (never for a particular lookup).
// glibc gives up on its own (5 s a try, 2 tries, at most 3 servers: about
// 30 s), so a tab that gave up at its 20-second deadline leaves its thread
// behind for seconds, and no more than kLookupThreads such threads exist
// however many tabs are opened. Only that many hung lookups at once, name
// service being down for all of them, make a new one wait.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "core/error.h"

namespace qv {

using Endpoints = std::vector<asio::ip::tcp::endpoint>;

// Looks up a host name for a port and blocks until it has the answer; runs
// on a lookup thread. Tests put in their own.
using NameLookup = std::function<Result<Endpoints>(const std::string& host, std::uint16_t port)>;

// getaddrinfo, through Asio's synchronous resolver (its texts for failures).
Result<Endpoints> system_name_lookup(const std::string& host, std::uint16_t port);

inline constexpr std::size_t kLookupThreads = 16;

class LookupPool {
public:
    struct State;

    // Runs at most `limit` lookups at once.
    explicit LookupPool(std::size_t limit);
    // The program's pool, with kLookupThreads; never destroyed, since its
    // threads may outlive everything else.
    static LookupPool& shared();

    // Lookups running or waiting for a thread.
    std::size_t running() const;
    std::size_t waiting() const;

    // For look_up.
    std::shared_ptr<State> state() const { return state_; }

private:
    std::shared_ptr<State> state_;
};

// Runs `lookup` on a thread of `pool` and waits for the answer without
// holding a thread of the runtime. A cancelled wait (a deadline that won)
// leaves the lookup to end on its own; its answer is dropped, and a lookup
// given up before its turn never runs.
asio::awaitable<Result<Endpoints>> look_up(NameLookup lookup, std::string host, std::uint16_t port,
                                           LookupPool& pool = LookupPool::shared());

}  // namespace qv
