// The Files panel end to end in the real window on Xvfb against the sshd
// fixture: the path line typed, an upload picked in the (scripted) dialog,
// a rename in the name line, a download over an existing local file, a
// delete answered in the panel, and a remote edit whose "editor" (the
// desktop's plain-text default, pointed at a script) changes the copy, which
// then reaches the server. Photographs in both languages of a listing with
// folders, links and a name that is not UTF-8, and of a transfer and an edit
// in each state (screenshots/ in the build folder).

#include <gtest/gtest.h>
#include <imgui.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <tuple>

#include "app/app.h"
#include "app/sidebar/side_panel.h"
#include "child_process.h"
#include "core/language.h"
#include "app_test_util.h"
#include "driven_app.h"
#include "secret_service.h"
#include "session/keychain.h"
#include "sshd.h"
#include "xvfb.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DrivenApp;

using test::centre_of;

// The calls the dialog script logged: each argument ended by a NUL, each call by "--\n".
std::vector<std::vector<std::string>> dialog_calls(const fs::path& log) {
    std::vector<std::vector<std::string>> calls;
    // No log file means that the dialog has not been run, so there are no calls.
    if (!fs::exists(log)) return calls;
    const std::string text = test::read_file(log);
    std::vector<std::string> current;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The separator is tested before an argument is read. An option such as "--title=x" is not
        // mistaken for it, because its third character is not a line break. For example "a", NUL,
        // "b", NUL, "--\n" gives one call with the arguments a and b.
        if (text.compare(pos, 3, "--\n") == 0) {
            // Hands over the finished call and leaves current empty for the next one.
            calls.push_back(std::exchange(current, {}));
            pos += 3;
            continue;
        }
        const std::size_t nul = text.find('\0', pos);
        // An argument without its closing NUL is still being written, so reading stops there.
        // Arguments not yet followed by a separator are not returned as a call either.
        if (nul == std::string::npos) break;
        current.push_back(text.substr(pos, nul - pos));
        pos = nul + 1;
    }
    return calls;
}

// The macro is a string literal, joined with the folder name at compile time.
const fs::path kScreenshots = QV_BINARY_DIR "/screenshots";

// home_ plays the user's machine and remote_ a folder on the server. The server can reach the same
// file system as the test, so results on the remote side are checked by reading the files
// directly.
class FilesPanelWindow : public test::OnScreen, protected test::DrivenWindow, public ::testing::Test {
protected:
    // One secret service serves the whole suite; each test only points its environment at that
    // service's bus.
    static void SetUpTestSuite() { keyring_ = std::make_unique<test::SecretServiceFixture>(); }
    static void TearDownTestSuite() { keyring_.reset(); }

