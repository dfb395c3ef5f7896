#pragma once
// Tabs for tests of the frame's logic: a Tab whose session end the test
// holds, so it can send events as the session task would and read the
// commands the tab sends.

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/tab.h"
#include "ssh/messages.h"

namespace qv::test {

struct TabEnd {
    std::optional<EventSink> sink;
    std::optional<AsyncReceiver<SessionCommand>> commands;
    std::optional<AsyncReceiver<SftpCommand>> sftp_commands;

    void send(SessionEvent event) { (*sink)(std::move(event)); }
    // The task lets go of the channel without a word.
    void vanish() { sink.reset(); }

    // Every command sent so far, in order.
    std::vector<SessionCommand> taken() {
        std::vector<SessionCommand> out;
        for (;;) {
            std::optional<SessionCommand> c = commands->try_recv();
            if (!c) break;
            out.push_back(std::move(*c));
        }
        return out;
    }
};

inline Session test_session(std::string id, std::string name) {
    Session s;
    s.id = std::move(id);
    s.name = std::move(name);
    s.host = "127.0.0.1";
    s.port = 22;
    s.username = "ana";
    return s;
}

// A connected-looking tab with the given id; its other end goes to `end`.
inline Tab make_tab(std::uint64_t id, std::string title, TabEnd* end = nullptr) {
    SessionChannels channels = make_session_channels([] {});
    Tab tab;
    tab.id = id;
    tab.title = title;
    tab.session = test_session("sid-" + std::to_string(id), title);
    tab.state.value = TabState::Connecting{"Connecting…"};
    tab.link = std::move(channels.link);
    if (end) {
        end->sink = std::move(channels.sink);
        end->commands.emplace(std::move(channels.commands));
        end->sftp_commands.emplace(std::move(channels.sftp_commands));
    }
    return tab;
}

// What a one-shot receiver ends with: the value, or none when its sender was
// dropped unanswered.
template <class T>
std::optional<T> oneshot_result(OneShotReceiver<T>& rx) {
    asio::io_context io;
    auto future = asio::co_spawn(io, rx.recv(), asio::use_future);
    io.run();
    return future.get();
}

}  // namespace qv::test
