// The window shell against a real X server (Xvfb), with Mesa's llvmpipe for
// OpenGL and lavapipe for Vulkan: the program itself, and run_window in this
// process.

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
#include "xvfb.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildOptions;
using test::ChildProcess;
using test::XvfbFixture;

const std::string kProgram = QV_BINARY_DIR "/src/quorvane";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

size_t count_lines_with(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (const auto& l : lines_of(text)) n += l.find(word) != std::string::npos ? 1 : 0;
    return n;
}

// The first frames may still be on their way when the window maps. A drawn
// window has anti-aliased text (many shades) on a light background; an empty
// panel with its border has a handful of colours.
bool looks_drawn(const test::ImageStats& s) {
    return s.distinct_colours >= 64 && s.stddev_luma > 4.0 && s.mean_luma > 128.0;
}

// ---- the program under Xvfb ------------------------------------------------

struct ProgramCase {
    const char* name;
    std::optional<std::string> renderer;  // QUORVANE_RENDERER
    std::map<std::string, std::string> env;
    bool vulkan_checks;   // run under Vulkan's validation layer
    bool opengl_fails;    // one "gagal" line, then the GPU renderer opens the window
    const char* screenshot;
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

class ProgramWindow : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramWindow, OpensAtItsSizeDrawsTextAndClosesCleanly) {
    const auto& c = GetParam();
    XvfbFixture x;
    test::TempDir dir("qv-window");
    ChildOptions opts;
    opts.env = x.env();
    opts.env["QUORVANE_NO_UPDATE"] = "1";
    opts.env["HOME"] = dir.path().string();
    if (c.renderer) opts.env["QUORVANE_RENDERER"] = *c.renderer;
    for (const auto& [k, v] : c.env) opts.env[k] = v;
    if (c.vulkan_checks) {
        // Misuse of the API and synchronisation hazards are printed on the output.
        test::write_file(dir / "vk_layer_settings.txt",
                         "khronos_validation.report_flags = error,warn\n"
                         "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                         "khronos_validation.enables = VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT\n");
        opts.env["VK_INSTANCE_LAYERS"] = "VK_LAYER_KHRONOS_validation";
        opts.env["VK_LAYER_SETTINGS_PATH"] = dir.path().string();
    }
    opts.unset_env = {"WAYLAND_DISPLAY", "QUORVANE_RENDERER"};
    opts.stdout_file = dir / "out";
    opts.stderr_file = dir / "err";
    auto app = ChildProcess::start({kProgram}, opts);

    auto id = x.wait_for_window("^Quorvane$", 60s);
    ASSERT_TRUE(id) << "no window; stderr:\n" << test::read_file(dir / "err");
    auto geometry = x.window_geometry(*id);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 1180);
    EXPECT_EQ(geometry->height, 760);
    EXPECT_NE(x.window_property(*id, "WM_NORMAL_HINTS").find("minimum size: 820 by 520"), std::string::npos);