    void SetUp() override {
        set_ui_language(UiLanguage::English);
        start_display(home_.path(), kScreenshots);
        env_.set("DBUS_SESSION_BUS_ADDRESS", keyring_->bus_address());
        env_.set("TMPDIR", (home_ / "tmp").string());
        fs::create_directories(home_ / "tmp");
        // No VS Code: a double click uses the text editor, which is ours.
        env_.set("PATH", "/usr/bin:/bin:/usr/sbin:/sbin");
        env_.set("XDG_CONFIG_HOME", (home_ / ".config").string());
        env_.set("XDG_DATA_HOME", (home_ / ".local" / "share").string());
        // Both system-wide search paths lead into the test's home, to folders that are not created
        // here, so the machine's own applications and defaults cannot compete with the editor set
        // up below.
        env_.set("XDG_DATA_DIRS", (home_ / "system").string());
        env_.set("XDG_CONFIG_DIRS", (home_ / "system-config").string());
        // Desktops may have a mimeapps.list of their own that is read before the general one. With
        // no current desktop named, the file written below decides.
        env_.unset("XDG_CURRENT_DESKTOP");
        fs::create_directories(home_ / "Downloads");
        fs::create_directories(home_ / ".local" / "share" / "applications");
        fs::create_directories(home_ / ".config");
        test::write_file(home_ / ".config" / "mimeapps.list", "[Default Applications]\ntext/plain=qv-editor.desktop\n");
        // The "editor" adds a line to the file it is given, as a save would.
        test::write_file(home_ / "editor.sh", "#!/bin/sh\nsleep 0.3\nprintf 'edited\\n' >> \"$1\"\n", 0755);
        // %f stands for one file path, which the script receives as its first argument.
        test::write_file(home_ / ".local" / "share" / "applications" / "qv-editor.desktop",
                         "[Desktop Entry]\nType=Application\nName=Editor\nExec=" + (home_ / "editor.sh").string() +
                             " %f\nMimeType=text/plain;\n");
        // The dialog answers what the test put in place and logs how it was asked.
        test::write_file(home_ / "dialog.sh",
                         "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> '" + (home_ / "dialog.log").string() +
                             "'; done\nprintf -- '--\\n' >> '" + (home_ / "dialog.log").string() +
                             "'\ncat '" + (home_ / "dialog-answer").string() + "'\n",
                         0755);
        // Names the program that is run in place of a real file dialog. It has to be set before
        // the app opens one.
        env_.set("QUORVANE_DIALOG_PROGRAM", (home_ / "dialog.sh").string());

        // The server works on the files as this user, so the ids are needed before the first
        // make_remote_ call, which hands each new item over to them.
        const passwd* pw = ::getpwnam(sshd_.user().c_str());
        ASSERT_NE(pw, nullptr);
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
        remote_ = remote_root_.path() / "box";
        make_remote_folder(remote_);
        make_remote_folder(remote_ / "docs");
        make_remote_file(remote_ / "notes.txt", "hello\n");
        // The byte 0xE9 makes this name invalid as UTF-8, for the listing in the photographs.
        make_remote_file(remote_ / std::string("caf\xe9 menu.txt"), "latin-1 name\n");
        make_remote_file(remote_ / "report.pdf", std::string(150000, 'p'));
        // The targets are relative and are resolved from the folder that holds the link, so both
        // links stay inside remote_.
        fs::create_directory_symlink("docs", remote_ / "docs-link");
        fs::create_symlink("notes.txt", remote_ / "notes-link");
        // lchown changes the link itself, where chown would follow it and change the target
        // instead.
        ASSERT_EQ(::lchown((remote_ / "docs-link").c_str(), uid_, gid_), 0);
        ASSERT_EQ(::lchown((remote_ / "notes-link").c_str(), uid_, gid_), 0);
        // The enclosing directory is handed over last; without rights on it the server's user
        // might not get through to the box folder inside.
        ASSERT_EQ(::chown(remote_root_.path().c_str(), uid_, gid_), 0);

        session_.id = "files-e2e";
        session_.name = "fixture";
        session_.host = sshd_.host();
        session_.port = static_cast<std::uint16_t>(sshd_.port());
        session_.username = sshd_.user();
        session_.auth = AuthMethod::Password;
        // The password is filed under the session's id, which must therefore be set first. The bus
        // address above must be set too, or it would go to another keyring.
        ASSERT_TRUE(store_session_password(session_.id, sshd_.password()));
    }
    void TearDown() override { set_ui_language(UiLanguage::English); }

    void make_remote_folder(const fs::path& p) {
        // Missing parents are created as well, but only p itself changes owner.
        fs::create_directories(p);
        ASSERT_EQ(::chown(p.c_str(), uid_, gid_), 0);
    }
    void make_remote_file(const fs::path& p, const std::string& text) {
        test::write_file(p, text);
        ASSERT_EQ(::chown(p.c_str(), uid_, gid_), 0);
    }
    // Must be called before the click that opens the dialog, because the script prints the file as
    // it stands at that moment.
    void answer_dialog(const std::string& text) { test::write_file(home_ / "dialog-answer", text); }

