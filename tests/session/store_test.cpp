/*
 * Exercises a session library kept as sessions.json and folders.json: loading it, saving it, and
 * the folder operations on the store in memory. The usual path is to prepare the disk, load a
 * store, change it, save it, then compare bytes, modes and folder listings. A load records in
 * keep_unreadable_sessions and keep_unreadable_folders which files it could not use, and the next
 * save consults these flags, keeps such files aside and lists them in kept_files. So it matters
 * whether a test touches a file before or after the load: only an earlier change can set the
 * flags. The fixture points HOME at a temporary folder, which is where the default paths then
 * lead.
 */
#include "session/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_replace.h"
#include "test_util.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using test::golden;
using test::in_mount_namespace;
using test::make_read_only;
using test::read_file;
using test::simple_session;
using test::write_file;

// The library's own files: the two files and the lock file that saves leave.
const std::vector<std::string> kLibraryNames{"sessions.json", "folders.json", "sessions.json.lock"};

// Everything in the folder except the given names.
std::vector<std::string> other_files(const fs::path& dir, std::vector<std::string> known) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
    }
    // Directory iteration has no defined order. Sorting lets callers index the result, for
    // instance folders.json.unreadable-... at 0 and sessions.json.unreadable-... at 1.
    std::sort(out.begin(), out.end());
    return out;
}

// The mask 07777 drops the file type bits and keeps the permission, setuid, setgid and sticky
// bits. stat follows links, so a linked file reports the mode of its target. If stat fails, the
// expectation is reported and the zeroed struct gives 0.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Folds the result into one string, so a failed comparison prints the error text itself. The store
// goes in by reference because a save changes it: it clears the unreadable flags and adds to
// kept_files.
std::string save_text(SessionStore& store) {
    auto r = save_session_store(store);
    return r ? "ok" : r.error().display();
}

class StoreTest : public ::testing::Test {
protected:
    fs::path data() const { return home_.path() / "Library" / "Application Support" / "Quorvane"; }
    fs::path sessions_file() const { return data() / "sessions.json"; }
    fs::path folders_file() const { return data() / "folders.json"; }

    // Writes both files verbatim, replacing what is there. The text need not be valid JSON, and
    // several tests rely on that.
    void write_data(const std::string& sessions, const std::string& folders) {
        fs::create_directories(data());
        write_file(sessions_file(), sessions);
        write_file(folders_file(), folders);
    }

    // Members are built in declaration order, and the initializer of env_ reads home_.path(), so
    // home_ must stay above env_.
    test::TempDir home_{"qv-store"};
    test::ScopedEnv env_{"HOME", home_.path().string()};
    // Error texts are translated, and the tests compare them in full, so the language is fixed
    // here. Tests that check the Indonesian texts override it in a scope of their own.
    test::ScopedLanguage lang_{UiLanguage::English};
};

TEST_F(StoreTest, FirstStartIsEmptyAndTheFirstSaveCreatesTheFolder) {
    SessionStore store = load_session_store();
    EXPECT_EQ(store.sessions_path, sessions_file());
    EXPECT_EQ(folders_path(store), folders_file());
    EXPECT_TRUE(store.sessions.empty());
    EXPECT_TRUE(store.folders.empty());
    EXPECT_TRUE(fs::is_empty(home_.path()));  // loading creates nothing

    EXPECT_EQ(save_text(store), "ok");
    EXPECT_EQ(read_file(sessions_file()), golden("sessions_empty.json"));
    EXPECT_EQ(read_file(folders_file()), golden("folders_empty.json"));

    store.sessions = {test::web_session(), test::desk_session()};
    store.folders = {"Prod/DB"};
    EXPECT_EQ(save_text(store), "ok");
    EXPECT_EQ(read_file(sessions_file()), golden("sessions_two.json"));
    EXPECT_EQ(read_file(folders_file()), golden("folders.json"));
    // The save leaves the store's own folder list alone.
    EXPECT_THAT(store.folders, ElementsAre("Prod/DB"));
    // Nothing but the two files and the lock: no temporary file stays behind.
    EXPECT_TRUE(other_files(data(), kLibraryNames).empty());
}

