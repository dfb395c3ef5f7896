#pragma once
// The library of saved sessions and folders, kept in sessions.json and
// folders.json in the data folder. Every change made here re-sorts the
// sessions and rewrites both files.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "session/session.h"

namespace qv {

// Far above any real library (160,000 sessions take 65 MB): a larger
// sessions.json or folders.json is read as unreadable and kept aside.
inline constexpr std::size_t kLibraryFileLimit = std::size_t{256} << 20;
// The longest a load or save waits for another copy of the program to let go
// of the library; the save then fails, the load reads without the lock.
inline constexpr std::chrono::milliseconds kLibraryLockWait{5000};

// A file that a save found unreadable and kept under another name before
// replacing it.
struct KeptFile {
    std::string name;             // the file's own name: "sessions.json", "folders.json"
    std::filesystem::path kept;   // where its content is now

    friend bool operator==(const KeptFile&, const KeptFile&) = default;
};

struct SessionStore {
    // In compare_sessions order after every change, in file order after a load.
    std::vector<Session> sessions;
    // Folders kept besides the sessions' groups, so that an empty folder exists.
    std::vector<std::string> folders;
    // The data folder's sessions.json, or the bare name without a data folder;
    // folders.json lies beside it.
    std::filesystem::path sessions_path;
    // The file existed at load but could not be read or parsed: its content is
    // kept under another name before a save replaces it.
    bool keep_unreadable_sessions = false;
    bool keep_unreadable_folders = false;
    // What saves kept aside and the user has not been told yet, in order;
    // whoever tells them empties the list. A failed save may have kept one too.
    std::vector<KeptFile> kept_files;
};

// The folders.json beside the store's sessions.json.
std::filesystem::path folders_path(const SessionStore& store);
// The lock file beside sessions.json ("sessions.json.lock") that every copy
// of the program holds while it writes the two files, and shares while it
// reads them.
std::filesystem::path library_lock_path(const SessionStore& store);

// Loads from the data folder (or the working folder without one). Never
// fails: a missing or unreadable file gives an empty list. Anything but a
// regular file (a FIFO, a device, a folder), or one larger than
// kLibraryFileLimit, counts as unreadable and is never read.
SessionStore load_session_store();
// The same from an explicit sessions.json path.
SessionStore load_session_store(const std::filesystem::path& sessions_path);

// Writes sessions.json, then folders.json (all_folder_paths), both under the
// library's lock. An unreadable file found by the load is kept aside first and
// named in kept_files. The error's context says which step failed: "creating
// the settings folder", "locking the library", "writing sessions.json",
// "writing folders.json". The store's lists stay as they are.
Result<void> save_session_store(SessionStore& store);

// Inserts the session, or replaces the one with the same id; sorts; saves.
// The change stays in memory when the save fails.
Result<void> upsert_session(SessionStore& store, Session session);

// Every folder path of the stored folders and of the sessions' groups, with
// all their parents, in normal form, without repeats, in byte order.
std::vector<std::string> all_folder_paths(const SessionStore& store);

// Renames or moves a folder with everything under it, then sorts and saves.
// Renaming the top level does nothing.
Result<void> rename_folder(SessionStore& store, std::string_view old_path, std::string_view new_path);

}  // namespace qv
