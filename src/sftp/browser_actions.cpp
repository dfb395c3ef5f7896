/*
 * Turns the clicks and typed lines of the Files panel into changes of one tab's SftpBrowser and
 * into SftpCommands, and turns its records into the text of the rows. Most actions push their
 * command onto browser.queue themselves, while finish_name_entry hands its command back so that
 * the caller decides its place. Transfers and edits draw their ids from one counter, next_id, and
 * a record and its command carry the same id, so the two can be matched later. The formatting
 * functions at the end read a record and leave it unchanged.
 */
#include "sftp/browser_actions.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "core/text.h"
#include "core/time_format.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "platform/editor_launch.h"
#include "platform/paths.h"
#include "sftp/edit_folder.h"
#include "sftp/local_file.h"
#include "sftp/worker.h"

namespace qv {
namespace fs = std::filesystem;

// The unit moves on while the value is 1024 or more and a larger unit is left: 1536 gives "1.5 KB"
// and 1048576 gives "1.0 MB". Past TB the number simply grows, so 2048 TB is shown as "2048.0 TB".
std::string format_size(std::uint64_t bytes) {
    if (bytes < 1024) return fmt::format("{} B", bytes);
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

std::string join_remote_path(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.ends_with('/')) out += '/';
    out += name;
    return out;
}

std::string editor_display_name(ExternalEditor editor) {
    if (editor == ExternalEditor::VsCode) return "VS Code";
    return std::string(text_editor_name().get());
}

// current_folder and entries are not touched here, so the old listing stays in the record while
// loading is set.
void navigate(SftpBrowser& browser, std::string folder) {
    browser.loading = true;
    browser.notice.reset();
    browser.queue.push_back(SftpCommand::List{std::move(folder)});
}

void navigate_to_typed_path(SftpBrowser& browser) {
    const std::string_view typed = trim_white_space(browser.path_text);
    if (typed.empty()) return;
    // The view points into path_text, so navigate gets a copy of its own. path_text keeps the
    // blanks the user typed.
    navigate(browser, std::string(typed));
}

void navigate_up(SftpBrowser& browser) { navigate(browser, remote_parent_path(browser.current_folder)); }

std::optional<SftpCommand> finish_name_entry(SftpBrowser& browser) {
    if (!browser.name_entry) return std::nullopt;
    // The line is moved out and closed before the name is checked, which is why a refused name
    // closes it too. A second call then finds no line and gives nothing.
    NameEntry line = std::move(*browser.name_entry);
    browser.name_entry.reset();
    const std::string name(trim_white_space(line.text()));
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    if (auto* rename = std::get_if<NameEntry::Rename>(&line.value)) {
        // The new path starts from the entry's own parent, not from current_folder, so it stays
        // right even if another folder is on show by now: /srv/a.txt renamed to b.txt gives
        // /srv/b.txt.
        return SftpCommand::Rename{rename->entry.path,
                                   join_remote_path(remote_parent_path(rename->entry.path), name)};
    }
    return SftpCommand::MakeFolder{join_remote_path(browser.current_folder, name)};
}

void confirm_delete(SftpBrowser& browser) {
    if (!browser.delete_confirm) return;
    // Moved out first, because the reset destroys the stored entry. With the question cleared, a
    // second call queues nothing.
    RemoteEntry entry = std::move(*browser.delete_confirm);
    browser.delete_confirm.reset();
    browser.queue.push_back(SftpCommand::Delete{entry.path, entry.is_folder && !entry.is_link});
}

void stop_edit(SftpBrowser& browser, std::uint64_t id) {
    // Built in place: moving a temporary command in makes GCC 12 warn,
    // wrongly, of an uninitialised string.
    browser.queue.emplace_back(SftpCommand::StopEdit{id});
    // The command above is queued whether or not an edit has this id. The row itself stays in the
    // list, marked as stopped, until clear_stopped_edits removes it.
    for (RemoteEdit& edit : browser.edits) {
        if (edit.id != id) continue;
        edit.state.value = RemoteEditState::Stopped{
            std::string(tr("stopped — later saves are not uploaded", "dihentikan — simpanan berikutnya tidak diunggah"))};
    }
}

// An edit in UploadFailed still counts as live and stays in the list.
void clear_stopped_edits(SftpBrowser& browser) {
    std::erase_if(browser.edits, [](const RemoteEdit& e) { return e.state.stopped(); });
}

void clear_finished_transfers(SftpBrowser& browser) {
    std::erase_if(browser.transfers, [](const Transfer& t) { return !t.outcome.running(); });
}

// The pointer leads into browser.entries and is good until that vector changes. The selection is
// kept as a path, so after a new listing it may match no entry, which gives null.
const RemoteEntry* download_candidate(const SftpBrowser& browser) {
    if (!browser.selected) return nullptr;
    for (const RemoteEntry& e : browser.entries)
        if (e.path == *browser.selected && !e.is_folder) return &e;
    return nullptr;
}

// Each section that has rows takes a fixed height per shown row plus 30 for the rest of the
// section. Seven transfers and two edits give 26 * 5 + 30 + 40 * 2 + 30 = 270; with neither the
// list gives up nothing.
float list_reserve(std::size_t transfers, std::size_t edits) {
    float reserve = 0.0f;
    if (transfers > 0) reserve += 26.0f * static_cast<float>(std::min(transfers, kShownTransfers)) + 30.0f;
    if (edits > 0) reserve += 40.0f * static_cast<float>(std::min(edits, kShownEdits)) + 30.0f;
    return reserve;
}

std::optional<EditorLaunch> start_remote_edit(SftpBrowser& browser, const RemoteEntry& entry, ExternalEditor editor,
                                              const EditCopyMaker& make_copy) {
    // Keeps one live edit per remote path, so two local copies do not compete for the same remote
    // file. Stopped edits are passed over, so a file can be edited afresh while its old row is
    // still listed.
    for (RemoteEdit& edit : browser.edits) {
        if (edit.remote_path != entry.path || edit.state.stopped()) continue;
        // The latest choice of editor replaces the earlier one, even while the copy is still on
        // its way.
        edit.editor = editor;
        // Still downloading: the editor opens when the copy is there.
        if (std::holds_alternative<RemoteEditState::Opening>(edit.state.value)) return std::nullopt;
        return EditorLaunch{editor, edit.local_path, edit.id};
    }
    // A file of exactly kRemoteEditLimit bytes still passes. The size is the one in the given
    // entry; the server is not asked again.
    if (entry.size > kRemoteEditLimit) {
        browser.error = trf("{} is {} — too large to edit here. Download it instead.",
                            "{} berukuran {} — terlalu besar untuk disunting di sini. Unduh saja.",
                            decode_utf8_lossy(entry.name), format_size(entry.size));
        return std::nullopt;
    }
    auto copy = make_copy ? make_copy(entry.name) : make_edit_copy_path(entry.name);
    if (!copy) {
        browser.error = copy.error().display();
        return std::nullopt;
    }
    // The id is taken once the copy's path exists, so a failed attempt leaves neither a row nor a
    // used id. Counting up before use makes the first id 1, which leaves 0 as the default of a
    // record without one.
    const std::uint64_t id = ++browser.next_id;
    browser.edits.push_back(RemoteEdit{RemoteEditState{}, entry.name, entry.path, copy->string(), id, editor});
    browser.notice.reset();
    browser.queue.push_back(SftpCommand::Edit{id, entry.path, copy->string()});
    // There is nothing to launch yet, since the copy has still to be downloaded.
    return std::nullopt;
}

void queue_upload(SftpBrowser& browser, const fs::path& local_path) {
    // The decoded name is for the row; the Upload command below carries the path as it was given.
    const std::string name = decode_utf8_lossy(local_path.filename().string());
    if (local_path.has_parent_path()) {
        browser.last_local_folder = local_path.parent_path();
    } else {
        // A bare file name such as "a.txt" has no parent, so the remembered folder is forgotten
        // rather than set to an empty path.
        browser.last_local_folder.reset();
    }
    const std::uint64_t id = ++browser.next_id;
    auto info = local_info(local_path);
    // A file whose size cannot be read is queued all the same, with a total of 0, for which
    // transfer_fraction gives an empty bar.
    const std::uint64_t total = info ? info->size : 0;
    // The target folder is copied into both the record and the command now, so moving to another
    // folder later does not redirect the upload.
    browser.transfers.push_back(
        Transfer{name, browser.current_folder, TransferOutcome{}, id, 0, total, /*is_upload=*/true});
    browser.queue.push_back(SftpCommand::Upload{id, local_path.string(), browser.current_folder});
}

SaveDialogOptions download_dialog_options(const SftpBrowser& browser, const RemoteEntry& entry) {
    SaveDialogOptions options;
    options.title = std::string(tr("Save from the server", "Simpan dari server"));
    // A name that cannot be a local file name is not proposed; the user names the file.
    if (auto name = local_name_for(entry.name)) options.file_name = decode_utf8_lossy(*name);
    if (browser.last_local_folder) {
        options.start_folder = *browser.last_local_folder;
    } else if (auto home = env_var("HOME"); home && !home->empty()) {
        options.start_folder = fs::path(*home) / "Downloads";
    }
    return options;
}

OpenDialogOptions upload_dialog_options(const SftpBrowser& browser) {
    OpenDialogOptions options;
    options.title = std::string(tr("Upload to the server", "Unggah ke server"));
    // Unlike the download dialog there is no fallback to a folder under HOME; start_folder keeps
    // its default.
    if (browser.last_local_folder) options.start_folder = *browser.last_local_folder;
    return options;
}

void queue_download(SftpBrowser& browser, const RemoteEntry& entry, const fs::path& local_path) {
    if (local_path.has_parent_path()) {
        browser.last_local_folder = local_path.parent_path();
    } else {
        browser.last_local_folder.reset();
    }
    const std::uint64_t id = ++browser.next_id;
    // The total is the size from the listing, and the empty remote_folder marks a download.
    browser.transfers.push_back(
        Transfer{entry.name, std::string(), TransferOutcome{}, id, 0, entry.size, /*is_upload=*/false});
    browser.queue.push_back(SftpCommand::Download{id, entry.path, local_path.string()});
}

Result<void> launch_external_editor(ExternalEditor editor, const fs::path& file) {
    const std::string context = trf("starting {}", "menjalankan {}", editor_display_name(editor));
    Result<void> started;
    if (editor == ExternalEditor::VsCode) {
        auto app = find_vs_code();
        // This message is complete in itself and goes back without the "starting" context that a
        // failed launch gets below.
        if (!app) return fail(std::string(tr("VS Code was not found on this computer", "VS Code tidak ditemukan di komputer ini")));
        started = launch_vs_code(*app, file);
    } else {
        started = launch_text_editor(file);
    }
    if (!started) return fail(std::move(started.error()).context(context));
    return {};
}

void open_in_editor(SftpBrowser& browser, const EditorLaunch& launch) {
    if (auto started = launch_external_editor(launch.editor, launch.local_path); !started) {
        browser.error = started.error().display();
    }
}

namespace {

std::string modified_text(const RemoteEntry& entry) {
    const std::string none(tr("—", "—"));
    // Up to the year 9999; later times cannot be shown.
    if (!entry.modified || *entry.modified > 253402300799ull) return none;
    const auto tp = std::chrono::system_clock::time_point(std::chrono::seconds(*entry.modified));
    std::string text = format_local_minutes(tp);
    return text.empty() ? none : text;
}

std::string entry_kind(const RemoteEntry& entry) {
    if (entry.is_folder) return std::string(entry.is_link ? tr("folder (link)", "folder (tautan)") : tr("folder", "folder"));
    return std::string(entry.is_link ? tr("file (link)", "berkas (tautan)") : tr("file", "berkas"));
}

}  // namespace

std::string entry_tooltip(const RemoteEntry& entry) {
    if (entry.is_folder) return trf("{}\nmodified {}", "{}\ndiubah {}", entry_kind(entry), modified_text(entry));
    return trf("{} · {}\nmodified {}", "{} · {}\ndiubah {}", entry_kind(entry), format_size(entry.size),
               modified_text(entry));
}

std::string delete_question(const RemoteEntry& entry) {
    const std::string kind(entry.is_folder ? tr("folder", "folder") : tr("file", "berkas"));
    return trf("Delete {} \"{}\"? This cannot be undone.", "Hapus {} \"{}\"? Tidak bisa dibatalkan.", kind,
               entry.name);
}

ToneLine edit_status_line(const RemoteEdit& edit) {
    return std::visit(
        [&](const auto& s) -> ToneLine {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, RemoteEditState::Opening>) {
                return {std::string(tr("Downloading…", "Mengunduh…")), LineTone::Grey};
            } else if constexpr (std::is_same_v<S, RemoteEditState::Editing>) {
                return {trf("Open in {} — saving uploads it", "Terbuka di {} — simpan untuk mengunggah",
                            editor_display_name(edit.editor)),
                        LineTone::Grey};
            } else if constexpr (std::is_same_v<S, RemoteEditState::Saved>) {
                return {trf("Saved to the server at {}", "Tersimpan di server pukul {}", s.time), LineTone::Green};
            } else if constexpr (std::is_same_v<S, RemoteEditState::UploadFailed>) {
                return {trf("Not uploaded: {}", "Gagal diunggah: {}", s.text), LineTone::Red};
            } else {
                // Stopped is what remains here. A state added to the variant with a text member
                // would land in this branch unnoticed, and one without it would not compile.
                return {s.text, LineTone::Grey};
            }
        },
        edit.state.value);
}

