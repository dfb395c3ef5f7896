#pragma once
// One open SSH tab: its connection state, terminal, Files panel state and
// its end of the channels to its session task. Only the main thread touches
// a Tab; background work reaches it through the event channel in `link`.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>

#include "session/session.h"
#include "sftp/browser.h"
#include "ssh/messages.h"
#include "terminal/terminal_state.h"

namespace qv {

// Travels with a tab id, which only Split and Replace use.
enum class ConnectMode : std::uint8_t { NewTab = 0, Split = 1, Replace = 2 };

struct TabState {
    // Connecting or authenticating; the text shows beside a spinner.
    struct Connecting {
        std::string text;
    };
    // The shell runs.
    struct Connected {};
    // The session has ended or failed; the text says why.
    struct Closed {
        std::string text;
    };
    using Variant = std::variant<Connecting, Connected, Closed>;
    Variant value = Connecting{};

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value);
    }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&value);
    }
};

struct GridSize {
    std::uint16_t cols = 100;
    std::uint16_t rows = 30;
    friend bool operator==(const GridSize&, const GridSize&) = default;
};

// Events taken from the session and not applied yet: the drain feeds output
// a frame's time at a time, and what came after it waits its turn.
struct HeldEvents {
    std::deque<SessionEvent> events;
    std::size_t fed = 0;  // bytes of the first event, an Output, fed already
    bool waited = false;  // output was left and none of it fed in the last frame
};

struct Tab {
    std::uint64_t id = 0;
    // The session label when the tab was opened; never changed afterwards.
    std::string title;
    Session session;
    TabState state;
    term::TerminalState terminal;
    SftpBrowser sftp;
    // Absent once the session has closed or failed.
    std::optional<SessionLink> link;
    HeldEvents held{};
    std::optional<HostKeyPrompt> host_key_prompt;
    // The tab shown in the right pane beside this one.
    std::optional<std::uint64_t> split_partner;
    float split_ratio = 0.5f;
    // The grid last reported to the session (what its PTY was asked for).
    GridSize sent_grid;
    float stored_font_size = term::kDefaultFontSize;
};

// "Session closed (code N)." for a status other than 0, else "Session closed.".
std::string session_closed_text(std::optional<std::uint32_t> exit_status);

}  // namespace qv