TEST_F(StoreTest, WithoutHomeTheFilesLieInTheWorkingFolder) {
    // Overrides the HOME set by the fixture, for this test alone.
    test::ScopedEnv no_home("HOME", std::nullopt);
    const fs::path before = fs::current_path();
    // The store now holds relative paths, so the working folder must stay the same from the load
    // until the save is done. The save result is stored first and checked only after the old
    // folder is back.
    fs::current_path(home_.path());
    SessionStore store = load_session_store();
    EXPECT_EQ(store.sessions_path, fs::path("sessions.json"));
    EXPECT_EQ(folders_path(store), fs::path("folders.json"));
    store.sessions = {simple_session("a", "A")};
    const std::string saved = save_text(store);
    fs::current_path(before);
    EXPECT_EQ(saved, "ok");
    EXPECT_TRUE(fs::exists(home_.path() / "sessions.json"));
    // The one session has no group and the store lists no folders, so the folder list is an empty
    // array, yet the file is still written.
    EXPECT_EQ(read_file(home_.path() / "folders.json"), "[]");
}

TEST_F(StoreTest, LoadKeepsFileOrderAndFoldersAsStored) {
    // The order is descending by both id and name, so a load that sorted by either would swap the
    // two. White space after the closing bracket is accepted; other trailing text is not, as the
    // next test shows.
    write_data(R"([{"id": "2", "name": "zeta", "protocol": "Ssh", "host": "h", "port": 22, "username": "u"},
                  {"id": "1", "name": "alpha", "protocol": "Ssh", "host": "h", "port": 22, "username": "u"}])"
               "\n \t\r\n",
               "[\" Prod / Web \", \"b\", \"A\"]  ");
    SessionStore store = load_session_store();
    ASSERT_EQ(store.sessions.size(), 2u);
    EXPECT_EQ(store.sessions[0].id, "2");
    EXPECT_EQ(store.sessions[1].id, "1");
    // The spaces inside " Prod / Web " and the unsorted order survive the load: paths are tidied
    // by all_folder_paths, not while reading.
    EXPECT_THAT(store.folders, ElementsAre(" Prod / Web ", "b", "A"));
    EXPECT_FALSE(store.keep_unreadable_sessions);
    EXPECT_FALSE(store.keep_unreadable_folders);
}

TEST_F(StoreTest, UnparsableFilesLoadAsEmpty) {
    const std::string good = R"([{"id": "1", "name": "n", "protocol": "Ssh", "host": "h", "port": 22, "username": "u"}])";
    // Each expected flag serves twice: a file that cannot be used must load as an empty list and
    // must also set its keep flag. The two files are judged apart, so a bad folders.json does not
    // cost the sessions, nor the other way round.
    struct Case {
        std::string sessions;
        std::string folders;
        bool sessions_bad;
        bool folders_bad;
    };
    const Case cases[] = {
        {good + " x", "[\"A\"]", true, false},          // trailing text
        {good, "[\"A\", 5]", false, true},               // a number among the folders
        {"", "", true, true},                            // empty files
        {"[{\"id\": 1}]", "{}", true, true},
        {"\xff\xfe", "[\"\xff\"]", true, true},          // not UTF-8
        {good, "[\"A\"] [", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sessions + " | " + c.folders);
        write_data(c.sessions, c.folders);
        SessionStore store = load_session_store();
        EXPECT_EQ(store.sessions.empty(), c.sessions_bad);
        EXPECT_EQ(store.folders.empty(), c.folders_bad);
        EXPECT_EQ(store.keep_unreadable_sessions, c.sessions_bad);
        EXPECT_EQ(store.keep_unreadable_folders, c.folders_bad);
    }
}

