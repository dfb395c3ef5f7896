// The session editor's drafts, the rule that enables Save, Save itself and
// the folder dialog's OK, over real files and a private Secret Service:
// what lands in sessions.json, folders.json and the keyring, and the status
// line in both languages.
//
// Built twice: against an unlocked keyring, and with QV_EDITOR_LOCKED_KEYRING
// against a locked one, where storing a password fails.

#include "app/editor/session_editor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "child_process.h"
#include "core/language.h"
#include "secret_service.h"
#include "session/keychain.h"
#include "session/store.h"

namespace qv {
namespace {

// The secret store as the interface names it on this system.
#ifdef __APPLE__
constexpr std::string_view kStoreEn = "Keychain", kStoreId = "Keychain";
#else
// The English form carries its article because the expected messages splice it straight in, as in
// "opening " + kStoreEn, while the Indonesian sentences need the bare noun.
constexpr std::string_view kStoreEn = "the keyring", kStoreId = "keyring";
#endif

namespace fs = std::filesystem;
using test::SecretServiceFixture;
using test::TempDir;

#ifdef QV_EDITOR_LOCKED_KEYRING
// The keyring state is fixed at compile time because the whole suite shares one service. The same
// macro picks which tests exist, so a test that needs a stored password belongs in the unlocked
// half further down.
constexpr auto kKeyring = SecretServiceFixture::Keyring::Locked;
#else
constexpr auto kKeyring = SecretServiceFixture::Keyring::Unlocked;
#endif

Session ssh_session(const std::string& id, const std::string& name, const std::string& group = {}) {
    Session s;
    s.id = id;
    s.name = name;
    s.host = "10.0.0.5";
    s.port = 22;
    s.username = "ann";
    s.group = group;
    s.rdp_width = 1920;
    s.rdp_height = 1080;
    return s;
}

// GoogleTest makes a new fixture object for each test, so the folder, the App and its store start
// afresh, but the keyring is shared by the suite. A password stored under "id-web" in one test is
// therefore still there in the next one that uses this id, unless it is overwritten or deleted.
class EditorLogic : public ::testing::Test {
protected:
    // Starting the service once per suite means it is up before any test body touches the keychain
    // functions. The matching reset ends it when the suite ends and does not leave it to static
    // destruction.
    static void SetUpTestSuite() { service_ = std::make_unique<SecretServiceFixture>(kKeyring); }
    static void TearDownTestSuite() { service_.reset(); }

    // The interface language is a global setting that outlives the test object, so it is saved
    // here and put back in TearDown. Starting from English lets tests compare English texts
    // without setting it, and lets them end in Indonesian without affecting the next one.
    void SetUp() override {
        saved_language_ = ui_language();
        set_ui_language(UiLanguage::English);
        // The fixture does not create the "lib" folder, so this load has to cope with a missing
        // file, and the first save has to make the folder.
        app_.store = load_session_store(sessions_path());
    }
    void TearDown() override { set_ui_language(saved_language_); }

    fs::path sessions_path() const { return dir_ / "lib" / "sessions.json"; }
    // What a fresh load finds on disk.
    SessionStore on_disk() const { return load_session_store(sessions_path()); }
    // The result points into the store passed in. With a temporary, as in find(on_disk(),
    // id)->port, it is valid only to the end of that full expression, so tests that check several
    // fields first keep the loaded store in a local. It returns null for an unknown id.
    const Session* find(const SessionStore& store, const std::string& id) const {
        for (const Session& s : store.sessions) {
            if (s.id == id) return &s;
        }
        return nullptr;
    }
    // A store whose folder cannot be made: its parent is a file.
    void break_the_store() {
        // A plain file in the middle of the path makes creating the folder fail for every user.
        // Taking away write permission would not stop a test that runs as root.
        test::write_file(dir_ / "blocker", "x");
        // Only the path inside app_.store changes. The sessions already in memory stay, and
        // on_disk() goes on reading the working path.
        app_.store.sessions_path = dir_ / "blocker" / "lib" / "sessions.json";
    }
    // Puts a session into the store and on disk, and its password into the keyring if one is
    // given. Without one, an entry left under the same id stays as it was. A failed ASSERT leaves
    // just this helper, so the calling test runs on after it.
    void seed(const Session& s, const std::optional<std::string>& password = std::nullopt) {
        ASSERT_TRUE(upsert_session(app_.store, s));
#ifndef QV_EDITOR_LOCKED_KEYRING
        if (password) {
            ASSERT_TRUE(store_session_password(s.id, *password));
        }
#else
        (void)password;
#endif
    }

