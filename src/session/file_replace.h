#pragma once
// Whole-file writes that never leave a truncated file behind, and keeping a
// file that could not be read before it is replaced.

#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace qv {

// Writes `bytes` to a new file in the folder of `path`, flushes it to disk
// and renames it over `path`, so a crash or a full disk leaves either the
// old content or the new, never a part. A symbolic link at `path` is
// followed: the file it points at is replaced and the link stays; a link to
// something that is not a file or folder (a device, a FIFO) is itself
// replaced. A new file gets the permission bits 0666 less the umask; a
// replaced regular file keeps its bits, always with owner read and write
// added, and (where we may set it) its owner. A FIFO at `path` is replaced,
// never opened. The error's message is the operating system's error text.
Result<void> replace_file_contents(const std::filesystem::path& path, std::string_view bytes);

// Gives the file at `path` a second name beside it,
// "<name>.<tag>-<YYYYmmdd-HHMMSS>" with "-2", "-3"... when that name is
// taken, so that its content survives when `path` is replaced. An earlier
// kept copy is never overwritten; the file is never opened, so a FIFO is
// kept like any other. Returns the new name.
Result<std::filesystem::path> keep_file_aside(const std::filesystem::path& path, std::string_view tag);

}  // namespace qv
