// The SSH key generator window: in headless frames its rules (the red line
// and the disabled Generate, the spinner and the RSA note, the close button,
// copy), and in the real window on Xvfb photographs during an RSA run and
// after it, in both languages, with the clipboard and a save.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "../app/app_test_util.h"
#include "../app/driven_app.h"
#include "app/app.h"
#include "app/startup.h"
#include "app/tools/key_generator_window.h"
#include "core/language.h"
#include "tools/key_generator.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::centre_of;

// QV_BINARY_DIR is glued on by literal concatenation, so it must expand to a string literal.
const fs::path kScreenshots = QV_BINARY_DIR "/screenshots";

// ImGui starts the id hash afresh at "###", so this short name finds the window whichever title
// stands before it. The result is null until the current context has shown the window once.
ImGuiWindow* key_window() { return ImGui::FindWindowByName("###tool-7"); }

// ---- headless frames -------------------------------------------------------

class KeyGeneratorView : public ::testing::Test {
protected:
    // The language is shared by the whole process, so it is put back here even when an ASSERT has
    // ended the test early.
    void TearDown() override { set_ui_language(UiLanguage::English); }
    void frame() {
        gui_.frame([&] { show_key_generator_window(app_, gui_.ctx()); });
    }
    // A zero width means the layout holds no such control. The ASSERT then returns from this
    // helper alone, and the calling test goes on. The click draws frames of its own, so the layout
    // read afterwards is already newer than the one that supplied the rectangle.
    void click(const PanelRect& r) {
        ASSERT_GT(r.width(), 0.0f) << "not drawn";
        gui_.click(centre_of(r), [&] { show_key_generator_window(app_, gui_.ctx()); });
    }
    // Valid only between emplace() and the closing of the window, because the optional is
    // dereferenced unchecked. Call it again after another emplace() instead of keeping the
    // reference.
    KeyGeneratorState& state() { return *app_.tools.key_generator_tool; }
    // Frames until the running generation's outcome is shown.
    void wait_for_outcome() {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // Nothing else draws in a headless test, so the loop has to run frames itself for the
        // window to notice that the worker has finished and drop the job. The deadline keeps a
        // stuck worker from hanging the suite.
        while (state().job && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            frame();
        }
        ASSERT_FALSE(state().job) << "the generation did not end";
        // One more frame, so that the layout the caller reads next was drawn from start to end
        // without a job.
        frame();
    }

    // Declared before app_, so it is built first and destroyed last: the App goes away while the
    // GUI still exists.
    test::HeadlessGui gui_;
    App app_;
};

// A plain TEST, since each language needs a GUI and an App of its own; the fixture would carry one
// window, with its remembered size, through both passes.
TEST(KeyGeneratorWindow, HasTheToolsTitleAndSize) {
    for (UiLanguage language : {UiLanguage::English, UiLanguage::Indonesian}) {
        set_ui_language(language);
        test::HeadlessGui gui;  // a fresh run: the window is shown for the first time
        App app;
        app.tools.key_generator_tool.emplace();
        gui.frame([&] { show_key_generator_window(app, gui.ctx()); });
        ImGuiWindow* w = key_window();
        ASSERT_NE(w, nullptr);
        // Name keeps the full string with its "###" part, so this checks the translated title and
        // the unchanged id together.
        EXPECT_EQ(std::string(w->Name), language == UiLanguage::English ? "SSH key generator###tool-7"
                                                                       : "Pembuat SSH key###tool-7");
        EXPECT_EQ(w->Size.x, 600.0f);
        EXPECT_EQ(w->Size.y, 420.0f);
    }
    set_ui_language(UiLanguage::English);
}

// Two empty passphrases count as equal, so a key without one may be made. The test then writes the
// state directly: "secret" against "" differs, "secret" against "secret" does not. A frame must
// follow each change, as the layout tells only what was last drawn.
TEST_F(KeyGeneratorView, DifferingPassphrasesShowTheRedLineAndHoldGenerate) {
    app_.tools.key_generator_tool.emplace();
    frame();
    auto layout = last_key_generator_layout();
    EXPECT_FALSE(layout.differ_line);
    EXPECT_TRUE(layout.generate_enabled);

    state().passphrase = "secret";
    frame();
    layout = last_key_generator_layout();
    EXPECT_TRUE(layout.differ_line);
    EXPECT_FALSE(layout.generate_enabled);
    // The disabled button still has a rectangle, otherwise click() would fail with "not drawn".
    // The press really lands on it and must be ignored.
    click(layout.generate);
    EXPECT_FALSE(state().job) << "a disabled Generate starts nothing";

    state().passphrase_repeat = "secret";
    frame();
    layout = last_key_generator_layout();
    EXPECT_FALSE(layout.differ_line);
    EXPECT_TRUE(layout.generate_enabled);
}

