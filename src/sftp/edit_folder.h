#pragma once
// Where remote edits keep their local copies: one folder per edit,
// <private folder>/edit/<random UUID>/<name> (platform/private_folder.h), so
// no other user can reach a copy, and an edit's clean-up can remove its own
// folder and nothing else. A name that a server supplied becomes a local
// name only after is_safe_local_name() (local_file.h) accepts it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace qv {

// <private folder>/edit.
std::filesystem::path edit_root();

// Makes a new edit folder and gives the path of the copy in it, named like
// the remote file. An error for a name that cannot be a local file name or
// for a folder that cannot be made private.
Result<std::filesystem::path> make_edit_copy_path(std::string_view remote_name);

// The edit folder that holds `local_path` directly: its parent when that is
// <edit root>/<UUID> (compared as written, nothing is followed); else none.
std::optional<std::filesystem::path> edit_folder_of(const std::filesystem::path& local_path);

// The file name a download of a remote entry proposes: the entry's name when
// it is a safe local name, else an error saying why not.
Result<std::string> local_name_for(std::string_view remote_name);

// "the server's name cannot be used as a local file name: {}".
Error unsafe_name_error(std::string_view name);

}  // namespace qv
