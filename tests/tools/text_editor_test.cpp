// The text editor's opening, saving and document rules over real files.

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "child_process.h"
#include "local_tools_test_util.h"
#include "tools/text_editor.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

struct OpenCase {
    const char* name;
    std::string bytes;
    std::string text;  // after opening
    bool bom = false;
    bool crlf = false;
    std::string saved;  // what saving the unchanged text writes
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class TextEditorOpenCases : public ::testing::TestWithParam<OpenCase> {};

TEST_P(TextEditorOpenCases, OpenAndSaveAgain) {
    const OpenCase& c = GetParam();
    test::TempDir dir("qv-editor");
    test::write_file(dir / "f.txt", c.bytes);
    TextEditorState state;
    open_text_file(state, dir / "f.txt");
    ASSERT_FALSE(state.status) << state.status->text;
    EXPECT_EQ(state.text, c.text);
    EXPECT_EQ(state.saved_text, c.text);
    EXPECT_EQ(state.had_bom, c.bom);
    EXPECT_EQ(state.had_crlf, c.crlf);
    EXPECT_EQ(state.path, dir / "f.txt");
    save_text_file(state, dir / "f.txt");
    EXPECT_EQ(test::read_file(dir / "f.txt"), c.saved);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TextEditorOpenCases,
    ::testing::Values(
        OpenCase{"OnlyAMarkIsAnEmptyTextWithTheMark", "\xEF\xBB\xBF", "", true, false, "\xEF\xBB\xBF"},
        OpenCase{"CrLfLinesOpenAsLf", "a\r\nb\r\nc\r\n", "a\nb\nc\n", false, true, "a\r\nb\r\nc\r\n"},
        OpenCase{"MixedLineEndsAllBecomeCrLf", "a\r\nb\nc\r\n", "a\nb\nc\n", false, true, "a\r\nb\r\nc\r\n"},
        OpenCase{"LfOnlyStaysLf", "a\nb\n", "a\nb\n", false, false, "a\nb\n"},
        OpenCase{"ALoneCrStays", "a\rb\n", "a\rb\n", false, false, "a\rb\n"},
        OpenCase{"ALoneCrStaysBesideCrLf", "a\rb\r\n", "a\rb\n", false, true, "a\rb\r\n"},
        OpenCase{"MarkAndCrLf", "\xEF\xBB\xBFx\r\n", "x\n", true, true, "\xEF\xBB\xBFx\r\n"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(TextEditor, ALineAddedToACrLfFileIsWrittenWithCrLf) {
    test::TempDir dir("qv-editor");
    test::write_file(dir / "f.txt", "a\r\nb\r\nc\r\n");
    TextEditorState state;
    open_text_file(state, dir / "f.txt");
    state.text += "d\n";
    state.text += "typed\r\n";  // a CR LF typed into the text is not doubled
    save_text_file(state, dir / "f.txt");
    EXPECT_EQ(test::read_file(dir / "f.txt"), "a\r\nb\r\nc\r\nd\r\ntyped\r\n");
}

struct RefusedCase {
    const char* name;
    std::string bytes;
    std::string status;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class TextEditorRefusedCases : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(TextEditorRefusedCases, KeepTheTextAndSayWhy) {
    ScopedUiLanguage language(UiLanguage::English);
    test::TempDir dir("qv-editor");
    TextEditorState state;
    state.text = "mine";
    state.saved_text = "old";
    state.path = dir / "earlier.txt";
    state.had_crlf = true;
    test::write_file(dir / "f", GetParam().bytes);
    open_text_file(state, dir / "f");
    ASSERT_TRUE(state.status);
    EXPECT_FALSE(state.status->ok);
    EXPECT_EQ(state.status->text, GetParam().status);
    EXPECT_EQ(state.text, "mine");
    EXPECT_EQ(state.saved_text, "old");
    EXPECT_EQ(state.path, dir / "earlier.txt");
    EXPECT_TRUE(state.had_crlf);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TextEditorRefusedCases,
    ::testing::Values(RefusedCase{"HalfAMark", "\xEF\xBB", "Not a UTF-8 text file."},
                      RefusedCase{"Latin1", "caf\xE9", "Not a UTF-8 text file."},
                      RefusedCase{"OneByteOverTenMebibytes", std::string(kMaxEditorFileBytes + 1, 'a'),
                                  "Larger than 10 MB; too big for this editor."}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(TextEditor, AFileOfExactlyTenMebibytesOpens) {
    test::TempDir dir("qv-editor");
    test::write_file(dir / "f", std::string(kMaxEditorFileBytes, 'a'));
    TextEditorState state;
    open_text_file(state, dir / "f");
    EXPECT_FALSE(state.status);
    EXPECT_EQ(state.text.size(), kMaxEditorFileBytes);
}

TEST(TextEditor, AMissingFileOrAFifoOnlySetsTheStatus) {
    ScopedUiLanguage language(UiLanguage::English);
    test::TempDir dir("qv-editor");
    TextEditorState state;
    open_text_file(state, dir / "missing");
    ASSERT_TRUE(state.status);
    EXPECT_EQ(state.status->text, "No such file or directory");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    open_text_file(state, dir / "pipe");  // would wait for a writer if it were opened plainly
    ASSERT_TRUE(state.status);
    EXPECT_EQ(state.status->text, "not a regular file but a named pipe (FIFO)");
    EXPECT_FALSE(state.path);
}

// Text the 16-bit text field cannot hold opens read-only, shown from a copy,
// and is saved back byte for byte.
TEST(TextEditor, TextTheFieldCannotHoldOpensReadOnlyAndIsKept) {
    test::TempDir dir("qv-editor");
    const std::string bytes = std::string("emoji \xF0\x9F\x98\x80 and a NUL ") + '\0' + " end\n";
    test::write_file(dir / "f", bytes);
    TextEditorState state;
    open_text_file(state, dir / "f");
    ASSERT_FALSE(state.status);
    EXPECT_TRUE(state.read_only);
    EXPECT_EQ(state.text, bytes);
    EXPECT_EQ(state.read_only_view, "emoji \xEF\xBF\xBD and a NUL \xEF\xBF\xBD end\n");
    save_text_file(state, dir / "g");
    EXPECT_EQ(test::read_file(dir / "g"), bytes);

    test::write_file(dir / "plain", "plain \xC3\xA9\n");
    open_text_file(state, dir / "plain");
    EXPECT_FALSE(state.read_only);
    EXPECT_TRUE(state.read_only_view.empty());
}

TEST(TextEditor, SavingSetsTheStatusAndThePathAndClearsTheMark) {
    ScopedUiLanguage language(UiLanguage::English);
    test::TempDir dir("qv-editor");
    TextEditorState state;
    state.text = "hello\n";
    EXPECT_TRUE(has_unsaved_changes(state));
    EXPECT_EQ(shown_file_name(state), "untitled");
    EXPECT_EQ(text_editor_title(state), "Text editor - untitled *");
    save_text_file(state, dir / "new.txt");
    ASSERT_TRUE(state.status);
    EXPECT_TRUE(state.status->ok);
    EXPECT_EQ(state.status->text, "Saved " + (dir / "new.txt").string() + ".");
    EXPECT_EQ(state.path, dir / "new.txt");
    EXPECT_FALSE(has_unsaved_changes(state));
    EXPECT_EQ(text_editor_title(state), "Text editor - new.txt");
    EXPECT_EQ(test::read_file(dir / "new.txt"), "hello\n");

    ScopedUiLanguage indonesian(UiLanguage::Indonesian);
    TextEditorState fresh;
    EXPECT_EQ(text_editor_title(fresh), "Editor teks - tanpa judul");
    fresh.path = "/";
    EXPECT_EQ(shown_file_name(fresh), "tanpa judul");
}

TEST(TextEditor, NewDoesNothingWhileThereAreChanges) {
    TextEditorState state;
    state.text = "a";
    state.saved_text = "b";
    state.path = "/tmp/x";
    EXPECT_FALSE(new_text_document(state));
    EXPECT_EQ(state.text, "a");
    state.saved_text = "a";
    state.had_bom = true;
    state.status = EditorStatus{"Saved.", true};
    EXPECT_TRUE(new_text_document(state));
    EXPECT_TRUE(state.text.empty());
    EXPECT_FALSE(state.path);
    EXPECT_FALSE(state.status);
    EXPECT_FALSE(state.had_bom);
}

TEST(TextEditorSave, KeepsTheModeAndTheOwner) {
    test::TempDir dir("qv-editor");
    const fs::path file = dir / "f";
    test::write_file(file, "old", 0640);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(write_text_file(file, "new"));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(test::read_file(file), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "no temporary file is left";
}

TEST(TextEditorSave, WritesThroughASymbolicLinkToItsTarget) {
    test::TempDir dir("qv-editor");
    fs::create_directories(dir / "real");
    test::write_file(dir / "real" / "target.txt", "old", 0600);
    fs::create_symlink("real/target.txt", dir / "link.txt");
    fs::create_symlink("link.txt", dir / "link2.txt");
    TextEditorState state;
    state.text = "through the link";
    save_text_file(state, dir / "link2.txt");
    ASSERT_TRUE(state.status && state.status->ok) << state.status->text;
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_TRUE(fs::is_symlink(dir / "link2.txt"));
    EXPECT_EQ(test::read_file(dir / "real" / "target.txt"), "through the link");
    EXPECT_EQ(fs::status(dir / "real" / "target.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(TextEditorSave, RefusesWhatIsNotARegularFile) {
    test::TempDir dir("qv-editor");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    EXPECT_FALSE(write_text_file(dir / "pipe", "x"));  // a plain open would wait for a reader
    EXPECT_FALSE(write_text_file(dir.path(), "x"));
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
}

// A failed save keeps the old file, the text and the unsaved mark.
TEST(TextEditorSave, AReadOnlyFolderKeepsTheOldFile) {
    test::TempDir dir("qv-editor");
    const fs::path folder = dir / "ro";
    fs::create_directories(folder);
    test::write_file(folder / "f.txt", "old content\n");
    const std::string out = test::in_mount_namespace([&]() -> std::string {
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return std::string("setup failed: ") + std::strerror(errno);
        ScopedUiLanguage language(UiLanguage::English);
        TextEditorState state;
        open_text_file(state, folder / "f.txt");
        state.text = "new content\n";
        save_text_file(state, folder / "f.txt");
        return state.status->text + "|" + (has_unsaved_changes(state) ? "marked" : "clean") + "|" +
               test::read_file(folder / "f.txt");
    });
    EXPECT_EQ(out, "Could not save: Read-only file system|marked|old content\n");
}

TEST(TextEditorSave, AFolderWeMayNotWriteAndAFileWeMayNotWriteAreRefused) {
    test::TempDir dir("qv-editor");
    fs::permissions(dir.path(), fs::perms::all);
    fs::create_directories(dir / "closed");
    test::write_file(dir / "closed" / "f.txt", "old", 0666);
    fs::permissions(dir / "closed", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(dir / "open");
    fs::permissions(dir / "open", fs::perms::all);
    test::write_file(dir / "open" / "locked.txt", "kept", 0444);
    const std::string out = test::as_nobody([&]() -> std::string {
        ScopedUiLanguage language(UiLanguage::English);
        std::string report;
        auto a = write_text_file(dir / "closed" / "f.txt", "new");
        report += a ? "saved" : a.error().display();
        auto b = write_text_file(dir / "open" / "locked.txt", "new");
        report += "|" + (b ? std::string("saved") : b.error().display());
        return report;
    });
    EXPECT_EQ(out, "Permission denied|Permission denied");
    EXPECT_EQ(test::read_file(dir / "closed" / "f.txt"), "old");
    EXPECT_EQ(test::read_file(dir / "open" / "locked.txt"), "kept");
}

TEST(TextEditorSave, AFullDiskKeepsTheOldFileAndLeavesNoTemporaryFile) {
    test::TempDir dir("qv-editor");
    const fs::path disk = dir / "disk";
    fs::create_directories(disk);
    const std::string out = test::in_mount_namespace([&]() -> std::string {
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
            return std::string("setup failed: tmpfs: ") + std::strerror(errno);
        test::write_file(disk / "f.txt", "old content\n");
        ScopedUiLanguage language(UiLanguage::English);
        TextEditorState state;
        open_text_file(state, disk / "f.txt");
        state.text = std::string(256 * 1024, 'x');
        save_text_file(state, disk / "f.txt");
        std::string names;
        for (const auto& e : fs::directory_iterator(disk)) names += e.path().filename().string() + ";";
        return state.status->text + "|" + (has_unsaved_changes(state) ? "marked" : "clean") + "|" +
               test::read_file(disk / "f.txt") + "|" + names;
    });
    EXPECT_EQ(out, "Could not save: No space left on device|marked|old content\n|f.txt;");
}

}  // namespace
}  // namespace qv
