// The real zenity on a private Xvfb display, driven with xdotool.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "platform/dialogs.h"
#include "scoped_env.h"
#include "xvfb.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Shared setup for the dialog tests: a display, a throwaway home and an environment in which
// zenity sees nothing of the desktop the tests run on.
class RealZenityTest : public ::testing::Test {
protected:
    void SetUp() override {
        env_.set("DISPLAY", xvfb_.display());
        // With a Wayland display still set, GTK could open the dialog there, where xdotool on the
        // private X display would not find it.
        env_.unset("WAYLAND_DISPLAY");
        env_.unset("QUORVANE_DIALOG_PROGRAM");
        // GTK would otherwise start a session bus and an accessibility bus of
        // its own that outlive the test.
        env_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home_ / "no-bus").string());
        env_.set("NO_AT_BRIDGE", "1");
        env_.set("GSETTINGS_BACKEND", "memory");
        env_.set("HOME", home_.path().string());
        env_.set("XDG_RUNTIME_DIR", home_.path().string());
    }

    // Runs one xdotool command and returns the non-empty lines of its output. The exit status is
    // not looked at, so a failed search and one without a match both give an empty list. Searches
    // with --sync pass a longer timeout because they wait for a window to appear.
    std::vector<std::string> xdotool(const std::vector<std::string>& args, std::chrono::milliseconds timeout = 10s) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = test::run(argv, {}, timeout);
        std::vector<std::string> lines;
        std::istringstream s(r.out);
        for (std::string l; std::getline(s, l);) {
            if (!l.empty()) lines.push_back(l);
        }
        return lines;
    }

    // Without --sync this reports the windows of the moment, perhaps none, which is what the
    // polling loops need.
    std::vector<std::string> zenity_windows() { return xdotool({"search", "--onlyvisible", "--class", "zenity"}); }

    // Focus (no window manager here) and press Return.
    void press_return(const std::string& window) {
        // The key goes to whichever window has the focus, so --sync holds the Return back until
        // the focus has moved.
        xdotool({"windowfocus", "--sync", window});
        xdotool({"key", "Return"});
    }

    // With 0ms this is a plain poll. It does not consume the future, so get() can still follow.
    template <class T>
    static bool ready(std::future<T>& f, std::chrono::milliseconds wait) {
        return f.wait_for(wait) == std::future_status::ready;
    }

    // Members end in reverse order: env_ goes first, while the folder and the display its values
    // point at still exist.
    test::XvfbFixture xvfb_;
    test::TempDir home_{"qv-zenity-home"};
    test::ScopedEnv env_;
};

TEST_F(RealZenityTest, MessageBoxClosesWithItsOneButton) {
    // The call blocks until the box is answered, so it runs on its own thread while this one plays
    // the user. A future from std::async waits in its destructor, so a failed ASSERT still waits
    // for the dialog call to return.
    auto shown = std::async(std::launch::async, [] {
        return message_box_checked("Quorvane", "Quorvane cannot open its window.\n<b>&</b> -x",
                                   MessageLevel::Error);
    });
    auto windows = xdotool({"search", "--sync", "--onlyvisible", "--class", "zenity"}, 30s);
    ASSERT_FALSE(windows.empty()) << "no message box appeared";
    for (int i = 0; i < 10 && !ready(shown, 0ms); ++i) {
        press_return(windows.front());
        // The result is dropped on purpose: this is a wait of up to 2 s that ends early, and the
        // loop condition asks again.
        ready(shown, 2s);
    }
    ASSERT_TRUE(ready(shown, 5s)) << "Return did not close the message box";
    auto r = shown.get();
    EXPECT_TRUE(r.has_value()) << r.error().display();
}

TEST_F(RealZenityTest, SaveDialogAsksBeforeReplacingAFile) {
    test::TempDir folder("qv-zenity-save");
    test::write_file(folder / "existing.json", "{}");
    // The lambda refers to folder, which is declared earlier and so outlives the future.
    auto chosen = std::async(std::launch::async, [&] {
        return save_file_dialog_checked({"Export sessions", "existing.json", folder.path(), {{"JSON", {"json"}}}});
    });
    auto windows = xdotool({"search", "--sync", "--onlyvisible", "--class", "zenity"}, 30s);
    ASSERT_FALSE(windows.empty()) << "no save dialog appeared";

    // Return accepts the proposed name; the confirmation comes up as a second window.
    bool asked = false;
    // If the dialog finishes without a question, the loop stops with asked still false and the
    // assertion below fails. Each Return is followed by up to 20 polls 100 ms apart, about 2 s.
    for (int i = 0; i < 10 && !asked && !ready(chosen, 0ms); ++i) {
        press_return(windows.front());
        for (int j = 0; j < 20 && !asked; ++j) {
            asked = zenity_windows().size() >= 2;
            if (!asked) std::this_thread::sleep_for(100ms);
        }
    }
    ASSERT_TRUE(asked) << "the existing file was taken without asking";
    EXPECT_FALSE(ready(chosen, 0ms));

    // Its default button replaces the file.
    for (int i = 0; i < 10 && !ready(chosen, 0ms); ++i) {
        // Listed anew each round, since windows close in between; with none left the round just
        // waits for the result.
        auto now = zenity_windows();
        if (!now.empty()) press_return(now.back());
        ready(chosen, 2s);
    }
    ASSERT_TRUE(ready(chosen, 5s));
    auto r = chosen.get();
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(*r, std::optional<fs::path>(folder / "existing.json"));
}

}  // namespace
}  // namespace qv
