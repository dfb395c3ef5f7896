#pragma once
// The Files panel state of one SSH tab, kept on the UI thread, and how the
// worker's reports and the end of the session change it. The worker side
// never touches it; it only sends SftpEvents.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ssh/sftp_event.h"

namespace qv {

struct SftpAvailability {
    struct Opening {};
    struct Ready {};
    struct Unavailable {
        std::string text;
    };
    using Variant = std::variant<Opening, Ready, Unavailable>;
    Variant value = Opening{};

    bool opening() const { return std::holds_alternative<Opening>(value); }
    bool ready() const { return std::holds_alternative<Ready>(value); }
    // The reason, while unavailable.
    const std::string* unavailable_text() const {
        auto* u = std::get_if<Unavailable>(&value);
        return u ? &u->text : nullptr;
    }
};

struct RemoteEditState {
    struct Opening {};
    struct Editing {};
    struct Saved {
        std::string time;
    };
    struct UploadFailed {
        std::string text;
    };
    struct Stopped {
        std::string text;
    };
    using Variant = std::variant<Opening, Editing, Saved, UploadFailed, Stopped>;
    Variant value = Opening{};
};

enum class ExternalEditor : std::uint8_t { VsCode, TextEdit };

struct RemoteEdit {
    RemoteEditState state;
    std::string name;
    std::string remote_path;
    std::string local_path;
    std::uint64_t id = 0;
    ExternalEditor editor = ExternalEditor::TextEdit;
};

struct SftpBrowser {
    std::string current_folder;
    std::string path_text;
    // The entries of current_folder, in the worker's order.
    std::vector<RemoteEntry> entries;
    // Made and not yet sent, oldest first.
    std::vector<SftpCommand> queue;
    std::vector<RemoteEdit> edits;
    std::optional<std::string> selected;
    std::optional<std::string> error;
    std::optional<std::string> notice;
    SftpAvailability availability;
    std::uint64_t next_id = 0;
    bool loading = false;
};

// Applies one report of the tab's worker. True when it was Ready and the
// tab is the active one (the side panel then shows Files).
bool apply_sftp_event(SftpBrowser& browser, const SftpEvent& event, bool is_active_tab);

// The session has ended: no Files panel any more, and no edit uploads again.
void mark_edits_closed(SftpBrowser& browser, std::string_view reason);

}  // namespace qv