    void xdotool(const std::vector<std::string>& args) { test::xdotool(x_, args); }
    // The point is relative to the window, as the layout's rectangles are, and fractions of a
    // pixel are cut off.
    void move_to(const std::string& window, ImVec2 p) {
        xdotool({"mousemove", "--window", window, std::to_string(static_cast<int>(p.x)),
                 std::to_string(static_cast<int>(p.y))});
        settle();
    }
    // These are X button numbers, 1 for left and 3 for right, unlike the 0 and 1 that ImGui uses.
    // With times set to 2 the presses come 90 ms apart, well within ImGui's default double-click
    // time of 0.3 s.
    void click(const std::string& window, ImVec2 p, int button = 1, int times = 1) {
        move_to(window, p);
        xdotool({"click", "--repeat", std::to_string(times), "--delay", "90", std::to_string(button)});
        settle();
    }
    // Runs three empty steps on the main thread first, so that the app moves on past the last
    // input, then copies the layout there. The copy belongs to the caller and does not follow
    // later frames, so it is fetched again after each change.
    static FilesPanelLayout files(DrivenApp& app, GuiContext ctx) {
        for (int i = 0; i < 3; ++i) app.on_main(ctx, [](App&) {});
        return app.on_main(ctx, [](App&) { return last_side_panel_layout().files; });
    }
    // The pointer leads into the layout passed in. It is void once that variable is given a new
    // layout, so each use below looks the row up again.
    static const FilesPanelLayout::Row* row(const FilesPanelLayout& l, const std::string& path) {
        for (const auto& r : l.rows)
            if (r.path == path) return &r;
        return nullptr;
    }
    static const FilesPanelLayout::MenuItem* item(const FilesPanelLayout& l, const std::string& label) {
        for (const auto& m : l.menu)
            if (m.label == label) return &m;
        return nullptr;
    }
    // The check runs on the main thread, where the app's state may be read and changed, and is
    // repeated until it is true or the time is up.
    bool wait(DrivenApp& app, GuiContext ctx, const std::function<bool(App&)>& check,
              std::chrono::milliseconds timeout = 30s) {
        return test::wait_on_main(app, ctx, check, timeout);
    }
    // Looks at the entries the browser holds now, so it turns true only after a listing with that
    // name has arrived. It expects the first tab to exist.
    static bool listed(App& a, const std::string& name) {
        for (const auto& e : a.panes.tabs[0].sftp.entries)
            if (e.name == name) return true;
        return false;
    }
    // Text for failure messages. It may be asked for when a wait ran out before a tab was opened,
    // hence the first line.
    static std::string describe(App& a) {
        if (a.panes.tabs.empty()) return "(no tab)";
        const SftpBrowser& b = a.panes.tabs[0].sftp;
        std::string out = "folder " + b.current_folder + "; error " + b.error.value_or("-") + "; notice " +
                          b.notice.value_or("-") + "; entries";
        for (const auto& e : b.entries) out += " " + e.name;
        return out;
    }
    // Counting colours catches a photograph of a blank or barely drawn window; it says nothing
    // about whether the layout is right.
    void shot(const std::string& name, const std::string& window) {
        const fs::path png = kScreenshots / name;
        x_.screenshot(png, window);
        EXPECT_GT(test::image_stats(png).distinct_colours, 20u) << name;
    }

    static inline std::unique_ptr<test::SecretServiceFixture> keyring_;
    test::SshdFixture sshd_;
    test::TempDir home_{"qv-files-window"};
    test::TempDir remote_root_{"qv-files-remote"};
    fs::path remote_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    Session session_;
};

