#pragma once
// The SFTP worker of one SSH tab: the task that owns the tab's SFTP client.
// It reports the start folder (Ready), then serves the tab's SftpCommands in
// order, one at a time: listings, new folders, deletions and renames it
// carries out itself, each reported before the next command is taken;
// downloads and uploads it starts as tasks that run on by themselves; remote
// edits it starts as tasks that it can stop. It ends when the command
// channel is closed and empty, stops its edits, and lets go of the client;
// the transfers still running hold it until they end, and with it the
// connection.

#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "core/async_channel.h"
#include "core/error.h"
#include "sftp/client.h"
#include "ssh/messages.h"
#include "ssh/session_task.h"

namespace qv {

// The hook for SessionTask::start_sftp_worker: makes the client and spawns
// run_sftp_worker on the connection's strand.
SftpWorkerStart sftp_worker_starter();
void start_sftp_worker(SftpSession session, EventSink sink, AsyncReceiver<SftpCommand> commands);

// The worker's task body.
asio::awaitable<void> run_sftp_worker(std::shared_ptr<SftpClient> client, EventSink sink,
                                      AsyncReceiver<SftpCommand> commands);

// Done ("{label}: {name}", the folder to refresh) or Error ("{name}: {error}")
// for a MakeFolder, Delete or Rename of `path`.
void report_file_operation(const EventSink& sink, const std::string& path, const Result<>& outcome,
                           std::string_view label);

// The parent folder of a remote path: /var/log/syslog gives /var/log,
// /srv/www/ gives /srv, and /notes.txt, notes.txt and / give /.
std::string remote_parent_path(std::string_view path);

// The listing order: folders (links to folders too) first, then by the
// Unicode lower-case form of the name, byte by byte, a prefix first.
bool compare_remote_entries(const RemoteEntry& a, const RemoteEntry& b);

// Sorts with compare_remote_entries, keeping the order read among equals.
void sort_remote_entries(std::vector<RemoteEntry>& entries);

}  // namespace qv
