#pragma once
// The system's own things as the interface names them, in both languages:
// the macOS build names the Mac's (the Keychain, the Mac App Store), the
// other builds their Linux counterparts.

#include <string_view>

#include "core/text.h"

namespace qv {

// The secret store that keeps session passwords, as it reads inside a
// sentence ("kept in {}", "saving to {}"): the Keychain, or on Linux the
// Secret Service keyring.
Bilingual secret_store_name();

// The note on an RDP session's Display row: which app opens the session.
Bilingual rdp_app_note();

// The end of the message when no app opens .rdp files: what to install.
Bilingual rdp_app_missing();

// The About window's line under the product name.
Bilingual about_tagline();

// The Tools page's descriptions of the hardware list and of Open Terminal.
Bilingual hardware_tool_description();
Bilingual terminal_tool_description();

// The open-ports list's note on what it can see without administrator rights.
Bilingual open_ports_note();

// Where files are dragged from onto the window, inside a sentence: the
// Finder, or on Linux the file manager.
Bilingual file_manager_name();

// An example key file path, the key file field's hint.
std::string_view key_file_example();

}  // namespace qv