// One long session in which the steps build on each other: the uploaded file is the one renamed,
// then downloaded, then deleted, and the transfer and edit records of earlier steps are still
// there in later ones.
TEST_F(FilesPanelWindow, UploadRenameDownloadDeleteAndEditAgainstTheServer) {
    const fs::path sessions = home_ / "lib" / "sessions.json";
    const std::string box = remote_.string();
    auto ran = test::run_driven(
        x_, AppOptions{.workers = 2, .start_update_thread = false, .sessions_path = sessions},
        [&](App& app) {
            EXPECT_TRUE(upsert_session(app.store, clone_session(session_)));
            app.sidebar.side_panel_width = 380.0f;
        },
        [&](DrivenApp& app, GuiContext ctx, const std::string& window) {
            drive(app, ctx);
            // The connection is asked for through the request queue, on the main thread, with a
            // copy of the stored session.
            app.on_main(ctx, [](App& a) { a.requests.push(ConnectRequest{clone_session(a.store.sessions[0])}); });
            ASSERT_TRUE(wait(app, ctx, [](App& a) {
                if (a.panes.tabs.empty() || !a.panes.tabs[0].host_key_prompt) return false;
                // The check answers the question as well as waiting for it. Sending uses the reply
                // up, so the prompt is removed straight after, and returning true ends the wait
                // before it could run again.
                std::move(a.panes.tabs[0].host_key_prompt->reply).send(HostKeyDecision::ConnectOnce);
                a.panes.tabs[0].host_key_prompt.reset();
                return true;
            })) << "no host-key question";
            // Ready switches the side panel to Files and lists the start folder.
            ASSERT_TRUE(wait(app, ctx, [](App& a) {
                return !a.panes.tabs.empty() && a.sidebar.side_panel == SidePanelView::Files &&
                       a.panes.tabs[0].sftp.availability.ready() && !a.panes.tabs[0].sftp.loading;
            })) << app.on_main(ctx, describe);

            // The path line, typed.
            FilesPanelLayout l = files(app, ctx);
            click(window, centre_of(l.path_field));
            // Selects the old path, so that the typed one replaces it instead of being added to
            // it.
            test::hold_key(x_, app, ctx, "ctrl+a");
            xdotool({"type", "--delay", "10", box});
            // The keys arrive over several frames. Return is held back until the whole path is in
            // the field, or a part of it would be opened.
            ASSERT_TRUE(wait(app, ctx, [&](App& a) { return a.panes.tabs[0].sftp.path_text == box; }))
                << app.on_main(ctx, [](App& a) { return a.panes.tabs[0].sftp.path_text; });
            test::hold_key(x_, app, ctx, "Return");
            // The folder and one of its entries are both awaited, so that the rows are there
            // before the layout is read.
            ASSERT_TRUE(wait(app, ctx, [&](App& a) {
                return a.panes.tabs[0].sftp.current_folder == box && listed(a, "docs");
            })) << app.on_main(ctx, describe);
            l = files(app, ctx);
            ASSERT_NE(row(l, box + "/docs-link"), nullptr);
            shot("files-panel-listing-en.png", window);
            // The language is switched on the main thread, and files() then lets the panel be
            // drawn in it before the photograph is taken.
            app.on_main(ctx, [](App&) { set_ui_language(UiLanguage::Indonesian); });
            files(app, ctx);
            shot("files-panel-listing-id.png", window);
            app.on_main(ctx, [](App&) { set_ui_language(UiLanguage::English); });

            // A file's menu: VS Code is not installed here.
            for (const auto& [lang, tag, vs_code] :
                 {std::tuple{UiLanguage::English, "en", "Edit with VS Code"},
                  std::tuple{UiLanguage::Indonesian, "id", "Sunting dengan VS Code"}}) {
                app.on_main(ctx, [lang = lang](App&) { set_ui_language(lang); });
                l = files(app, ctx);
                // The row is found by path, which is the same in both languages; only the label of
                // the menu entry differs.
                click(window, centre_of(row(l, box + "/notes.txt")->rect), 3);
                l = files(app, ctx);
                ASSERT_NE(item(l, vs_code), nullptr);
                EXPECT_FALSE(item(l, vs_code)->enabled);
                move_to(window, centre_of(item(l, vs_code)->rect));
                files(app, ctx);
                shot(std::string("files-panel-menu-") + tag + ".png", window);
                // A click outside closes the menu.
                click(window, ImVec2(l.list.min.x + 20.0f, l.list.max.y - 10.0f));
                // The menu has to be gone before the next round, whose right click would otherwise
                // meet the open one.
                ASSERT_TRUE(files(app, ctx).menu.empty());
            }
            app.on_main(ctx, [](App&) { set_ui_language(UiLanguage::English); });

            // Upload through the dialog.
            test::write_file(home_ / "upload me.txt", "uploaded bytes\n");
            answer_dialog((home_ / "upload me.txt").string() + "\n");
            l = files(app, ctx);
            click(window, centre_of(l.upload));
            // Waits for the end of the transfer and for the new listing, since the rename below
            // needs the row and not just the file.
            ASSERT_TRUE(wait(app, ctx, [](App& a) {
                const auto& t = a.panes.tabs[0].sftp.transfers;
                return !t.empty() && !t.back().outcome.running() && listed(a, "upload me.txt");
            })) << app.on_main(ctx, describe);
            // A transfer that is no longer running may also have failed, so success is asked for
            // separately.
            EXPECT_TRUE(app.on_main(ctx, [](App& a) {
                return std::holds_alternative<TransferOutcome::Succeeded>(
                    a.panes.tabs[0].sftp.transfers.back().outcome.value);
            }));
            EXPECT_EQ(test::read_file(remote_ / "upload me.txt"), "uploaded bytes\n");

            // Rename in the name line.
            l = files(app, ctx);
            ASSERT_NE(row(l, box + "/upload me.txt"), nullptr);
            click(window, centre_of(row(l, box + "/upload me.txt")->rect), 3);
            l = files(app, ctx);
            ASSERT_NE(item(l, "Rename"), nullptr);
            click(window, centre_of(item(l, "Rename")->rect));
            ASSERT_TRUE(wait(app, ctx, [](App& a) { return a.panes.tabs[0].sftp.name_entry.has_value(); }));
            // The line opens with the old name in it; selecting it all lets the typed name take
            // its place.
            test::hold_key(x_, app, ctx, "ctrl+a");
            xdotool({"type", "--delay", "10", "renamed.txt"});
            ASSERT_TRUE(wait(app, ctx, [](App& a) {
                auto& line = a.panes.tabs[0].sftp.name_entry;
                return line && line->text() == "renamed.txt";
            }));
            test::hold_key(x_, app, ctx, "Return");
            // Both halves are needed: the new name must be there and the old one gone, which only
            // a listing made after the rename can show.
            ASSERT_TRUE(wait(app, ctx, [](App& a) { return listed(a, "renamed.txt") && !listed(a, "upload me.txt"); }))
                << app.on_main(ctx, describe);
            EXPECT_EQ(test::read_file(remote_ / "renamed.txt"), "uploaded bytes\n");

            // Download over a file that is already there.
            test::write_file(home_ / "Downloads" / "renamed.txt", "an older file, longer than the new one\n");
            answer_dialog((home_ / "Downloads" / "renamed.txt").string() + "\n");
            // Forgets the upload's call, so that the log holds the download's alone and the count
            // of one below is exact.
            fs::remove(home_ / "dialog.log");
            l = files(app, ctx);
            click(window, centre_of(row(l, box + "/renamed.txt")->rect));
            l = files(app, ctx);
            ASSERT_TRUE(l.download_enabled);
            click(window, centre_of(l.download));
            ASSERT_TRUE(wait(app, ctx, [](App& a) {
                const auto& t = a.panes.tabs[0].sftp.transfers;
                // The size is checked because the finished upload is still in the list. Without
                // it, back() could be that upload and the wait would end before the download had
                // begun.
                return t.size() == 2 && !t.back().outcome.running();
            })) << app.on_main(ctx, describe);
            EXPECT_EQ(test::read_file(home_ / "Downloads" / "renamed.txt"), "uploaded bytes\n");
            const auto calls = dialog_calls(home_ / "dialog.log");
            ASSERT_EQ(calls.size(), 1u);
            const auto& args = calls[0];
            // The question about overwriting is left to the dialog, so the option must be among
            // the arguments it was given.
            EXPECT_NE(std::find(args.begin(), args.end(), "--confirm-overwrite"), args.end());
            EXPECT_NE(std::find(args.begin(), args.end(), "--title=Save from the server"), args.end());
            // The upload's folder is the last local one now.
            EXPECT_NE(std::find(args.begin(), args.end(), "--filename=" + home_.path().string() + "/renamed.txt"),
                      args.end());

            // Delete, answered in the panel.
            l = files(app, ctx);
            click(window, centre_of(row(l, box + "/renamed.txt")->rect), 3);
            l = files(app, ctx);
            ASSERT_NE(item(l, "Delete"), nullptr);
            click(window, centre_of(item(l, "Delete")->rect));
            l = files(app, ctx);
            // A width above zero shows that the question is on the panel; the file is still
            // untouched at this point.
            ASSERT_GT(l.delete_button.width(), 0.0f);
            click(window, centre_of(l.delete_button));
            // Waits until the listing has lost the name, then looks for the file on the disk
            // itself.
            ASSERT_TRUE(wait(app, ctx, [](App& a) { return !listed(a, "renamed.txt"); })) << app.on_main(ctx, describe);
            EXPECT_FALSE(fs::exists(remote_ / "renamed.txt"));

            // An edit: the editor's change reaches the server.
            l = files(app, ctx);
            // A double click with the left button. It sets off the whole chain: the file is
            // fetched, the default editor is started on the copy, the script adds its line and the
            // changed copy is sent back.
            click(window, centre_of(row(l, box + "/notes.txt")->rect), 1, 2);
            ASSERT_TRUE(wait(
                app, ctx,
                [](App& a) {
                    const auto& e = a.panes.tabs[0].sftp.edits;
                    // Saved is reached only at the end of that chain, which includes the start of
                    // another program, hence the longer limit of 60 s.
                    return !e.empty() && std::holds_alternative<RemoteEditState::Saved>(e.back().state.value);
                },
                60s))
                << app.on_main(ctx, describe);
            EXPECT_EQ(test::read_file(remote_ / "notes.txt"), "hello\nedited\n");
            // An error left behind by one of the steps so far would show here.
            EXPECT_EQ(app.on_main(ctx, [](App& a) { return a.panes.tabs[0].sftp.error; }), std::nullopt);

            // A transfer in progress, a failed one, and an edit in every state, photographed.
            app.on_main(ctx, [&](App& a) {
                // These records are made up and no worker stands behind them. Their ids, 90 to 95,
                // keep away from the low ones of the real transfers and edits. The first stands at
                // 3 of 8 MiB, 37.5 percent.
                SftpBrowser& b = a.panes.tabs[0].sftp;
                b.transfers.push_back(Transfer{"backup.tar", box, {}, 90, 3 * 1024 * 1024, 8 * 1024 * 1024, true});
                b.transfers.push_back(Transfer{"access.log", "", TransferOutcome{TransferOutcome::Failed{"Permission denied"}},
                                               91, 0, 4096, false});
                b.edits.push_back(RemoteEdit{{RemoteEditState::UploadFailed{"writing app.ini: No space left on device"}},
                                             "app.ini", box + "/app.ini", "/tmp/x/app.ini", 93, ExternalEditor::TextEdit});
                b.edits.push_back(RemoteEdit{{RemoteEditState::Editing{}}, "main.c", box + "/main.c", "/tmp/x/main.c",
                                             94, ExternalEditor::VsCode});
                b.edits.push_back(RemoteEdit{{RemoteEditState::Opening{}}, "big.csv", box + "/big.csv",
                                             "/tmp/x/big.csv", 95, ExternalEditor::TextEdit});
            });
            files(app, ctx);
            shot("files-panel-activity-en.png", window);
            app.on_main(ctx, [](App&) { set_ui_language(UiLanguage::Indonesian); });
            files(app, ctx);
            shot("files-panel-activity-id.png", window);
            app.on_main(ctx, [](App&) { set_ui_language(UiLanguage::English); });

            // Stop on the real edit (the oldest row shown): no further uploads.
            l = files(app, ctx);
            // The real edit and the three made-up ones just fill the four rows the panel shows;
            // one more would push the real one, the oldest, out of sight.
            ASSERT_EQ(l.edits.size(), 4u);
            ASSERT_GT(l.edits[3].stop.width(), 0.0f);
            click(window, centre_of(l.edits[3].stop));
            // The layout lists edits newest first and the browser oldest first, so row 3 there is
            // edits[0] here.
            ASSERT_TRUE(wait(app, ctx, [](App& a) { return a.panes.tabs[0].sftp.edits[0].state.stopped(); }));
            files(app, ctx);
            shot("files-panel-stopped-en.png", window);
            app.on_main(ctx, [](App&) { set_ui_language(UiLanguage::Indonesian); });
            files(app, ctx);
            shot("files-panel-stopped-id.png", window);
            app.on_main(ctx, [](App&) { set_ui_language(UiLanguage::English); });
        });
    // Reports an error returned by the run itself, in its own words; failed checks inside the
    // steps are recorded separately by the test framework.
    ASSERT_TRUE(ran) << ran.error().display();
}

}  // namespace
}  // namespace qv
