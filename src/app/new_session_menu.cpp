/*
 * Offers one menu entry per protocol and, on a click, puts a draft session with preset values into
 * the caller's editor; nothing is saved here.
 */
#include "app/new_session_menu.h"

#include <imgui.h>

#include <string>

#include "core/text.h"
#include "core/uuid.h"

namespace qv {
namespace {

// The id after "###" keeps the entry's identity when the language changes.
bool menu_entry(std::string_view label, std::string_view id, PanelRect& rect) {
    // ImGui derives the id from the part starting at "###" alone, so ids must differ within the
    // menu.
    std::string full(label);
    full += "###";
    full += id;
    const bool clicked = ImGui::Selectable(full.c_str(), false);
    rect = PanelRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    return clicked;
}

}  // namespace

Session new_session_draft(Protocol protocol) {
    Session s;
    s.id = new_uuid_v4();
    s.protocol = protocol;
    // The standard ports of the two protocols.
    s.port = protocol == Protocol::Rdp ? 3389 : 22;
    s.auth = AuthMethod::Password;
    s.rdp_width = 1920;
    s.rdp_height = 1080;
    s.rdp_embedded = true;
    s.rdp_fullscreen = true;
    s.rdp_store_credential = false;
    return s;
}

void open_new_session_draft(std::optional<SessionEditor>& editor, Protocol protocol) {
    // Replaces whatever the editor held, including a draft still being edited.
    editor = SessionEditor{new_session_draft(protocol), std::string(), std::nullopt, false};
}

NewSessionMenuItems show_new_session_menu(std::optional<SessionEditor>& editor) {
    NewSessionMenuItems items;
    // The entry's rectangle is filled in whether or not it was clicked.
    if (menu_entry(tr("New SSH session", "Sesi SSH baru"), "new_ssh_session", items.ssh)) {
        open_new_session_draft(editor, Protocol::Ssh);
    }
    if (menu_entry(tr("New RDP session", "Sesi RDP baru"), "new_rdp_session", items.rdp)) {
        open_new_session_draft(editor, Protocol::Rdp);
    }
    return items;
}

}  // namespace qv
