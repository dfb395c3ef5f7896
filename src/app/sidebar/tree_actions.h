#pragma once
// Carrying out the session tree's requests on the App, and the library
// changes behind Delete, DeleteFolder and MoveToFolder.

#include <string_view>

#include "app/sidebar/tree_action.h"
#include "core/error.h"
#include "platform/window/window.h"
#include "session/store.h"

namespace qv {

struct App;

// Removes every session with that id and saves; the folder list keeps the
// folders as they were, also one left empty. The session's Keychain
// password is removed only once the save has succeeded (its failure is
// ignored), so a failed save loses no password.
Result<void> delete_session(SessionStore& store, std::string_view session_id);

// Moves everything in the folder one level up (a top-level folder's content
// to the top level) and saves. Nothing is deleted.
Result<void> delete_folder(SessionStore& store, std::string_view path);

// Puts the first session with that id into the folder (normalised; empty:
// the top level), re-sorts and saves; the folder it leaves stays listed.
// An unknown id changes nothing but still saves.
Result<void> move_session_to_folder(SessionStore& store, std::string_view session_id, std::string_view folder);

// Carries out one request, with its status line.
void apply_tree_action(App& app, TreeAction action, const GuiContext& ctx);

}  // namespace qv