// The key type is taken when Generate is pressed. Later changes to the form move the note but must
// not reach the key already being made.
TEST_F(KeyGeneratorView, TheRsaNoteFollowsTheFormWhileTheRunGoesOn) {
    app_.tools.key_generator_tool.emplace();
    state().key_type = KeyType::Rsa4096;
    state().comment = "ana@laptop";
    frame();
    click(last_key_generator_layout().generate);
    ASSERT_TRUE(state().job);
    // The frame of the click already shows the run; the next holds Generate.
    auto layout = last_key_generator_layout();
    EXPECT_TRUE(layout.spinner);
    EXPECT_TRUE(layout.rsa_note);
    frame();
    layout = last_key_generator_layout();
    EXPECT_TRUE(layout.spinner);
    EXPECT_FALSE(layout.generate_enabled);

    // Ed25519 chosen during the run: the note goes, the RSA key still comes.
    click(layout.ed25519);
    EXPECT_EQ(state().key_type, KeyType::Ed25519);
    // The run may have ended within the frames of the click, so the spinner and the missing note
    // are checked only while the job exists.
    if (state().job) {
        layout = last_key_generator_layout();
        EXPECT_TRUE(layout.spinner);
        EXPECT_FALSE(layout.rsa_note);
    }
    wait_for_outcome();
    ASSERT_TRUE(state().result);
    EXPECT_EQ(state().result->key_type, KeyType::Rsa4096);
    layout = last_key_generator_layout();
    EXPECT_FALSE(layout.spinner);
    EXPECT_TRUE(layout.result_shown);
    EXPECT_TRUE(layout.generate_enabled);
    // "SHA256 " is 7 characters. A SHA-256 digest of 32 bytes is 256 bits, which at 6 bits a
    // character takes 43 characters of base64 without padding.
    EXPECT_EQ(layout.fingerprint_line.size(), 7u + 43u);
    // The pair's fingerprint begins with "SHA256:", also 7 characters. substr(7) drops it, because
    // the window shows a blank in place of the colon.
    EXPECT_EQ(layout.fingerprint_line, "SHA256 " + state().result->fingerprint.substr(7));
}

TEST_F(KeyGeneratorView, GenerateHidesThePairAndTheOldStatusStaysUntilTheNewPairComes) {
    app_.tools.key_generator_tool.emplace();
    frame();
    click(last_key_generator_layout().generate);
    wait_for_outcome();
    ASSERT_TRUE(state().result);
    const std::string first = state().result->public_key;

    // Set by hand in place of a real save; no such files are needed, only a text that can be
    // recognised later.
    state().status = KeyGeneratorStatus{"Saved a and a.pub.", true};
    click(last_key_generator_layout().generate);
    // Holds at either speed: a run still going has no result, and a run already over has no job.
    // Only the two together would mean that the old pair stayed on show.
    EXPECT_FALSE(state().result && state().job) << "no pair on show while the next one is made";
    if (state().job) {
        EXPECT_EQ(last_key_generator_layout().status, "Saved a and a.pub.");
    }
    wait_for_outcome();
    ASSERT_TRUE(state().result);
    EXPECT_NE(state().result->public_key, first);
    // The arrival of the new pair clears the status, which spoke of the old one.
    EXPECT_FALSE(state().status);
}

