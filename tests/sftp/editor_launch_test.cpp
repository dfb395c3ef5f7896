// The external editors of remote edits, started for real: the desktop's
// plain-text editor through xdg-mime and gio with a desktop file of ours
// that runs a recording script, and VS Code as a `code` on PATH. A copy
// named like something runnable is only ever handed to the text editor.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "../platform/scoped_env.h"
#include "child_process.h"
#include "core/language.h"
#include "platform/editor_launch.h"
#include "sftp/browser_actions.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits for a file that a started program writes.
std::string wait_for_file(const fs::path& p, std::chrono::milliseconds timeout = 15s) {
    // Polls every 20 ms and gives up with an empty string, which then fails the caller's
    // comparison. An empty file does not count as written: the shell creates the target of a
    // redirection before printf puts anything in it.
    for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
        std::error_code ec;
        if (fs::exists(p, ec) && fs::file_size(p, ec) > 0) return test::read_file(p);
        std::this_thread::sleep_for(20ms);
    }
    return {};
}

// Gives each test a home folder and XDG folders under its own temporary folder, with a script in
// the place of an editor. Without a call to set_default no text editor is configured, which the
// failure tests rely on.
class EditorLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        // The error messages are compared word for word, so the language must be known.
        set_ui_language(UiLanguage::English);
        env_.set("HOME", (dir_ / "home").string());
        env_.set("XDG_CONFIG_HOME", (dir_ / "home" / ".config").string());
        env_.set("XDG_DATA_HOME", (dir_ / "home" / ".local" / "share").string());
        // No system desktop files or defaults: only ours count.
        env_.set("XDG_DATA_DIRS", (dir_ / "system").string());
        // This folder is never created, which means no system-wide defaults.
        env_.set("XDG_CONFIG_DIRS", (dir_ / "system-config").string());
        // xdg-mime uses these variables to recognise the desktop and may then ask that desktop's
        // own tools. Unset, the result does not depend on where the tests run.
        env_.unset("XDG_CURRENT_DESKTOP");
        env_.unset("DESKTOP_SESSION");
        fs::create_directories(dir_ / "home" / ".config");
        fs::create_directories(dir_ / "home" / ".local" / "share" / "applications");
        fs::create_directories(dir_ / "system");
        fs::create_directories(dir_ / "copies");
        // printf repeats its format for each argument, so the file holds one argument per line. A
        // path with a space that was split on the way would show up as two lines.
        test::write_file(dir_ / "editor.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + (dir_ / "editor-args").string() + "\n",
                         0755);
    }
    // Registers the recording script as the text/plain default. The id and the location of the
    // desktop file are separate parameters because one id may be found at more than one place.
    void set_default(const std::string& id, const fs::path& desktop_file) {
        test::write_file(dir_ / "home" / ".config" / "mimeapps.list",
                         "[Default Applications]\ntext/plain=" + id + "\n");
        fs::create_directories(desktop_file.parent_path());
        // The launcher puts the path of the one file to open in place of %f.
        test::write_file(desktop_file, "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" +
                                           (dir_ / "editor.sh").string() + " %f\nMimeType=text/plain;\n");
    }
    fs::path applications() const { return dir_ / "home" / ".local" / "share" / "applications"; }

    test::TempDir dir_{"qv-editor-launch"};
    test::ScopedEnv env_;
};

TEST_F(EditorLaunch, TheTextEditorOpensEveryCopyAsTextWhateverItsName) {
    set_default("qv-recorder.desktop", applications() / "qv-recorder.desktop");
    // Each would run something if the system picked a program by its type.
    const fs::path marker = dir_ / "ran";
    // A desktop entry and a script that would both create the marker, and a name that starts with
    // a dash and contains a space, which would be misread if it were passed bare or split. All are
    // written with mode 0755, so lack of permission is not what keeps them from running.
    const std::pair<const char*, std::string> copies[] = {
        {"x.desktop", "[Desktop Entry]\nType=Application\nName=X\nExec=/bin/touch " + marker.string() + "\n"},
        {"x.sh", "#!/bin/sh\ntouch " + marker.string() + "\n"},
        {"-n notes.txt", "plain"},
    };
    for (const auto& [name, text] : copies) {
        // Without this the wait below would find the record of the previous copy and return at
        // once.
        fs::remove(dir_ / "editor-args");
        const fs::path copy = dir_ / "copies" / name;
        test::write_file(copy, text, 0755);
        auto started = launch_external_editor(ExternalEditor::TextEdit, copy);
        ASSERT_TRUE(started) << started.error().display();
        // The exact match shows that the editor got one argument, the full path, and nothing else.
        EXPECT_EQ(wait_for_file(dir_ / "editor-args"), copy.string() + "\n") << name;
    }
    // A copy that was run by mistake would run in another process and might create the marker a
    // little later, so an immediate check could pass too early.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(EditorLaunch, ADesktopIdWithADashMayLiveInAVendorFolder) {
    // A dash in a desktop id can stand for a folder separator: qvvendor-recorder.desktop is looked
    // for as qvvendor/recorder.desktop too.
    set_default("qvvendor-recorder.desktop", applications() / "qvvendor" / "recorder.desktop");
    auto found = text_editor_desktop_file();
    ASSERT_TRUE(found) << found.error().display();
    EXPECT_EQ(*found, applications() / "qvvendor" / "recorder.desktop");
}

