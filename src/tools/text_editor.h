#pragma once
// The text editor tool: one local UTF-8 text file at a time, opened with its
// byte order mark and CR LF line ends remembered and saved with them again.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace qv {

// The largest file the editor opens: 10 MiB.
inline constexpr std::size_t kMaxEditorFileBytes = 10 * 1024 * 1024;

struct EditorStatus {
    std::string text;
    bool ok = false;
};

// The default state is a fresh window: nothing open, nothing to say.
struct TextEditorState {
    std::string text;        // line breaks are single LFs
    std::string saved_text;  // as last loaded or saved
    std::optional<std::filesystem::path> path;
    std::optional<EditorStatus> status;
    bool had_crlf = false;
    bool had_bom = false;
    bool confirm_close = false;
    // The text holds what the interface's 16-bit text field cannot keep (a
    // NUL, a character above U+FFFF): it is shown from a copy, read-only,
    // and the text itself is never touched.
    bool read_only = false;
    std::string read_only_view;
};

bool has_unsaved_changes(const TextEditorState& state);

// The last component of the path as text, else "untitled".
std::string shown_file_name(const TextEditorState& state);

// "{tool title} - {name}{ *}".
std::string text_editor_title(const TextEditorState& state);

// "New": a fresh state, only when nothing is unsaved. True when done.
bool new_text_document(TextEditorState& state);

// Reads a regular UTF-8 file of at most kMaxEditorFileBytes into the state;
// a failure only sets the status.
void open_text_file(TextEditorState& state, const std::filesystem::path& path);

// Writes the text (with CR LF and the mark when the opened file had them) to
// the path; on success the path becomes the state's, on failure only the
// status changes.
void save_text_file(TextEditorState& state, const std::filesystem::path& path);

// The bytes a save writes for the text.
std::string encode_text_for_save(std::string_view text, bool crlf, bool bom);

// Replaces the file's contents through a temporary file in its folder and a
// rename, so a failed write leaves the old file as it was. A symbolic link
// is written through to its target; an existing file keeps its permission
// bits and (where we may set it) its owner, and one we may not write is
// refused. Anything but a regular file at the path is refused. The error's
// message is the operating system's text.
Result<void> write_text_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qv
