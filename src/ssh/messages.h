#pragma once
// What a tab and its background work say to each other: SessionEvent up to
// the UI (through an EventSink, which also asks for a repaint), SessionCommand
// down to the session task, and the SessionLink that the tab keeps.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/async_channel.h"
#include "core/event_channel.h"
#include "ssh/sftp_event.h"

namespace qv {

class TypedInput;

enum class HostKeyDecision : std::uint8_t { TrustAndSave = 0, ConnectOnce = 1, Reject = 2 };

// The question put to the user about an unknown or changed host key. A reply
// sender dropped without a value counts as Reject.
struct HostKeyPrompt {
    std::string host_label;   // "host:port", the port always shown
    std::string key_type;     // e.g. "ssh-ed25519"
    std::string fingerprint;  // "SHA256:" and 43 Base64 characters
    OneShotSender<HostKeyDecision> reply;
    bool changed = false;     // another key of this type is saved for the host
};

struct SessionEvent {
    struct Status {
        std::string text;
    };
    struct Connected {};
    struct Output {
        std::vector<std::uint8_t> bytes;
    };
    struct Closed {
        std::optional<std::uint32_t> exit_status;
    };
    struct Error {
        std::string text;
    };
    struct Sftp {
        SftpEvent event;
    };
    struct HostKeyPrompt {
        qv::HostKeyPrompt prompt;
    };
    struct TunnelNotice {
        std::string text;
        bool ok = false;
    };

    using Variant = std::variant<Status, Connected, Output, Closed, Error, Sftp, HostKeyPrompt, TunnelNotice>;
    Variant value;

    template <class T>
        requires std::is_constructible_v<Variant, T&&>
    SessionEvent(T&& v) : value(std::forward<T>(v)) {}

    template <class T>
    T* get_if() {
        return std::get_if<T>(&value);
    }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&value);
    }
};

struct SessionCommand {
    struct Input {
        std::vector<std::uint8_t> bytes;
    };
    struct Resize {
        std::uint16_t cols = 0;
        std::uint16_t rows = 0;
    };
    struct Close {};

    using Variant = std::variant<Input, Resize, Close>;
    Variant value;

    template <class T>
        requires std::is_constructible_v<Variant, T&&>
    SessionCommand(T&& v) : value(std::forward<T>(v)) {}
};

// How every background holder of a tab reports: the event goes on the tab's
// channel (or is dropped once the tab let go) and a repaint is asked for in
// every case. Copies are independent; the app's repaint callback is what the
// GUI context's request_repaint is wrapped in.
class EventSink {
public:
    EventSink(EventSender<SessionEvent> sender, std::function<void()> repaint)
        : sender_(std::move(sender)), repaint_(std::move(repaint)) {}

    // Never blocks and never fails.
    void operator()(SessionEvent event) const;
    // The same, then this copy lets go of its sender and its repaint callback.
    void send_once(SessionEvent event) &&;

private:
    std::optional<EventSender<SessionEvent>> sender_;
    std::function<void()> repaint_;
};

// The tunnels' way to the status line; shared by every listener and connection.
class TunnelNotifier {
public:
    explicit TunnelNotifier(EventSink sink) : sink_(std::move(sink)) {}

    void operator()(std::string text, bool ok) const;
    void send_once(std::string text, bool ok) &&;

private:
    std::optional<EventSink> sink_;
};

// Shell output sent to the tab and not yet taken in by its terminal. The
// session task reads no more from the shell while this is over its limit, so
// a shell that prints without end is held back by the SSH window, not by
// the memory of the event queue.
struct OutputBacklog {
    std::atomic<std::size_t> bytes{0};

    void add(std::size_t n) { bytes.fetch_add(n, std::memory_order_relaxed); }
    // Never below zero, whatever a sender counted.
    void taken(std::size_t n) {
        std::size_t now = bytes.load(std::memory_order_relaxed);
        while (!bytes.compare_exchange_weak(now, now > n ? now - n : 0, std::memory_order_relaxed)) {
        }
    }
    std::size_t pending() const { return bytes.load(std::memory_order_relaxed); }
};

// The tab's end of its session.
struct SessionLink {
    EventReceiver<SessionEvent> events;
    AsyncSender<SessionCommand> commands;
    AsyncSender<SftpCommand> sftp_commands;
    // Shared with the session task; the tab reports each Output it applied.
    std::shared_ptr<OutputBacklog> output_backlog = std::make_shared<OutputBacklog>();
    // Shared with the session task; none: input goes as commands.
    std::shared_ptr<TypedInput> typed_input{};

    // Every command goes through these, so typed input keeps its place
    // among them; each is false once the session takes no more commands.
    // What the user typed or pasted, for the shell.
    bool send_input(std::vector<std::uint8_t> bytes) const;
    bool send(SessionCommand command) const;
    // The terminal's new size in cells.
    bool resize(std::uint16_t cols, std::uint16_t rows) const;
    // Asks the session to end.
    bool close() const;
};

// The three channels of a new tab: the link for the tab, the rest for the
// session task.
struct SessionChannels {
    SessionLink link;
    EventSink sink;
    AsyncReceiver<SessionCommand> commands;
    AsyncReceiver<SftpCommand> sftp_commands;
    std::shared_ptr<OutputBacklog> output_backlog;
    std::shared_ptr<TypedInput> typed_input;
};
SessionChannels make_session_channels(std::function<void()> repaint);

}  // namespace qv
