#pragma once
// The external editor of a double click on a remote file: the settings key
// "editor" ("plain" or "vscode"), written when the user picks one in the
// row's menu. VS Code only while it is installed.

#include <nlohmann/json.hpp>

#include "sftp/browser.h"

namespace qv {

// The choice in a settings object: "plain" is the text editor, "vscode" VS
// Code when it is found, else the text editor; anything else (no key, not a
// string, another word, other letter cases) the default: VS Code when found.
ExternalEditor editor_from_settings(const nlohmann::json& settings, bool vs_code_found);

// editor_from_settings over settings.json and find_vs_code.
ExternalEditor preferred_editor();

// Stores the choice; a failure to write is ignored (the choice still
// applies to the edit being started).
void save_editor_setting(ExternalEditor editor);

}  // namespace qv
