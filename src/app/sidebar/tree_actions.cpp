/*
 * Turns one request of the session tree into its effect. apply_tree_action chooses the branch by
 * the request's type: connecting starts right away, editing and naming open a dialog, and deleting
 * or moving goes through the three library functions and ends in a status line. Those functions
 * change the store in memory, save it, and hand a failed save back as their error.
 */
#include "app/sidebar/tree_actions.h"

#include <algorithm>
#include <string>
#include <utility>

#include "app/app.h"
#include "app/connect.h"
#include "app/editor/session_editor.h"
#include "app/library_status.h"
#include "core/text.h"
#include "session/folders.h"
#include "session/keychain.h"

namespace qv {
Result<void> delete_session(SessionStore& store, std::string_view session_id) {
    // The full list is written down before the session goes, since afterwards its folder might be
    // named by no session any more.
    store.folders = all_folder_paths(store);
    auto& sessions = store.sessions;
    const auto removed = std::remove_if(sessions.begin(), sessions.end(),
                                        [&](const Session& s) { return s.id == session_id; });
    // Has to be worked out before the erase, which invalidates the iterator.
    const bool found = removed != sessions.end();
    sessions.erase(removed, sessions.end());
    auto saved = save_session_store(store);
    if (!saved) return saved;
    // After the save: a library that could not be written still names the
    // session on disk, and its password must still be there for it.
    if (found) (void)delete_session_password(session_id);
    return {};
}

// Deleting is a rename of the folder to its own parent, so its content lands there. "a/b/c" has
// its last slash at 3 and becomes "a/b"; "a" has no slash and becomes the empty path, the top
// level. The save and any error are rename_folder's.
Result<void> delete_folder(SessionStore& store, std::string_view path) {
    const std::string normal = normal_folder_path(path);
    const std::size_t slash = normal.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : normal.substr(0, slash);
    return rename_folder(store, normal, parent);
}

Result<void> move_session_to_folder(SessionStore& store, std::string_view session_id, std::string_view folder) {
    // Taken before the group changes, for the same reason as in delete_session.
    store.folders = all_folder_paths(store);
    auto it = std::find_if(store.sessions.begin(), store.sessions.end(),
                           [&](const Session& s) { return s.id == session_id; });
    if (it != store.sessions.end()) it->group = normal_folder_path(folder);
    // The group has changed, so the list is put back in the order of compare_sessions; sessions
    // that compare equal keep their relative order. After the sort `it` may point at another
    // session and must not be used.
    if (store.sessions.size() > 1) std::stable_sort(store.sessions.begin(), store.sessions.end(), compare_sessions);
    return save_session_store(store);
}

// Takes the action by value and visits it as non-const, so that a branch may move out of it. The
// chain has no final else: a new alternative in TreeAction::Variant would compile and do nothing
// until it gets a branch here.
void apply_tree_action(App& app, TreeAction action, const GuiContext& ctx) {
    std::visit(
        [&](auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, TreeAction::Connect>) {
                // The session is moved into the call, so a.session must not be read afterwards.
                connect_session(app, std::move(a.session), ConnectMode::NewTab, 0, ctx);
            } else if constexpr (std::is_same_v<T, TreeAction::Edit>) {
                // This and the next four branches only set up a dialog, replacing what its slot
                // held; the store is not touched here.
                app.dialogs.editor = edit_session_editor(a.session);
            } else if constexpr (std::is_same_v<T, TreeAction::Duplicate>) {
                app.dialogs.editor = duplicate_session_editor(a.session);
            } else if constexpr (std::is_same_v<T, TreeAction::NewSession>) {
                app.dialogs.editor = new_session_editor(a.protocol, a.folder);
            } else if constexpr (std::is_same_v<T, TreeAction::NewFolder>) {
                app.dialogs.folder_dialog = new_folder_dialog(a.parent);
            } else if constexpr (std::is_same_v<T, TreeAction::RenameFolder>) {
                app.dialogs.folder_dialog = rename_folder_dialog(a.path);
            } else if constexpr (std::is_same_v<T, TreeAction::Delete>) {
                // `done` lives through the else branch too, which is where its error is read.
                if (auto done = delete_session(app.store, a.session_id)) {
                    set_library_status(app, std::string(tr("Session deleted.", "Sesi dihapus.")),
                                       StatusKind::Success);
                } else {
                    set_library_status(app,
                                       trf("Could not delete: {}", "Gagal menghapus: {}", done.error().display()),
                                       StatusKind::Error);
                }
            } else if constexpr (std::is_same_v<T, TreeAction::DeleteFolder>) {
                if (auto done = delete_folder(app.store, a.path)) {
                    set_library_status(app,
                                       trf("Folder {} deleted; what was in it moved up a level.",
                                           "Folder {} dihapus; isinya naik satu tingkat.", a.path),
                                       StatusKind::Success);
                } else {
                    set_library_status(app,
                                       trf("Could not delete the folder: {}", "Gagal menghapus folder: {}",
                                           done.error().display()),
                                       StatusKind::Error);
                }
            } else if constexpr (std::is_same_v<T, TreeAction::MoveToFolder>) {
                if (auto done = move_session_to_folder(app.store, a.session_id, a.folder)) {
                    // An empty folder would leave a gap in the message, so the top level is named
                    // in words.
                    const std::string where =
                        a.folder.empty() ? std::string(tr("the top level", "tingkat atas")) : a.folder;
                    set_library_status(app, trf("Moved to {}.", "Dipindahkan ke {}.", where), StatusKind::Success);
                } else {
                    set_library_status(app,
                                       trf("Could not move: {}", "Gagal memindahkan: {}", done.error().display()),
                                       StatusKind::Error);
                }
            }
        },
        action.value);
}

}  // namespace qv
