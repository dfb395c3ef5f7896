#pragma once
// Folder paths: names separated by "/". The normal form has every name
// trimmed of Unicode white space and no empty names; the empty text is the
// top level.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The trimmed, non-empty names of a folder path, in order.
std::vector<std::string> split_folder_path(std::string_view path);

// The names joined with "/".
std::string normal_folder_path(std::string_view path);

// Rewrites `path` when it is the folder `old_path` or lies under it: the old
// prefix is replaced by `new_path` (both in normal form) and the result is
// brought to normal form, so an empty new path leaves the rest alone. None
// when the path lies elsewhere.
std::optional<std::string> rebase_folder_path(std::string_view old_path, std::string_view new_path,
                                              std::string_view path);

}  // namespace qv