ToneLine transfer_line(const Transfer& transfer) {
    const std::string direction(transfer.is_upload ? tr("Upload", "Unggah") : tr("Download", "Unduh"));
    return std::visit(
        [&](const auto& o) -> ToneLine {
            using O = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<O, TransferOutcome::Running>) {
                return {trf("{} {} — {} / {}", "{} {} — {} / {}", direction, transfer.name, format_size(transfer.done),
                            format_size(transfer.total)),
                        LineTone::Grey};
            } else if constexpr (std::is_same_v<O, TransferOutcome::Succeeded>) {
                // Shows the total, not done, so the size is right even if the last progress report
                // came before the end.
                return {trf("✔ {} {} ({})", "✔ {} {} ({})", direction, transfer.name, format_size(transfer.total)),
                        LineTone::Green};
            } else {
                return {trf("{} {} failed: {}", "{} {} gagal: {}", direction, transfer.name, o.text), LineTone::Red};
            }
        },
        transfer.outcome.value);
}

float transfer_fraction(const Transfer& transfer) {
    // An unknown or empty size would divide by zero. The cap below holds the bar at 1 when more
    // bytes move than were announced: 150 of 100 gives 1, while 512 of 2048 gives 0.25.
    if (transfer.total == 0) return 0.0f;
    return static_cast<float>(std::min(1.0, static_cast<double>(transfer.done) / static_cast<double>(transfer.total)));
}

}  // namespace qv
