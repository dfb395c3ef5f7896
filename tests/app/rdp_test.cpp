// The RDP launcher: the .rdp file's exact text, its private folder, and the
// opener replaced by a fake `gio` on PATH.

#include "app/rdp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app.h"
#include "app_test_util.h"
#include "core/language.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::recorded_calls;
using test::ScopedEnv;
using test::TempDir;

// Checks the launcher in two stages. The RdpFileText tests call rdp_file_text on a session and
// compare the text or the error, without touching the disk. The RdpLaunch tests call launch_rdp
// with TMPDIR and PATH pointing into a temporary folder, then look at the status in App, the file
// and its folder, and the calls that the recording gio received. Both start from rdp_session,
// whose id gives the file its name. The lines here are the part of the text that no setting
// changes apart from the address.
const std::string kConstantLines =
    "full address:s:{HOST}\r\n"
    "prompt for credentials:i:0\r\n"
    "administrative session:i:0\r\n"
    "redirectclipboard:i:1\r\n"
    "redirectprinters:i:0\r\n"
    "audiomode:i:2\r\n"
    "autoreconnection enabled:i:1\r\n"
    "authentication level:i:2\r\n"
    "compression:i:1\r\n"
    "bitmapcachepersistenable:i:1\r\n";

// Works on a copy, so the template stays as it is for the next case. The 6 is the length of
// "{HOST}", and "h:3389" gives a first line of "full address:s:h:3389". The template must keep the
// placeholder: without it, find returns npos and replace throws.
std::string constant_lines(const std::string& full_address) {
    std::string s = kConstantLines;
    s.replace(s.find("{HOST}"), 6, full_address);
    return s;
}

// A valid session that each test changes where it needs to. Tests that compare status texts rely
// on the name "Desk", and file() in the fixture relies on the id.
Session rdp_session() {
    Session s;
    s.id = "0b7c5a8e-4a43-4f7e-9a53-8f0d3c1d2e11";
    s.name = "Desk";
    s.protocol = Protocol::Rdp;
    s.host = "desk.example";
    s.port = 3389;
    return s;
}

// Width and height are raised to their minimum separately: 0 x 300 becomes 640 x 480, while 1600 x
// 900 stays. In full screen no size is written, even if the session holds one. A user name that is
// blank after trimming leaves its line out, whereas the host keeps its blanks and its case.
TEST(RdpFileText, MatchesTheSessionLineByLine) {
    struct Case {
        const char* why;
        std::string host, user;
        bool fullscreen;
        std::uint32_t width, height;
        std::uint16_t port;
        std::string want;
    } cases[] = {
        {"trimmed user, window of at least 640 x 480", "desk.example", "  alice \t", false, 0, 300, 3389,
         constant_lines("desk.example:3389") +
             "username:s:alice\r\nscreen mode id:i:1\r\ndesktopwidth:i:640\r\ndesktopheight:i:480\r\n"},
        {"blank user, full screen", "desk.example", "   ", true, 1920, 1080, 3389,
         constant_lines("desk.example:3389") + "screen mode id:i:2\r\nuse multimon:i:0\r\n"},
        {"empty user, larger window kept", "desk.example", "", false, 1600, 900, 3390,
         constant_lines("desk.example:3390") +
             "screen mode id:i:1\r\ndesktopwidth:i:1600\r\ndesktopheight:i:900\r\n"},
        {"host exactly as stored", " Desk.EXAMPLE ", "bob", true, 0, 0, 1,
         constant_lines(" Desk.EXAMPLE :1") + "username:s:bob\r\nscreen mode id:i:2\r\nuse multimon:i:0\r\n"},
        {"user name inner blanks kept", "h", "DOMAIN\\a b", true, 0, 0, 3389,
         constant_lines("h:3389") + "username:s:DOMAIN\\a b\r\nscreen mode id:i:2\r\nuse multimon:i:0\r\n"},
    };
    for (const auto& c : cases) {
        Session s = rdp_session();
        s.host = c.host;
        s.username = c.user;
        s.rdp_fullscreen = c.fullscreen;
        s.rdp_width = c.width;
        s.rdp_height = c.height;
        s.port = c.port;
        s.rdp_embedded = !c.fullscreen;      // plays no part
        s.rdp_store_credential = true;       // plays no part
        s.key_path = "/home/a/.ssh/id_rsa";  // nor does anything else
        // The result holds either the text or an error, so it is tested before the text is read.
        auto text = rdp_file_text(s);
        ASSERT_TRUE(text) << c.why << ": " << text.error().display();
        EXPECT_EQ(*text, c.want) << c.why;
    }
}

