/*
 * Supplies the interface texts that differ between macOS and the other systems, each as an English
 * and Indonesian pair except the key path example. The preprocessor picks one of two complete
 * sets, so callers need no platform checks of their own. A function added to one branch needs its
 * twin in the other, or that build fails to link once something calls it.
 */
#include "platform/platform_names.h"

namespace qv {

#ifdef __APPLE__

// No article here, while the other branch says "the keyring": the text brings its own article
// where it needs one, so a sentence around it must not add another.
Bilingual secret_store_name() { return {"Keychain", "Keychain"}; }

Bilingual rdp_app_note() {
    return {"Opens in Windows App (Microsoft's RDP app, from the Mac App Store)",
            "Dibuka di Windows App (aplikasi RDP Microsoft, dari Mac App Store)"};
}

Bilingual rdp_app_missing() {
    return {"No app opens .rdp files. Install \"Windows App\" from the Mac App Store.",
            "Tidak ada aplikasi untuk berkas .rdp. Pasang \"Windows App\" dari Mac App Store."};
}

Bilingual about_tagline() {
    return {"SSH and RDP connection manager for macOS", "Pengelola koneksi SSH dan RDP untuk macOS"};
}

// A view of a string literal, which lives as long as the program, so callers may keep it.
std::string_view key_file_example() { return "/Users/.../.ssh/id_ed25519"; }

// Only the English text carries an article; Indonesian has none.
Bilingual file_manager_name() { return {"the Finder", "Finder"}; }

Bilingual hardware_tool_description() {
    return {"Devices macOS knows about", "Perangkat yang dikenali sistem"};
}

Bilingual terminal_tool_description() { return {"The macOS Terminal app", "Aplikasi Terminal macOS"}; }

Bilingual open_ports_note() {
    return {"Without administrator rights macOS lists only your own programs.",
            "Tanpa hak administrator macOS hanya menampilkan program milik Anda."};
}

#else

// "keyring" in both languages: the word the desktop's own password tools use.
Bilingual secret_store_name() { return {"the keyring", "keyring"}; }

Bilingual rdp_app_note() {
    return {"Opens in the system's RDP app (such as Remmina or FreeRDP's xfreerdp)",
            "Dibuka di aplikasi RDP sistem (misalnya Remmina atau xfreerdp dari FreeRDP)"};
}

// The file goes to the desktop's opener, and not every RDP app registers
// itself for .rdp files: the user may have to choose it once.
Bilingual rdp_app_missing() {
    // The Indonesian text is two literals that the compiler joins; the space ending the first
    // keeps the words apart.
    return {"No app opens .rdp files. Install an RDP app (such as Remmina) and choose it for .rdp files.",
            "Tidak ada aplikasi untuk berkas .rdp. Pasang aplikasi RDP (misalnya Remmina) dan pilih aplikasi itu "
            "untuk berkas .rdp."};
}

Bilingual about_tagline() {
    return {"SSH and RDP connection manager for Linux", "Pengelola koneksi SSH dan RDP untuk Linux"};
}

// Key paths are used as written: no ~ is expanded.
std::string_view key_file_example() { return "/home/.../.ssh/id_ed25519"; }

Bilingual file_manager_name() { return {"the file manager", "pengelola berkas"}; }

Bilingual hardware_tool_description() {
    return {"Devices the system knows about", "Perangkat yang dikenali sistem"};
}

Bilingual terminal_tool_description() { return {"The desktop's terminal app", "Aplikasi terminal desktop"}; }

// Names root as well, the account Linux users know these rights by.
Bilingual open_ports_note() {
    return {"Without administrator (root) rights Linux lists only your own programs.",
            "Tanpa hak administrator (root) Linux hanya menampilkan program milik Anda."};
}

#endif

}  // namespace qv
