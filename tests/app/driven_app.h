#pragma once
// The real App in a real window, drawn by the real frame, with a way for a
// test thread to run work on the main thread right after a frame.

#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string_view>

#include "../platform/scoped_env.h"
#include "app/app.h"
#include "core/language.h"
#include "app/startup.h"
#include "platform/window/window.h"
#include "waits.h"
#include "xvfb.h"

#include <filesystem>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qv::test {

// The real App drawn by the real frame; work handed in by the test thread
// runs on the main thread right after a frame.
class DrivenApp final : public WindowApp {
public:
    explicit DrivenApp(std::unique_ptr<App> app) : app_(std::move(app)) {}

    void frame(GuiContext& ctx) override {
        std::function<void(App&)> before;
        {
            std::lock_guard lock(mutex_);
            before = before_;
        }
        if (before) before(*app_);
        update_frame(*app_, ctx);
        ++frames;
        std::deque<std::function<void(App&)>> work;
        {
            std::lock_guard lock(mutex_);
            work.swap(work_);
            if (watch_) watch_(*app_);
        }
        for (auto& w : work) w(*app_);
        if (!work.empty()) ctx.request_repaint();
    }
    // As the program's window does between frames.
    InPlaceUpdate update_in_place(GuiContext& ctx) override { return update_terminals_in_place(*app_, ctx); }

    // Runs f on the main thread after the next frame and returns its result.
    template <class F>
    auto on_main(GuiContext ctx, F f) -> decltype(f(std::declval<App&>())) {
        using R = decltype(f(std::declval<App&>()));
        auto promise = std::make_shared<std::promise<R>>();
        auto future = promise->get_future();
        {
            std::lock_guard lock(mutex_);
            work_.push_back([promise, f = std::move(f)](App& app) mutable {
                if constexpr (std::is_void_v<R>) {
                    f(app);
                    promise->set_value();
                } else {
                    promise->set_value(f(app));
                }
            });
        }
        ctx.request_repaint();
        return future.get();
    }

    // Runs `f` on the main thread after every frame from now on, without
    // asking for frames of its own: a test sees what the window draws by
    // itself (f must only note what it sees, e.g. into atomics).
    void watch(std::function<void(App&)> f) {
        std::lock_guard lock(mutex_);
        watch_ = std::move(f);
    }

    // Runs `f` on the main thread at the start of every frame from now on,
    // before the app draws it (the toolkit has this frame's input already).
    void before_frame(std::function<void(App&)> f) {
        std::lock_guard lock(mutex_);
        before_ = std::move(f);
    }

    std::atomic<int> frames{0};

private:
    std::function<void(App&)> watch_;
    std::function<void(App&)> before_;
    std::unique_ptr<App> app_;
    std::mutex mutex_;
    std::deque<std::function<void(App&)>> work_;
};

struct Driven {
    std::mutex mutex;
    DrivenApp* app = nullptr;
    std::optional<GuiContext> ctx;
};

// A window of the last frame whose name contains `part`.
inline ImGuiWindow* window_named(std::string_view part) {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (w->WasActive && std::string_view(w->Name).find(part) != std::string_view::npos) return w;
    }
    return nullptr;
}

// Opens the main window on the X server with an App made from `options`
// (prepared on the main thread before the first frame), runs `script` on
// another thread and closes the window when it returns. The error of the
// window, or a note when the window never appeared.
inline Result<void> run_driven(XvfbFixture& x, const AppOptions& options, const std::function<void(App&)>& prepare,
                               const std::function<void(DrivenApp&, GuiContext, const std::string&)>& script) {
    using namespace std::chrono_literals;
    Driven driven;
    bool appeared = false;
    std::thread driver([&] {
        auto id = x.wait_for_window("^Quorvane$", 60s);
        DrivenApp* app = nullptr;
        std::optional<GuiContext> ctx;
        for (int i = 0; i < 500 && !app; ++i) {
            {
                std::lock_guard lock(driven.mutex);
                app = driven.app;
                ctx = driven.ctx;
            }
            if (!app) std::this_thread::sleep_for(10ms);
        }
        if (id && app) {
            appeared = true;
            script(*app, *ctx, *id);
        }
        if (id) x.close_window(*id);
    });
    AppCreator creator = [&](GuiContext& ctx) -> std::unique_ptr<WindowApp> {
        auto app = create_app(ctx, options);
        if (prepare) prepare(*app);
        auto made = std::make_unique<DrivenApp>(std::move(app));
        std::lock_guard lock(driven.mutex);
        driven.app = made.get();
        driven.ctx = ctx;
        return made;
    };
    auto ran = run_window(Renderer::OpenGL, main_window_options(), creator);
    driver.join();
    if (!ran) return ran;
    if (!appeared) return fail("the window did not appear");
    return {};
}