// Follows damaged content through four saves. The damaged text must end up under another name
// before the new library takes its place, or the user's only copy would be lost.
TEST_F(StoreTest, CorruptedSessionsFileSurvivesTheSave) {
    const std::string corrupted = "[{\"id\": \"1\", \"name\": \"half-written";
    const std::string odd_folders = "[\"A\", 5]";
    write_data(corrupted, odd_folders);
    SessionStore store = load_session_store();
    EXPECT_TRUE(store.sessions.empty());
    ASSERT_TRUE(store.keep_unreadable_sessions);

    store.sessions = {simple_session("new", "New")};
    ASSERT_EQ(save_text(store), "ok");
    // The save clears both flags on the store it was given. If they stayed set, the next save of
    // the same store would put the good file aside as well.
    EXPECT_FALSE(store.keep_unreadable_sessions);
    EXPECT_FALSE(store.keep_unreadable_folders);
    // The new library is written, and both old contents are kept beside it.
    EXPECT_EQ(load_session_store().sessions.size(), 1u);
    auto kept = other_files(data(), kLibraryNames);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_THAT(kept[0], StartsWith("folders.json.unreadable-"));
    EXPECT_THAT(kept[1], StartsWith("sessions.json.unreadable-"));
    EXPECT_EQ(read_file(data() / kept[0]), odd_folders);
    EXPECT_EQ(read_file(data() / kept[1]), corrupted);

    // Only once per load: the next save just replaces the (now good) file.
    store.sessions.push_back(simple_session("more", "More"));
    ASSERT_EQ(save_text(store), "ok");
    EXPECT_EQ(other_files(data(), kLibraryNames).size(), 2u);

    // A second broken file in the same second gets a name of its own.
    write_file(sessions_file(), "not json either");
    // A fresh load is needed here: the flag is set by the load, so saving the old store would
    // simply overwrite the broken text.
    SessionStore again = load_session_store();
    ASSERT_EQ(save_text(again), "ok");
    write_file(sessions_file(), "third");
    SessionStore third = load_session_store();
    ASSERT_EQ(save_text(third), "ok");
    std::vector<std::string> contents;
    for (const auto& name : other_files(data(), kLibraryNames)) {
        // The copy of folders.json from the first save is still in the folder and is skipped here,
        // which leaves the three sessions contents.
        if (name.starts_with("sessions.json.unreadable-")) contents.push_back(read_file(data() / name));
    }
    std::sort(contents.begin(), contents.end());
    // Sorted by bytes, "[" comes before "n" and "n" before "t", so the order does not depend on
    // how the kept names are numbered.
    EXPECT_THAT(contents, ElementsAre(corrupted, "not json either", "third"));
}

// A folder cannot be read as a file or replaced by one, so the save must move it away with its
// contents. Just one name is kept, since an absent folders.json does not count as unreadable.
TEST_F(StoreTest, AFolderInPlaceOfSessionsJsonIsKeptAside) {
    fs::create_directories(sessions_file() / "inside");
    write_file(sessions_file() / "inside" / "note", "keep me");
    SessionStore store = load_session_store();
    EXPECT_TRUE(store.sessions.empty());
    EXPECT_TRUE(store.keep_unreadable_sessions);
    ASSERT_EQ(save_text(store), "ok");
    EXPECT_TRUE(fs::is_regular_file(sessions_file()));
    auto kept = other_files(data(), kLibraryNames);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_file(data() / kept[0] / "inside" / "note"), "keep me");
}

TEST_F(StoreTest, SaveIntoAReadOnlyFolderFailsAndKeepsTheOldFiles) {
    write_data(golden("sessions_two.json"), golden("folders.json"));
    for (UiLanguage lang : {UiLanguage::English, UiLanguage::Indonesian}) {
        test::ScopedLanguage in(lang);
        const std::string result = in_mount_namespace([&] {
            SessionStore store = load_session_store();
            store.sessions.push_back(simple_session("new", "New"));
            // The load and the change come first, and the folder turns read-only only then, so the
            // failure belongs to the save. The two stored sessions and the added one make the 3
            // checked below.
            if (auto e = make_read_only(data()); !e.empty()) return e;
            auto saved = save_session_store(store);
            if (saved) return std::string("saved");
            // The change stays in memory.
            return saved.error().display() + (store.sessions.size() == 3 ? "" : " (change lost)");
        });
        // Only the step in front of the colon is translated; the system's own message stays the
        // same in both languages.
        EXPECT_EQ(result, lang == UiLanguage::English ? "writing sessions.json: Read-only file system"
                                                      : "menulis sessions.json: Read-only file system");
    }
    EXPECT_EQ(read_file(sessions_file()), golden("sessions_two.json"));
    EXPECT_EQ(read_file(folders_file()), golden("folders.json"));
    EXPECT_TRUE(other_files(data(), kLibraryNames).empty());
}

TEST_F(StoreTest, AFullDiskLeavesTheOldFileWhole) {
    // The folder has to exist before the mount, because it is the mount point.
    fs::create_directories(data());
    const std::string result = in_mount_namespace([&] {
        // The small file system has room for one session but not for the 41 that the second save
        // tries to write. The mount covers the data folder, so the checks on the files have to run
        // inside this lambda; each broken promise adds its own remark to the returned text.
        if (::mount("tmpfs", data().c_str(), "tmpfs", 0, "size=16k") != 0)
            return std::string("setup failed: tmpfs: ") + std::strerror(errno);
        SessionStore store = load_session_store();
        store.sessions = {test::web_session()};
        if (auto first = save_session_store(store); !first) return "first save: " + first.error().display();
        const std::string before = read_file(sessions_file());
        for (int i = 0; i < 40; ++i) store.sessions.push_back(test::web_session());
        auto saved = save_session_store(store);
        if (saved) return std::string("saved");
        std::string out = saved.error().display();
        if (read_file(sessions_file()) != before) out += " (old file changed)";
        if (!other_files(data(), kLibraryNames).empty()) out += " (temporary file left)";
        // Loading again shows that the old file is still usable as a library with its single
        // session, beyond having the same bytes.
        if (load_session_store().sessions.size() != 1) out += " (old file unreadable)";
        return out;
    });
    EXPECT_EQ(result, "writing sessions.json: No space left on device");
}

