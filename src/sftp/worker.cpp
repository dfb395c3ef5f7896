/*
 * Serves the SFTP side of a tab: commands come in through a channel and events go out through the
 * sink. start_sftp_worker creates the client and spawns run_sftp_worker on the connection's
 * strand, which announces the start folder and then stays in serve_commands until the channel
 * closes. Listings and single file operations are awaited in that loop, so they finish in order;
 * downloads, uploads and edits run as tasks of their own. The edit controls sit in a map so that
 * the worker can stop them, whether the loop returns or throws.
 */
#include "sftp/worker.h"

#include <algorithm>
#include <unordered_map>

#include "core/runtime.h"
#include "core/text.h"
#include "core/unicode.h"
#include "sftp/remote_edit.h"
#include "sftp/transfer.h"

namespace qv {

namespace {

// The server resolves "." to the folder the session starts in. A failure or an empty answer falls
// back to "/", so it does not keep the worker from becoming ready.
asio::awaitable<std::string> start_folder(SftpClient& client) {
    auto names = co_await client.realpath(".");
    if (!names || names->empty()) co_return std::string("/");
    co_return (*names)[0].name;
}

asio::awaitable<void> list_folder(std::shared_ptr<SftpClient> client, const EventSink& sink, std::string path) {
    auto names = co_await client->read_folder(path);
    if (!names) {
        sink(SessionEvent::Sftp{SftpEvent::ListingFailed{
            path, std::move(names.error()).context(trf("reading {}", "membaca {}", path)).display()}});
        co_return;
    }
    std::vector<RemoteEntry> entries;
    entries.reserve(names->size());
    for (auto& n : *names) {
        if (n.name == "." || n.name == "..") continue;
        RemoteEntry e;
        const std::uint32_t kind = n.attributes.type();
        e.path = join_remote_path(path, n.name);
        e.is_folder = kind == kSftpTypeFolder;
        e.is_link = kind == kSftpTypeLink;
        // The listing describes the link itself, so a second request finds out what it leads to. A
        // dangling link fails the stat and stays a link that is not a folder.
        if (e.is_link) {
            // One lookup at a time, each answered before the next entry.
            auto target = co_await client->stat(e.path);
            if (target && target->permissions && target->type() == kSftpTypeFolder) e.is_folder = true;
        }
        if (n.attributes.mtime) e.modified = *n.attributes.mtime;
        e.size = n.attributes.size.value_or(0);
        e.name = std::move(n.name);
        entries.push_back(std::move(e));
    }
    sort_remote_entries(entries);
    sink(SessionEvent::Sftp{SftpEvent::Listing{std::move(path), std::move(entries)}});
}

// The command loop: one command at a time, until the channel is closed and empty.
asio::awaitable<void> serve_commands(std::shared_ptr<SftpClient> client, const EventSink& sink,
                                     AsyncReceiver<SftpCommand>& commands,
                                     std::unordered_map<std::uint64_t, std::shared_ptr<EditControl>>& edits) {
    for (;;) {
        auto next = co_await commands.recv();
        if (!next) break;  // closed and empty: the tab let go
        SftpCommand& command = *next;
        if (auto* list = std::get_if<SftpCommand::List>(&command.value)) {
            co_await list_folder(client, sink, std::move(list->path));
        } else if (auto* download = std::get_if<SftpCommand::Download>(&command.value)) {
            // The task gets its own client pointer and its own copy of the sink, as it may outlive
            // this loop. The loop goes on to the next command without waiting for it.
            spawn_guarded(client->strand(), run_download_task(client, sink, download->id,
                                                              std::move(download->remote_path),
                                                              std::move(download->local_path)));
        } else if (auto* upload = std::get_if<SftpCommand::Upload>(&command.value)) {
            spawn_guarded(client->strand(), run_upload_task(client, sink, upload->id, std::move(upload->local_path),
                                                            std::move(upload->remote_folder)));
        } else if (auto* make = std::get_if<SftpCommand::MakeFolder>(&command.value)) {
            auto made = co_await client->make_folder(make->path);
            report_file_operation(sink, make->path, made, tr("Folder created", "Folder dibuat"));
        } else if (auto* remove = std::get_if<SftpCommand::Delete>(&command.value)) {
            Result<> removed;
            if (remove->is_folder) {
                // Nothing here deletes the contents first, so a folder must already be empty; a
                // refusal gets that rule as its context.
                removed = co_await client->remove_folder(remove->path);
                if (!removed) {
                    removed = std::unexpected(std::move(removed.error()).context(std::string(
                        tr("Only empty folders can be deleted", "Hanya folder kosong yang bisa dihapus"))));
                }
            } else {
                removed = co_await client->remove_file(remove->path);
            }
            report_file_operation(sink, remove->path, removed, tr("Deleted", "Dihapus"));
        } else if (auto* rename = std::get_if<SftpCommand::Rename>(&command.value)) {
            auto renamed = co_await client->rename(rename->from, rename->to);
            report_file_operation(sink, rename->from, renamed, tr("Renamed", "Nama diganti"));
        } else if (auto* edit = std::get_if<SftpCommand::Edit>(&command.value)) {
            // The entry of an edit that ended by itself stays until StopEdit or the worker's end,
            // which is harmless because stop() on a finished control does nothing.
            edits[edit->id] = spawn_remote_edit(client, sink, edit->id, std::move(edit->remote_path),
                                                std::move(edit->local_path));
        } else if (auto* stop = std::get_if<SftpCommand::StopEdit>(&command.value)) {
            auto it = edits.find(stop->id);
            if (it != edits.end()) {
                it->second->stop();
                // Erasing drops only the worker's pointer. The task holds the control as well, so
                // an upload in its grace period goes on.
                edits.erase(it);
            }
        }
    }
}

}  // namespace

// Trailing slashes go first: "/a/b/" becomes "/a/b" and gives "/a". In "/a" the slash is at 0,
// which gives "/". The path "/" is stripped to nothing and, like a bare "a", has no slash left, so
// both give "/" too.
std::string remote_parent_path(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

// Folders come first, then names in lower case. Names that differ only in case count as equal,
// since neither is less. The lambda in sort_remote_entries repeats this order, so the two must
// change together.
bool compare_remote_entries(const RemoteEntry& a, const RemoteEntry& b) {
    if (a.is_folder != b.is_folder) return a.is_folder;
    return to_lower_full(a.name) < to_lower_full(b.name);
}

void sort_remote_entries(std::vector<RemoteEntry>& entries) {
    // Each name is lower-cased once, not once per comparison.
    struct Keyed {
        std::string key;
        RemoteEntry entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (auto& e : entries) {
        // Taken before the next line moves the entry and its name away.
        std::string key = to_lower_full(e.name);
        keyed.push_back(Keyed{std::move(key), std::move(e)});
    }
    // The sort is stable, so names with equal keys, such as "Readme" and "README", keep the order
    // the server sent.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.entry.is_folder != b.entry.is_folder) return a.entry.is_folder;
        return a.key < b.key;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) entries[i] = std::move(keyed[i].entry);
}

// With the label "Deleted", a success on "/srv/a.txt" sends Done for the folder "/srv" and the
// text "Deleted: a.txt". A failure sends Error with "a.txt: " and the reason.
void report_file_operation(const EventSink& sink, const std::string& path, const Result<>& outcome,
                           std::string_view label) {
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!outcome) {
        sink(SessionEvent::Sftp{SftpEvent::Error{fmt::format("{}: {}", name, outcome.error().display())}});
        return;
    }
    sink(SessionEvent::Sftp{SftpEvent::Done{remote_parent_path(path), fmt::format("{}: {}", label, name)}});
}

asio::awaitable<void> run_sftp_worker(std::shared_ptr<SftpClient> client, EventSink sink,
                                      AsyncReceiver<SftpCommand> commands) {
    // Both requests are over before the loop starts, so Ready is the worker's first event.
    // Commands sent in the meantime wait in the channel.
    co_await client->learn_limits();
    std::string folder = co_await start_folder(*client);
    sink(SessionEvent::Sftp{SftpEvent::Ready{std::move(folder)}});

    // The running edits by id; stopping one reaches its task at its next wait.
    std::unordered_map<std::uint64_t, std::shared_ptr<EditControl>> edits;
    try {
        co_await serve_commands(client, sink, commands, edits);
    } catch (...) {
        // A fault of ours still stops the edits: no save is uploaded behind
        // a worker that is gone. (Not in a destructor: a frame dropped with
        // the runtime at the program's end must not reach into other tasks.)
        for (auto& [id, control] : edits) control->stop();
        throw;
    }
    // The normal end stops the edits too, while downloads and uploads are left running.
    for (auto& [id, control] : edits) control->stop();
}

SftpWorkerStart sftp_worker_starter() {
    return [](SftpSession session, EventSink sink, AsyncReceiver<SftpCommand> commands) {
        start_sftp_worker(std::move(session), std::move(sink), std::move(commands));
    };
}

void start_sftp_worker(SftpSession session, EventSink sink, AsyncReceiver<SftpCommand> commands) {
    // The strand is read first because the next line moves the session into the client.
    const SshStrand strand = session.channel().connection().strand();
    auto client = SftpClient::create(std::move(session));
    spawn_guarded(strand, run_sftp_worker(std::move(client), std::move(sink), std::move(commands)));
}

}  // namespace qv
