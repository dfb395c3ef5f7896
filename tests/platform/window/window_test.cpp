// The window shell against a real X server (Xvfb), with Mesa's llvmpipe for
// OpenGL and lavapipe for Vulkan: run_window in this process. The program
// itself is tested with the application (tests/app).

#include "platform/window/window.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "platform/window/fonts.h"
#include "waits.h"
#include "xvfb.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::XvfbFixture;

// The first frames may still be on their way when the window maps. A drawn
// window has anti-aliased text (many shades) on a light background; an empty
// panel with its border has a handful of colours.
bool looks_drawn(const test::ImageStats& s) {
    // All three limits must hold. A flat light picture passes on brightness but fails on its
    // single colour and zero spread, and a black one fails on brightness as well. The ImageStats
    // test below pins these limits with generated pictures.
    return s.distinct_colours >= 64 && s.stddev_luma > 4.0 && s.mean_luma > 128.0;
}

// ---- run_window in this process ---------------------------------------------

struct Probe {
    // The frame loop writes these while the driver thread polls them, hence the atomics. The
    // context is a larger object, so it is read and written only under the mutex while both
    // threads run.
    std::atomic<int> created{0};
    std::atomic<int> frames{0};
    std::atomic<bool> fonts_seen{false};
    std::atomic<bool> destroyed{false};
    std::mutex mutex;
    std::optional<GuiContext> context;
};

class ProbeApp final : public WindowApp {
public:
    explicit ProbeApp(Probe& p) : probe_(p) {}
    // Lets the test prove that the app is already destroyed by the time run_window has returned.
    // The Probe must therefore outlive the app.
    ~ProbeApp() override { probe_.destroyed = true; }
    void frame(GuiContext& ctx) override {
        const Fonts* fonts = ctx.fonts();
        // Set once the UI font is the current ImGui font and the mono font for size 13 is a
        // different one. It is never reset, so it means that at least one frame saw this.
        if (fonts != nullptr && fonts->ui != nullptr && fonts->mono_for(13.0f) != fonts->ui &&
            ImGui::GetFont() == fonts->ui) {
            probe_.fonts_seen = true;
        }
        ImGui::Begin("probe");
        ImGui::TextUnformatted("frame …");
        ImGui::End();
        // Counted last, so a thread that sees the new number knows this frame's widgets have been
        // submitted.
        ++probe_.frames;
    }

private:
    Probe& probe_;
};

AppCreator probe_creator(Probe& probe) {
    // Captures the probe by reference, so the probe has to live until run_window returns.
    return [&probe](GuiContext& ctx) -> std::unique_ptr<WindowApp> {
        ++probe.created;
        std::lock_guard lock(probe.mutex);
        // Keeps a copy of the handle, which the driver uses from its own thread and the test uses
        // again after the window is gone.
        probe.context = ctx;
        return std::make_unique<ProbeApp>(probe);
    };
}

// Read `before` ahead of the call that should cause a frame. If it were read afterwards, a quick
// frame would already be included and the wait would run into its timeout.
bool wait_for_frame_after(const std::atomic<int>& frames, int before, std::chrono::milliseconds timeout) {
    return test::eventually([&] { return frames > before; }, timeout);
}

// Filled in by the driver thread alone and read only after join(), so the plain fields need no
// lock. The defaults describe a failure: whatever the driver does not reach stays false or empty.
struct DriverReport {
    bool found = false;
    std::optional<XvfbFixture::Geometry> geometry;
    std::string hints, icon;
    bool idle = false, repaint_woke = false, delayed_repaint_woke = false, still_idle = false;
};

}  // namespace

// Has to stand in qv itself, outside the unnamed namespace: GoogleTest finds it by
// argument-dependent lookup, which does not look into unnamed namespaces. It makes a failing case
// print the renderer's name.
void PrintTo(Renderer r, std::ostream* os) { *os << renderer_name(r); }