TEST_F(StoreTest, FolderCreationFailureNamesItsStep) {
    // With a regular file named Library in the way, no folder can be made below it. The load still
    // yields an empty store, and the obstacle is reported only when a save needs the folder.
    write_file(home_.path() / "Library", "a file where a folder should be");
    SessionStore store = load_session_store();
    EXPECT_EQ(save_text(store), "creating the settings folder: Not a directory");
    test::ScopedLanguage id(UiLanguage::Indonesian);
    EXPECT_EQ(save_text(store), "membuat folder konfigurasi: Not a directory");
}

TEST_F(StoreTest, FoldersJsonFailureComesAfterSessionsJson) {
    SessionStore store = load_session_store();
    // This happens after the load, so keep_unreadable_folders is still false and the save does not
    // move the folder away; it tries to replace it and fails. The call also creates the data
    // folder itself.
    fs::create_directories(folders_file() / "x");  // a folder appears where the file goes
    store.sessions = {simple_session("a", "A")};
    EXPECT_EQ(save_text(store), "writing folders.json: Is a directory");
    // sessions.json is written before folders.json, so the new session is already on disk when the
    // second step fails.
    EXPECT_EQ(load_session_store().sessions.size(), 1u);
    test::ScopedLanguage id(UiLanguage::Indonesian);
    EXPECT_EQ(save_text(store), "menulis folders.json: Is a directory");
}

TEST_F(StoreTest, PermissionBitsOfNewAndReplacedFiles) {
    SessionStore store = load_session_store();
    const mode_t old_mask = ::umask(022);
    ASSERT_EQ(save_text(store), "ok");
    // A new file starts from 0666 less the umask: with 022 that gives 0644, and with 077 below it
    // gives 0600.
    EXPECT_EQ(mode_of(sessions_file()), 0644u);
    ::umask(077);
    // Removing folders.json makes the next save create it anew under the stricter mask, while
    // sessions.json is replaced. One save thus shows both rules.
    fs::remove(folders_file());
    ASSERT_EQ(save_text(store), "ok");
    EXPECT_EQ(mode_of(folders_file()), 0600u);
    EXPECT_EQ(mode_of(sessions_file()), 0644u);  // replaced: keeps its bits
    ::chmod(sessions_file().c_str(), 0640);
    ASSERT_EQ(save_text(store), "ok");
    // The mask is still 077 here, so a replacement that applied it would end at 0600 instead of
    // 0640.
    EXPECT_EQ(mode_of(sessions_file()), 0640u);
    ::umask(old_mask);
}

// A replacement that renamed a new file over the link would cut the library off from its real
// place. The link must survive and its target must receive the new text.
TEST_F(StoreTest, ALinkedSessionsFileIsWrittenThroughTheLink) {
    test::TempDir elsewhere("qv-linked");
    write_file(elsewhere / "library.json", golden("sessions_empty.json"));
    fs::create_directories(data());
    fs::create_symlink(elsewhere / "library.json", sessions_file());
    SessionStore store = load_session_store();
    store.sessions = {test::web_session(), test::desk_session()};
    ASSERT_EQ(save_text(store), "ok");
    EXPECT_TRUE(fs::is_symlink(sessions_file()));
    EXPECT_EQ(read_file(elsewhere / "library.json"), golden("sessions_two.json"));
}

TEST(FileReplace, KeepAsideNeverOverwritesAndReplaceWritesWhole) {
    test::TempDir dir("qv-replace");
    const fs::path file = dir / "data.json";
    write_file(file, "one");
    auto first = keep_file_aside(file, "unreadable");
    ASSERT_TRUE(first.has_value()) << first.error().display();
    // The second call works because keeping a regular file aside leaves it in place under its own
    // name. The same label must still lead to a different path, or the first copy would be lost.
    auto second = keep_file_aside(file, "unreadable");
    ASSERT_TRUE(second.has_value()) << second.error().display();
    EXPECT_NE(*first, *second);
    EXPECT_EQ(read_file(*first), "one");
    EXPECT_EQ(read_file(*second), "one");
    ASSERT_TRUE(replace_file_contents(file, std::string(100000, 'x')).has_value());
    EXPECT_EQ(read_file(file), std::string(100000, 'x'));
    EXPECT_EQ(read_file(*first), "one");  // a second name, not the same file
    auto missing = keep_file_aside(dir / "missing.json", "unreadable");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "No such file or directory");
    // Parent folders are not created by the replacement; making the settings folder is a separate
    // step of the store's save.
    auto no_folder = replace_file_contents(dir / "no" / "such" / "folder.json", "x");
    ASSERT_FALSE(no_folder.has_value());
    EXPECT_EQ(no_folder.error().display(), "No such file or directory");
}

