/*
 * Feeds fixture files and short texts to import_mobaxterm_ini and compares the candidates, notes
 * and warnings that come back. MobaXtermTest gives the tests a fixed start, with SystemDrive unset
 * and the English interface, because key paths and messages depend on both. Two parameterized
 * suites read a whole fixture per case and pick out one bookmark by name, one suite for the plain
 * fields and one for key files. The other tests cover the order of the list, skipped types, line
 * ends, the Indonesian texts and a file decoded by read_text_lossy first.
 */
#include "import/mobaxterm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "import_test_util.h"

namespace qv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Passed as plain text and visible again in the results: the "profile" key case expects a path
// that starts with exactly these characters.
constexpr const char* home = "/Users/x";

class MobaXtermTest : public ::testing::Test {
protected:
    // MobaXtermKeyTest relies on this running before the test body: a case without a drive keeps
    // the variable unset and so expects "C:".
    MobaXtermTest() { env_.unset("SystemDrive"); }
    ImportResult import(const std::string& name) {
        return import_mobaxterm_ini(test::fixture("moba/" + name), home);
    }
    test::ScopedEnv env_;
    // A test that needs another language declares its own ScopedLanguage in its body. That one
    // ends first and puts English back, then this one restores the language found before the test.
    test::ScopedLanguage lang_{UiLanguage::English};
};

std::vector<std::string> names_of(const ImportResult& r) {
    std::vector<std::string> names;
    for (const ImportItem& i : r.items) names.push_back(i.session.name);
    return names;
}

// Returns a reference into r, so r has to outlive it. With repeated names the first one wins. A
// missing name throws, which GoogleTest reports as a failure of the running test, so callers need
// no check of their own.
const ImportItem& find(const ImportResult& r, const std::string& name) {
    for (const ImportItem& i : r.items) {
        if (i.session.name == name) return i;
    }
    throw std::runtime_error("no candidate " + name);
}

TEST_F(MobaXtermTest, OnlyBookmarkSectionsInLineOrder) {
    const ImportResult r = import("basic.ini");
    EXPECT_THAT(names_of(r), ElementsAre("web prod", "noport", "rdp", "rdpport", "plusport", "badport", "bigport",
                                         "zeroport", "subrep", "top", "deep", "x"));
    // "spaced" has the type "109 ", which is no SSH bookmark.
    EXPECT_THAT(r.warnings, ElementsAre("MobaXterm: 1 session(s) of other types (Telnet, VNC, FTP…) skipped"));
}

struct BookmarkCase {
    // Both the key for find() and, after cleaning, the suffix of the test name, so it has to be
    // unique within the table.
    const char* name;
    Protocol protocol;
    const char* host;
    std::uint16_t port;
    const char* user;
    const char* group;
};

// GoogleTest finds this overload by argument type and prints the name on failure. Without it the
// struct would be shown as raw bytes.
void PrintTo(const BookmarkCase& c, std::ostream* os) { *os << c.name; }

class MobaXtermBookmarkTest : public MobaXtermTest, public ::testing::WithParamInterface<BookmarkCase> {};

TEST_P(MobaXtermBookmarkTest, Fields) {
    const BookmarkCase& c = GetParam();
    const ImportResult r = import("basic.ini");
    const ImportItem& item = find(r, c.name);
    EXPECT_EQ(item.session.protocol, c.protocol);
    EXPECT_EQ(item.session.host, c.host);
    EXPECT_EQ(item.session.port, c.port);
    EXPECT_EQ(item.session.username, c.user);
    EXPECT_EQ(item.session.group, c.group);
    // No bookmark in this table brings a key, so the method is Password, with an empty key path
    // and no note. KeyCase below covers the others.
    EXPECT_EQ(item.session.auth, AuthMethod::Password);
    EXPECT_EQ(item.session.key_path, "");
    EXPECT_EQ(item.note, std::nullopt);
    EXPECT_EQ(item.source, ImportSource::MobaXterm);
    // The parser leaves both flags false. They depend on the saved sessions, which it isn't given;
    // propose_default_imports sets them.
    EXPECT_FALSE(item.selected);
    EXPECT_FALSE(item.already_saved);
    EXPECT_TRUE(item.session.rdp_embedded);
    EXPECT_TRUE(item.session.rdp_fullscreen);
    EXPECT_EQ(item.session.rdp_width, 1920u);
    EXPECT_EQ(item.session.rdp_height, 1080u);
    EXPECT_FALSE(item.session.rdp_store_credential);
    EXPECT_THAT(item.session.forwards, IsEmpty());
    EXPECT_EQ(item.session.font_size, std::nullopt);
    // 36 characters is the length of a UUID in text form: 32 hex digits and 4 hyphens. The value
    // differs per run, so just the length is compared.
    EXPECT_EQ(item.session.id.size(), 36u);
}

