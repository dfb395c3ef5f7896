#pragma once
// The library of saved sessions and folders, kept in sessions.json and
// folders.json in the data folder. Every change made here re-sorts the
// sessions and rewrites both files.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "session/session.h"

namespace qv {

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
};

// The folders.json beside the store's sessions.json.
std::filesystem::path folders_path(const SessionStore& store);

// Loads from the data folder (or the working folder without one). Never
// fails: a missing or unreadable file gives an empty list.
SessionStore load_session_store();
// The same from an explicit sessions.json path.
SessionStore load_session_store(const std::filesystem::path& sessions_path);

// Writes sessions.json, then folders.json (all_folder_paths). The error's
// context says which step failed: "creating the settings folder", "writing
// sessions.json", "writing folders.json". The store's lists stay as they are.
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
