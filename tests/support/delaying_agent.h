#pragma once
// An SSH agent like one that asks its user to confirm every use of a key:
// it stands in front of a real agent (ssh-agent fixture) and passes every
// message through, but holds each signature request until the test lets it
// go. Key lists are answered at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "child_process.h"

namespace qv::test {

class DelayingAgent {
public:
    // Listens on a socket of its own; throws std::runtime_error when it cannot.
    explicit DelayingAgent(std::filesystem::path agent_socket);
    DelayingAgent(const DelayingAgent&) = delete;
    DelayingAgent& operator=(const DelayingAgent&) = delete;
    // Drops every client; held requests are never answered.
    ~DelayingAgent();

    const std::filesystem::path& socket_path() const { return socket_; }

    // Signature requests waiting for release() right now.
    int held() const;
    // Signature answers passed back so far.
    int answered() const;
    // Waits until at least `count` requests are held; false after `timeout`.
    bool wait_held(int count, std::chrono::milliseconds timeout) const;
    // Lets every held request, and every later one, through to the agent.
    void release();

private:
    void accept_clients();
    void serve(int client);
    // Waits for release() or the end; false at the end.
    bool wait_for_release();

    std::filesystem::path agent_;
    TempDir dir_;
    std::filesystem::path socket_;
    int listener_ = -1;
    int stop_read_ = -1;
    int stop_write_ = -1;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int held_ = 0;
    int answered_ = 0;
    bool released_ = false;
    bool stopping_ = false;
    std::thread acceptor_;
    std::vector<std::thread> clients_;
};

}  // namespace qv::test