constexpr Protocol Ssh = Protocol::Ssh;
constexpr Protocol Rdp = Protocol::Rdp;

// Ports that don't read as 1 to 65535 fall back to the default of the protocol, 22 for SSH:
// "badport", "bigport" and "zeroport" all expect 22, while "plusport" still gives 2200. The group
// is "MobaXterm" followed by the folder path, or "MobaXterm" alone at the top level.
INSTANTIATE_TEST_SUITE_P(
    Basic, MobaXtermBookmarkTest,
    ::testing::Values(BookmarkCase{"web prod", Ssh, "web.example", 2222, "ana", "MobaXterm/Servers/Linux"},
                      BookmarkCase{"noport", Ssh, "noport.example", 22, "bob", "MobaXterm/Servers/Linux"},
                      BookmarkCase{"rdp", Rdp, "desk.example", 3389, "admin", "MobaXterm/Servers/Linux"},
                      BookmarkCase{"rdpport", Rdp, "desk2.example", 3390, "admin", "MobaXterm/Servers/Linux"},
                      BookmarkCase{"plusport", Ssh, "plus.example", 2200, "c", "MobaXterm/Servers/Linux"},
                      BookmarkCase{"badport", Ssh, "bad.example", 22, "c", "MobaXterm/Servers/Linux"},
                      BookmarkCase{"bigport", Ssh, "big.example", 22, "c", "MobaXterm/Servers/Linux"},
                      BookmarkCase{"zeroport", Ssh, "zero.example", 22, "c", "MobaXterm/Servers/Linux"},
                      // Only "SubRep" in exactly these letters names the folder.
                      BookmarkCase{"subrep", Ssh, "lower.example", 22, "x", "MobaXterm/Servers/Linux"},
                      // A new section starts at the top level again.
                      BookmarkCase{"top", Ssh, "top.example", 22, "user1", "MobaXterm"},
                      BookmarkCase{"deep", Ssh, "deep.example", 22, "d", "MobaXterm/Outer/Inner"},
                      BookmarkCase{"x", Ssh, "x.example", 22, "x", "MobaXterm"}),
    [](const auto& test) {
        // GoogleTest accepts only letters, digits and underscores here, so "web prod" becomes
        // "web_prod".
        std::string n = test.param.name;
        for (char& ch : n) {
            // The cast matters because isalnum is undefined for negative values, which a plain
            // char can hold.
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return n;
    });

TEST_F(MobaXtermTest, NoBookmarkSectionGivesNothing) {
    const ImportResult r = import("none.ini");
    EXPECT_THAT(r.items, IsEmpty());
    EXPECT_THAT(r.warnings, IsEmpty());
    // Empty text is valid input too and gives an empty list.
    EXPECT_THAT(import_mobaxterm_ini("", home).items, IsEmpty());
}

TEST_F(MobaXtermTest, OtherTypesAreCountedOnceAndHostlessBookmarksDropped) {
    const ImportResult r = import("other_types.ini");
    EXPECT_THAT(names_of(r), ElementsAre("ssh"));
    // The skipped sessions share one warning that carries their number, here 4, instead of one
    // warning for each.
    EXPECT_THAT(r.warnings, ElementsAre("MobaXterm: 4 session(s) of other types (Telnet, VNC, FTP…) skipped"));
    test::ScopedLanguage id(UiLanguage::Indonesian);
    // The warning is finished text made during the import. r still holds the English one, so the
    // file is imported again after the switch.
    EXPECT_THAT(import("other_types.ini").warnings,
                ElementsAre("MobaXterm: 4 sesi jenis lain (Telnet, VNC, FTP…) dilewati"));
}

TEST_F(MobaXtermTest, CarriageReturnsAreNoPartOfTheLine) {
    const ImportResult r = import("crlf.ini");
    // Stops the test here if the count is wrong, since the next lines index the list. A carriage
    // return left on a line would show up at the end of the group or the user name.
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0].session.group, "MobaXterm/Win/Folder");
    EXPECT_EQ(r.items[0].session.username, "w");
}

struct KeyCase {
    const char* name;
    // No value means the variable stays unset, as the fixture's constructor left it.
    std::optional<std::string> system_drive;
    AuthMethod auth;
    const char* key_path;
    std::optional<std::string> note;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name << " SystemDrive=" << c.system_drive.value_or("unset"); }