TEST_F(StoreTest, AReplacedFileIsAlwaysReadableAndWritableByItsOwner) {
    // The expected mode is the old one with owner read and write added, before | 0600. So 0440
    // becomes 0640, while 0604 and 0755 already have both bits and stay unchanged.
    struct Case {
        mode_t before;
        unsigned after;
    };
    // Mode 000 copied over would lock the program out of its own saves for good.
    const Case cases[] = {{0000, 0600}, {0400, 0600}, {0200, 0600}, {0440, 0640}, {0604, 0604}, {0755, 0755}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        write_data(golden("sessions_two.json"), golden("folders.json"));
        // The load comes before the chmod so that both files count as readable. Otherwise, for a
        // user whom mode 0000 shuts out, the save would keep them aside instead of replacing them.
        SessionStore store = load_session_store();
        ASSERT_EQ(::chmod(sessions_file().c_str(), c.before), 0);
        ASSERT_EQ(::chmod(folders_file().c_str(), c.before), 0);
        ASSERT_EQ(save_text(store), "ok");
        EXPECT_EQ(mode_of(sessions_file()), c.after);
        EXPECT_EQ(mode_of(folders_file()), c.after);
    }
}

TEST_F(StoreTest, AUserWhoseLibraryHasMode000GetsItBackAfterOneSave) {
    // As root every file is readable: the lock-out shows only for a user.
    const std::string result = test::as_unprivileged_user([](const fs::path& dir) -> std::string {
        const fs::path sessions = dir / "sessions.json";
        // The path is passed in because the test works in the folder handed to the lambda, not
        // under the fixture's HOME. folders.json lies beside the given sessions file.
        SessionStore first = load_session_store(sessions);
        first.sessions = {simple_session("a", "A")};
        if (auto r = save_session_store(first); !r) return "first save: " + r.error().display();
        ::chmod(sessions.c_str(), 0);
        ::chmod((dir / "folders.json").c_str(), 0);

        auto seen = [](const SessionStore& s) {
            return std::to_string(s.sessions.size()) + (s.keep_unreadable_sessions ? " unreadable" : "");
        };
        SessionStore locked = load_session_store(sessions);
        std::string out = "load " + seen(locked);
        locked.sessions = {simple_session("b", "B")};
        if (auto r = save_session_store(locked); !r) return out + ", save: " + r.error().display();
        // The last load must find one session and no unreadable flag, which shows that the file
        // written in place of the locked one can be opened by the user again.
        return out + ", then " + seen(load_session_store(sessions));
    });
    EXPECT_EQ(result, "load 0 unreadable, then 1");
}

TEST_F(StoreTest, ASaveNamesEveryFileItKeptAsideOnce) {
    write_data("[{\"id\": \"1\"", "[5]");
    SessionStore store = load_session_store();
    ASSERT_EQ(save_text(store), "ok");
    // The list follows the order of the save, sessions.json first. Each entry pairs the plain file
    // name with the full path under which the old content now lies.
    ASSERT_EQ(store.kept_files.size(), 2u);
    EXPECT_EQ(store.kept_files[0].name, "sessions.json");
    EXPECT_EQ(store.kept_files[1].name, "folders.json");
    EXPECT_EQ(read_file(store.kept_files[0].kept), "[{\"id\": \"1\"");
    EXPECT_EQ(read_file(store.kept_files[1].kept), "[5]");
    EXPECT_EQ(store.kept_files[0].kept.parent_path(), data());
    EXPECT_THAT(store.kept_files[0].kept.filename().string(), StartsWith("sessions.json.unreadable-"));
    // The next save keeps nothing and adds nothing; the list is the teller's to empty.
    store.kept_files.clear();
    ASSERT_EQ(save_text(store), "ok");
    EXPECT_TRUE(store.kept_files.empty());

    // A save that fails after keeping a file still names it.
    write_file(sessions_file(), "broken");
    SessionStore failing = load_session_store();
    fs::remove(folders_file());
    // After the load has marked only sessions.json as unreadable, a folder takes the place of
    // folders.json. The save first keeps the broken sessions file aside and then fails on the
    // second file, so the list must hold one entry despite the error.
    fs::create_directories(folders_file() / "x");
    EXPECT_EQ(save_text(failing), "writing folders.json: Is a directory");
    ASSERT_EQ(failing.kept_files.size(), 1u);
    EXPECT_EQ(read_file(failing.kept_files[0].kept), "broken");
}

