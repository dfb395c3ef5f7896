#pragma once
// Reading a file the program keeps or is handed, whatever sits at its path.
// The open never waits (a named pipe without a writer, a terminal), anything
// but a regular file is refused before a byte is read, and the read stops at
// a limit, so neither a FIFO nor a link to /dev/zero can hang the program or
// fill its memory. A symbolic link to a regular file is read like the file.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "core/error.h"

namespace qv {

enum class FileReadFailure : std::uint8_t {
    Missing,     // nothing at the path (or a link to nothing, or a file where a folder should be)
    NotRegular,  // a folder, a FIFO, a device, a socket
    TooLarge,    // more than the limit
    Failed,      // the system refused the open or the read
};

struct FileReadError {
    FileReadFailure failure = FileReadFailure::Failed;
    // The file's name (as UTF-8 text) with the cause: "/x/sessions.json: not
    // a regular file but a named pipe (FIFO)".
    Error error;

    // The cause alone, for texts that name the file already.
    const std::string& cause() const;
};

// The whole content of the regular file at `path`, at most `limit` bytes.
std::expected<std::string, FileReadError> read_regular_file(const std::filesystem::path& path, std::size_t limit);

// "256 MiB", "64 KiB", "100 bytes": how a limit is named in errors.
std::string byte_size_text(std::size_t bytes);

}  // namespace qv
