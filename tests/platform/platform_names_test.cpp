// The system's names as the interface shows them: on Linux the Linux
// counterparts, and no word of the Mac's (or of Windows) in either language.

#include "platform/platform_names.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/language.h"

namespace qv {
namespace {

// One name with the texts expected of it. The function is stored, not its result, so each test
// calls it afresh.
struct NameCase {
    const char* what;
    std::function<Bilingual()> name;
    std::string en, id;
};

// The expected texts for the system this is built on; both tests that walk the names take them
// from here, so a new name is added in both branches.
std::vector<NameCase> name_cases() {
#ifdef __APPLE__
    return {
        {"secret store", secret_store_name, "Keychain", "Keychain"},
        {"RDP app note", rdp_app_note, "Opens in Windows App (Microsoft's RDP app, from the Mac App Store)",
         "Dibuka di Windows App (aplikasi RDP Microsoft, dari Mac App Store)"},
        {"RDP app missing", rdp_app_missing,
         "No app opens .rdp files. Install \"Windows App\" from the Mac App Store.",
         "Tidak ada aplikasi untuk berkas .rdp. Pasang \"Windows App\" dari Mac App Store."},
        {"about", about_tagline, "SSH and RDP connection manager for macOS",
         "Pengelola koneksi SSH dan RDP untuk macOS"},
    };
#else
    return {
        {"secret store", secret_store_name, "the keyring", "keyring"},
        {"RDP app note", rdp_app_note, "Opens in the system's RDP app (such as Remmina or FreeRDP's xfreerdp)",
         "Dibuka di aplikasi RDP sistem (misalnya Remmina atau xfreerdp dari FreeRDP)"},
        {"RDP app missing", rdp_app_missing,
         "No app opens .rdp files. Install an RDP app (such as Remmina) and choose it for .rdp files.",
         "Tidak ada aplikasi untuk berkas .rdp. Pasang aplikasi RDP (misalnya Remmina) dan pilih aplikasi itu untuk "
         "berkas .rdp."},
        {"about", about_tagline, "SSH and RDP connection manager for Linux",
         "Pengelola koneksi SSH dan RDP untuk Linux"},
    };
#endif
}

class PlatformNames : public ::testing::Test {
protected:
    // The test below leaves the language at Indonesian, and the setting outlives the fixture, so
    // it is put back for whatever runs next.
    void TearDown() override { set_ui_language(UiLanguage::English); }
};

TEST_F(PlatformNames, EachNameInBothLanguages) {
    for (const NameCase& c : name_cases()) {
        SCOPED_TRACE(c.what);
        // Made once, before the language changes: get() has to follow the language at the time of
        // the call, not the one in force when the name was made.
        const Bilingual name = c.name();
        EXPECT_EQ(name.en, c.en);
        EXPECT_EQ(name.id, c.id);
        set_ui_language(UiLanguage::English);
        EXPECT_EQ(name.get(), c.en);
        set_ui_language(UiLanguage::Indonesian);
        EXPECT_EQ(name.get(), c.id);
    }
}

#ifndef __APPLE__
TEST_F(PlatformNames, LinuxTextsNameNothingOfAnotherSystem) {
    // Matched as case-sensitive substrings, so "Mac" would also hit a word such as "Machine". A
    // new text has to avoid these letters altogether.
    const char* foreign[] = {"Mac", "Keychain", "App Store", "Windows App", "Finder", "TextEdit", "C:\\", "\\"};
    std::vector<std::string> texts;
    for (const NameCase& c : name_cases()) {
        // Takes what the functions really return, not the expected texts of the table. Four names
        // in two languages plus the key file example make nine texts, each searched for eight
        // words.
        texts.emplace_back(c.name().en);
        texts.emplace_back(c.name().id);
    }
    texts.emplace_back(key_file_example());
    for (const std::string& text : texts) {
        for (const char* word : foreign) EXPECT_EQ(text.find(word), std::string::npos) << text << " names " << word;
    }
}

TEST_F(PlatformNames, TheKeyFileExampleIsALinuxPath) {
    // The dots stand in the text literally; it is an example to show, not a path to open.
    EXPECT_EQ(key_file_example(), "/home/.../.ssh/id_ed25519");
}
#endif

}  // namespace
}  // namespace qv