TEST_F(StoreTest, WhatIsNotARegularFileLoadsAsUnreadableAndIsKeptUnread) {
    test::TempDir elsewhere("qv-store-special");
    ASSERT_EQ(::mkfifo((elsewhere / "fifo").c_str(), 0600), 0);
    // make puts the special object at a path, and kept_as_made tells whether the kept name still
    // holds that same kind of object, not a copy of what it would read as. Each case is applied to
    // both library files.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::function<bool(const fs::path&)> kept_as_made;
    };
    // symlink_status does not follow links, so a link to a FIFO is not mistaken for a FIFO.
    auto is_fifo = [](const fs::path& p) { return fs::is_fifo(fs::symlink_status(p)); };
    auto links_to = [](const char* target) {
        return [target](const fs::path& p) { return fs::is_symlink(p) && fs::read_symlink(p) == target; };
    };
    // links_to holds on to a bare pointer, so the string needs a name and must outlive the cases
    // that use it.
    const std::string fifo_elsewhere = (elsewhere / "fifo").string();
    const Case cases[] = {
        // Opened for reading, a FIFO without a writer would hold the start for good.
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, is_fifo},
        // Read as a file, /dev/zero would fill the memory.
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, links_to("/dev/zero")},
        {"link to a fifo", [&](const fs::path& p) { fs::create_symlink(fifo_elsewhere, p); },
         links_to(fifo_elsewhere.c_str())},
        // Past the limit: refused on its size, never read.
        {"sparse file past the limit",
         [](const fs::path& p) {
             write_file(p, "");
             // Growing the empty file sets its size one byte past the limit without writing that
             // much data.
             fs::resize_file(p, kLibraryFileLimit + 1);
         },
         [](const fs::path& p) { return fs::file_size(p) == kLibraryFileLimit + 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data());
        fs::create_directories(data());
        c.make(sessions_file());
        c.make(folders_file());
        SessionStore store = load_session_store();
        EXPECT_TRUE(store.sessions.empty());
        EXPECT_TRUE(store.keep_unreadable_sessions);
        EXPECT_TRUE(store.keep_unreadable_folders);

        store.sessions = {simple_session("a", "A", "G")};
        ASSERT_EQ(save_text(store), "ok");
        // The link itself is not followed here, so this also shows that a link to something
        // unreadable is replaced by a real file. That differs from a link to a regular library
        // file, which is written through.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(sessions_file())));
        EXPECT_EQ(load_session_store().sessions.size(), 1u);
        // The store listed no folders; "G" comes from the group of the saved session, which the
        // save adds to folders.json.
        EXPECT_THAT(load_session_store().folders, ElementsAre("G"));
        ASSERT_EQ(store.kept_files.size(), 2u);
        for (const KeptFile& k : store.kept_files) {
            EXPECT_EQ(k.kept.parent_path(), data());
            EXPECT_TRUE(c.kept_as_made(k.kept)) << k.kept;
        }
    }
    // What the links pointed at is as it was: nothing was made beside it.
    EXPECT_TRUE(fs::is_character_file("/dev/zero"));
    EXPECT_TRUE(is_fifo(elsewhere / "fifo"));
    EXPECT_EQ(other_files(elsewhere.path(), {"fifo"}), std::vector<std::string>{});
    // Had the save followed the link to /dev/zero when choosing the kept name, the new entry would
    // lie in /dev and begin with "zero.".
    for (const auto& e : fs::directory_iterator("/dev")) {
        EXPECT_FALSE(e.path().filename().string().starts_with("zero.")) << e.path();
    }
}

