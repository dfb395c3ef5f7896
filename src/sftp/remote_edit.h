#pragma once
// A remote edit: download the remote file to its local copy, tell the Files
// panel the editor may open it, then upload the copy after every save that
// has held still for 400 ms, until the worker stops the edit. However the
// task ends, its edit folder (with the copy) is removed.
//
// The worker stops an edit through its EditControl. The task is stopped at
// the wait it is in and sends nothing more; a stop that comes while a save is
// being uploaded lets that upload finish first (up to kStopGrace), so a stop
// never leaves the remote file half written.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/steady_timer.hpp>

#include "sftp/client.h"
#include "sftp/local_file.h"
#include "ssh/messages.h"

namespace qv {

inline constexpr std::chrono::milliseconds kEditPollInterval{700};
inline constexpr std::chrono::milliseconds kEditSettleDelay{400};
inline constexpr std::chrono::seconds kStopGrace{10};

// The worker's handle on one edit task. Used only on the strand.
class EditControl : public std::enable_shared_from_this<EditControl> {
public:
    explicit EditControl(asio::any_io_executor strand) : grace_(strand) {}

    // No further saves; the task ends at its next wait (after a running upload).
    void stop();
    bool stopped() const { return stopped_; }
    const bool* stopped_flag() const { return &stopped_; }

    // For the task: an upload is under way.
    void begin_upload() { uploading_ = true; }
    void end_upload();
    // For the spawn: where the stop reaches the task, and its end.
    asio::cancellation_slot slot() { return signal_.slot(); }
    void finished();

private:
    void abort();

    asio::cancellation_signal signal_;
    asio::steady_timer grace_;
    bool stopped_ = false;
    bool uploading_ = false;
    bool finished_ = false;
};

// Owns a local folder and removes it with everything in it, once, when it is
// released or dropped; without a folder it removes nothing. The removal runs
// on the blocking-I/O pool and its failure is ignored.
class TempFolderGuard {
public:
    TempFolderGuard(asio::any_io_executor executor, std::optional<std::filesystem::path> folder)
        : executor_(std::move(executor)), folder_(std::move(folder)) {}
    TempFolderGuard(const TempFolderGuard&) = delete;
    TempFolderGuard& operator=(const TempFolderGuard&) = delete;
    ~TempFolderGuard() { release(); }
    void release();

private:
    asio::any_io_executor executor_;
    std::optional<std::filesystem::path> folder_;
};

// The release of a TempFolderGuard (blocking).
void remove_temp_folder(const std::filesystem::path& folder);

// The task body. `local_path` must lie directly in an edit folder
// (edit_folder.h); anything else ends the edit with EditFailed and touches
// nothing on disk.
asio::awaitable<void> run_remote_edit(std::shared_ptr<SftpClient> client, EventSink sink, std::uint64_t id,
                                      std::string remote_path, std::string local_path,
                                      std::shared_ptr<EditControl> control);

// Spawns run_remote_edit on the client's strand; the control stops it.
std::shared_ptr<EditControl> spawn_remote_edit(std::shared_ptr<SftpClient> client, EventSink sink, std::uint64_t id,
                                               std::string remote_path, std::string local_path);

}  // namespace qv