TEST_F(EditorLaunch, WithoutATextEditorTheStartFailsAndSaysWhy) {
    const fs::path copy = dir_ / "copies" / "a.txt";
    test::write_file(copy, "a");
    struct Case {
        std::string id;  // empty: no default at all
        UiLanguage language;
        std::string message;
    };
    const Case cases[] = {
        {"", UiLanguage::English, "starting the text editor: no application is set for plain text files"},
        {"", UiLanguage::Indonesian,
         "menjalankan penyunting teks: tidak ada aplikasi yang diatur untuk berkas teks biasa"},
        // xdg-mime passes over a default whose desktop file is missing.
        {"qv-absent.desktop", UiLanguage::English,
         "starting the text editor: no application is set for plain text files"},
    };
    for (const Case& c : cases) {
        // Drops the list written by the previous case. With an empty id no new one is written, so
        // there is no default at all.
        fs::remove(dir_ / "home" / ".config" / "mimeapps.list");
        if (!c.id.empty()) {
            // Written here rather than through set_default, which would also create the desktop
            // file that this case needs to be missing.
            test::write_file(dir_ / "home" / ".config" / "mimeapps.list",
                             "[Default Applications]\ntext/plain=" + c.id + "\n");
        }
        set_ui_language(c.language);
        auto started = launch_external_editor(ExternalEditor::TextEdit, copy);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().display(), c.message);
    }
    set_ui_language(UiLanguage::English);
    // A relative path could read as an option: refused before anything starts.
    set_default("qv-recorder.desktop", applications() / "qv-recorder.desktop");
    // A working default has just been set, so the path is the only thing left that can make the
    // start fail.
    EXPECT_FALSE(launch_external_editor(ExternalEditor::TextEdit, "-x.txt"));
}

TEST_F(EditorLaunch, VsCodeIsAnExecutableCodeOnThePath) {
    const fs::path bin = dir_ / "bin";
    fs::create_directories(bin);
    // The checks that nothing is found need a machine without a `code` in /usr/bin or /bin. The
    // relative entry comes first, yet the result expected below is the absolute one from bin.
    env_.set("PATH", "relative:" + bin.string() + ":/usr/bin:/bin");
    const fs::path copy = dir_ / "copies" / "main.c";
    test::write_file(copy, "int main;");

    // Not there, a folder, or not executable: not found.
    EXPECT_FALSE(find_vs_code().has_value());
    // Folders normally carry execute bits as well, so a test of those bits alone would take this
    // one for a program.
    fs::create_directories(bin / "code");
    EXPECT_FALSE(find_vs_code().has_value());
    // The folder has to go before a file of the same name can be written.
    fs::remove(bin / "code");
    test::write_file(bin / "code", "#!/bin/sh\n", 0644);
    EXPECT_FALSE(find_vs_code().has_value());
    auto missing = launch_external_editor(ExternalEditor::VsCode, copy);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "VS Code was not found on this computer");

    // Now with the execute bit, and recording its arguments the way the text editor script does.
    test::write_file(bin / "code", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + (dir_ / "code-args").string() + "\n", 0755);
    ASSERT_EQ(find_vs_code(), bin / "code");
    auto started = launch_external_editor(ExternalEditor::VsCode, copy);
    ASSERT_TRUE(started) << started.error().display();
    EXPECT_EQ(wait_for_file(dir_ / "code-args"), copy.string() + "\n");
}

TEST_F(EditorLaunch, AnEditOpenedWhileTheEditorCannotStartShowsTheFailure) {
    SftpBrowser b;
    // No default was set in this test, so the start of the text editor is bound to fail.
    b.edits.push_back(RemoteEdit{{}, "n", "/n", (dir_ / "copies" / "n").string(), 1, ExternalEditor::TextEdit});
    auto effect = apply_sftp_event(b, SftpEvent::EditOpened{1}, true);
    ASSERT_TRUE(effect.launch.has_value());
    // The failure goes into the browser's error rather than back to the caller.
    open_in_editor(b, *effect.launch);
    EXPECT_EQ(b.error, "starting the text editor: no application is set for plain text files");
    // The edit keeps the state that EditOpened gave it: an editor that does not start does not end
    // the edit.
    EXPECT_TRUE(std::holds_alternative<RemoteEditState::Editing>(b.edits[0].state.value));
}

}  // namespace
}  // namespace qv
