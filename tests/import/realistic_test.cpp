// A whole import in a home folder of its own: a ~/.ssh/config with many
// hosts, wildcards, includes and forwards, and a Latin-1 MobaXterm.ini with
// several bookmark sections and folders, proposed, ticked and saved.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "import/flows.h"
#include "import/windows.h"
#include "import_test_util.h"
#include "session/store.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// One row of the expected proposal. The rows are compared with the candidates by position, so
// their order is part of the expectation.
struct Expected {
    const char* name;
    ImportSource source;
    Protocol protocol;
    std::string host;
    std::uint16_t port;
    std::string user;
    AuthMethod auth;
    std::string key_path;
    std::vector<Forward> forwards;
    std::optional<std::string> note;
    std::string group;
    // Has a default so that a row can leave it out; "web1" is the one row that sets it.
    bool already_saved = false;
};

class RealisticImportTest : public ::testing::Test {
protected:
    // Both files have to be in place before a test calls propose_default_imports, which takes no
    // paths and finds them through HOME.
    RealisticImportTest() {
        home_.put(".ssh/config", test::fixture("realistic/ssh_config"));
        home_.put("Documents/MobaXterm/MobaXterm.ini", test::fixture("realistic/MobaXterm.ini"));
        // Lies inside the temporary home, so saving never touches the user's own sessions. The
        // constructor doesn't create this folder, so the save test also shows that importing works
        // without it.
        store_.sessions_path = home_.path() / "Library" / "Application Support" / "Quorvane" / "sessions.json";
        Session web1;
        web1.id = "saved-web1";
        web1.name = "Web one";
        // Capitals and a trailing blank on purpose. The "web1" candidate has the host
        // "web1.prod.example.com", port 2200 and user "deploy", and is expected to count as saved,
        // so the comparison ignores case and outer blanks. The name and group differ as well and
        // don't prevent the match.
        web1.host = "WEB1.prod.example.com ";
        web1.port = 2200;
        web1.username = "deploy";
        web1.group = "Prod";
        store_.sessions = {web1};
    }

    // Built on demand and not a constant, because the key paths contain the temporary home folder,
    // which is different for each test.
    std::vector<Expected> expected() const {
        const std::string h = home_.text();
        const std::string key = h + "/.ssh/id_default";
        // A dynamic forward has no fixed target, hence the empty host and port 0.
        const Forward socks{ForwardKind::Dynamic, 1080, "", 0};
        const std::vector<Forward> db{{ForwardKind::Local, 5432, "127.0.0.1", 5432},
                                      {ForwardKind::Local, 6379, "cache.internal", 6379}};
        constexpr auto S = ImportSource::OpenSsh;
        constexpr auto M = ImportSource::MobaXterm;
        constexpr auto Ssh = Protocol::Ssh;
        const std::string proxy = "ProxyJump/ProxyCommand is not supported: connects directly";
        // Ten OpenSSH rows come first, then four from MobaXterm. An empty pair of braces in the
        // forwards column means no forwards, and in the note column it means no note at all, which
        // is not the same as an empty note. IndonesianNotesAndWarnings refers to these rows by
        // index, so a row added or moved here changes the numbers there.
        return {
            {"github.com", S, Ssh, "github.com", 2201, "git", AuthMethod::Key, h + "/.ssh/id_ed25519_git", {}, {}, "OpenSSH"},
            {"gitlab.com", S, Ssh, "gitlab.com", 2201, "git", AuthMethod::Key, h + "/.ssh/id_ed25519_git", {}, {}, "OpenSSH"},
            {"bastion", S, Ssh, "bastion.corp.example.com", 2222, "ops", AuthMethod::Key, key, {socks}, {}, "OpenSSH"},
            {"db-primary", S, Ssh, "db-primary.corp.example.com", 2201, "fallback", AuthMethod::Key, key, db, {}, "OpenSSH"},
            {"db-replica", S, Ssh, "db-replica.corp.example.com", 2201, "fallback", AuthMethod::Key, key, db, {}, "OpenSSH"},
            {"web1", S, Ssh, "web1.prod.example.com", 2200, "deploy", AuthMethod::Key, key, {}, {}, "OpenSSH", true},
            {"web2", S, Ssh, "web2.prod.example.com", 2200, "deploy", AuthMethod::Key, key, {}, {}, "OpenSSH"},
            {"web-canary", S, Ssh, "web-canary.prod.example.com", 2200, "deploy", AuthMethod::Key, key, {}, {}, "OpenSSH"},
            {"legacy", S, Ssh, "192.0.2.10", 22022, "root", AuthMethod::Key, h + "/.ssh/legacy_root_rsa", {},
             "RemoteForward is not supported; LocalForward 8080 not understood", "OpenSSH"},
            {"laptop", S, Ssh, "laptop.local", 2201, "fallback", AuthMethod::Key, key, {}, proxy, "OpenSSH"},
            {"Jump host", M, Ssh, "jump.example.com", 22, "admin", AuthMethod::Key, h + "\\.ssh\\id_rsa", {}, {},
             "MobaXterm"},
            {"B\xC3\xBCro Server", M, Ssh, "buero.mueller.de", 2222, "m\xC3\xBCller", AuthMethod::Agent, "", {},
             ".ppk key: uses Pageant (or convert it to OpenSSH and choose it as Key)",
             "MobaXterm/Clients/M\xC3\xBCller GmbH"},
            {"B\xC3\xBCro Desktop", M, Protocol::Rdp, "10.1.2.3", 3389, "m\xC3\xBCller", AuthMethod::Password, "", {},
             {}, "MobaXterm/Clients/M\xC3\xBCller GmbH"},
            {"acme-app", M, Ssh, "app.acme.example", 22, "", AuthMethod::Key, "C:\\Users\\me\\keys\\acme_ed25519", {},
             "no user name: add one before connecting", "MobaXterm/Clients/Acme/Prod"},
        };
    }