// The format has one setting to a line, so a host of "desk\r\nusername:s:admin" would end the
// address line and add a user name of its own. Such input is refused as a whole instead of being
// cut or cleaned up, and the error names the field at fault.
TEST(RdpFileText, RefusesLineBreaksThatWouldAddLines) {
    struct Case {
        std::string host, user;
        const char* error;
    } cases[] = {
        {"desk\r\nusername:s:admin", "", "the host name contains a line break or another control character"},
        {"desk\n", "", "the host name contains a line break or another control character"},
        {"desk", "alice\nfull address:s:evil:3389", "the user name contains a line break or another control character"},
        {"desk", "al\rice", "the user name contains a line break or another control character"},
        {"de\x01sk", "", "the host name contains a line break or another control character"},
    };
    for (const auto& c : cases) {
        Session s = rdp_session();
        s.host = c.host;
        s.username = c.user;
        auto text = rdp_file_text(s);
        ASSERT_FALSE(text) << c.host;
        EXPECT_EQ(text.error().display(), c.error);
    }
    // Line breaks around the user name are trimmed away like other blanks.
    Session s = rdp_session();
    s.username = "\r\nalice\r\n";
    // This holds because trimming comes before the check for control characters. In the other
    // order this name would be refused, as "al\rice" is above.
    ASSERT_TRUE(rdp_file_text(s));
}

class RdpLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        // The language is shared by the whole process, so the old one is kept before the change
        // and TearDown puts it back for the tests that follow.
        saved_language_ = ui_language();
        set_ui_language(UiLanguage::English);
        // The launcher places its folder under TMPDIR, so each test starts without that folder and
        // the real one of the current user is left alone.
        env_.set("TMPDIR", tmp_.path().string());
        fs::create_directories(bin_);
        // Goes to the front of PATH, so the recorder is found before a gio installed on the
        // machine.
        env_.prepend_path(bin_.string());
    }
    void TearDown() override { set_ui_language(saved_language_); }
    // The status is the exit code the recorder ends with. A later call in the same test replaces
    // the program and so changes the outcome of the next launch.
    void fake_gio(int status) { test::write_recording_program(bin_ / "gio", tmp_ / "gio.log", status); }
    // The user's id is part of the name, which gives each user a folder of their own under a
    // shared TMPDIR. For user id 0 it is "Quorvane-0".
    fs::path folder() const { return tmp_.path() / ("Quorvane-" + std::to_string(::geteuid())); }
    fs::path file() const { return folder() / (rdp_session().id + ".rdp"); }

    // Stays ahead of bin_, which is built from it: members are initialised in the order of their
    // declaration.
    TempDir tmp_{"qv-rdp"};
    fs::path bin_ = tmp_.path() / "bin";
    ScopedEnv env_;
    UiLanguage saved_language_{};
};

TEST_F(RdpLaunch, WritesThePrivateFileOpensItAndReportsSuccess) {
    fake_gio(0);
    App app;
    Session s = rdp_session();
    s.username = "alice";
    launch_rdp(app, s);
    EXPECT_EQ(app.status.status_kind, StatusKind::Success);
    EXPECT_EQ(app.status.status_text, "Remote Desktop started for Desk (" + file().string() + ")");
    EXPECT_EQ(rdp_folder(), folder());
    EXPECT_EQ(read_file(file()), *rdp_file_text(s));
    EXPECT_EQ(recorded_calls(tmp_ / "gio.log"),
              (std::vector<std::vector<std::string>>{{"open", file().string()}}));

    struct stat st{};
    // lstat looks at the entry itself, so a link in place of the folder would not pass with the
    // mode of its target.
    ASSERT_EQ(::lstat(folder().c_str(), &st), 0);
    // The mask takes in the set-id and sticky bits too, so the mode must be exactly 0700. For the
    // file below, only the bits of group and others must be clear, and the owner's are left open.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);

    // The same session again: the same file, replaced.
    s.rdp_fullscreen = false;
    s.name = "";
    launch_rdp(app, s);
    EXPECT_EQ(app.status.status_text, "Remote Desktop started for alice@desk.example (" + file().string() + ")");
    EXPECT_EQ(read_file(file()), *rdp_file_text(s));
    EXPECT_EQ(recorded_calls(tmp_ / "gio.log").size(), 2u);
}

TEST_F(RdpLaunch, InIndonesian) {
    fake_gio(0);
    set_ui_language(UiLanguage::Indonesian);
    App app;
    launch_rdp(app, rdp_session());
    EXPECT_EQ(app.status.status_text, "Remote Desktop dijalankan untuk Desk (" + file().string() + ")");
    // With exit status 3, as with 4 in the test below, the launcher reports that no app handles
    // the file.
    fake_gio(3);
    launch_rdp(app, rdp_session());
#ifdef __APPLE__
    EXPECT_EQ(app.status.status_text,
              "RDP gagal: Tidak ada aplikasi untuk berkas .rdp. Pasang \"Windows App\" dari Mac App Store.");
#else
    EXPECT_EQ(app.status.status_text,
              "RDP gagal: Tidak ada aplikasi untuk berkas .rdp. Pasang aplikasi RDP (misalnya Remmina) dan pilih "
              "aplikasi itu untuk berkas .rdp.");
#endif
}

