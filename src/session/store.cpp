#include "session/store.h"

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>

#include "core/text.h"
#include "platform/file_lock.h"
#include "platform/file_read.h"
#include "platform/file_replace.h"
#include "session/folders.h"
#include "session/paths.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

enum class Loaded { Missing, Unreadable, Read };

// The whole file; Missing when there is none. Never opens anything but a
// regular file, so a FIFO or a device in the library's place cannot hang the start.
Loaded read_whole_file(const fs::path& path, std::string& out) {
    auto text = read_regular_file(path, kLibraryFileLimit);
    if (!text) return text.error().failure == FileReadFailure::Missing ? Loaded::Missing : Loaded::Unreadable;
    out = std::move(*text);
    return Loaded::Read;
}

Result<std::vector<std::string>> parse_folder_list(std::string_view text) {
    JsonReader reader(text);
    std::vector<std::string> out;
    auto read = reader.read_array([&out](JsonReader& r) -> Result<void> {
        auto s = r.read_string();
        if (!s) return fail(std::move(s.error()));
        out.push_back(std::move(*s));
        return {};
    });
    if (!read) return fail(std::move(read.error()));
    if (auto e = reader.end(); !e) return fail(std::move(e.error()));
    return out;
}

Result<std::vector<Session>> parse_session_file(std::string_view text) {
    JsonReader reader(text);
    auto sessions = read_session_list(reader);
    if (!sessions) return sessions;
    if (auto e = reader.end(); !e) return fail(std::move(e.error()));
    return sessions;
}

std::string sessions_document(const std::vector<Session>& sessions) {
    JsonWriter w;
    w.begin_array();
    for (const Session& s : sessions) write_session_json(s, w);
    w.end_array();
    return w.take();
}

std::string folders_document(const std::vector<std::string>& folders) {
    JsonWriter w;
    w.begin_array();
    for (const std::string& f : folders) w.string(f);
    w.end_array();
    return w.take();
}

// Keeps an unreadable file aside (once), then replaces it.
Result<void> write_library_file(const fs::path& path, std::string_view bytes, bool& keep_unreadable,
                                std::vector<KeptFile>& kept_files) {
    if (keep_unreadable) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(path, ec))) {
            auto kept = keep_file_aside(path, "unreadable");
            if (!kept) {
                return fail(std::move(kept.error())
                                .context(trf("could not keep a copy of the unreadable file",
                                            "salinan berkas yang tak terbaca tidak dapat disimpan")));
            }
            kept_files.push_back(KeptFile{path.filename().string(), std::move(*kept)});
        }
        keep_unreadable = false;
    }
    return replace_file_contents(path, bytes);
}

void sort_sessions(SessionStore& store) {
    std::stable_sort(store.sessions.begin(), store.sessions.end(), compare_sessions);
}

}  // namespace

fs::path folders_path(const SessionStore& store) {
    fs::path p = store.sessions_path;
    p.replace_filename("folders.json");
    return p;
}

fs::path library_lock_path(const SessionStore& store) {
    fs::path p = store.sessions_path;
    p += ".lock";
    return p;
}

SessionStore load_session_store() {
    auto data = data_dir();
    return load_session_store(data ? *data / "sessions.json" : fs::path("sessions.json"));
}

SessionStore load_session_store(const fs::path& sessions_path) {
    SessionStore store;
    store.sessions_path = sessions_path;
    // Shared with other readers, so that no save of another copy lies between
    // the two reads. Without it (held too long, or refused) the files are read anyway.
    auto lock = lock_for_reading(library_lock_path(store), kLibraryLockWait);

    std::string text;
    switch (read_whole_file(store.sessions_path, text)) {
        case Loaded::Missing: break;
        case Loaded::Unreadable: store.keep_unreadable_sessions = true; break;
        case Loaded::Read:
            if (auto sessions = parse_session_file(text)) store.sessions = std::move(*sessions);
            else store.keep_unreadable_sessions = true;
            break;
    }

    text.clear();
    switch (read_whole_file(folders_path(store), text)) {
        case Loaded::Missing: break;
        case Loaded::Unreadable: store.keep_unreadable_folders = true; break;
        case Loaded::Read:
            if (auto folders = parse_folder_list(text)) store.folders = std::move(*folders);
            else store.keep_unreadable_folders = true;
            break;
    }
    return store;
}

Result<void> save_session_store(SessionStore& store) {
    const fs::path folder = store.sessions_path.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) {
            return fail(Error(ec.message()).context(trf("creating the settings folder", "membuat folder konfigurasi")));
        }
    }
    // Both files under one lock: another copy of the program never writes
    // between them, nor reads one file of this save with one of its own.
    auto lock = lock_for_writing(library_lock_path(store), kLibraryLockWait);
    if (!lock) return fail(std::move(lock.error()).context(trf("locking the library", "mengunci pustaka")));
    if (auto r = write_library_file(store.sessions_path, sessions_document(store.sessions),
                                    store.keep_unreadable_sessions, store.kept_files);
        !r) {
        return fail(std::move(r.error()).context(trf("writing sessions.json", "menulis sessions.json")));
    }
    if (auto r = write_library_file(folders_path(store), folders_document(all_folder_paths(store)),
                                    store.keep_unreadable_folders, store.kept_files);
        !r) {
        return fail(std::move(r.error()).context(trf("writing folders.json", "menulis folders.json")));
    }
    return {};
}

Result<void> upsert_session(SessionStore& store, Session session) {
    store.folders = all_folder_paths(store);
    auto same = std::find_if(store.sessions.begin(), store.sessions.end(),
                             [&](const Session& s) { return s.id == session.id; });
    if (same != store.sessions.end()) *same = std::move(session);
    else store.sessions.push_back(std::move(session));
    if (store.sessions.size() > 1) sort_sessions(store);
    return save_session_store(store);
}

std::vector<std::string> all_folder_paths(const SessionStore& store) {
    std::set<std::string> paths;
    auto add = [&paths](std::string_view path) {
        std::string prefix;
        for (const std::string& part : split_folder_path(path)) {
            if (!prefix.empty()) prefix += '/';
            prefix += part;
            paths.insert(prefix);
        }
    };
    for (const std::string& f : store.folders) add(f);
    for (const Session& s : store.sessions) add(s.group);
    return {paths.begin(), paths.end()};
}

Result<void> rename_folder(SessionStore& store, std::string_view old_path, std::string_view new_path) {
    const std::string from = normal_folder_path(old_path);
    const std::string to = normal_folder_path(new_path);
    if (from.empty()) return {};
    store.folders = all_folder_paths(store);
    for (Session& s : store.sessions) {
        if (auto moved = rebase_folder_path(from, to, s.group)) s.group = std::move(*moved);
    }
    std::set<std::string> folders;
    for (const std::string& f : store.folders) {
        std::string path = rebase_folder_path(from, to, f).value_or(f);
        if (!path.empty()) folders.insert(std::move(path));
    }
    store.folders.assign(folders.begin(), folders.end());
    sort_sessions(store);
    return save_session_store(store);
}

}  // namespace qv