// Each saver saves a library of one session in a folder of its own, so a
// sessions.json of one save beside a folders.json of another shows.
TEST_F(StoreTest, SavesOfSeveralProcessesNeverMixTheirFiles) {
    constexpr int kSavers = 4, kSaves = 60;
    SessionStore first = load_session_store();
    first.sessions = {simple_session("start", "start", "start")};
    ASSERT_EQ(save_text(first), "ok");

    // The pipe is a starting gate. Nothing is ever written to it: the read in each child returns
    // at end of file, once every copy of the write end is closed. That is why each child closes
    // its own copy first and the parent closes its copy only after the last fork.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> savers;
    for (int p = 0; p < kSavers; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(go[1]);
            char c;
            (void)!::read(go[0], &c, 1);  // all start together
            // A child only counts its failures and passes them on through its exit status. It
            // leaves by _exit, so the destructors of the fixture it inherited and the rest of the
            // test run do not happen in the child.
            int failures = 0;
            for (int i = 0; i < kSaves; ++i) {
                SessionStore store = load_session_store();
                const std::string name = std::to_string(p) + "-" + std::to_string(i);
                store.sessions = {simple_session(name, name, "folder " + name)};
                // Drops the folders loaded from another saver's library, so that folders.json
                // lists just this session's group. Without this the lists would grow, and a mixed
                // pair could not be told from a proper one.
                store.folders.clear();
                if (!save_session_store(store)) ++failures;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        savers.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);

    int loads = 0;
    std::vector<std::string> mixed;
    std::vector<int> statuses;
    // Polls without blocking, so the parent can keep loading while the savers work. A child that
    // has ended is marked -1, so it is not waited for again, and its status is collected once.
    auto running = [&] {
        bool any = false;
        for (pid_t& pid : savers) {
            int status = 0;
            if (pid <= 0) continue;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                statuses.push_back(status);
                pid = -1;
            } else {
                any = true;
            }
        }
        return any;
    };
    while (running()) {
        SessionStore seen = load_session_store();
        ++loads;
        // In an unmixed library the folder list equals the group of its single session. For
        // example, a session in "folder 2-7" beside a list holding "folder 0-3" is recorded as
        // mixed. A load without exactly one session gives "(none)", which matches no folder list,
        // so it is recorded too.
        const std::string folder = seen.sessions.size() == 1 ? seen.sessions[0].group : "(none)";
        if (seen.folders != std::vector<std::string>{folder}) {
            mixed.push_back(folder + " beside " + (seen.folders.empty() ? "(none)" : seen.folders[0]));
        }
    }
    // Every save of every saver was reported done.
    EXPECT_EQ(statuses, std::vector<int>(kSavers, 0));
    EXPECT_THAT(mixed, ElementsAre()) << loads << " loads";
    SessionStore last = load_session_store();
    ASSERT_EQ(last.sessions.size(), 1u);
    EXPECT_THAT(last.folders, ElementsAre(last.sessions[0].group));
    // Each save replaces the whole library, and each saver works through its saves in order.
    // Whichever process wrote last, it was with its final round, so the id ends in "-59".
    EXPECT_TRUE(last.sessions[0].id.ends_with("-" + std::to_string(kSaves - 1)));
}

// ------------------------------------------------------------ folder paths

TEST(StoreFolders, AllFolderPathsAddsParentsSortsAndDeduplicates) {
    SessionStore store;
    store.folders = {"Prod/Web"};
    store.sessions = {simple_session("1", "a", " Prod / DB "), simple_session("2", "b", "")};
    // " Prod / DB " is trimmed part by part to "Prod/DB" and brings in its parent "Prod", which
    // "Prod/Web" also needs and which appears once. The empty group adds nothing.
    EXPECT_THAT(all_folder_paths(store), ElementsAre("Prod", "Prod/DB", "Prod/Web"));

    // Empty parts are dropped: " / " leaves no path at all, and "A//C/" becomes "A/C".
    store.folders = {"a", "B", "A/B", "AB", "A", " / ", "A//C/", "\xC3\xA9"};
    store.sessions.clear();
    // Byte order: capitals before small letters, "/" before letters, UTF-8 last.
    EXPECT_THAT(all_folder_paths(store), ElementsAre("A", "A/B", "A/C", "AB", "B", "a", "\xC3\xA9"));
}