TEST_F(RdpLaunch, NoHandlerForRdpFiles) {
    fake_gio(4);
    App app;
    launch_rdp(app, rdp_session());
    EXPECT_EQ(app.status.status_kind, StatusKind::Error);
#ifdef __APPLE__
    EXPECT_EQ(app.status.status_text,
              "RDP failed: No app opens .rdp files. Install \"Windows App\" from the Mac App Store.");
#else
    EXPECT_EQ(app.status.status_text,
              "RDP failed: No app opens .rdp files. Install an RDP app (such as Remmina) and choose it for .rdp "
              "files.");
#endif
    // The file is written before the opener runs and is kept when the opener fails.
    EXPECT_TRUE(fs::exists(file()));
}

TEST_F(RdpLaunch, AnOpenerThatCannotStart) {
    // Replaces the whole PATH, so a gio installed on the machine cannot be found either. The error
    // then comes from starting the program and not from its exit status.
    env_.set("PATH", bin_.string());  // holds no gio
    App app;
    launch_rdp(app, rdp_session());
    EXPECT_EQ(app.status.status_kind, StatusKind::Error);
    EXPECT_EQ(app.status.status_text, "RDP failed: starting the RDP app: cannot start gio: No such file or directory");
}

TEST_F(RdpLaunch, ALineBreakInTheHostWritesNothing) {
    fake_gio(0);
    App app;
    Session s = rdp_session();
    s.host = "desk\r\nusername:s:admin";
    launch_rdp(app, s);
    EXPECT_EQ(app.status.status_kind, StatusKind::Error);
    EXPECT_EQ(app.status.status_text,
              "RDP failed: writing the .rdp file: the host name contains a line break or another control character");
    // The text is checked before anything is written or started, so neither the file nor a call to
    // gio may exist.
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_TRUE(recorded_calls(tmp_ / "gio.log").empty());
}

TEST_F(RdpLaunch, AnIdThatIsNoFileName) {
    fake_gio(0);
    App app;
    Session s = rdp_session();
    // Joined to the folder's path, this id would lead two levels up and out of the folder. It is
    // refused before the opener is called.
    s.id = "../../escape";
    launch_rdp(app, s);
    EXPECT_EQ(app.status.status_text, "RDP failed: writing the .rdp file: the session id cannot be a file name");
    EXPECT_TRUE(recorded_calls(tmp_ / "gio.log").empty());
}

TEST_F(RdpLaunch, AFolderLinkPlantedByAnotherUserIsNotFollowed) {
    fake_gio(0);
    TempDir elsewhere("qv-rdp-target");
    // The link takes the place of the folder before the launcher runs. Its target is a real folder
    // that could be written to, so the empty target at the end shows that the link was refused and
    // not merely unusable.
    fs::create_directory_symlink(elsewhere.path(), folder());
    App app;
    launch_rdp(app, rdp_session());
    EXPECT_EQ(app.status.status_kind, StatusKind::Error);
    EXPECT_EQ(app.status.status_text,
              "RDP failed: writing the .rdp file: " + folder().string() + " is a symbolic link, not a folder");
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST_F(RdpLaunch, AFolderOfAnotherUserIsRefused) {
    fake_gio(0);
    fs::create_directory(folder());
    // Giving a folder to another owner needs root, so the test stops here when run without it.
    // Otherwise the folder would still be ours and the launch would succeed.
    ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0) << "the tests run as root";
    App app;
    launch_rdp(app, rdp_session());
    EXPECT_EQ(app.status.status_text,
              "RDP failed: writing the .rdp file: the folder " + folder().string() + " belongs to another user");
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(RdpLaunch, AnOpenFolderOfOursIsMadePrivate) {
    fake_gio(0);
    fs::create_directory(folder());
    // Set explicitly because create_directory is subject to the umask, which would usually remove
    // some of these bits. Our own folder is narrowed from 0777 to 0700 and then used, unlike one
    // with a different owner, which is refused.
    fs::permissions(folder(), fs::perms(0777));
    App app;
    launch_rdp(app, rdp_session());
    EXPECT_EQ(app.status.status_kind, StatusKind::Success) << app.status.status_text;
    struct stat st{};
    ASSERT_EQ(::stat(folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(RdpLaunch, AFileLinkInTheFolderIsNotFollowed) {
    fake_gio(0);
    fs::create_directory(folder());
    // The folder already has the mode the launcher wants, which leaves the link as the one thing
    // that can make the launch fail.
    fs::permissions(folder(), fs::perms(0700));
    const fs::path target = tmp_ / "target";
    test::write_file(target, "untouched");
    fs::create_symlink(target, file());
    App app;
    launch_rdp(app, rdp_session());
    EXPECT_EQ(app.status.status_kind, StatusKind::Error);
    EXPECT_EQ(app.status.status_text, "RDP failed: writing the .rdp file: Too many levels of symbolic links");
    // The error alone would not show this: the target must not have been emptied or overwritten
    // before the launch failed.
    EXPECT_EQ(read_file(target), "untouched");
}

// The file's path is added after these two words, which is why the recorder, listing arguments
// without the program's name, shows "open" and then the path.
TEST(RdpOpener, IsGioOpenOnLinux) { EXPECT_EQ(rdp_opener(), (std::vector<std::string>{"gio", "open"})); }

}  // namespace
}  // namespace qv