TEST_F(KeyGeneratorView, CopyPutsTheLineWithoutALineFeedOnTheClipboard) {
    for (UiLanguage language : {UiLanguage::English, UiLanguage::Indonesian}) {
        set_ui_language(language);
        // A new state on each pass also drops the status of the pass before, so the check below
        // can be met only by this pass's copy.
        app_.tools.key_generator_tool.emplace();
        // A made-up pair is enough, as copying needs no generation.
        state().result = GeneratedKeyPair{"k\n", "ssh-ed25519 AAAA me@host", "SHA256:x", KeyType::Ed25519};
        frame();
        click(last_key_generator_layout().copy);
        EXPECT_STREQ(ImGui::GetClipboardText(), "ssh-ed25519 AAAA me@host");
        ASSERT_TRUE(state().status);
        EXPECT_TRUE(state().status->ok);
        EXPECT_EQ(state().status->text,
                  language == UiLanguage::English ? "Public key copied." : "Public key disalin.");
    }
}

TEST_F(KeyGeneratorView, TheBoxShowsTheWholeLineInRowsAndCopiesItWhole) {
    app_.tools.key_generator_tool.emplace();
    std::string line = "ssh-rsa ";
    // The line comes to 8 + 716 + 11 = 735 characters. Neighbouring letters differ, so a character
    // lost or doubled where a row ends would show up in the comparison.
    for (int i = 0; i < 716; ++i) line += static_cast<char>('A' + i % 26);
    line += " ana@laptop";
    state().result = GeneratedKeyPair{"k\n", line, "SHA256:x", KeyType::Rsa4096};
    frame();
    // The click gives the box the keyboard focus; without it the shortcuts below would reach
    // nothing.
    click(last_key_generator_layout().public_key);

    // Ctrl+A, Ctrl+C in the box, as the window's keyboard hands them over.
    ImGuiIO& io = ImGui::GetIO();
    // KeyMap tells ImGui which index of KeysDown stands for a key. The test fills in the two
    // entries it uses.
    io.KeyMap[ImGuiKey_A] = 'A';
    io.KeyMap[ImGuiKey_C] = 'C';
    for (int key : {'A', 'C'}) {
        // ImGui sees a key press as a change between two frames, so press and release each get a
        // frame. Ctrl is held through both and let go before the next key.
        io.KeyCtrl = true;
        io.KeysDown[key] = true;
        frame();
        io.KeysDown[key] = false;
        frame();
        io.KeyCtrl = false;
    }
    // The rows are for display only: breaks put in to fold the line must not turn up in the copied
    // text.
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), line);
    EXPECT_EQ(state().result->public_key, line) << "the pair itself is never touched";
}

TEST_F(KeyGeneratorView, ClosingDropsTheStateAndReopeningStartsFresh) {
    app_.tools.key_generator_tool.emplace();
    state().key_type = KeyType::Rsa4096;
    frame();
    click(last_key_generator_layout().generate);
    ASSERT_TRUE(state().job);
    ImGuiWindow* w = key_window();
    ASSERT_NE(w, nullptr);
    const ImGuiStyle& style = ImGui::GetStyle();
    // The layout is not asked for the close button, so its centre is worked out from the title
    // bar: in from the right edge by the padding and half the button, which is as wide as the font
    // is high. With a window at x = 0, a padding of 4 and a font size of 13, that is 600 - 4 - 6.5
    // = 589.5.
    const ImVec2 close(w->Pos.x + w->Size.x - style.FramePadding.x - ImGui::GetFontSize() * 0.5f,
                       w->Pos.y + w->TitleBarHeight() * 0.5f);
    // A weak pointer watches the slot without keeping it alive. It must be taken before the click,
    // which destroys the state that holds the job.
    const std::weak_ptr<KeyGenerationSlot> slot = state().job;
    gui_.click(close, [&] { show_key_generator_window(app_, gui_.ctx()); });
    EXPECT_FALSE(app_.tools.key_generator_tool);

    app_.tools.key_generator_tool.emplace();
    frame();
    const auto layout = last_key_generator_layout();
    EXPECT_FALSE(layout.spinner);
    EXPECT_FALSE(layout.result_shown);
    EXPECT_EQ(state().key_type, KeyType::Ed25519);

    // The worker finishes unseen and lets go of its slot.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!slot.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    // Expiry shows that no owner is left, neither the closed window nor the worker.
    EXPECT_TRUE(slot.expired());
}

// ---- the real window on Xvfb ----------------------------------------------

using test::ShotCase;

