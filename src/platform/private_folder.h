#pragma once
// The program's private folder of this user for files it hands to other
// programs or keeps for a while (.rdp files, the local copies of remote
// edits): never a shared temporary folder, and never one another user could
// have placed or could enter.

#include <filesystem>

#include "core/error.h"
#include "platform/fd.h"

namespace qv {

// TMPDIR (or /tmp) joined with "Quorvane-<uid>".
std::filesystem::path private_folder();

// Opens `folder`, creating it with mode 0700 (and its parents) when it is
// missing. It must be a real folder (not a symbolic link) of this user; one
// of ours that others may enter is made private. The descriptor, opened
// without following links.
Result<Fd> open_private_folder(const std::filesystem::path& folder);

}  // namespace qv
