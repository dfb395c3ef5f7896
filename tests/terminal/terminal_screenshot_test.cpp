// The terminal view in a real window on Xvfb: a coloured screen is painted
// with the right cell colours.

#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "child_process.h"
#include "platform/window/fonts.h"
#include "platform/window/window.h"
#include "terminal/terminal_view.h"
#include "xvfb.h"

namespace qv::term {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string pixel_colour(const fs::path& png, int x, int y) {
    auto r = test::run({"convert", png.string(), "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y),
                        "-format", "#%[hex:p{0,0}]", "info:-"});
    return r.out.substr(0, 7);
}

class TerminalApp final : public WindowApp {
public:
    explicit TerminalApp(std::atomic<int>& frames) : frames_(frames) {
        // Row 0: a red background across the screen; row 1: an inverse bar
        // as less and htop draw it; row 2: an RGB background; then text in the 16
        // colours.
        std::string out = "\x1b[41m\x1b[2K\x1b[0m\r\n\x1b[7m status bar \x1b[0m\r\n";
        out += "\x1b[48;2;0;128;255m rgb \x1b[0m\r\n";
        for (int i = 0; i < 16; ++i) out += "\x1b[38;5;" + std::to_string(i) + "mcolour " + std::to_string(i) + " ";
        out += "\x1b[0m\r\n$ ";
        feed_output(state_, out);
    }
    void frame(GuiContext& ctx) override {
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->Pos);
        ImGui::SetNextWindowSize(vp->Size);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("terminal", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleVar();
        TerminalViewEnv env;
        const Fonts* fonts = ctx.fonts();
        env.font_for = [fonts](float size) { return fonts ? fonts->mono_for(size) : nullptr; };
        env.repaint = [&ctx](std::chrono::milliseconds d) { ctx.request_repaint_after(d); };
        std::vector<InputEvent> none;
        show_terminal(state_, true, none, env);
        ImGui::End();
        ++frames_;
    }

private:
    TerminalState state_;
    std::atomic<int>& frames_;
};

TEST(TerminalScreenshot, ColouredScreenIsPainted) {
    test::XvfbFixture x;
    setenv("DISPLAY", x.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    WindowOptions options;
    options.title = "Terminal shot";
    options.width = 900;
    options.height = 560;
    options.min_width = 400;
    options.min_height = 300;
    std::atomic<int> frames{0};
    std::string background, red, inverse, rgb;
    test::ImageStats stats;
    test::TempDir shots("qv-terminal-shot");
    std::thread driver([&] {
        auto id = x.wait_for_window("^Terminal shot$", 60s);
        if (!id) return;
        int seen = -1;
        for (int i = 0; i < 30 && (frames < 5 || frames != seen); ++i) {
            seen = frames;
            std::this_thread::sleep_for(100ms);
        }
        const fs::path shot = shots.path() / "terminal-screen.png";
        x.screenshot(shot, *id);
        stats = test::image_stats(shot);
        background = pixel_colour(shot, 3, 550);
        red = pixel_colour(shot, 450, 4 + 6);  // the middle of row 0 (13-point rows)
        inverse = pixel_colour(shot, 6 + 1, 4 + 13 + 6);
        rgb = pixel_colour(shot, 6 + 1, 4 + 2 * 13 + 6);
        x.close_window(*id);
    });
    auto ran = run_window(Renderer::OpenGL, options, [&](GuiContext&) -> std::unique_ptr<WindowApp> {
        return std::make_unique<TerminalApp>(frames);
    });
    driver.join();
    ASSERT_TRUE(ran) << ran.error().display();
    EXPECT_EQ(background, "#121417");
    EXPECT_EQ(red, "#E55151");
    EXPECT_EQ(inverse, "#CCCCCC");  // inverse video: the default foreground as background
    EXPECT_EQ(rgb, "#0080FF");
    EXPECT_GE(stats.distinct_colours, 32u);  // anti-aliased text in many colours
}

}  // namespace
}  // namespace qv::term
