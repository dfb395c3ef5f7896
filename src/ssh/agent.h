#pragma once
// The SSH agent: our own asynchronous request for its identities (so that
// "unreachable", "no key list" and "no keys" can be told apart), and a small
// relay through which libssh sees one identity at a time.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>

#include "core/error.h"
#include "platform/fd.h"

namespace qv {

struct AgentIdentity {
    std::vector<std::uint8_t> blob;  // the public key's wire encoding
    std::string comment;
};

// Connects to the agent's Unix socket.
asio::awaitable<Result<asio::local::stream_protocol::socket>> connect_agent(std::string socket_path);

// SSH2_AGENTC_REQUEST_IDENTITIES: the identities in the agent's order.
asio::awaitable<Result<std::vector<AgentIdentity>>> request_agent_identities(
    asio::local::stream_protocol::socket& agent);

// Parses an SSH2_AGENT_IDENTITIES_ANSWER body (type byte included).
Result<std::vector<AgentIdentity>> parse_identities_answer(const std::vector<std::uint8_t>& body);

// libssh walks the agent's identities itself and gives up on the first
// error. To try each identity on its own (an identity that fails to sign
// moves on to the next), libssh is handed one end of a socket pair: this
// relay answers its identity request with the one identity shown, and passes
// signature requests on to the real agent. It runs on a thread of its own,
// since libssh waits for the agent's answers inside its calls.
class AgentRelay {
public:
    static Result<std::unique_ptr<AgentRelay>> start(std::string agent_socket_path);
    AgentRelay(const AgentRelay&) = delete;
    AgentRelay& operator=(const AgentRelay&) = delete;
    ~AgentRelay();

    // The end for libssh (ssh_set_agent_socket), which closes it once it has it.
    Fd take_client_end();
    void show(AgentIdentity identity);
    // Stops relaying at once, from any thread: a request still waiting for
    // the agent gets the failure answer, a later one finds the relay gone.
    void interrupt();

private:
    AgentRelay() = default;
    void serve();
    std::vector<std::uint8_t> answer(const std::vector<std::uint8_t>& request);
    std::vector<std::uint8_t> relay_to_agent(const std::vector<std::uint8_t>& request);

    std::string agent_path_;
    Fd client_end_;
    Fd our_end_;
    Fd stop_read_;
    Fd stop_write_;
    Fd agent_fd_;  // used by the relay thread only
    std::mutex mutex_;
    AgentIdentity shown_;
    std::thread thread_;
};

}  // namespace qv