    const fs::path shot = dir / "shot.png";
    test::ImageStats stats;
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
        x.screenshot(shot, *id);
        stats = test::image_stats(shot);
        if (looks_drawn(stats)) break;
        std::this_thread::sleep_for(200ms);
    }
    fs::create_directories(QV_BINARY_DIR "/screenshots");
    fs::copy_file(shot, fs::path(QV_BINARY_DIR "/screenshots") / c.screenshot, fs::copy_options::overwrite_existing);
    EXPECT_EQ(stats.width, 1180);
    EXPECT_EQ(stats.height, 760);
    EXPECT_TRUE(looks_drawn(stats)) << stats.distinct_colours << " colours, luma mean " << stats.mean_luma
                                    << " deviation " << stats.stddev_luma;

    // The whole screen as well: the window sits on the black root.
    x.screenshot(dir / "root.png");
    EXPECT_EQ(test::image_stats(dir / "root.png").width, 1280);

    ASSERT_TRUE(x.close_window(*id));
    auto status = app.wait_for(30s);
    ASSERT_TRUE(status) << "the program did not end after its window was closed";
    EXPECT_EQ(*status, 0);

    const std::string out = test::read_file(dir / "out"), err = test::read_file(dir / "err");
    EXPECT_EQ(count_lines_with(err, "gagal"), c.opengl_fails ? 1u : 0u) << err;
    if (c.opengl_fails) {
        EXPECT_EQ(err.rfind("Quorvane: renderer OpenGL gagal (could not create the window", 0), 0u) << err;
    }
    for (const char* bad : {"Validation Error", "Validation Warning", "VUID-", "SYNC-", "Assertion"}) {
        EXPECT_EQ(out.find(bad), std::string::npos) << out;
        EXPECT_EQ(err.find(bad), std::string::npos) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Renderers, ProgramWindow,
    ::testing::Values(ProgramCase{"OpenGLFirstByDefault", std::nullopt, {}, false, false, "window-opengl.png"},
                      ProgramCase{"GpuForced", "gpu", {}, true, false, "window-vulkan.png"},
                      // Mesa then offers no GL 3.3 context, as an old driver would.
                      ProgramCase{"GpuAfterOpenGLFails",
                                  std::nullopt,
                                  {{"MESA_GL_VERSION_OVERRIDE", "3.0"}},
                                  true,
                                  true,
                                  "window-fallback-vulkan.png"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the program without any display -----------------------------------------

struct NoDisplayCase {
    const char* name;
    std::optional<std::string> renderer;
    bool tries_next;                        // one "gagal ... mencoba" line after the OpenGL failure
    std::vector<std::string> report_names;  // the final list, in order
};

void PrintTo(const NoDisplayCase& c, std::ostream* os) { *os << c.name; }

class ProgramWithoutDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(ProgramWithoutDisplay, ReportsEachAttemptAndEndsNormally) {
    const auto& c = GetParam();
    test::TempDir home("qv-home");
    ChildOptions opts;
    opts.env["QUORVANE_NO_UPDATE"] = "1";
    opts.env["HOME"] = home.path().string();
    opts.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    if (c.renderer) {
        opts.env["QUORVANE_RENDERER"] = *c.renderer;
    } else {
        opts.unset_env.push_back("QUORVANE_RENDERER");
    }
    auto r = test::run({kProgram}, opts, 60s);
    ASSERT_EQ(r.status, 0) << r.err;

    const std::string cause = "GLFW could not initialise: X11: The DISPLAY environment variable is missing";
    EXPECT_EQ(count_lines_with(r.err, "gagal"), c.tries_next ? 1u : 0u) << r.err;
    EXPECT_EQ(count_lines_with(r.err, "mencoba"), c.tries_next ? 1u : 0u) << r.err;
    if (c.tries_next) {
        EXPECT_EQ(lines_of(r.err).at(0),
                  "Quorvane: renderer OpenGL gagal (" + cause + "); mencoba renderer berikutnya.");
    }
    std::vector<std::string> reported;
    for (const auto& line : lines_of(r.err)) {
        for (const char* name : {"OpenGL", "GPU"}) {
            if (line == std::string(name) + ": " + cause) reported.push_back(name);
        }
    }
    EXPECT_EQ(reported, c.report_names) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    RendererChoice, ProgramWithoutDisplay,
    ::testing::Values(NoDisplayCase{"Unset", std::nullopt, true, {"OpenGL", "GPU"}},
                      NoDisplayCase{"OpenGLForced", "opengl", false, {"OpenGL"}},
                      NoDisplayCase{"GpuForced", "gpu", false, {"GPU"}},
                      // Matched exactly: other case or spaces fall back to both.
                      NoDisplayCase{"WrongCase", "GPU", true, {"OpenGL", "GPU"}},
                      NoDisplayCase{"Spaces", " opengl", true, {"OpenGL", "GPU"}},
                      NoDisplayCase{"Empty", "", true, {"OpenGL", "GPU"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the program with a display but without working drivers --------------------

struct DriverCase {
    const char* name;
    std::optional<std::string> renderer;
    std::map<std::string, std::string> env;
    std::vector<std::string> stderr_prefixes;  // each line of stderr starts with the one at its place
};

void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.name; }

class ProgramWithoutDrivers : public ::testing::TestWithParam<DriverCase> {};

TEST_P(ProgramWithoutDrivers, ReportsTheDriversErrorsAndEndsNormally) {
    const auto& c = GetParam();
    XvfbFixture x;
    test::TempDir home("qv-home");
    ChildOptions opts;
    opts.env = x.env();
    opts.env["QUORVANE_NO_UPDATE"] = "1";
    opts.env["HOME"] = home.path().string();
    for (const auto& [k, v] : c.env) opts.env[k] = v;
    opts.unset_env = {"WAYLAND_DISPLAY", "QUORVANE_RENDERER"};
    if (c.renderer) opts.env["QUORVANE_RENDERER"] = *c.renderer;
    auto r = test::run({kProgram}, opts, 60s);
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = lines_of(r.err);
    ASSERT_EQ(lines.size(), c.stderr_prefixes.size()) << r.err;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind(c.stderr_prefixes[i], 0), 0u) << lines[i];
    }
}

const std::string kNoVulkan = "could not create the Vulkan instance: VK_ERROR_INCOMPATIBLE_DRIVER (no Vulkan driver)";
const std::string kNoGl33 = "could not create the window with an OpenGL 3.3 context: GLX: ";

INSTANTIATE_TEST_SUITE_P(
    Drivers, ProgramWithoutDrivers,
    ::testing::Values(DriverCase{"NoVulkanDriver",
                                 "gpu",
                                 {{"VK_ICD_FILENAMES", "/nonexistent/icd.json"}},
                                 {"Quorvane cannot open its window.", "", "GPU: " + kNoVulkan}},
                      DriverCase{"NeitherRenderer",
                                 std::nullopt,
                                 {{"VK_ICD_FILENAMES", "/nonexistent/icd.json"}, {"MESA_GL_VERSION_OVERRIDE", "3.0"}},
                                 {"Quorvane: renderer OpenGL gagal (" + kNoGl33, "Quorvane cannot open its window.", "",
                                  "OpenGL: " + kNoGl33, "GPU: " + kNoVulkan}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- run_window in this process ---------------------------------------------

struct Probe {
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
    ~ProbeApp() override { probe_.destroyed = true; }
    void frame(GuiContext& ctx) override {
        const Fonts* fonts = ctx.fonts();
        if (fonts != nullptr && fonts->ui != nullptr && fonts->mono_for(13.0f) != fonts->ui &&
            ImGui::GetFont() == fonts->ui) {
            probe_.fonts_seen = true;
        }
        ImGui::Begin("probe");
        ImGui::TextUnformatted("frame …");
        ImGui::End();
        ++probe_.frames;
    }

private:
    Probe& probe_;
};

AppCreator probe_creator(Probe& probe) {
    return [&probe](GuiContext& ctx) -> std::unique_ptr<WindowApp> {
        ++probe.created;
        std::lock_guard lock(probe.mutex);
        probe.context = ctx;
        return std::make_unique<ProbeApp>(probe);
    };
}

// Waits until `frames` has not moved for a while: the loop sleeps when
// nothing asks for a frame.
bool wait_until_idle(const std::atomic<int>& frames, std::chrono::milliseconds quiet,
                     std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    int seen = frames;
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
        if (frames != seen) {
            seen = frames;
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since >= quiet) {
            return true;
        }
    }
    return false;
}

bool wait_for_frame_after(const std::atomic<int>& frames, int before, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (frames <= before) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

struct DriverReport {
    bool found = false;
    std::optional<XvfbFixture::Geometry> geometry;
    std::string hints, icon;
    bool idle = false, repaint_woke = false, delayed_repaint_woke = false, still_idle = false;
};

}  // namespace

void PrintTo(Renderer r, std::ostream* os) { *os << renderer_name(r); }

namespace {

class RunWindow : public ::testing::TestWithParam<Renderer> {};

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
    unsetenv("WAYLAND_DISPLAY");
    Probe failed;
    auto none = run_window(renderer, options, probe_creator(failed));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().display(), "GLFW could not initialise: X11: The DISPLAY environment variable is missing");
    EXPECT_EQ(failed.created, 0);

    // A display, but the app cannot be made: everything up to it is torn down.
    setenv("DISPLAY", x.display().c_str(), 1);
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
    std::thread driver([&] {
        auto id = x.wait_for_window("^Shell test$", 60s);
        if (!id) return;  // run_window failed; it has returned already
        report.found = true;
        report.geometry = x.window_geometry(*id);
        report.hints = x.window_property(*id, "WM_NORMAL_HINTS");
        report.icon = x.window_property(*id, "_NET_WM_ICON");
        report.idle = wait_until_idle(probe.frames, 500ms, 20s);
        std::optional<GuiContext> ctx;
        {
            std::lock_guard lock(probe.mutex);
            ctx = probe.context;
        }
        if (report.idle && ctx) {
            int before = probe.frames;
            ctx->request_repaint();
            report.repaint_woke = wait_for_frame_after(probe.frames, before, 10s);
            report.still_idle = wait_until_idle(probe.frames, 300ms, 10s);
            before = probe.frames;
            ctx->request_repaint_after(150ms);
            report.delayed_repaint_woke = wait_for_frame_after(probe.frames, before, 10s);
        }
        x.close_window(*id);
    });
    auto ran = run_window(renderer, options, probe_creator(probe));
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
    EXPECT_GE(probe.frames, 3);

    // The handle outlives the window harmlessly.
    ASSERT_TRUE(probe.context);
    probe.context->request_repaint();
    probe.context->request_repaint_after(10ms);
    EXPECT_EQ(probe.context->fonts(), nullptr);
    GuiContext detached;
    detached.request_repaint();
    EXPECT_EQ(detached.fonts(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Renderers, RunWindow, ::testing::Values(Renderer::OpenGL, Renderer::Gpu),
                         [](const auto& info) { return std::string(renderer_name(info.param)); });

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
        if (c.with_creator) creator = [](GuiContext&) { return std::unique_ptr<WindowApp>(); };
        auto r = run_window(Renderer::OpenGL, c.options, creator);
        ASSERT_FALSE(r) << c.why;
        EXPECT_EQ(r.error().display(), c.error) << c.why;
    }
}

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
