#pragma once
// settings.json in the data folder: a small JSON object ("language": "en" or
// "id", "editor": "plain" or "vscode"; other keys are kept as they are).
// Read at each use and never cached; every writer reads, changes its one key
// and writes the whole object back.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv {

// DATA/settings.json; none without a data folder.
std::optional<std::filesystem::path> settings_path();

// Always an object: empty without a data folder, and when the file is
// missing, unreadable, not UTF-8, not JSON or not an object at the top.
nlohmann::json load_settings();

// The object's file text: two spaces of indentation, one key per line, keys
// in ascending byte order, no line feed at the end. None when it cannot be
// serialised.
std::optional<std::string> settings_text(const nlohmann::json& settings);

// Stores the value under the key (read, change, create the folder, write).
// Without a data folder nothing happens; every failure is ignored.
void save_setting(std::string_view key, std::string_view value);

}  // namespace qv
