#pragma once
// A real window under Xvfb driven through numbered steps: the app draws the
// step it is told, and after each step is on the screen the run keeps a
// grab of the window and what the frame loop counted. Runs of one scene with
// other options are then compared step by step.

#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/window.h"
#include "waits.h"
#include "xvfb.h"

namespace qv::test {

struct SteppedScene {
    std::atomic<int> step{0};
    std::atomic<int> drawn{-1};  // the app sets it, and counts its frames
    std::atomic<int> frames{0};
    std::mutex mutex;
    std::optional<GuiContext> context;
};

// The app of a stepped window: draws the step it is told and counts it.
class SteppedApp : public WindowApp {
public:
    explicit SteppedApp(SteppedScene& scene) : scene_(scene) {}
    void frame(GuiContext& ctx) final {
        const int step = scene_.step.load();
        draw(ctx, step);
        scene_.drawn = step;
        ++scene_.frames;
    }

protected:
    virtual void draw(GuiContext& ctx, int step) = 0;

private:
    SteppedScene& scene_;
};

using Pixels = std::vector<std::uint32_t>;

struct SteppedRun {
    std::string failure;
    std::vector<Pixels> shots;
    // What the frame loop counted during each step.
    std::vector<std::uint64_t> pixels, cpu_pixels;
};

struct SteppedWindow {
    WindowOptions options;  // its title names the window to wait for
    int steps = 0;
    std::function<std::unique_ptr<WindowApp>(SteppedScene&)> app;
    // Before a step is asked for, e.g. a resize; a text is a failure.
    std::function<std::string(XvfbFixture&, const std::string& id, int step)> before;
    // The window's size at a step; the options' size when unset.
    std::function<std::pair<int, int>(int step)> size;
};

inline SteppedRun run_steps(const SteppedWindow& w) {
    XvfbFixture x;
    setenv("DISPLAY", x.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    SteppedScene scene;
    SteppedRun run;
    std::thread driver([&] {
        using namespace std::chrono_literals;
        auto id = x.wait_for_window("^" + w.options.title + "$", 60s);
        if (!id) {
            run.failure = "no window";
            return;
        }
        std::optional<GuiContext> ctx;
        eventually([&] {
            std::lock_guard lock(scene.mutex);
            ctx = scene.context;
            return ctx.has_value();
        });
        for (int step = 0; step < w.steps && run.failure.empty(); ++step) {
            const std::uint64_t frames = ctx->frames_presented(), pixels = ctx->pixels_presented(),
                                cpu_pixels = ctx->cpu_drawn_pixels();
            scene.step = step;
            if (w.before) run.failure = w.before(x, *id, step);
            if (!run.failure.empty()) break;
            ctx->request_repaint();
            // Drawn, presented, and the loop went back to waiting (which
            // sends what it drew).
            const bool presented = eventually(
                [&] { return scene.drawn == step && ctx->frames_presented() > (step == 0 ? 0 : frames); });
            if (!presented || !quiet_for(scene.frames, 300ms)) {
                run.failure = "step " + std::to_string(step) + " was not presented";
                break;
            }
            run.pixels.push_back(ctx->pixels_presented() - pixels);
            run.cpu_pixels.push_back(ctx->cpu_drawn_pixels() - cpu_pixels);
            const auto [width, height] = w.size ? w.size(step) : std::pair{w.options.width, w.options.height};
            if (auto shot = x.window_pixels(*id, width, height)) {
                run.shots.push_back(std::move(*shot));
            } else {
                run.failure = "could not read the window";
            }
        }
        x.close_window(*id);
    });
    auto ran = run_window(Renderer::OpenGL, w.options, [&](GuiContext& ctx) -> std::unique_ptr<WindowApp> {
        std::lock_guard lock(scene.mutex);
        scene.context = ctx;
        return w.app(scene);
    });
    driver.join();
    if (!ran) run.failure = ran.error().display();
    return run;
}

}  // namespace qv::test