    // Static because SetUpTestSuite runs before any fixture object exists, and inline so that the
    // definition can stand in the class.
    static inline std::unique_ptr<SecretServiceFixture> service_;
    UiLanguage saved_language_ = UiLanguage::English;
    // Declared before app_, so it is destroyed after it and the folder object outlives the App
    // whose store points into it.
    TempDir dir_{"qv-editor-logic"};
    App app_;
};

#ifndef QV_EDITOR_LOCKED_KEYRING

// ---- drafts -------------------------------------------------------------

TEST_F(EditorLogic, NewDraftsHaveTheirFixedValues) {
    // The pattern is that of a random (version 4) UUID: the third group starts with 4 and the
    // fourth with 8, 9, a or b. Upper-case digits fail, which matters because ids are compared
    // byte for byte.
    const std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    struct Case {
        Protocol protocol;
        std::string folder;
        std::uint16_t port;
    };
    // The port follows from the protocol, 22 for SSH and 3389 for RDP, and it also labels the case
    // in failure messages. The folder is taken over unchanged, whether empty or nested.
    for (const Case& c : {Case{Protocol::Ssh, "", 22}, Case{Protocol::Rdp, "Production/Jakarta", 3389}}) {
        SessionEditor e = new_session_editor(c.protocol, c.folder);
        SCOPED_TRACE(c.port);
        EXPECT_TRUE(std::regex_match(e.draft.id, uuid)) << e.draft.id;
        EXPECT_EQ(e.draft.protocol, c.protocol);
        EXPECT_EQ(e.draft.port, c.port);
        EXPECT_EQ(e.draft.group, c.folder);
        EXPECT_TRUE(e.draft.name.empty() && e.draft.host.empty() && e.draft.username.empty() && e.draft.key_path.empty());
        EXPECT_EQ(e.draft.auth, AuthMethod::Password);
        EXPECT_TRUE(e.draft.rdp_embedded);
        EXPECT_TRUE(e.draft.rdp_fullscreen);
        EXPECT_EQ(e.draft.rdp_width, 1920u);
        EXPECT_EQ(e.draft.rdp_height, 1080u);
        EXPECT_FALSE(e.draft.rdp_store_credential);
        EXPECT_TRUE(e.draft.forwards.empty());
        EXPECT_FALSE(e.draft.font_size);
        EXPECT_TRUE(e.password.empty());
        EXPECT_FALSE(e.source);
        EXPECT_FALSE(e.is_edit);
        // The ###editor part is the same in every title tested here, for new, edited and
        // duplicated sessions and in both languages. Only the text before it varies.
        EXPECT_EQ(session_editor_title(e), "New session###editor");
    }
    // Two drafts made one after the other must not share an id, since saving the second would then
    // replace the first.
    EXPECT_NE(new_session_editor(Protocol::Ssh).draft.id, new_session_editor(Protocol::Ssh).draft.id);

    // Opening the editor for a known host fills in both name and host with the address and takes
    // the given port, so the draft already has a label. The folder stays empty.
    SessionEditor to_host = new_session_editor_to_host("192.168.1.20", 3389, Protocol::Rdp);
    EXPECT_EQ(to_host.draft.name, "192.168.1.20");
    EXPECT_EQ(to_host.draft.host, "192.168.1.20");
    EXPECT_EQ(to_host.draft.port, 3389);
    EXPECT_EQ(to_host.draft.protocol, Protocol::Rdp);
    EXPECT_TRUE(to_host.draft.group.empty());
}

TEST_F(EditorLogic, EditAndDuplicateDrafts) {
    Session web = ssh_session("id-web", "web", "Production");
    // Tunnels, font size, key authentication and key path are set away from the values a new draft
    // has, so that a field lost while copying shows up in the comparisons below.
    web.forwards = {Forward{ForwardKind::Local, 8080, "localhost", 80}};
    web.font_size = 15.0f;
    web.auth = AuthMethod::Key;
    web.key_path = "/home/ann/.ssh/id_ed25519";
    seed(web);

    // Editing keeps the id, which is what makes Save replace the session and not add one. The
    // password field starts empty even if one is stored, because an empty field means "leave it
    // alone" to Save.
    SessionEditor edit = edit_session_editor(web);
    EXPECT_EQ(edit.draft, web);
    EXPECT_TRUE(edit.is_edit);
    EXPECT_FALSE(edit.source);
    EXPECT_TRUE(edit.password.empty());
    EXPECT_EQ(session_editor_title(edit), "Edit session###editor");

    auto by_id = edit_session_editor_by_id(app_.store, "id-web");
    ASSERT_TRUE(by_id);
    EXPECT_EQ(by_id->draft, web);
    EXPECT_FALSE(edit_session_editor_by_id(app_.store, "id-WEB")) << "ids compare byte for byte";
    EXPECT_FALSE(edit_session_editor_by_id(app_.store, "nobody"));

    // A duplicate gets a fresh id and a marked name, and it remembers the session it came from.
    // Save needs that source to find the password to copy. It does not count as an edit, because
    // the result is a new entry.
    SessionEditor dup = duplicate_session_editor(web);
    EXPECT_NE(dup.draft.id, web.id);
    EXPECT_EQ(dup.draft.id.size(), 36u);
    EXPECT_EQ(dup.draft.name, "web (copy)");
    // Putting the original id and name back leaves a value that must equal the source as a whole,
    // so the fields need not be listed one by one.
    Session same = dup.draft;
    same.id = web.id;
    same.name = web.name;
    EXPECT_EQ(same, web) << "every other field is copied";
    ASSERT_TRUE(dup.source);
    EXPECT_EQ(*dup.source, web);
    EXPECT_FALSE(dup.is_edit);
    EXPECT_EQ(session_editor_title(dup), "Duplicate session###editor");

    struct Label {
        std::string name, user, expected_en, expected_id;
    };
    for (const Label& l : {Label{"web", "ann", "web (copy)", "web (salinan)"},
                           Label{"  ", "ann", "ann@10.0.0.5 (copy)", "ann@10.0.0.5 (salinan)"},
                           Label{"", "", "10.0.0.5 (copy)", "10.0.0.5 (salinan)"}}) {
        Session s = ssh_session("x", l.name);
        s.username = l.user;
        set_ui_language(UiLanguage::English);
        EXPECT_EQ(duplicate_session_editor(s).draft.name, l.expected_en);
        set_ui_language(UiLanguage::Indonesian);
        EXPECT_EQ(duplicate_session_editor(s).draft.name, l.expected_id);
    }
    // The drafts were made in English, yet their titles change now: the title is worked out at the
    // call and is not kept in the editor.
    set_ui_language(UiLanguage::Indonesian);
    EXPECT_EQ(session_editor_title(edit), "Ubah sesi###editor");
    EXPECT_EQ(session_editor_title(dup), "Salin sesi###editor");
    EXPECT_EQ(session_editor_title(new_session_editor(Protocol::Rdp)), "Sesi baru###editor");
}

// ---- validation ---------------------------------------------------------

TEST_F(EditorLogic, ValidationTable) {
    // Each case starts from a draft that is valid and applies one change to it, so a wrong result
    // points at the rule named in the case.
    struct Case {
        const char* what;
        Protocol protocol;
        std::function<void(Session&)> change;
        bool valid;
    };
    auto local = [](std::uint16_t lp, std::string host, std::uint16_t tp) {
        return Forward{ForwardKind::Local, lp, std::move(host), tp};
    };
    // A SOCKS forward has no target, so the blank host and port 0 here must not make it invalid.
    // Its local port is checked like that of the local kind.
    auto socks = [](std::uint16_t lp) { return Forward{ForwardKind::Dynamic, lp, "", 0}; };
    // The rules pinned down here: the host must hold more than blanks, where a no-break space
    // counts as a blank, and the port must not be 0. SSH also needs a user and complete tunnels,
    // and one bad tunnel among several is enough to refuse. RDP ignores both user and tunnels. Two
    // tunnels on local port 8080 still pass, so a clash does not block Save.
    const std::vector<Case> cases = {
        {"complete SSH", Protocol::Ssh, [](Session&) {}, true},
        {"empty host", Protocol::Ssh, [](Session& s) { s.host.clear(); }, false},
        {"blank host", Protocol::Ssh, [](Session& s) { s.host = " \t\u00a0"; }, false},
        {"host with blanks around", Protocol::Ssh, [](Session& s) { s.host = "  10.0.0.5 "; }, true},
        {"port 0", Protocol::Ssh, [](Session& s) { s.port = 0; }, false},
        {"empty user", Protocol::Ssh, [](Session& s) { s.username.clear(); }, false},
        {"blank user", Protocol::Ssh, [](Session& s) { s.username = "   "; }, false},
        {"nameless, no key file, no folder", Protocol::Ssh,
         [](Session& s) {
             // Name, key file and folder are made unusable together to show that none of them
             // takes part in the check. The folder " / " has no real segment in it.
             s.name.clear();
             s.auth = AuthMethod::Key;
             s.key_path.clear();
             s.group = " / ";
         },
         true},
        {"local tunnel complete", Protocol::Ssh, [&](Session& s) { s.forwards = {local(8080, "localhost", 80)}; }, true},
        {"local tunnel local port 0", Protocol::Ssh, [&](Session& s) { s.forwards = {local(0, "localhost", 80)}; },
         false},
        {"local tunnel blank target", Protocol::Ssh, [&](Session& s) { s.forwards = {local(8080, "  ", 80)}; }, false},
        {"local tunnel target port 0", Protocol::Ssh, [&](Session& s) { s.forwards = {local(8080, "db", 0)}; }, false},
        {"socks without target", Protocol::Ssh, [&](Session& s) { s.forwards = {socks(1080)}; }, true},
        {"socks local port 0", Protocol::Ssh, [&](Session& s) { s.forwards = {socks(0)}; }, false},
        {"second tunnel bad", Protocol::Ssh,
         [&](Session& s) { s.forwards = {socks(1080), local(8080, "localhost", 80), local(8081, "", 80)}; }, false},
        {"clashing local ports", Protocol::Ssh,
         [&](Session& s) { s.forwards = {local(8080, "localhost", 80), local(8080, "localhost", 80)}; }, true},
        {"RDP without user", Protocol::Rdp, [](Session& s) { s.username.clear(); }, true},
        {"RDP with broken tunnels", Protocol::Rdp, [&](Session& s) { s.forwards = {local(0, "", 0)}; }, true},
        {"RDP blank host", Protocol::Rdp, [](Session& s) { s.host = "  "; }, false},
        {"RDP port 0", Protocol::Rdp, [](Session& s) { s.port = 0; }, false},
    };
    for (const Case& c : cases) {
        // Starting from the protocol's own new draft supplies a non-zero port. Host and user are
        // filled in before the change is applied, so a case that clears them has the last word.
        Session s = new_session_editor(c.protocol).draft;
        s.host = "10.0.0.5";
        s.username = "ann";
        c.change(s);
        EXPECT_EQ(is_session_draft_valid(s), c.valid) << c.what;
    }
}

// ---- save ---------------------------------------------------------------

TEST_F(EditorLogic, SavingANewSessionWritesItTrimmedAndStoresThePassword) {
    app_.dialogs.editor = new_session_editor(Protocol::Ssh, "Production/Jakarta");
    // This reference points into the editor, which Save destroys, so it must not be used after the
    // call. That is why the id is copied out beforehand.
    Session& d = app_.dialogs.editor->draft;
    d.name = "web";
    d.host = "  web.example.com\t";
    d.username = " ann ";
    d.forwards = {Forward{ForwardKind::Local, 8080, "localhost", 80}, Forward{ForwardKind::Dynamic, 1080, "", 0}};
    app_.dialogs.editor->password = " s3cret ";
    const std::string id = d.id;
    save_session_editor(app_);

    EXPECT_FALSE(app_.dialogs.editor);
    EXPECT_EQ(app_.status.status_text, "Session saved.");
    EXPECT_EQ(app_.status.status_kind, StatusKind::Success);
    const SessionStore disk = on_disk();
    const Session* saved = find(disk, id);
    ASSERT_NE(saved, nullptr);
    // The blanks and the tab around the host and user are gone on disk. Validation accepts such
    // input, so trimming has to happen in Save.
    EXPECT_EQ(saved->host, "web.example.com");
    EXPECT_EQ(saved->username, "ann");
    EXPECT_EQ(saved->group, "Production/Jakarta");
    EXPECT_EQ(saved->forwards.size(), 2u);
    // Saving into "Production/Jakarta" records the parent "Production" as a folder of its own too,
    // although no session sits directly in it.
    EXPECT_EQ(disk.folders, (std::vector<std::string>{"Production", "Production/Jakarta"}));
    EXPECT_EQ(load_session_password(id), " s3cret ") << "the password is stored as typed";
}

TEST_F(EditorLogic, PasswordRulesOfSave) {
    seed(ssh_session("id-web", "web"), "web-pass");
    seed(ssh_session("id-bare", "bare"));
    // Nothing was stored for this id in the first place, so this also relies on deleting a missing
    // entry counting as success. It makes sure the later duplicate really has no password to copy.
    ASSERT_TRUE(delete_session_password("id-bare"));

    // Edit with an empty field: the stored password stays.
    app_.dialogs.editor = edit_session_editor(*find(app_.store, "id-web"));
    // The changed port proves that the edit was written, so an unchanged password cannot be put
    // down to a Save that did nothing.
    app_.dialogs.editor->draft.port = 2222;
    save_session_editor(app_);
    EXPECT_EQ(load_session_password("id-web"), "web-pass");
    EXPECT_EQ(find(on_disk(), "id-web")->port, 2222);

    // Edit with blanks only: stored as typed.
    app_.dialogs.editor = edit_session_editor(*find(app_.store, "id-web"));
    // Only a truly empty field means "keep the stored password". Three blanks are a password like
    // any other and replace the old one.
    app_.dialogs.editor->password = "   ";
    save_session_editor(app_);
    EXPECT_EQ(load_session_password("id-web"), "   ");
    // Puts back the password that the blanks replaced, since the duplicates below are compared
    // with "web-pass".
    ASSERT_TRUE(store_session_password("id-web", "web-pass"));

    // Duplicate with an empty field copies the source's password.
    app_.dialogs.editor = duplicate_session_editor(*find(app_.store, "id-web"));
    const std::string copy_id = app_.dialogs.editor->draft.id;
    save_session_editor(app_);
    EXPECT_EQ(load_session_password(copy_id), "web-pass");
    EXPECT_EQ(find(on_disk(), copy_id)->name, "web (copy)");

    // Duplicate with a typed password: that one, and the source keeps its own.
    app_.dialogs.editor = duplicate_session_editor(*find(app_.store, "id-web"));
    const std::string typed_id = app_.dialogs.editor->draft.id;
    app_.dialogs.editor->password = "other";
    save_session_editor(app_);
    EXPECT_EQ(load_session_password(typed_id), "other");
    EXPECT_EQ(load_session_password("id-web"), "web-pass");

    // Duplicate of a session without a password: the copy has none.
    app_.dialogs.editor = duplicate_session_editor(*find(app_.store, "id-bare"));
    const std::string bare_copy = app_.dialogs.editor->draft.id;
    save_session_editor(app_);
    // A source with nothing stored is not an error: the copy simply gets no entry and the status
    // line reports plain success.
    EXPECT_FALSE(load_session_password(bare_copy));
    EXPECT_EQ(app_.status.status_text, "Session saved.");

    // A password typed with Agent authentication is stored all the same.
    app_.dialogs.editor = new_session_editor(Protocol::Ssh);
    app_.dialogs.editor->draft.host = "h";
    app_.dialogs.editor->draft.username = "u";
    app_.dialogs.editor->draft.auth = AuthMethod::Agent;
    app_.dialogs.editor->password = "agent-typed";
    const std::string agent_id = app_.dialogs.editor->draft.id;
    save_session_editor(app_);
    EXPECT_EQ(load_session_password(agent_id), "agent-typed");
    // Two seeded sessions, three duplicates and the agent one make six. The two edits replaced
    // "id-web" and added nothing.
    EXPECT_EQ(on_disk().sessions.size(), 6u);
}

TEST_F(EditorLogic, SavingAnEditedSessionThatWasDeletedAddsItAgain) {
    seed(ssh_session("id-web", "web"));
    // The editor holds its own copy of the session, so clearing the store below does not touch the
    // draft.
    app_.dialogs.editor = edit_session_editor(*find(app_.store, "id-web"));
    // The session is removed both from memory and from disk, as if it had been deleted while its
    // editor was open. Save then finds no entry with that id and adds one.
    app_.store.sessions.clear();
    ASSERT_TRUE(save_session_store(app_.store));
    ASSERT_TRUE(on_disk().sessions.empty());
    save_session_editor(app_);
    EXPECT_NE(find(on_disk(), "id-web"), nullptr);
    EXPECT_EQ(app_.status.status_text, "Session saved.");
}

TEST_F(EditorLogic, SaveOutcomesOnTheStatusLineInBothLanguages) {
    struct Case {
        const char* what;
        bool broken_store;
        bool broken_keychain;  // an id the Keychain cannot name
        UiLanguage language;
        std::string expected;
        StatusKind kind;
    };
    // The expected texts are compared as prefixes. For a store failure the system's own reason
    // follows the last colon and differs between machines, so it is left out here.
    const std::vector<Case> cases = {
        {"saved", false, false, UiLanguage::English, "Session saved.", StatusKind::Success},
        {"saved id", false, false, UiLanguage::Indonesian, "Sesi disimpan.", StatusKind::Success},
        {"keychain failed", false, true, UiLanguage::English,
         "Session saved, but the password was not: opening " + std::string(kStoreEn) +
             ": the account name is empty",
         StatusKind::Error},
        {"keychain failed id", false, true, UiLanguage::Indonesian,
         "Sesi disimpan, tapi kata sandi gagal: membuka " + std::string(kStoreId) + ": nama akun kosong",
         StatusKind::Error},
        {"store failed", true, false, UiLanguage::English, "Could not save: creating the settings folder: ",
         StatusKind::Error},
        {"store failed id", true, false, UiLanguage::Indonesian, "Gagal menyimpan: membuat folder konfigurasi: ",
         StatusKind::Error},
        {"both failed: the store wins", true, true, UiLanguage::English,
         "Could not save: creating the settings folder: ", StatusKind::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Loading again from the working path undoes the redirection that break_the_store() made
        // in an earlier case.
        app_.store = load_session_store(sessions_path());
        if (c.broken_store) break_the_store();
        set_ui_language(c.language);
        app_.dialogs.editor = new_session_editor(Protocol::Ssh);
        app_.dialogs.editor->draft.host = "h";
        app_.dialogs.editor->draft.username = "u";
        // An empty id makes the keychain step fail without a locked keyring, while the session
        // itself can still be written. The lookup below then searches for the empty id and finds
        // it.
        if (c.broken_keychain) app_.dialogs.editor->draft.id.clear();
        app_.dialogs.editor->password = "pw";
        const std::string id = app_.dialogs.editor->draft.id;
        save_session_editor(app_);
        EXPECT_FALSE(app_.dialogs.editor) << "the window closes whatever the outcome";
        EXPECT_EQ(app_.status.status_text.substr(0, c.expected.size()), c.expected) << app_.status.status_text;
        // For a broken store the text must be longer than the prefix, which shows that a reason
        // was appended. For the other cases this merely asks for a non-empty text.
        EXPECT_GT(app_.status.status_text.size(), c.broken_store ? c.expected.size() : 0u) << "the cause follows";
        EXPECT_EQ(app_.status.status_kind, c.kind);
        EXPECT_NE(find(app_.store, id), nullptr) << "the in-memory store keeps the session";
        // A failed write of the store does not roll the password back. With an empty id there was
        // nothing to store it under, so that case is left out.
        if (c.broken_store && !c.broken_keychain) {
            EXPECT_EQ(load_session_password(id), "pw") << "the password stays stored";
        }
    }
    set_ui_language(UiLanguage::English);
}

TEST_F(EditorLogic, SaveWithoutAnEditorDoesNothing) {
    // The marker text would be overwritten by any outcome, good or bad, so finding it intact shows
    // that both calls returned early when no dialog is open.
    app_.status.status_text = "before";
    save_session_editor(app_);
    EXPECT_EQ(app_.status.status_text, "before");
    apply_folder_dialog(app_);
    EXPECT_EQ(app_.status.status_text, "before");
}

// ---- folder dialog ------------------------------------------------------

TEST_F(EditorLogic, FolderDialogOpeningsAndTitles) {
    // An empty parent means the top level, and the title depends on it: "New folder" there, "New
    // subfolder" below another folder.
    FolderDialog top = new_folder_dialog("");
    EXPECT_EQ(top.parent, "");
    EXPECT_TRUE(top.name.empty());
    EXPECT_FALSE(top.renaming);
    EXPECT_FALSE(top.error);
    EXPECT_EQ(folder_dialog_title(top), "New folder###folder_dialog");
    EXPECT_EQ(folder_dialog_title(new_folder_dialog("Production")), "New subfolder###folder_dialog");

    // The path is split at its last slash, so "Production/Jakarta/Web" gives the parent
    // "Production/Jakarta" and the name "Web". The full old path is kept as well, because the name
    // field is about to be edited and the rename needs to know what to move.
    FolderDialog nested = rename_folder_dialog("Production/Jakarta/Web");
    EXPECT_EQ(nested.parent, "Production/Jakarta");
    EXPECT_EQ(nested.name, "Web");
    EXPECT_EQ(nested.renaming, "Production/Jakarta/Web");
    EXPECT_EQ(folder_dialog_title(nested), "Rename folder###folder_dialog");
    FolderDialog flat = rename_folder_dialog("Web");
    EXPECT_EQ(flat.parent, "");
    EXPECT_EQ(flat.name, "Web");

    set_ui_language(UiLanguage::Indonesian);
    EXPECT_EQ(folder_dialog_title(top), "Folder baru###folder_dialog");
    EXPECT_EQ(folder_dialog_title(new_folder_dialog("P")), "Subfolder baru###folder_dialog");
    EXPECT_EQ(folder_dialog_title(nested), "Ganti nama folder###folder_dialog");
}

TEST_F(EditorLogic, FolderDialogChecks) {
    // These sessions create the folders the cases collide with. No folder is made by hand, so
    // "Only" exists purely as the parent of a session's group.
    seed(ssh_session("id-a", "a", "Production/Web"));
    seed(ssh_session("id-b", "b", "Only/Grouped"));
    struct Case {
        const char* what;
        FolderDialog dialog;
        std::string en, id;
    };
    auto named = [](std::string parent, std::string name) {
        FolderDialog d = new_folder_dialog(std::move(parent));
        d.name = std::move(name);
        return d;
    };
    auto renamed = [](std::string path, std::string name) {
        FolderDialog d = rename_folder_dialog(path);
        d.name = std::move(name);
        return d;
    };
    const std::string no_name_en = "The folder needs a name.", no_name_id = "Folder perlu nama.";
    const std::string slash_en = "A folder name cannot contain /. Make a subfolder instead.",
                      slash_id = "Nama folder tidak boleh berisi /. Buat subfolder saja.";
    const std::string dup_en = "There is already a folder with that name here.",
                      dup_id = "Sudah ada folder dengan nama itu di sini.";
    // Slashes are refused, not taken as a path, and " / " gets the slash message, not the one for
    // a missing name. Names are trimmed before the comparison, so "  Web  " under "Production"
    // clashes with "Production/Web".
    const std::vector<Case> cases = {
        {"empty", named("", ""), no_name_en, no_name_id},
        {"blanks", named("Production", " \t "), no_name_en, no_name_id},
        {"slash", named("", "Web/App"), slash_en, slash_id},
        {"slash with blanks", named("", " / "), slash_en, slash_id},
        {"existing", named("Production", "Web"), dup_en, dup_id},
        {"existing trimmed", named("Production", "  Web  "), dup_en, dup_id},
        {"existing only through a session", named("Only", "Grouped"), dup_en, dup_id},
        {"existing parent prefix", named("", "Only"), dup_en, dup_id},
        {"rename onto a sibling", renamed("Production/Web", "Other"), dup_en, dup_id},
    };
    // Supplies the sibling for the last case, where "Production/Web" renamed to "Other" would land
    // on "Production/Other". It has to come before the snapshot, because it writes the file
    // itself.
    ASSERT_TRUE(upsert_session(app_.store, ssh_session("id-c", "c", "Production/Other")));
    const std::string before = test::read_file(sessions_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (UiLanguage language : {UiLanguage::English, UiLanguage::Indonesian}) {
            set_ui_language(language);
            app_.dialogs.folder_dialog = c.dialog;
            // A refused name is reported inside the dialog, so the status line must keep this
            // marker.
            app_.status.status_text = "untouched";
            apply_folder_dialog(app_);
            ASSERT_TRUE(app_.dialogs.folder_dialog) << "the dialog stays open";
            EXPECT_EQ(app_.dialogs.folder_dialog->name, c.dialog.name) << "with what was typed";
            EXPECT_EQ(app_.dialogs.folder_dialog->error, language == UiLanguage::English ? c.en : c.id);
            EXPECT_EQ(app_.status.status_text, "untouched");
        }
    }
    EXPECT_EQ(test::read_file(sessions_path()), before) << "nothing written";
}

TEST_F(EditorLogic, NewFoldersAreSavedInNormalForm) {
    seed(ssh_session("id-a", "a", "Production"));
    seed(ssh_session("id-w", "w", "Web"));
    app_.dialogs.folder_dialog = new_folder_dialog("Production");
    app_.dialogs.folder_dialog->name = "  Web  ";
    // A message left from an earlier attempt must not keep a corrected name from being accepted.
    app_.dialogs.folder_dialog->error = "an old message";
    apply_folder_dialog(app_);
    EXPECT_FALSE(app_.dialogs.folder_dialog);
    // A top-level "Web" already exists, but the whole path is compared, so "Production/Web" is
    // free. The message shows the full path with the name trimmed.
    EXPECT_EQ(app_.status.status_text, "Folder Production/Web saved.");
    EXPECT_EQ(app_.status.status_kind, StatusKind::Success);

    // web next to Web is another folder.
    set_ui_language(UiLanguage::Indonesian);
    app_.dialogs.folder_dialog = new_folder_dialog("");
    app_.dialogs.folder_dialog->name = "web";
    apply_folder_dialog(app_);
    EXPECT_FALSE(app_.dialogs.folder_dialog);
    EXPECT_EQ(app_.status.status_text, "Folder web disimpan.");

    const SessionStore disk = on_disk();
    // The folders come back ordered by path, not by when they were made: "Production/Web" was
    // added after "Web" but stands before it.
    EXPECT_EQ(disk.folders, (std::vector<std::string>{"Production", "Production/Web", "Web", "web"}));
    EXPECT_EQ(disk.sessions.size(), 2u);
}

TEST_F(EditorLogic, RenamingMovesEverythingBelow) {
    seed(ssh_session("id-a", "a", "Production/Web"));
    seed(ssh_session("id-b", "b", "Production/Web/Old"));
    // "Production/Webshop" begins with the same letters as "Production/Web" but does not lie below
    // it. A rename that compared bare prefixes would turn it into "Production/Siteshop".
    seed(ssh_session("id-c", "c", "Production/Webshop"));
    app_.dialogs.folder_dialog = rename_folder_dialog("Production/Web");
    app_.dialogs.folder_dialog->name = "Site";
    apply_folder_dialog(app_);
    EXPECT_FALSE(app_.dialogs.folder_dialog);
    EXPECT_EQ(app_.status.status_text, "Folder Production/Site saved.");
    const SessionStore disk = on_disk();
    EXPECT_EQ(find(disk, "id-a")->group, "Production/Site");
    EXPECT_EQ(find(disk, "id-b")->group, "Production/Site/Old");
    EXPECT_EQ(find(disk, "id-c")->group, "Production/Webshop");

    // To its own name: passes, writes again, reports saved.
    fs::remove(sessions_path());
    app_.dialogs.folder_dialog = rename_folder_dialog("Production/Site");
    set_ui_language(UiLanguage::Indonesian);
    apply_folder_dialog(app_);
    EXPECT_FALSE(app_.dialogs.folder_dialog);
    EXPECT_EQ(app_.status.status_text, "Folder Production/Site disimpan.");
    EXPECT_TRUE(fs::exists(sessions_path()));
}

TEST_F(EditorLogic, FolderStoreFailureGoesToTheStatusLine) {
    for (UiLanguage language : {UiLanguage::English, UiLanguage::Indonesian}) {
        set_ui_language(language);
        // Besides restoring the path, this drops the "Empty" folder that the previous round left
        // in memory. Otherwise the second round would be refused as a duplicate and not reach the
        // write.
        app_.store = load_session_store(sessions_path());
        break_the_store();
        app_.dialogs.folder_dialog = new_folder_dialog("");
        app_.dialogs.folder_dialog->name = "Empty";
        apply_folder_dialog(app_);
        EXPECT_FALSE(app_.dialogs.folder_dialog) << "closed before the write";
        const std::string expected = language == UiLanguage::English
                                         ? "Could not save the folder: creating the settings folder: "
                                         : "Gagal menyimpan folder: membuat folder konfigurasi: ";
        EXPECT_EQ(app_.status.status_text.substr(0, expected.size()), expected) << app_.status.status_text;
        EXPECT_EQ(app_.status.status_kind, StatusKind::Error);
        EXPECT_EQ(app_.store.folders, std::vector<std::string>{"Empty"}) << "kept in memory";
    }
}

#else  // a locked keyring

// The password is refused here at the storing step, so the message says "saving to", whereas an
// empty account name fails earlier with "opening". In both cases the session is written and the
// status is an error that says which half failed.
TEST_F(EditorLogic, ALockedKeyringStillSavesTheSession) {
    for (UiLanguage language : {UiLanguage::English, UiLanguage::Indonesian}) {
        set_ui_language(language);
        app_.dialogs.editor = new_session_editor(Protocol::Ssh);
        app_.dialogs.editor->draft.host = "h";
        app_.dialogs.editor->draft.username = "u";
        app_.dialogs.editor->password = "pw";
        const std::string id = app_.dialogs.editor->draft.id;
        save_session_editor(app_);
        const std::string expected =
            language == UiLanguage::English
                ? "Session saved, but the password was not: saving to " + std::string(kStoreEn) + ": "
                : "Sesi disimpan, tapi kata sandi gagal: menyimpan ke " + std::string(kStoreId) + ": ";
        EXPECT_EQ(app_.status.status_text.substr(0, expected.size()), expected) << app_.status.status_text;
        EXPECT_GT(app_.status.status_text.size(), expected.size());
        EXPECT_EQ(app_.status.status_kind, StatusKind::Error);
        // Looks on disk and not in app_.store, because the point is that the session survives a
        // restart even though its password was refused.
        EXPECT_NE(find(on_disk(), id), nullptr);
    }
}

TEST_F(EditorLogic, AStoreFailureHidesTheKeychainFailure) {
    break_the_store();
    app_.dialogs.editor = new_session_editor(Protocol::Ssh);
    app_.dialogs.editor->draft.host = "h";
    app_.dialogs.editor->draft.username = "u";
    app_.dialogs.editor->password = "pw";
    save_session_editor(app_);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(app_.status.status_text.rfind("Could not save: creating the settings folder: ", 0), 0u)
        << app_.status.status_text;
    // Both steps fail here, but the status line has room for one cause. The keyring must not be
    // mentioned, since without a saved session its password is of no interest.
    EXPECT_EQ(app_.status.status_text.find(kStoreEn), std::string::npos) << app_.status.status_text;
    EXPECT_EQ(app_.status.status_kind, StatusKind::Error);
}

TEST_F(EditorLogic, ADuplicateFromALockedKeyringCopiesNothingAndSaves) {
    // In this build seed() stores no password, and the editor's field stays empty. Save therefore
    // has nothing to write to the keyring and must not report its locked state as a failure.
    seed(ssh_session("id-web", "web"));
    app_.dialogs.editor = duplicate_session_editor(*find(app_.store, "id-web"));
    const std::string id = app_.dialogs.editor->draft.id;
    save_session_editor(app_);
    EXPECT_EQ(app_.status.status_text, "Session saved.");
    EXPECT_NE(find(on_disk(), id), nullptr);
}

#endif

}  // namespace
}  // namespace qv
