#pragma once
// Where the user's files live. Everything derives from HOME alone and is read
// anew on each call, so a change of HOME during the run takes effect at once.
// Nothing here creates a folder: the writers do, just before they write.

#include <filesystem>
#include <optional>
#include <string>

namespace qv {

// HOME/Library/Application Support/Quorvane: sessions, folders, settings,
// host keys. None when HOME is unset or empty.
std::optional<std::filesystem::path> data_dir();

// HOME/Library/Logs/Quorvane: the fatal-error log. None when HOME is unset or empty.
std::optional<std::filesystem::path> logs_dir();

// HOME as text (invalid UTF-8 shown as U+FFFD); empty without a home folder.
std::string home_dir_text();

}  // namespace qv