TEST_F(StoreTest, UpsertReplacesBySortsAndSaves) {
    SessionStore store = load_session_store();
    store.folders = {"Empty/Folder"};
    ASSERT_TRUE(upsert_session(store, simple_session("1", "zeta", "B")).has_value());
    ASSERT_TRUE(upsert_session(store, simple_session("2", "alpha", "B")).has_value());
    ASSERT_TRUE(upsert_session(store, simple_session("3", "top")).has_value());
    auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& s : store.sessions) out.push_back(s.id);
        return out;
    };
    // Sessions are ordered by group and then by name. "top" has no group and comes first; within
    // "B", "alpha" precedes "zeta".
    EXPECT_EQ(ids(), (std::vector<std::string>{"3", "2", "1"}));
    // Replacing "1": the sort decides the place, not the old position.
    ASSERT_TRUE(upsert_session(store, simple_session("1", "aaa", "")).has_value());
    EXPECT_EQ(ids(), (std::vector<std::string>{"1", "3", "2"}));
    EXPECT_EQ(store.sessions.size(), 3u);
    // The folders before the insert, rebuilt: the old group B stays listed.
    EXPECT_THAT(store.folders, ElementsAre("B", "Empty", "Empty/Folder"));

    SessionStore reloaded = load_session_store();
    ASSERT_EQ(reloaded.sessions.size(), 3u);
    EXPECT_EQ(reloaded.sessions[0].name, "aaa");
    EXPECT_THAT(reloaded.folders, ElementsAre("B", "Empty", "Empty/Folder"));
}

TEST_F(StoreTest, AFailedUpsertKeepsTheChangeInMemory) {
    write_file(home_.path() / "Library", "blocks the folder");
    SessionStore store = load_session_store();
    auto r = upsert_session(store, simple_session("1", "one"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "creating the settings folder: Not a directory");
    // The insert happens before the save and is not undone when the save fails, so the caller can
    // still show the session or try again.
    EXPECT_EQ(store.sessions.size(), 1u);
}

TEST_F(StoreTest, RenameFolderMovesEverythingUnderIt) {
    SessionStore store = load_session_store();
    // Only whole path parts match. "A" and " A / x " are moved, the latter as "B/C/x", while "AB"
    // and "A B" merely begin with the same letter. "Other//y/" lies outside the renamed folder, so
    // its text is not tidied.
    store.sessions = {simple_session("1", "a", "A"),  simple_session("2", "b", " A / x "),
                      simple_session("3", "c", "AB"), simple_session("4", "d", "A B"),
                      simple_session("5", "e", "Other//y/")};
    store.folders = {"A/empty"};
    ASSERT_TRUE(rename_folder(store, "A", "B/C").has_value());
    std::vector<std::string> groups;
    for (const auto& s : store.sessions) groups.push_back(s.id + ":" + s.group);
    EXPECT_THAT(groups, ElementsAre("4:A B", "3:AB", "1:B/C", "2:B/C/x", "5:Other//y/"));
    // The list in memory has "B/C" without its parent "B", whereas the saved file has both: the
    // parents of the new path are added on writing, as the reload below shows.
    EXPECT_THAT(store.folders, ElementsAre("A B", "AB", "B/C", "B/C/empty", "B/C/x", "Other", "Other/y"));
    SessionStore reloaded = load_session_store();
    EXPECT_THAT(reloaded.folders,
                ElementsAre("A B", "AB", "B", "B/C", "B/C/empty", "B/C/x", "Other", "Other/y"));
}

TEST_F(StoreTest, RenameFolderMergesAndMovesToTheTop) {
    SessionStore store = load_session_store();
    store.sessions = {simple_session("1", "a", "A/x"), simple_session("2", "b", "B/x")};
    store.folders = {"A", "B"};
    ASSERT_TRUE(rename_folder(store, " A / ", "B").has_value());
    // "A/x" lands on the existing "B/x", so both sessions share one group. The folder list merges
    // as well: "A" turns into a second "B", and duplicates are dropped.
    EXPECT_EQ(store.sessions[0].group, "B/x");
    EXPECT_EQ(store.sessions[1].group, "B/x");
    EXPECT_THAT(store.folders, ElementsAre("B", "B/x"));

    // To the empty path: the content moves to the top level, the folder goes.
    ASSERT_TRUE(rename_folder(store, "B", "").has_value());
    EXPECT_EQ(store.sessions[0].group, "x");
    EXPECT_THAT(store.folders, ElementsAre("x"));
    EXPECT_THAT(load_session_store().folders, ElementsAre("x"));
}

TEST_F(StoreTest, RenamingTheTopLevelChangesAndSavesNothing) {
    SessionStore store = load_session_store();
    store.sessions = {simple_session("1", "a", " G ")};
    // All three spellings reduce to the empty path. The rename then reports success before it does
    // anything else: the group keeps its spaces, the folder list is not rebuilt, and no save
    // creates the data folder.
    for (const char* top : {"", "/", " / "}) {
        ASSERT_TRUE(rename_folder(store, top, "X").has_value());
        EXPECT_EQ(store.sessions[0].group, " G ");
        EXPECT_TRUE(store.folders.empty());
        EXPECT_FALSE(fs::exists(data()));
    }
}

}  // namespace
}  // namespace qv
