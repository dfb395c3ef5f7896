#pragma once
// Whole-file writes that never leave a truncated file behind, and keeping a
// file that could not be read before it is replaced.

#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace qv {

// What a replaced file's permission bits become.
enum class ReplacedMode {
    KeptWithOwnerReadWrite,  // the old file's bits, always with owner read and write added (and its owner)
    Kept,                    // the old file's bits exactly (and its owner)
    New,                     // 0666 less the umask, whatever the old file had
    Private,                 // exactly 0600, whatever the umask or the old file
};

struct ReplaceOptions {
    ReplacedMode mode = ReplacedMode::KeptWithOwnerReadWrite;
    // Refuse, before anything is written, a target that exists and is not a
    // regular file, or that we may not write (as a plain write would).
    bool only_writable_file = false;
};

// Writes `bytes` to a new file in the folder of `path`, flushes it to disk
// and renames it over `path`, so a crash or a full disk leaves either the
// old content or the new, never a part. A symbolic link at `path` is
// followed: the file it points at is replaced and the link stays; a link to
// something that is not a file or folder (a device, a FIFO) is itself
// replaced. A new file gets the permission bits 0666 less the umask (0600
// for Private); a replaced regular file's bits and owner follow `mode`. A
// FIFO at `path` is replaced, never opened. The error's message is the
// operating system's error text.
Result<void> replace_file_contents(const std::filesystem::path& path, std::string_view bytes,
                                   ReplaceOptions options = {});

// The path a replace of `path` writes to: symbolic links at `path` itself
// (not in its folders' names) are followed, so that a file kept elsewhere
// through a link stays there; a link to anything but a file or a folder is
// not followed.
std::filesystem::path replace_target(const std::filesystem::path& path);

// Gives the file at `path` a second name beside it,
// "<name>.<tag>-<YYYYmmdd-HHMMSS>" with "-2", "-3"... when that name is
// taken, so that its content survives when `path` is replaced. An earlier
// kept copy is never overwritten; the file is never opened, so a FIFO is
// kept like any other. Returns the new name.
Result<std::filesystem::path> keep_file_aside(const std::filesystem::path& path, std::string_view tag);

}  // namespace qv
