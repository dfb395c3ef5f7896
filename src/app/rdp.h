#pragma once
// RDP sessions do not open in a tab: an .rdp file is written for the session
// and handed to the system's application for .rdp files.

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "session/session.h"

namespace qv {

struct App;

// The file's text: CR LF after every line, UTF-8 without a byte order mark.
// An error when the host or the trimmed user name holds a line break or any
// other control character, which would let it add lines of its own.
Result<std::string> rdp_file_text(const Session& session);

// The folder the files go into: TMPDIR (or /tmp) joined with
// "Quorvane-<uid>", private to the user.
std::filesystem::path rdp_folder();

// Writes the file as <folder>/<session id>.rdp: the folder is created with
// mode 0700 or must already be a real folder of this user with no access
// for others (it is made so when it is ours), and neither it nor the file
// may be a symbolic link. Returns the file's path.
Result<std::filesystem::path> write_rdp_file(const Session& session);

// The opener's argument list before the file: "gio open" on Linux (it
// returns once the handler has started), /usr/bin/open on macOS.
std::vector<std::string> rdp_opener();

// Writes the file, runs the opener on it and waits for it; the outcome goes
// to the status line only.
void launch_rdp(App& app, Session session);

}  // namespace qv