class MobaXtermKeyTest : public MobaXtermTest, public ::testing::WithParamInterface<KeyCase> {};

const std::string ppk_note = ".ppk key: uses Pageant (or convert it to OpenSSH and choose it as Key)";
const std::string user_note = "no user name: add one before connecting";

TEST_P(MobaXtermKeyTest, KeyFileOfTheBookmark) {
    const KeyCase& c = GetParam();
    // Has to come before the import, which reads the variable while it builds the key path.
    if (c.system_drive) env_.set("SystemDrive", *c.system_drive);
    const ImportResult r = import("keys.ini");
    const ImportItem& item = find(r, c.name);
    EXPECT_EQ(item.session.auth, c.auth);
    EXPECT_EQ(item.session.key_path, c.key_path);
    EXPECT_EQ(item.note, c.note);
}

// The five "drive" rows read the same bookmark under different SystemDrive values. "D", "E::" and
// "F:" each end up with exactly one colon, so "E::" gives "E:\Keys\id_rsa". A value that isn't
// valid UTF-8 counts as unset and gives "C:". A .ppk file yields Agent with an empty key path, not
// Key.
INSTANTIATE_TEST_SUITE_P(
    Keys, MobaXtermKeyTest,
    ::testing::Values(
        KeyCase{"drive", "D", AuthMethod::Key, "D:\\Keys\\id_rsa", std::nullopt},
        KeyCase{"drive", std::nullopt, AuthMethod::Key, "C:\\Keys\\id_rsa", std::nullopt},
        KeyCase{"drive", "E::", AuthMethod::Key, "E:\\Keys\\id_rsa", std::nullopt},
        KeyCase{"drive", "F:", AuthMethod::Key, "F:\\Keys\\id_rsa", std::nullopt},
        KeyCase{"drive", "bad\xFF", AuthMethod::Key, "C:\\Keys\\id_rsa", std::nullopt},
        KeyCase{"profile", std::nullopt, AuthMethod::Key, "/Users/x\\.ssh\\id_ed25519", std::nullopt},
        KeyCase{"ppk", std::nullopt, AuthMethod::Agent, "", ppk_note},
        // Without a user name only the user-name note is left.
        KeyCase{"ppknouser", std::nullopt, AuthMethod::Agent, "", user_note},
        KeyCase{"bare", std::nullopt, AuthMethod::Password, "", std::nullopt},
        KeyCase{"nouser", std::nullopt, AuthMethod::Key, "/home/k/id", user_note},
        KeyCase{"nokey", std::nullopt, AuthMethod::Password, "", std::nullopt},
        KeyCase{"unix", std::nullopt, AuthMethod::Key, "/Home/K/Id_RSA", std::nullopt},
        // RDP bookmarks get neither a key nor a note.
        KeyCase{"rdpkey", std::nullopt, AuthMethod::Password, "", std::nullopt},
        KeyCase{"nousernokey", std::nullopt, AuthMethod::Password, "", user_note}),
    [](const auto& test) {
        // The index keeps the names unique, which GoogleTest requires: "drive" stands five times
        // and becomes drive_0 to drive_4.
        return std::string(test.param.name) + "_" + std::to_string(test.index);
    });

TEST_F(MobaXtermTest, IndonesianNotes) {
    test::ScopedLanguage id(UiLanguage::Indonesian);
    const ImportResult r = import("keys.ini");
    EXPECT_EQ(find(r, "ppk").note, "kunci .ppk: memakai Pageant (atau ubah ke OpenSSH lalu pilih sebagai Kunci)");
    EXPECT_EQ(find(r, "nouser").note, "tanpa nama pengguna: isi dulu sebelum menyambung");
}

TEST_F(MobaXtermTest, Latin1FileThroughTheLossyRead) {
    auto text = read_text_lossy(test::fixture_path("text/cp1252.ini"));
    ASSERT_TRUE(text.has_value());
    const ImportResult r = import_mobaxterm_ini(*text, home);
    ASSERT_EQ(r.items.size(), 1u);
    // The expected name is UTF-8. The letter é, for example, is the single byte E9 in Latin-1 and
    // the two bytes C3 A9 here.
    EXPECT_EQ(r.items[0].session.name, "Caf\xC3\xA9 \xC3\x80 \xC3\xBF");
    EXPECT_EQ(r.items[0].session.host, "h");
}

}  // namespace
}  // namespace qv
