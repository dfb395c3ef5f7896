#pragma once
// The local side of the transfers. Every function here blocks on the file
// system: call them through run_blocking (core/blocking_io.h), never on a
// runtime thread.
//
// A download never writes into the user's file. It writes a temporary file
// beside the final file (the file a symbolic link at the path points to, so
// the link stays a link) and renames it over that file only once every byte
// has arrived; a replaced file keeps its permission bits. So a failed or
// stopped download leaves the original as it was, and its temporary file is
// removed.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/fd.h"

namespace qv {

enum class LocalKind : std::uint8_t { File, Folder, Other };

struct LocalInfo {
    LocalKind kind = LocalKind::Other;
    std::uint64_t size = 0;
};

// stat(2) with links followed; the error is the system's reason.
Result<LocalInfo> local_info(const std::filesystem::path& path);

// "not a regular file" in the UI language: a FIFO, a device or a socket,
// which a transfer refuses before it asks anything of the server.
Error not_a_regular_file();

class DownloadTarget {
public:
    // Refuses what cannot receive a download (an existing path that is not a
    // regular file, or a file we may not write), before the server is asked.
    static Result<> check(const std::filesystem::path& local_path);
    // Creates the temporary file (0666 less the umask; an existing final
    // file's bits when it is replaced).
    static Result<DownloadTarget> create(const std::filesystem::path& local_path);

    DownloadTarget(DownloadTarget&& other) noexcept;
    DownloadTarget& operator=(DownloadTarget&&) = delete;
    DownloadTarget(const DownloadTarget&) = delete;
    ~DownloadTarget();  // discard() unless committed

    Result<> write(std::span<const std::uint8_t> bytes);
    // Closes the temporary file (synced first when it replaces a file) and
    // renames it over the final file. On failure the temporary file is gone.
    Result<> commit();
    // Closes and removes the temporary file; the final file is untouched.
    void discard();

    const std::filesystem::path& temporary_path() const { return temp_; }
    const std::filesystem::path& final_path() const { return target_; }

private:
    DownloadTarget() = default;

    std::filesystem::path target_;
    std::filesystem::path temp_;
    Fd fd_;
    bool replaces_ = false;
};

class UploadSource {
public:
    // Opens a regular file for reading (a FIFO is never waited on).
    static Result<UploadSource> open(const std::filesystem::path& local_path);

    UploadSource(UploadSource&& other) noexcept = default;
    UploadSource& operator=(UploadSource&&) = delete;
    UploadSource(const UploadSource&) = delete;

    // Fills `buffer` as far as the file goes; 0 at its end.
    Result<std::size_t> read(std::span<std::uint8_t> buffer);

private:
    UploadSource() = default;
    Fd fd_;
};

// A file's modification time (to the nanosecond) and length.
struct FileStamp {
    std::chrono::nanoseconds modified{0};
    std::uint64_t size = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// None when the metadata cannot be read (links followed).
std::optional<FileStamp> local_file_stamp(const std::filesystem::path& path);

// Whether a name given by a server may be used as one local file name: not
// empty, not "." or "..", no "/" and no NUL.
bool is_safe_local_name(std::string_view name);

}  // namespace qv
