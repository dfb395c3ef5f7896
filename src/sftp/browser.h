#pragma once
// The Files panel state of one SSH tab, kept on the UI thread, and how the
// worker's reports and the end of the session change it. The worker side
// never touches it; it only sends SftpEvents. Nothing here starts a program:
// when an event asks for the editor, the caller is told to start it.

#include <cstdint>
#include <filesystem>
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

// The open name line: a new folder in the folder on show, or a rename.
struct NameEntry {
    struct NewFolder {
        std::string text;
    };
    struct Rename {
        RemoteEntry entry;
        std::string text;
    };
    using Variant = std::variant<NewFolder, Rename>;
    Variant value = NewFolder{};

    std::string& text() {
        return std::visit([](auto& v) -> std::string& { return v.text; }, value);
    }
};

struct TransferOutcome {
    struct Running {};
    struct Succeeded {};
    struct Failed {
        std::string text;
    };
    using Variant = std::variant<Running, Succeeded, Failed>;
    Variant value = Running{};

    bool running() const { return std::holds_alternative<Running>(value); }
};

struct Transfer {
    // The local file's name for an upload, the remote entry's for a download.
    std::string name;
    // An upload's target folder; empty for a download.
    std::string remote_folder;
    TransferOutcome outcome;
    std::uint64_t id = 0;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool is_upload = false;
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

    bool stopped() const { return std::holds_alternative<Stopped>(value); }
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
    // The entry whose deletion waits for the answer to the question.
    std::optional<RemoteEntry> delete_confirm;
    std::optional<NameEntry> name_entry;
    std::string current_folder;
    // The path line; the user edits it freely.
    std::string path_text;
    // The entries of current_folder, in the worker's order.
    std::vector<RemoteEntry> entries;
    // Oldest first.
    std::vector<Transfer> transfers;
    // Made and not yet sent, oldest first.
    std::vector<SftpCommand> queue;
    // Oldest first.
    std::vector<RemoteEdit> edits;
    std::optional<std::string> selected;
    std::optional<std::string> error;
    std::optional<std::string> notice;
    // Where the upload and save dialogs start.
    std::optional<std::filesystem::path> last_local_folder;
    SftpAvailability availability;
    // The last id given to a transfer or an edit of this tab.
    std::uint64_t next_id = 0;
    // A listing asked for by a navigation is awaited.
    bool loading = false;
};

// Start this editor on this file (the caller does, outside the state).
struct EditorLaunch {
    ExternalEditor editor = ExternalEditor::TextEdit;
    std::string local_path;
    std::uint64_t edit_id = 0;
    friend bool operator==(const EditorLaunch&, const EditorLaunch&) = default;
};

struct SftpEventEffect {
    // Ready for the active tab: the side panel shows Files.
    bool show_files = false;
    // EditOpened: the edit's copy is ready for its editor.
    std::optional<EditorLaunch> launch;
};

// Applies one report of the tab's worker.
SftpEventEffect apply_sftp_event(SftpBrowser& browser, const SftpEvent& event, bool is_active_tab);

// The session has ended: no Files panel any more, and no edit uploads again.
void mark_edits_closed(SftpBrowser& browser, std::string_view reason);

}  // namespace qv