class KeyGeneratorShots : public test::OnScreen, public ::testing::TestWithParam<ShotCase> {
protected:
    void SetUp() override {
        start_display(home_.path(), kScreenshots);
        env_.unset("DBUS_SESSION_BUS_ADDRESS");
        const std::string d = home_.path().string();
        test::write_file(home_ / "dialog", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + d + "/dialog-args'\ncat '" + d +
                                               "/reply'\n",
                         0755);
        env_.set("QUORVANE_DIALOG_PROGRAM", (home_ / "dialog").string());
        set_ui_language(GetParam().language);
    }
    void TearDown() override { set_ui_language(UiLanguage::English); }

    // The sessions file is kept under the temporary home, and no update thread runs beside the
    // test.
    AppOptions options() const {
        return AppOptions{.workers = 2, .start_update_thread = false, .sessions_path = home_ / "lib" / "sessions.json"};
    }

    void click(const std::string& window, const PanelRect& r) {
        ASSERT_GT(r.width(), 0.0f) << "not drawn";
        const ImVec2 p = centre_of(r);
        test::xdotool(x_, {"mousemove", "--window", window, std::to_string(static_cast<int>(p.x)),
                           std::to_string(static_cast<int>(p.y))});
        // The pause gives the app time to draw a frame with the pointer in its new place before
        // the button goes down.
        std::this_thread::sleep_for(150ms);
        test::xdotool(x_, {"click", "1"});
    }
    fs::path shot(const std::string& window, const std::string& scene) {
        // The tag keeps the two languages apart, for example key-generator-rsa-done-en.png and
        // key-generator-rsa-done-id.png.
        const fs::path png = kScreenshots / ("key-generator-" + scene + "-" + GetParam().tag + ".png");
        x_.screenshot(png, window);
        return png;
    }
    // Read by a separate program on the same display, so the text must really be on offer to other
    // clients. Under X the owner of a selection serves it, so call this while the app is still
    // running.
    std::string clipboard() {
        test::ChildOptions on_display;
        on_display.env = x_.env();
        return test::run({"xclip", "-o", "-selection", "clipboard"}, on_display, 10s).out;
    }

    test::TempDir home_{"qv-key-window"};
};