    // Points HOME at a temporary folder and USERNAME at "local", which keeps the machine's real
    // files and account out of the result.
    test::TempHome home_;
    SessionStore store_;
    test::ScopedLanguage lang_{UiLanguage::English};
};

TEST_F(RealisticImportTest, ProposalGivesTheExpectedCandidatesAndNotes) {
    const ImportResult r = propose_default_imports(store_);
    const std::vector<Expected> want = expected();
    // Must stop the test on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(r.items.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const ImportItem& got = r.items[i];
        const Expected& e = want[i];
        // Adds the row's name to failures inside the loop, which would otherwise show two
        // differing values without saying which candidate they belong to.
        SCOPED_TRACE(e.name);
        EXPECT_EQ(got.session.name, e.name);
        EXPECT_EQ(got.source, e.source);
        EXPECT_EQ(got.session.protocol, e.protocol);
        EXPECT_EQ(got.session.host, e.host);
        EXPECT_EQ(got.session.port, e.port);
        EXPECT_EQ(got.session.username, e.user);
        EXPECT_EQ(got.session.auth, e.auth);
        EXPECT_EQ(got.session.key_path, e.key_path);
        EXPECT_EQ(got.session.forwards, e.forwards);
        EXPECT_EQ(got.note, e.note);
        EXPECT_EQ(got.session.group, e.group);
        EXPECT_EQ(got.already_saved, e.already_saved);
        // A proposal arrives with the new candidates ticked and the saved ones unticked.
        EXPECT_EQ(got.selected, !e.already_saved);
    }
    EXPECT_THAT(r.warnings, ElementsAre("~/.ssh/config: Include ~/.ssh/config.d/*.conf was not followed",
                                        "~/.ssh/config: Include work_hosts was not followed",
                                        "MobaXterm: 3 session(s) of other types (Telnet, VNC, FTP…) skipped"));
}

TEST_F(RealisticImportTest, ImportingTheTickedSavesThemInLibraryOrder) {
    std::optional<ImportResult> dialog = propose_default_imports(store_);
    select_all_imports(*dialog);
    // 14 candidates less "web1", which is already saved and stays out even when everything is
    // selected.
    EXPECT_EQ(ticked_import_count(*dialog), 13u);
    const auto out = apply_import(dialog, store_);
    // A missing result ends the test, since the next lines read through the optional.
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->saved) << out->status_text;
    EXPECT_EQ(out->status_text, "13 sessions imported.");

    const SessionStore back = load_session_store(store_.sessions_path);
    // The session saved beforehand plus the 13 imported ones.
    ASSERT_EQ(back.sessions.size(), 14u);
    // Compares the order too, so the list in memory has to be sorted just like the one in the
    // file.
    EXPECT_EQ(back.sessions, store_.sessions);
    for (std::size_t i = 1; i < back.sessions.size(); ++i) {
        // compare_sessions tells whether its first argument belongs before its second. Asking it
        // with the later neighbour first must give false; two sessions that rank equal pass as
        // well.
        EXPECT_FALSE(compare_sessions(back.sessions[i], back.sessions[i - 1])) << i;
    }
    // Parent folders are listed even when no session lies directly in them: "MobaXterm/Clients" is
    // there because of the folders below it. "Prod" comes from the session saved beforehand.
    EXPECT_THAT(back.folders, ElementsAre("MobaXterm", "MobaXterm/Clients", "MobaXterm/Clients/Acme",
                                          "MobaXterm/Clients/Acme/Prod", "MobaXterm/Clients/M\xC3\xBCller GmbH",
                                          "OpenSSH", "Prod"));
    // A second proposal finds every one of them saved.
    const ImportResult again = propose_default_imports(back);
    // The store used here was loaded from the file, so the match also depends on host, port and
    // user surviving the save.
    for (const ImportItem& i : again.items) EXPECT_TRUE(i.already_saved) << i.session.name;
}

TEST_F(RealisticImportTest, IndonesianNotesAndWarnings) {
    // Takes the place of the fixture's English until the test ends. It has to stand before the
    // proposal, because the notes are worded while the candidates are made.
    test::ScopedLanguage id(UiLanguage::Indonesian);
    const ImportResult r = propose_default_imports(store_);
    ASSERT_EQ(r.items.size(), 14u);
    // Index 8 is "legacy", 9 is "laptop" and 13 is "acme-app" in the rows of expected().
    EXPECT_EQ(r.items[8].note, "RemoteForward belum didukung; LocalForward 8080 tidak dipahami");
    EXPECT_EQ(r.items[9].note, "ProxyJump/ProxyCommand belum didukung: menyambung langsung");
    EXPECT_EQ(r.items[13].note, "tanpa nama pengguna: isi dulu sebelum menyambung");
    EXPECT_THAT(r.warnings, ElementsAre("~/.ssh/config: Include ~/.ssh/config.d/*.conf tidak diikuti",
                                        "~/.ssh/config: Include work_hosts tidak diikuti",
                                        "MobaXterm: 3 sesi jenis lain (Telnet, VNC, FTP…) dilewati"));
}

}  // namespace
}  // namespace qv
