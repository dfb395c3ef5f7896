#pragma once
// settings.json in the data folder: a small JSON object ("language": "en" or
// "id", "editor": "plain" or "vscode"; other keys are kept as they are).
// Read at each use and never cached; every writer reads, changes its one key
// and writes the whole object back.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace qv {

// Far above any real settings.json, which holds a few short keys.
inline constexpr std::size_t kSettingsFileLimit = std::size_t{1} << 20;

// DATA/settings.json; none without a data folder.
std::optional<std::filesystem::path> settings_path();

// Always an object: empty without a data folder, and when the file is
// missing, unreadable, not a regular file (never waited on), larger than
// kSettingsFileLimit, not UTF-8, not JSON or not an object at the top.
nlohmann::json load_settings();

// The object's file text: two spaces of indentation, one key per line, keys
// in ascending byte order, no line feed at the end. None when it cannot be
// serialised.
std::optional<std::string> settings_text(const nlohmann::json& settings);

// Stores the value under the key: reads the object, changes the key, creates
// the folder and replaces the file through a temporary file renamed over it,
// so a failure leaves the old file whole. Without a data folder nothing
// happens. Errors: "creating the settings folder: …", "writing settings.json: …",
// or a value that is not UTF-8 text (nothing is written).
Result<void> save_setting(std::string_view key, std::string_view value);

// The status line's text for a save_setting that failed.
std::string settings_save_failed_text(const Error& error);

}  // namespace qv