TEST_P(KeyGeneratorShots, AnRsaRunAndItsPair) {
    const bool english = GetParam().language == UiLanguage::English;
    const fs::path key = home_ / ".ssh" / "work_rsa";
    test::write_file(home_ / "reply", key.string() + "\n");
    // The callback reaches the App and the layout through on_main and wait_on_main, never
    // directly. An ASSERT in it leaves only the callback; whether the run itself worked is checked
    // after run_driven returns.
    auto ran = test::run_driven(x_, options(), {}, [&](test::DrivenApp& app, GuiContext ctx, const std::string& window) {
        app.on_main(ctx, [](App& a) {
            a.tools.key_generator_tool.emplace();
            a.tools.key_generator_tool->comment = "ana@laptop";
            a.tools.key_generator_tool->key_type = KeyType::Rsa4096;
            a.tools.key_generator_tool->passphrase = "secret";
            a.tools.key_generator_tool->passphrase_repeat = "secret";
        });
        ASSERT_TRUE(test::wait_on_main(app, ctx, [](App&) { return last_key_generator_layout().drawn; }));

        // During the run: photographed while the job is still there before
        // and after the picture (a fast machine may need a second run).
        bool caught = false;
        for (int attempt = 0; attempt < 3 && !caught; ++attempt) {
            // On a second or third attempt this waits out the run before, as Generate stays
            // disabled while a job exists.
            ASSERT_TRUE(test::wait_on_main(app, ctx, [](App&) { return last_key_generator_layout().generate_enabled; }));
            click(window, app.on_main(ctx, [](App&) { return last_key_generator_layout().generate; }));
            ASSERT_TRUE(test::wait_on_main(app, ctx, [](App& a) {
                const auto l = last_key_generator_layout();
                // A result is accepted too: a short run can be over before the spinner is ever
                // seen, and waiting for the spinner alone would then fail.
                return (l.spinner && l.rsa_note) || (a.tools.key_generator_tool && a.tools.key_generator_tool->result);
            }));
            if (!app.on_main(ctx, [](App& a) { return static_cast<bool>(a.tools.key_generator_tool->job); })) continue;
            const auto layout = app.on_main(ctx, [](App&) { return last_key_generator_layout(); });
            EXPECT_FALSE(layout.generate_enabled);
            EXPECT_FALSE(layout.result_shown);
            const fs::path png = shot(window, "rsa-running");
            caught = app.on_main(ctx, [](App& a) { return static_cast<bool>(a.tools.key_generator_tool->job); });
            if (caught) {
                // A blank picture has hardly any colours, so more than 20 shows that a window was
                // really drawn.
                EXPECT_GT(test::image_stats(png).distinct_colours, 20u);
            }
        }
        EXPECT_TRUE(caught) << "no picture during the RSA run";

        // After: the pair with its fingerprint line.
        ASSERT_TRUE(
            test::wait_on_main(app, ctx, [](App& a) { return a.tools.key_generator_tool->result.has_value(); }));
        const auto layout = app.on_main(ctx, [](App&) { return last_key_generator_layout(); });
        EXPECT_TRUE(layout.result_shown);
        EXPECT_FALSE(layout.spinner);
        // A copy of the pair, so that the clipboard and the files can be compared later without
        // going back to the app.
        const GeneratedKeyPair pair = app.on_main(ctx, [](App& a) { return *a.tools.key_generator_tool->result; });
        EXPECT_EQ(pair.key_type, KeyType::Rsa4096);
        EXPECT_TRUE(pair.public_key.starts_with("ssh-rsa "));
        EXPECT_TRUE(pair.public_key.ends_with(" ana@laptop"));
        shot(window, "rsa-done");

        // Copy: the line on the X clipboard, without a line feed.
        click(window, layout.copy);
        ASSERT_TRUE(
            test::wait_on_main(app, ctx, [](App& a) { return a.tools.key_generator_tool->status.has_value(); }));
        EXPECT_EQ(clipboard(), pair.public_key);

        // Save: the dialog's path, both files, the green line naming them
        // (the status line above has moved the buttons down).
        click(window, app.on_main(ctx, [](App&) { return last_key_generator_layout().save; }));
        const std::string saved = english ? "Saved " + key.string() + " and " + key.string() + ".pub."
                                          : "Tersimpan " + key.string() + " dan " + key.string() + ".pub.";
        ASSERT_TRUE(test::wait_on_main(
            app, ctx,
            [&](App& a) {
                // The text is compared, not just the presence of a status, because the message
                // from Copy is still there and would end the wait at once.
                return a.tools.key_generator_tool->status && a.tools.key_generator_tool->status->text == saved;
            },
            20s))
            << app.on_main(ctx, [](App& a) {
                   return a.tools.key_generator_tool->status ? a.tools.key_generator_tool->status->text
                                                             : std::string("no status");
               });
        EXPECT_EQ(test::read_file(key), pair.private_key);
        // The file ends with a line feed that the pair's own string lacks.
        EXPECT_EQ(test::read_file(key.string() + ".pub"), pair.public_key + "\n");
        struct stat st {};
        ASSERT_EQ(::stat(key.c_str(), &st), 0);
        // The mask drops the file type and keeps the permission bits, with setuid, setgid and
        // sticky. 0600 lets only the owner read and write.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        // The dialog was offered the name id_rsa while its reply named work_rsa, so the files
        // checked above also show that the answer wins over the suggestion.
        EXPECT_NE(test::read_file(home_ / "dialog-args").find("/.ssh/id_rsa"), std::string::npos);
        shot(window, "rsa-saved");

        // Differing passphrases: the red line, Generate held.
        app.on_main(ctx, [](App& a) { a.tools.key_generator_tool->passphrase_repeat = "secre"; });
        ASSERT_TRUE(test::wait_on_main(app, ctx, [](App&) { return last_key_generator_layout().differ_line; }));
        EXPECT_FALSE(app.on_main(ctx, [](App&) { return last_key_generator_layout().generate_enabled; }));
        shot(window, "passphrases-differ");
    });
    ASSERT_TRUE(ran) << ran.error().display();
}

// The tag becomes the end of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Languages, KeyGeneratorShots,
                         ::testing::Values(ShotCase{UiLanguage::English, "en"}, ShotCase{UiLanguage::Indonesian, "id"}),
                         [](const auto& test) { return std::string(test.param.tag); });

}  // namespace
}  // namespace qv
