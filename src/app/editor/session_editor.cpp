/*
 * Builds the drafts behind the session editor and the folder dialog, checks them and writes the
 * result to the session store. The opening functions only return a state value; the window code
 * holds it in app.dialogs while the user types. save_session_editor and apply_folder_dialog then
 * take that state back out, which closes the window, and put the outcome on the status line. A
 * folder check that fails keeps its dialog open instead.
 */
#include "app/editor/session_editor.h"

#include <algorithm>
#include <utility>

#include "app/app.h"
#include "app/library_status.h"
#include "app/new_session_menu.h"
#include "core/text.h"
#include "core/unicode.h"
#include "core/uuid.h"
#include "session/folders.h"
#include "session/keychain.h"

namespace qv {
namespace {

bool blank(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace

SessionEditor new_session_editor(Protocol protocol, std::string folder) {
    Session draft = new_session_draft(protocol);
    draft.group = std::move(folder);
    return SessionEditor{std::move(draft), std::string(), std::nullopt, false};
}

SessionEditor new_session_editor_to_host(std::string host, std::uint16_t port, Protocol protocol) {
    Session draft = new_session_draft(protocol);
    // The name copies the host before the next line moves it away; in the other order the name
    // would be read from a moved-from string.
    draft.name = host;
    draft.host = std::move(host);
    draft.port = port;
    return SessionEditor{std::move(draft), std::string(), std::nullopt, false};
}

SessionEditor edit_session_editor(const Session& session) {
    return SessionEditor{clone_session(session), std::string(), std::nullopt, true};
}

std::optional<SessionEditor> edit_session_editor_by_id(const SessionStore& store, std::string_view id) {
    auto it = std::find_if(store.sessions.begin(), store.sessions.end(), [&](const Session& s) { return s.id == id; });
    if (it == store.sessions.end()) return std::nullopt;
    return edit_session_editor(*it);
}

SessionEditor duplicate_session_editor(const Session& session) {
    Session draft = clone_session(session);
    // Passwords are stored by session id, so a copy that kept the old id would write its password
    // over the source's.
    draft.id = new_uuid_v4();
    draft.name = trf("{} (copy)", "{} (salinan)", session_label(session));
    // The source is kept for its id, which Save uses to find the password to copy. Its presence
    // also selects the "Duplicate session" title.
    return SessionEditor{std::move(draft), std::string(), clone_session(session), false};
}

std::string session_editor_title(const SessionEditor& editor) {
    std::string title(editor.is_edit  ? tr("Edit session", "Ubah sesi")
                      : editor.source ? tr("Duplicate session", "Salin sesi")
                                      : tr("New session", "Sesi baru"));
    // Dear ImGui takes a window's ID only from the part starting at "###", so "New
    // session###editor" and "Ubah sesi###editor" are one window, and its place on screen holds
    // when the kind or the language changes.
    title += "###editor";
    return title;
}

bool is_session_draft_valid(const Session& draft) {
    if (blank(draft.host) || draft.port == 0) return false;
    // RDP is settled by host and port alone, so a blank user name or leftover tunnels do not block
    // Save.
    if (draft.protocol == Protocol::Rdp) return true;
    if (blank(draft.username)) return false;
    // A draft without tunnels passes, since all_of is true for an empty list. A Dynamic tunnel on
    // local port 1080 passes without a target; any other kind on local port 8080 with target "db"
    // and target port 0 fails.
    return std::all_of(draft.forwards.begin(), draft.forwards.end(), [](const Forward& f) {
        if (f.local_port == 0) return false;
        return f.kind == ForwardKind::Dynamic || (!blank(f.target_host) && f.target_port != 0);
    });
}

void save_session_editor(App& app) {
    if (!app.dialogs.editor) return;
    SessionEditor editor = std::move(*app.dialogs.editor);
    // Moving the value out leaves the optional engaged, so this reset is what closes the window.
    app.dialogs.editor.reset();
    Session& draft = editor.draft;
    // Checked trimmed, so stored trimmed: blanks around a host name would
    // only make the connection fail later.
    draft.host = std::string(trim_white_space(draft.host));
    draft.username = std::string(trim_white_space(draft.username));

    // A keychain failure is only remembered here, so the session itself is still written below.
    // The passwords go first because upsert_session takes the draft by move and draft.id is needed
    // until then. An edit with an empty password field enters neither branch and leaves the stored
    // password alone.
    std::optional<Error> keychain_error;
    if (!editor.password.empty()) {
        if (auto stored = store_session_password(draft.id, editor.password); !stored) keychain_error = stored.error();
    } else if (editor.source) {
        if (auto copied = load_session_password(editor.source->id)) {
            if (auto stored = store_session_password(draft.id, *copied); !stored) keychain_error = stored.error();
        }
    }

    auto saved = upsert_session(app.store, std::move(draft));
    // A failed session write is reported ahead of a keychain failure, so the status line gets a
    // single message.
    if (!saved) {
        set_library_status(app, trf("Could not save: {}", "Gagal menyimpan: {}", saved.error().display()),
                           StatusKind::Error);
    } else if (keychain_error) {
        set_library_status(app,
                           trf("Session saved, but the password was not: {}",
                               "Sesi disimpan, tapi kata sandi gagal: {}", keychain_error->display()),
                           StatusKind::Error);
    } else {
        set_library_status(app, std::string(tr("Session saved.", "Sesi disimpan.")), StatusKind::Success);
    }
}

FolderDialog new_folder_dialog(std::string parent) {
    return FolderDialog{std::move(parent), std::string(), std::nullopt, std::nullopt};
}

FolderDialog rename_folder_dialog(std::string_view path) {
    FolderDialog dialog;
    // The path "work/db/eu" gives parent "work/db" and name "eu"; "work" has no slash, so the
    // parent stays empty and the name is the whole path.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        dialog.name = std::string(path);
    } else {
        dialog.parent = std::string(path.substr(0, slash));
        dialog.name = std::string(path.substr(slash + 1));
    }
    dialog.renaming = std::string(path);
    return dialog;
}

std::string folder_dialog_title(const FolderDialog& dialog) {
    // The rename case is tested first, because a nested folder being renamed has a parent too.
    std::string title(dialog.renaming        ? tr("Rename folder", "Ganti nama folder")
                      : !dialog.parent.empty() ? tr("New subfolder", "Subfolder baru")
                                               : tr("New folder", "Folder baru"));
    title += "###folder_dialog";
    return title;
}

void apply_folder_dialog(App& app) {
    if (!app.dialogs.folder_dialog) return;
    FolderDialog& dialog = *app.dialogs.folder_dialog;
    const std::string name(trim_white_space(dialog.name));
    const std::string target = dialog.parent.empty() ? name : dialog.parent + "/" + name;
    // Without this, OK on an unedited rename would find the folder's own path in the list and
    // refuse it as a duplicate.
    const bool unchanged = dialog.renaming && *dialog.renaming == target;

    if (name.empty()) {
        dialog.error = std::string(tr("The folder needs a name.", "Folder perlu nama."));
        return;
    }
    if (name.find('/') != std::string::npos) {
        dialog.error = std::string(tr("A folder name cannot contain /. Make a subfolder instead.",
                                      "Nama folder tidak boleh berisi /. Buat subfolder saja."));
        return;
    }
    if (!unchanged) {
        const auto existing = all_folder_paths(app.store);
        if (std::find(existing.begin(), existing.end(), target) != existing.end()) {
            dialog.error = std::string(
                tr("There is already a folder with that name here.", "Sudah ada folder dengan nama itu di sini."));
            return;
        }
    }

    // `dialog` refers into the optional that the next line clears, so the old path is copied first
    // and `dialog` must not be used after that. A failed write does not reopen the dialog.
    const std::optional<std::string> renaming = dialog.renaming;
    app.dialogs.folder_dialog.reset();

    Result<void> saved;
    if (renaming) {
        saved = rename_folder(app.store, *renaming, target);
    } else {
        const std::string normal = normal_folder_path(target);
        // The stored list is replaced by the full list of paths before the new one is added, and
        // the comparison uses the normal form, so the path is not appended twice.
        app.store.folders = all_folder_paths(app.store);
        if (std::find(app.store.folders.begin(), app.store.folders.end(), normal) == app.store.folders.end()) {
            app.store.folders.push_back(normal);
        }
        saved = save_session_store(app.store);
    }
    if (!saved) {
        set_library_status(app,
                           trf("Could not save the folder: {}", "Gagal menyimpan folder: {}", saved.error().display()),
                           StatusKind::Error);
    } else {
        set_library_status(app, trf("Folder {} saved.", "Folder {} disimpan.", target), StatusKind::Success);
    }
}

}  // namespace qv
