#pragma once
// What the Files panel's clicks do to a tab's SftpBrowser, and the panel's
// texts. Each action changes the record and appends the commands it makes
// to its queue, in the order they are to be sent; none of them draws, opens
// a dialog or starts a program. Where an editor must start, the action says
// so (EditorLaunch) and the caller starts it with open_in_editor().

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/dialogs.h"
#include "sftp/browser.h"

namespace qv {

// A remote file larger than this is not edited here.
inline constexpr std::uint64_t kRemoteEditLimit = 20ull * 1024 * 1024;

// Of the transfers and edits, the panel shows at most this many, newest first.
inline constexpr std::size_t kShownTransfers = 5;
inline constexpr std::size_t kShownEdits = 4;

// "{} B" below 1024, else "{:.1} {}" with KB, MB, GB or TB.
std::string format_size(std::uint64_t bytes);

// folder + name, with one "/" between them ("" gives "/name").
std::string join_remote_path(std::string_view folder, std::string_view name);

// "VS Code", or the plain-text editor's name (TextEdit on macOS).
std::string editor_display_name(ExternalEditor editor);

// loading, no notice, and a List of the folder.
void navigate(SftpBrowser& browser, std::string folder);
// The path line after Enter: trimmed, and listed unless empty.
void navigate_to_typed_path(SftpBrowser& browser);
// The toolbar's Up: the parent of the folder on show ("/" lists "/" again).
void navigate_up(SftpBrowser& browser);

// The name line's Save: a MakeFolder or a Rename, or nothing for an empty
// name or one with "/". The line closes either way; the caller appends the
// command (after the delete question's).
std::optional<SftpCommand> finish_name_entry(SftpBrowser& browser);

// The delete question's Delete: the Delete command, appended. A link is
// removed as a file even when it leads to a folder (RMDIR on a link fails,
// and removing the link leaves its target alone).
void confirm_delete(SftpBrowser& browser);

// The row's Stop: a StopEdit, and the edit stops at once.
void stop_edit(SftpBrowser& browser, std::uint64_t id);
// "Clear": every stopped edit, every finished transfer, shown or not.
void clear_stopped_edits(SftpBrowser& browser);
void clear_finished_transfers(SftpBrowser& browser);

// The entry the Download button takes: the selected one, when it is a file
// still in the list.
const RemoteEntry* download_candidate(const SftpBrowser& browser);

// The list's reserve below it for the edits and transfers sections.
float list_reserve(std::size_t transfers, std::size_t edits);

// Makes an edit folder and gives the copy's path in it.
using EditCopyMaker = std::function<Result<std::filesystem::path>(std::string_view remote_name)>;

// "Edit with" or a double click: reuses a live edit of the same file (the
// editor opens its copy, unless it is still downloading), or starts one: an
// edit folder, a RemoteEdit in Opening and an Edit command. A file above
// kRemoteEditLimit or a folder that cannot be made sets `error`.
std::optional<EditorLaunch> start_remote_edit(SftpBrowser& browser, const RemoteEntry& entry, ExternalEditor editor,
                                              const EditCopyMaker& make_copy = {});

// An upload of the local file into the folder on show.
void queue_upload(SftpBrowser& browser, const std::filesystem::path& local_path);

// The save dialog of a download: titled, proposing the entry's name, in the
// last local folder, else ~/Downloads (with HOME set and not empty).
SaveDialogOptions download_dialog_options(const SftpBrowser& browser, const RemoteEntry& entry);
// The open dialog of an upload.
OpenDialogOptions upload_dialog_options(const SftpBrowser& browser);

// A download of the entry to the path chosen in the save dialog.
void queue_download(SftpBrowser& browser, const RemoteEntry& entry, const std::filesystem::path& local_path);

// Starts the editor on the file without waiting. Errors: "starting {}" with
// why, and "VS Code was not found on this computer".
Result<void> launch_external_editor(ExternalEditor editor, const std::filesystem::path& file);

// launch_external_editor for what an action or an event asked; a failure
// goes to `error`.
void open_in_editor(SftpBrowser& browser, const EditorLaunch& launch);

// The row's tooltip: "{}\nmodified {}" for a folder, else "{} · {}\nmodified {}".
std::string entry_tooltip(const RemoteEntry& entry);

// The delete question.
std::string delete_question(const RemoteEntry& entry);

enum class LineTone : std::uint8_t { Grey, Green, Red };
struct ToneLine {
    std::string text;
    LineTone tone = LineTone::Grey;
};
// The line under an edit's row.
ToneLine edit_status_line(const RemoteEdit& edit);
// A finished transfer's line; a running one's progress text.
ToneLine transfer_line(const Transfer& transfer);
// The progress bar's fill, 0 to 1.
float transfer_fraction(const Transfer& transfer);

}  // namespace qv