namespace {

class RunWindow : public ::testing::TestWithParam<Renderer> {};

// Three runs follow each other in one process. The first stops at GLFW, the second at the app, and
// the third must still open a normal window, which shows that the earlier two did not spoil the
// process for it.
TEST_P(RunWindow, FailedAttemptsLeaveNothingBehindAndRepaintsWakeTheLoop) {
    const Renderer renderer = GetParam();
    XvfbFixture x;
    WindowOptions options;
    options.title = "Shell test";
    options.width = 900;
    options.height = 600;
    options.min_width = 820;
    options.min_height = 520;
    options.icon_width = 2;
    options.icon_height = 2;
    options.icon_rgba.assign(2 * 2 * 4, 0xFF);

    // No display: GLFW itself cannot start.
    unsetenv("DISPLAY");
    // Without this a Wayland session on the developer's desktop could serve as the display, and
    // the expected X11 error would not come.
    unsetenv("WAYLAND_DISPLAY");
    Probe failed;
    auto none = run_window(renderer, options, probe_creator(failed));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().display(), "GLFW could not initialise: X11: The DISPLAY environment variable is missing");
    // The creator is not called when GLFW cannot start.
    EXPECT_EQ(failed.created, 0);

    // A display, but the app cannot be made: everything up to it is torn down.
    setenv("DISPLAY", x.display().c_str(), 1);
    // A null app ends the run with an error. The count of one shows that the creator is not asked
    // a second time.
    int refusals = 0;
    auto refused = run_window(renderer, options, [&](GuiContext&) -> std::unique_ptr<WindowApp> {
        ++refusals;
        return nullptr;
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "the application could not be created");
    EXPECT_EQ(refusals, 1);

    // And then a window that runs.
    Probe probe;
    DriverReport report;
    // run_window keeps the calling thread until the window closes, so a second thread has to watch
    // from outside. That thread also ends the run: without its close_window call the loop would go
    // on and join() would not be reached.
    std::thread driver([&] {
        auto id = x.wait_for_window("^Shell test$", 60s);
        if (!id) return;  // run_window failed; it has returned already
        report.found = true;
        report.geometry = x.window_geometry(*id);
        report.hints = x.window_property(*id, "WM_NORMAL_HINTS");
        report.icon = x.window_property(*id, "_NET_WM_ICON");
        // The loop must have settled before the repaint checks. Otherwise a start-up frame that
        // was still due could pass for one caused by the request.
        report.idle = test::quiet_for(probe.frames, 500ms, 20s);
        std::optional<GuiContext> ctx;
        {
            std::lock_guard lock(probe.mutex);
            // Copied under the lock and used after it is released, so the driver does not hold the
            // mutex while it waits for frames.
            ctx = probe.context;
        }
        if (report.idle && ctx) {
            int before = probe.frames;
            ctx->request_repaint();
            report.repaint_woke = wait_for_frame_after(probe.frames, before, 10s);
            report.still_idle = test::quiet_for(probe.frames, 300ms, 10s);
            // Taken afresh after the quiet spell, so the frame from the first request cannot
            // satisfy the wait for the delayed one.
            before = probe.frames;
            ctx->request_repaint_after(150ms);
            // Checks that the delayed frame arrives at all, not that it waited the full 150 ms.
            report.delayed_repaint_woke = wait_for_frame_after(probe.frames, before, 10s);
        }
        x.close_window(*id);
    });
    auto ran = run_window(renderer, options, probe_creator(probe));
    // Join before any ASSERT: a failed ASSERT returns from the test, and destroying a thread that
    // is still joinable terminates the process. The join also makes the report readable without a
    // lock.
    driver.join();
    ASSERT_TRUE(ran) << ran.error().display();

    EXPECT_TRUE(report.found);
    ASSERT_TRUE(report.geometry);
    EXPECT_EQ(report.geometry->width, 900);
    EXPECT_EQ(report.geometry->height, 600);
    EXPECT_NE(report.hints.find("minimum size: 820 by 520"), std::string::npos) << report.hints;
    EXPECT_NE(report.icon.find("Icon (2 x 2)"), std::string::npos) << report.icon;
    EXPECT_TRUE(report.idle) << "the loop kept drawing without a reason";
    EXPECT_TRUE(report.repaint_woke);
    EXPECT_TRUE(report.still_idle);
    EXPECT_TRUE(report.delayed_repaint_woke);
    EXPECT_EQ(probe.created, 1);
    EXPECT_TRUE(probe.destroyed);
    EXPECT_TRUE(probe.fonts_seen);
    // One frame for the start, one for request_repaint and one for the delayed repaint make three.
    // Start-up may take more than one, hence "at least".
    EXPECT_GE(probe.frames, 3);

    // The handle outlives the window harmlessly.
    ASSERT_TRUE(probe.context);
    // These calls have no loop left to wake and must simply return. The default-constructed handle
    // below has never had a window and must behave the same way.
    probe.context->request_repaint();
    probe.context->request_repaint_after(10ms);
    EXPECT_EQ(probe.context->fonts(), nullptr);
    GuiContext detached;
    detached.request_repaint();
    EXPECT_EQ(detached.fonts(), nullptr);
}

// The renderer's name becomes part of the test's name, where GoogleTest accepts only letters,
// digits and underscores. "OpenGL" and "GPU" both fit.
INSTANTIATE_TEST_SUITE_P(Renderers, RunWindow, ::testing::Values(Renderer::OpenGL, Renderer::Gpu),
                         [](const auto& test) { return std::string(renderer_name(test.param)); });

// The colour of one pixel of a PNG, "#RRGGBB".
std::string pixel_colour(const fs::path& png, int x, int y) {
    auto r = test::run({"convert", png.string(), "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y),
                        "-format", "#%[hex:p{0,0}]", "info:-"});
    // Keeps "#" and six digits, so an alpha pair at the end is dropped: "#FF0000FF" becomes
    // "#FF0000". Empty output gives an empty string, which fails the colour comparison.
    return r.out.substr(0, 7);
}

class PictureApp final : public WindowApp {
public:
    // Lives outside the app, because the test reads the results after the app has been destroyed.
    // The mutex covers the three textures, which the app assigns again on each frame.
    struct Seen {
        std::atomic<int> frames{0};
        std::optional<Texture> first, broken, missing;
        std::mutex mutex;
    };
    explicit PictureApp(Seen& seen) : seen_(seen) {}
    void frame(GuiContext& ctx) override {
        {
            std::lock_guard lock(seen_.mutex);
            // The index is the position in options.pictures. The test supplies two, so 2 is one
            // past the end, and both it and the malformed 1 must come back empty.
            seen_.first = ctx.picture(0);
            seen_.broken = ctx.picture(1);
            seen_.missing = ctx.picture(2);
        }
        // Pinned to the corner and undecorated, so ImGui positions match pixels in the screenshot.
        // The picture then covers 50 to 150 on both axes: the test samples its middle at (100,
        // 100) and the background at (20, 20).
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 300));
        ImGui::Begin("pictures", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetCursorScreenPos(ImVec2(50, 50));
        if (seen_.first) draw_texture(*seen_.first, ImVec2(100, 100));
        ImGui::End();
        ++seen_.frames;
    }

private:
    Seen& seen_;
};