// A test's own X server, with DISPLAY and HOME pointed at it and at a home
// folder while the test runs.
class OnScreen {
protected:
    void start_display(const std::filesystem::path& home, const std::filesystem::path& screenshots) {
        std::filesystem::create_directories(screenshots);
        env_.set("DISPLAY", x_.display());
        env_.unset("WAYLAND_DISPLAY");
        env_.set("HOME", home.string());
    }

    XvfbFixture x_;
    ScopedEnv env_;
};

// The language a window picture is taken in, and the tag its file name ends in.
struct ShotCase {
    UiLanguage language;
    const char* tag;
};
// Names the case in test names instead of its raw bytes.
inline void PrintTo(const ShotCase& c, std::ostream* os) { *os << c.tag; }

// Runs xdotool on the X server; its exit status must be 0.
inline void xdotool(const XvfbFixture& x, const std::vector<std::string>& args) {
    auto r = x.xdotool(args);
    EXPECT_EQ(r.status, 0) << r.err;
}

// Returns once a frame that began after the call has ended, so input sent
// before it (xdotool returns once the X server holds it) is in that frame's
// batch or queued behind it.
inline void wait_for_next_frame(DrivenApp& app, GuiContext ctx) {
    // The first round trip may end a frame that began before the call.
    app.on_main(ctx, [](App&) {});
    app.on_main(ctx, [](App&) {});
}

// Returns once the window has drawn the frames of input sent before the
// call: the next frame, then one for each further batch the window hands
// the toolkit a click or a key in (press, release) and one that draws what
// they did. Longer input (typed text) is waited for by what it shows.
inline void wait_for_input_frames(DrivenApp& app, GuiContext ctx) {
    wait_for_next_frame(app, ctx);
    for (int i = 0; i < 3; ++i) app.on_main(ctx, [](App&) {});
}

// For a fixture whose input helpers drive one window: the window, set first
// thing in each script, and the wait for the frames that show the input sent.
class DrivenWindow {
protected:
    void drive(DrivenApp& app, GuiContext ctx) {
        driven_ = &app;
        driven_ctx_ = ctx;
    }
    void settle() {
        ASSERT_NE(driven_, nullptr) << "drive() first";
        wait_for_input_frames(*driven_, driven_ctx_);
    }

    DrivenApp* driven_ = nullptr;
    GuiContext driven_ctx_;
};

// Presses a key or a chord ("ctrl+a") and releases it once a frame has seen
// it down, well before the toolkit would repeat it.
inline void hold_key(const XvfbFixture& x, DrivenApp& app, GuiContext ctx, const std::string& keys) {
    xdotool(x, {"keydown", keys});
    wait_for_next_frame(app, ctx);
    xdotool(x, {"keyup", keys});
    wait_for_input_frames(app, ctx);
}

// Polls the app on the main thread until the check holds.
inline bool wait_on_main(DrivenApp& app, GuiContext ctx, const std::function<bool(App&)>& check,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
        if (app.on_main(ctx, [&](App& a) { return check(a); })) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The text of the visible rows of the first tab, a line each.
inline std::string screen_text(App& app) {
    std::string out;
    if (app.panes.tabs.empty()) return out;
    const auto& screen = app.panes.tabs[0].terminal.screen;
    for (std::uint16_t r = 0; r < screen.rows(); ++r) out += screen.row_text(r, 0, screen.cols()) + "\n";
    return out;
}

// Waits for the first tab's host-key question and answers it "connect once";
// false when none came.
inline bool accept_host_key_once(DrivenApp& app, GuiContext ctx) {
    return wait_on_main(app, ctx, [](App& a) {
        if (a.panes.tabs.empty() || !a.panes.tabs[0].host_key_prompt) return false;
        std::move(a.panes.tabs[0].host_key_prompt->reply).send(HostKeyDecision::ConnectOnce);
        a.panes.tabs[0].host_key_prompt.reset();
        return true;
    });
}

}  // namespace qv::test
