#pragma once
// Downloads and uploads of a tab: each a task of its own on the connection's
// strand, started by the worker and then left alone (nothing stops it, not
// even the closing of the tab). Per transfer: Progress at most every 150 ms,
// then the final Progress with the whole count, then exactly one
// TransferFinished. The copy routines also serve the remote edits.
//
// The copy goes through one buffer of 256 KiB per transfer. The client keeps
// several requests in flight while it fills that buffer (and while the
// buffer goes to disk), which changes how the buffer is filled, not what
// reaches the disk: each buffer is written out whole, in order, before the
// next. Local reads and writes run on the blocking-I/O pool.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "sftp/client.h"
#include "ssh/messages.h"

namespace qv {

inline constexpr std::size_t kTransferBuffer = 256 * 1024;
inline constexpr std::chrono::milliseconds kProgressInterval{150};

// Where a copy reports, under which id. `muted` (when set) turns every
// report off: a stopped edit sends nothing more.
struct TransferReport {
    const EventSink& sink;
    std::uint64_t id = 0;
    const bool* muted = nullptr;

    void send(SftpEvent event) const;
};

// The remote folder and a name: folder + name when the folder is not empty
// and ends with "/", else folder + "/" + name.
std::string join_remote_path(const std::string& folder, const std::string& name);

// Remote file to local file. A local path that exists and is not a regular
// file is refused before the server is asked anything. The user's file is
// replaced only once every byte has arrived (local_file.h).
asio::awaitable<Result<>> download_file(std::shared_ptr<SftpClient> client, std::string remote_path,
                                        std::string local_path, const TransferReport& report);

// Local file to remote file (created, or emptied and overwritten).
asio::awaitable<Result<>> upload_file(std::shared_ptr<SftpClient> client, std::string local_path,
                                      std::string remote_path, const TransferReport& report);

// The task bodies; each ends by sending one TransferFinished.
asio::awaitable<void> run_download_task(std::shared_ptr<SftpClient> client, EventSink sink, std::uint64_t id,
                                        std::string remote_path, std::string local_path);
asio::awaitable<void> run_upload_task(std::shared_ptr<SftpClient> client, EventSink sink, std::uint64_t id,
                                      std::string local_path, std::string remote_folder);

}  // namespace qv