class RunWindowPictures : public ::testing::TestWithParam<Renderer> {};

TEST_P(RunWindowPictures, AreBakedIntoTheAtlasAndDrawnByEitherRenderer) {
    XvfbFixture x;
    setenv("DISPLAY", x.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    WindowOptions options;
    options.title = "Pictures";
    options.width = 400;
    options.height = 300;
    // A solid red square, and one whose pixels do not match its size.
    options.pictures.push_back({std::vector<unsigned char>(8 * 8 * 4, 0), 8, 8});
    // The buffer starts as 8 * 8 * 4 = 256 zero bytes. Setting the first and fourth byte of each
    // pixel makes it opaque red and leaves green and blue at zero.
    for (size_t i = 0; i < options.pictures[0].rgba.size(); i += 4) {
        options.pictures[0].rgba[i] = 0xFF;
        options.pictures[0].rgba[i + 3] = 0xFF;
    }
    // Five bytes where an 8 x 8 picture needs 256. It must be left out without disturbing picture
    // 0.
    options.pictures.push_back({std::vector<unsigned char>(5, 0), 8, 8});
    options.ui_font_sizes = {11.0f, 24.0f};

    PictureApp::Seen seen;
    test::TempDir shots("qv-pictures");
    std::string colour, outside;
    std::thread driver([&] {
        auto id = x.wait_for_window("^Pictures$", 60s);
        if (!id) return;
        test::quiet_for(seen.frames, 300ms, 20s);
        // A folder of this run's own: both renderers' cases run side by side.
        const fs::path shot = shots.path() / "pictures.png";
        x.screenshot(shot, *id);
        colour = pixel_colour(shot, 100, 100);
        outside = pixel_colour(shot, 20, 20);
        x.close_window(*id);
    });
    GuiContext kept;
    auto ran = run_window(GetParam(), options, [&](GuiContext& ctx) -> std::unique_ptr<WindowApp> {
        kept = ctx;
        // The fonts are expected here already, before the first frame, so an app may use them in
        // its constructor.
        const Fonts* fonts = ctx.fonts();
        EXPECT_TRUE(fonts != nullptr && fonts->ui_sizes.size() == 2);
        if (fonts != nullptr) {
            EXPECT_EQ(fonts->ui_for(24.0f)->FontSize, 24.0f);
            // Baked sizes are 11 and 24. A request for 11.4 is served by 11, while 14 is too far
            // from both and falls back to the default UI font.
            EXPECT_EQ(fonts->ui_for(11.4f)->FontSize, 11.0f);
            EXPECT_EQ(fonts->ui_for(14.0f), fonts->ui);
        }
        return std::make_unique<PictureApp>(seen);
    });
    driver.join();
    ASSERT_TRUE(ran) << ran.error().display();
    std::lock_guard lock(seen.mutex);
    ASSERT_TRUE(seen.first);
    EXPECT_EQ(seen.first->width, 8);
    EXPECT_EQ(seen.first->height, 8);
    // Texture coordinates are fractions of the atlas, so they must have a positive width and stay
    // between 0 and 1.
    EXPECT_LT(seen.first->uv0.x, seen.first->uv1.x);
    EXPECT_GE(seen.first->uv0.x, 0.0f);
    EXPECT_LE(seen.first->uv1.y, 1.0f);
    EXPECT_FALSE(seen.broken);
    EXPECT_FALSE(seen.missing);
    EXPECT_EQ(colour, "#FF0000");
    // Rules out a window that is red all over, which would pass the check in the middle too.
    EXPECT_NE(outside, "#FF0000");
    // Gone with the window.
    EXPECT_FALSE(kept.picture(0));
    EXPECT_FALSE(GuiContext().picture(0));
}

INSTANTIATE_TEST_SUITE_P(Renderers, RunWindowPictures, ::testing::Values(Renderer::OpenGL, Renderer::Gpu),
                         [](const auto& test) { return std::string(renderer_name(test.param)); });

// The same text at three terminal sizes, none of them baked at start.
class FontSizesApp final : public WindowApp {
public:
    static constexpr float kSizes[3] = {10, 20, 32};
    struct Seen {
        std::atomic<int> frames{0};
        std::atomic<int> frames_with_pixels{0};
        std::mutex mutex;
        std::vector<float> last_served;
    };
    explicit FontSizesApp(Seen& seen) : seen_(seen) {}
    void frame(GuiContext& ctx) override {
        const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        // Looked at before anything is drawn. The test expects zero over the whole run, so the
        // pixels must also be gone again after the new sizes have been baked.
        if (atlas.TexPixelsAlpha8 != nullptr || atlas.TexPixelsRGBA32 != nullptr) ++seen_.frames_with_pixels;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("sizes", nullptr, ImGuiWindowFlags_NoDecoration);
        std::vector<float> served;
        for (float size : kSizes) {
            ImFont* font = ctx.fonts()->mono_for(size);
            // Records the size actually served, which can differ from the one asked for while that
            // size is not baked yet. That is why the test compares only the last frame's list.
            served.push_back(font->FontSize);
            ImGui::PushFont(font);
            // Mixes ASCII with escaped UTF-8 characters, so the baked sizes need glyphs beyond
            // basic Latin.
            ImGui::TextUnformatted("Quorvane \xc3\xa9\xd0\x96 \xe2\x86\x92 \xe2\x9c\x93 \xe2\x95\x90\xe2\x96\x88 ~$ ls");
            ImGui::PopFont();
        }
        ImGui::End();
        {
            std::lock_guard lock(seen_.mutex);
            seen_.last_served = served;
        }
        ++seen_.frames;
    }

private:
    Seen& seen_;
};

class RunWindowFontSizes : public ::testing::TestWithParam<Renderer> {};

// Sizes a frame asks for are baked before the next frame, which draws them;
// the atlas's pixels are freed once the renderer holds them.
TEST_P(RunWindowFontSizes, AreBakedBetweenFramesAndTheAtlasPixelsFreed) {
    XvfbFixture x;
    setenv("DISPLAY", x.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    WindowOptions options;
    options.title = "Font sizes";
    options.width = 900;
    options.height = 260;
    FontSizesApp::Seen seen;
    const fs::path shots = QV_BINARY_DIR "/screenshots";
    fs::create_directories(shots);
    // The renderer's name keeps the two cases from overwriting each other's picture. The file
    // stays in the build folder, where a failure message can point to it.
    const fs::path shot = shots / ("font-sizes-" + std::string(renderer_name(GetParam())) + ".png");
    std::optional<test::ImageStats> stats;
    std::thread driver([&] {
        auto id = x.wait_for_window("^Font sizes$", 60s);
        if (!id) return;
        test::quiet_for(seen.frames, 300ms, 20s);
        x.screenshot(shot, *id);
        // Stays unset when no window was found, which the ASSERT after the join reports.
        stats = test::image_stats(shot);
        x.close_window(*id);
    });
    auto ran = run_window(GetParam(), options,
                          [&](GuiContext&) -> std::unique_ptr<WindowApp> { return std::make_unique<FontSizesApp>(seen); });
    driver.join();
    ASSERT_TRUE(ran) << ran.error().display();
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.last_served, (std::vector<float>{10, 20, 32}));
    EXPECT_EQ(seen.frames_with_pixels.load(), 0);
    ASSERT_TRUE(stats);
    EXPECT_TRUE(looks_drawn(*stats)) << shot;
}

INSTANTIATE_TEST_SUITE_P(Renderers, RunWindowFontSizes, ::testing::Values(Renderer::OpenGL, Renderer::Gpu),
                         [](const auto& test) { return std::string(renderer_name(test.param)); });

// Starts no Xvfb, since both mistakes must be reported before a display is needed.
TEST(RunWindowArguments, AreCheckedBeforeAnythingStarts) {
    struct Case {
        const char* why;
        WindowOptions options;
        bool with_creator;
        const char* error;
    };
    WindowOptions zero;
    zero.width = 0;
    const Case cases[] = {
        {"zero width", zero, true, "the window size must be positive"},
        {"no creator", WindowOptions{}, false, "no application to show in the window"},
    };
    for (const auto& c : cases) {
        AppCreator creator;
        // This creator returns null, which would give "the application could not be created" if it
        // were called. The expected size error therefore shows that the check comes first. In the
        // other case the creator stays empty.
        if (c.with_creator) creator = [](GuiContext&) { return std::unique_ptr<WindowApp>(); };
        auto r = run_window(Renderer::OpenGL, c.options, creator);
        ASSERT_FALSE(r) << c.why;
        EXPECT_EQ(r.error().display(), c.error) << c.why;
    }
}

// Tests the test's own yardstick: looks_drawn has to tell rendered text from blank windows, or the
// screenshot checks above would prove nothing.
TEST(ImageStats, TellAFlatPictureFromADrawnOne) {
    test::TempDir dir("qv-image");
    const auto font = find_font_file("DejaVu Sans");
    ASSERT_TRUE(font);
    struct Case {
        const char* why;
        std::vector<std::string> draw;  // ImageMagick arguments
        bool drawn;
    };
    const Case cases[] = {
        {"flat", {"-size", "300x200", "xc:#f0f0f0"}, false},
        {"panel border only",
         {"-size", "300x200", "xc:#f0f0f0", "-fill", "none", "-stroke", "#999999", "-draw", "rectangle 0,0 299,199"},
         false},
        {"black", {"-size", "300x200", "xc:black"}, false},
        {"text", {"-size", "300x200", "xc:#f0f0f0", "-font", *font, "-fill", "black", "-pointsize", "18",
                  "-annotate", "+10+40", "Quorvane ... text"}, true},
    };
    for (const auto& c : cases) {
        const fs::path png = dir / "picture.png";
        std::vector<std::string> argv = {"convert"};
        argv.insert(argv.end(), c.draw.begin(), c.draw.end());
        argv.push_back(png.string());
        auto r = test::run(argv);
        ASSERT_EQ(r.status, 0) << r.err;
        auto stats = test::image_stats(png);
        EXPECT_EQ(stats.width, 300) << c.why;
        EXPECT_EQ(stats.height, 200) << c.why;
        EXPECT_EQ(looks_drawn(stats), c.drawn) << c.why << ": " << stats.distinct_colours << " colours";
        // Three arguments mean a plain canvas with nothing drawn on it, here "flat" and "black".
        // Those must have exactly one colour and no spread at all.
        if (c.draw.size() == 3) {
            EXPECT_EQ(stats.distinct_colours, 1u) << c.why;
            EXPECT_DOUBLE_EQ(stats.stddev_luma, 0.0) << c.why;
        }
    }
    EXPECT_THROW(test::image_stats(dir / "no-such.png"), std::runtime_error);
}

TEST(RendererName, IsOneWordPerRenderer) {
    EXPECT_EQ(renderer_name(Renderer::OpenGL), "OpenGL");
    EXPECT_EQ(renderer_name(Renderer::Gpu), "GPU");
}

}  // namespace
}  // namespace qv
