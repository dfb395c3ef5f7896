#pragma once
// The external editors that open the local copies of remote edits. Both are
// started from an argument list, never through a shell, and not waited for.
//
// The text editor is the one the desktop has for plain text, whatever the
// file is called: a copy named x.desktop or x.sh is opened as text by the
// text editor, never handed to whatever the system would run for its type.
// On Linux that is `xdg-mime query default text/plain`, started by
// `gio launch` with its desktop file; on macOS TextEdit through `open -e`.

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/text.h"

namespace qv {

// Visual Studio Code, asked afresh at each use. Linux: the first `code` on
// PATH that is an executable file (only absolute PATH entries). macOS:
// /Applications/Visual Studio Code.app, then ~/Applications/... (folders).
std::optional<std::filesystem::path> find_vs_code();

// Starts VS Code (from find_vs_code) on the file. The file must be an
// absolute path, so that it can never read as an option.
Result<void> launch_vs_code(const std::filesystem::path& app, const std::filesystem::path& file);

// Starts the desktop's plain-text editor on the file (an absolute path).
// Errors: no editor set for plain text, its desktop file not found, the
// launcher not started; each says why in the UI language.
Result<void> launch_text_editor(const std::filesystem::path& file);

// The plain-text editor's desktop file: the id from xdg-mime, looked up in
// the applications folders of XDG_DATA_HOME and XDG_DATA_DIRS (a "-" in the
// id may stand for a sub-folder). Linux only.
Result<std::filesystem::path> text_editor_desktop_file();

// The plain-text editor as the interface names it: "TextEdit" on macOS, a
// general name elsewhere.
Bilingual text_editor_name();

}  // namespace qv
