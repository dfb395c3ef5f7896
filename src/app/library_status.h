#pragma once
// The status line after a change of the saved library. The shell's callers
// of the library's saves set their status through here, so a file that a save
// kept aside because it could not be read is always told, and told once: it
// is said when the file is moved aside, the moment its name exists and the
// library on disk changes, not at the start, when nothing has happened to it yet.

#include <string>
#include <vector>

#include "app/app.h"
#include "session/store.h"

namespace qv {

// "sessions.json could not be read and was kept as NAME." for each file, in
// order, joined by a space; empty without any. NAME is the kept file's own
// name when it lies beside the library, else its whole path.
std::string kept_files_notice(const SessionStore& store, const std::vector<KeptFile>& kept);

// Sets the status line to `text` and `kind`, followed by the notice of every
// file that saves kept aside since the last notice, and empties that list.
void set_library_status(App& app, std::string text, StatusKind kind);

// For a save that says nothing when it works (and the end of every frame, so
// that no save goes untold): the notice alone, when there is one.
void tell_kept_library_files(App& app);

}  // namespace qv
