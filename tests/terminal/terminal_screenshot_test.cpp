// The terminal view in a real window on Xvfb: a coloured screen is painted
// with the right cell colours, and a drag of the X pointer selects and copies.

#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <atomic>
#include <cfloat>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "platform/window/fonts.h"
#include "platform/window/window.h"
#include "terminal/view/terminal_view.h"
#include "waits.h"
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

// What the view copied and its cell width, read by the driving thread.
struct Copied {
    std::atomic<float> cell_width{0};
    std::mutex mutex;
    std::string text;
    std::string get() {
        std::lock_guard lock(mutex);
        return text;
    }
};

class TerminalApp final : public WindowApp {
public:
    // With `copied`, the window paints every frame (so a test can count
    // frames after its input) and the view's copies go there.
    explicit TerminalApp(std::atomic<int>& frames, Copied* copied = nullptr) : frames_(frames), copied_(copied) {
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
        if (copied_) {
            env.copy_text = [this](const std::string& text) {
                std::lock_guard lock(copied_->mutex);
                copied_->text = text;
            };
            ImFont* mono = env.font_for(kDefaultFontSize);
            if (!mono) mono = ImGui::GetFont();
            copied_->cell_width = mono->CalcTextSizeA(kDefaultFontSize, FLT_MAX, 0.0f, "M").x;
            ctx.request_repaint_after(0ms);
        }
        std::vector<InputEvent> none;
        show_terminal(state_, true, none, env);
        ImGui::End();
        ++frames_;
    }

private:
    TerminalState state_;
    std::atomic<int>& frames_;
    Copied* copied_;
};

// Waits until `count` more frames have ended.
bool wait_frames(const std::atomic<int>& frames, int count) {
    const int target = frames + count;
    return test::eventually([&] { return frames >= target; }, 30s);
}

void xdotool(const test::XvfbFixture& x, const std::vector<std::string>& args) {
    auto r = x.xdotool(args);
    EXPECT_EQ(r.status, 0) << r.err;
}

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
        // Drawn, and settled: no frame for a while.
        (void)test::eventually([&] { return frames >= 1; }, 30s);
        (void)test::quiet_for(frames, 300ms);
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

// Row 3 holds "colour 0 colour 1 …" (spaces at columns 8, 17, 26, …): a drag
// from column 0 to column 24 selects and copies its start, and the selected
// cells take the selection colour.
TEST(TerminalScreenshot, APointerDragSelectsAndCopies) {
    test::XvfbFixture x;
    setenv("DISPLAY", x.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    WindowOptions options;
    options.title = "Terminal drag";
    options.width = 900;
    options.height = 560;
    options.min_width = 400;
    options.min_height = 300;
    std::atomic<int> frames{0};
    Copied copied;
    std::string copied_text, inside, outside;
    // Kept for a look (screenshots/ in the build folder).
    const fs::path shot = fs::path(QV_BINARY_DIR) / "screenshots" / "terminal-drag.png";
    fs::create_directories(shot.parent_path());
    std::thread driver([&] {
        auto id = x.wait_for_window("^Terminal drag$", 60s);
        if (!id) return;
        wait_frames(frames, 3);
        const float cell_width = copied.cell_width;
        const int row_middle = 4 + 3 * 13 + 6;
        auto at_col = [&](float col) { return std::to_string(static_cast<int>(6 + (col + 0.5f) * cell_width)); };
        auto pointer = [&](std::vector<std::string> args) {
            xdotool(x, args);
            wait_frames(frames, 3);
        };
        pointer({"mousemove", "--window", *id, at_col(0), std::to_string(row_middle)});
        pointer({"mousedown", "1"});
        pointer({"mousemove", "--window", *id, at_col(6), std::to_string(row_middle)});
        pointer({"mousemove", "--window", *id, at_col(24), std::to_string(row_middle)});
        pointer({"mouseup", "1"});
        for (auto end = std::chrono::steady_clock::now() + 30s;
             copied.get().empty() && std::chrono::steady_clock::now() < end;) {
            wait_frames(frames, 1);
        }
        copied_text = copied.get();
        x.screenshot(shot, *id);
        // The middle of a space: no glyph reaches it.
        inside = pixel_colour(shot, static_cast<int>(6 + 17.5f * cell_width), row_middle);
        outside = pixel_colour(shot, static_cast<int>(6 + 44.5f * cell_width), row_middle);
        x.close_window(*id);
    });
    auto ran = run_window(Renderer::OpenGL, options, [&](GuiContext&) -> std::unique_ptr<WindowApp> {
        return std::make_unique<TerminalApp>(frames, &copied);
    });
    driver.join();
    ASSERT_TRUE(ran) << ran.error().display();
    EXPECT_EQ(copied_text.substr(0, 17), "colour 0 colour 1");
    EXPECT_EQ(inside, "#264F78");
    EXPECT_EQ(outside, "#121417");
}

}  // namespace
}  // namespace qv::term
