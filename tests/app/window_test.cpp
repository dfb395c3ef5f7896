// The application in a real window on Xvfb: it sleeps when nothing happens,
// an internal error in background work ends only that work, and one on the
// main thread shows the box and ends the run without trying another renderer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "app/app.h"
#include "app/fatal_report.h"
#include "core/panic.h"
#include "app/startup.h"
#include "app_test_util.h"
#include "waits.h"
#include "xvfb.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::recorded_calls;
using test::ScopedEnv;
using test::TempDir;
using test::XvfbFixture;

// What the test's window did, seen from the driver thread.
struct Watch {
    // Raised at the end of each completed frame on the main thread. The driver compares two
    // readings to tell a sleeping window from a drawing one.
    std::atomic<int> frames{0};
    // The driver raises a flag and then asks for a repaint. The next frame lowers it and fails in
    // the way asked for.
    std::atomic<bool> fail_in_background{false};
    std::atomic<bool> fail_on_main{false};
    // Guards ctx, which is written on the main thread and copied by the driver.
    std::mutex mutex;
    // Empty until the window has called the creator.
    std::optional<GuiContext> ctx;
};

// The real App, drawn by the real frame, with a few hooks for the test.
class WatchedApp final : public WindowApp {
public:
    // Takes over the App but only refers to the Watch, which has to outlive the window.
    WatchedApp(std::unique_ptr<App> app, Watch& watch) : app_(std::move(app)), watch_(watch) {}
    void frame(GuiContext& ctx) override {
        // The real frame runs first, then the planned failure, then the count. A frame that fails
        // on the main thread is therefore never counted.
        update_frame(*app_, ctx);
        // exchange reads and lowers the flag in one step, so one request causes one failure
        // however many frames follow.
        if (watch_.fail_in_background.exchange(false)) {
            // The co_return after the panic is never reached, but it is what makes the lambda a
            // coroutine.
            app_->runtime->spawn([]() -> asio::awaitable<void> {
                panic("a task lost its way");
                co_return;
            }());
            (void)spawn_named_thread("qv-bad-worker", [] { throw std::runtime_error("a worker gave up"); });
        }
        // Fails inside the frame itself, so the error unwinds through the window's own loop.
        if (watch_.fail_on_main.exchange(false)) expect_that(false, "the frame keeps its promise");
        ++watch_.frames;
    }

private:
    std::unique_ptr<App> app_;
    Watch& watch_;
};

AppCreator watched_creator(Watch& watch) {
    return [&watch](GuiContext& ctx) -> std::unique_ptr<WindowApp> {
        {
            // The handle is published before the App is created, and the lock is released before
            // that longer work starts.
            std::lock_guard lock(watch.mutex);
            watch.ctx = ctx;
        }
        AppOptions o;
        o.start_update_thread = false;
        return std::make_unique<WatchedApp>(create_app(ctx, o), watch);
    };
}

// Gives each test its own display, home directory and dialog program. run_window holds the test's
// thread until the window ends, so each test steers it from a second thread through watch_.
class AppInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        env_.set("DISPLAY", x_.display());
        env_.unset("WAYLAND_DISPLAY");
        env_.set("HOME", home_.path().string());
        // A small program takes the place of the message box and writes down its arguments, so a
        // test can tell whether a box was shown and with what text.
        test::write_recording_program(home_ / "dialog", home_ / "dialog.log");
        env_.set("QUORVANE_DIALOG_PROGRAM", (home_ / "dialog").string());
        install_panic_reporting();
    }
    // The hook is shared by the whole process, so it must not stay behind for other tests.
    void TearDown() override { set_panic_hook(nullptr); }
    fs::path log_file() const { return home_.path() / "Library/Logs/Quorvane/startup-error.log"; }
    std::optional<GuiContext> context() {
        // Returns a copy, so the caller can use the handle without holding the lock.
        std::lock_guard lock(watch_.mutex);
        return watch_.ctx;
    }

    XvfbFixture x_;
    TempDir home_{"qv-app-window"};
    ScopedEnv env_;
    Watch watch_;
};

// The driver writes plain bools and the test reads them only after join, which orders the two
// without a lock.
TEST_F(AppInWindow, SleepsWhenIdleAndWakesOnARepaintFromAnyThread) {
    bool idle = false, woke = false, idle_again = false;
    std::thread driver([&] {
        auto id = x_.wait_for_window("^Quorvane$", 60s);
        // If no window appears the flags stay false and the expectations below report it.
        if (!id) return;
        idle = test::quiet_for(watch_.frames, 600ms);
        auto ctx = context();
        if (idle && ctx) {
            // Read before the request, so the frame it causes can't be missed. The request comes
            // from a third thread, to show that any thread may wake the window.
            int before = watch_.frames;
            std::thread([c = *ctx] { c.request_repaint(); }).join();
            woke = test::eventually([&] { return watch_.frames > before; }, 10s);
            // A single request must not leave the window drawing on and on.
            idle_again = test::quiet_for(watch_.frames, 400ms);
        }
        // Closing the window is what lets run_window return on the test's thread.
        x_.close_window(*id);
    });
    auto ran = run_window(Renderer::OpenGL, main_window_options(), watched_creator(watch_));
    driver.join();
    ASSERT_TRUE(ran) << ran.error().display();
    EXPECT_TRUE(idle) << "the window kept drawing with nothing to do";
    EXPECT_TRUE(woke);
    EXPECT_TRUE(idle_again);
    // The handle stays harmless once the window is gone.
    auto ctx = context();
    ASSERT_TRUE(ctx);
    ctx->request_repaint();
    ctx->request_repaint_after(5ms);
    // The report file is written for internal errors, so an ordinary run must leave none.
    EXPECT_FALSE(fs::exists(log_file()));
}

TEST_F(AppInWindow, AnInternalErrorInBackgroundWorkLeavesTheWindowRunning) {
    bool logged = false, still_drawing = false;
    std::string log;
    std::thread driver([&] {
        auto id = x_.wait_for_window("^Quorvane$", 60s);
        if (!id) return;
        // Lets the frames of the start pass first. The result is not needed here.
        test::quiet_for(watch_.frames, 300ms);
        // The flag goes up before the repaint is asked for, otherwise the requested frame could
        // run without seeing it and the window would go back to sleep.
        watch_.fail_in_background = true;
        if (auto ctx = context()) ctx->request_repaint();
        // Two reports come (the task's and the worker's); the later replaces
        // the earlier, and either is a whole report.
        logged = test::eventually(
            [&] {
                log = fs::exists(log_file()) ? test::read_file(log_file()) : std::string();
                return log.find("a task lost its way") != std::string::npos ||
                       log.find("uncaught exception: a worker gave up") != std::string::npos;
            },
            10s);
        // Counted anew after the report was seen, so the frame waited for is one drawn after the
        // error.
        int before = watch_.frames;
        if (auto ctx = context()) ctx->request_repaint();
        still_drawing = test::eventually([&] { return watch_.frames > before; }, 10s);
        x_.close_window(*id);
    });
    auto ran = run_window(Renderer::OpenGL, main_window_options(), watched_creator(watch_));
    driver.join();
    ASSERT_TRUE(ran) << ran.error().display();
    EXPECT_TRUE(logged);
    EXPECT_TRUE(still_drawing);
    // rfind with position 0 can match only at the very start, so this is a test for the prefix.
    EXPECT_EQ(log.rfind("Quorvane stopped because of an internal error.\n\npanicked at ", 0), 0u) << log;
    EXPECT_TRUE(log.find("a task lost its way") != std::string::npos ||
                log.find("uncaught exception: a worker gave up") != std::string::npos)
        << log;
    EXPECT_TRUE(recorded_calls(home_ / "dialog.log").empty()) << "no box for background work";
}

TEST_F(AppInWindow, AnInternalErrorOnTheMainThreadShowsTheBoxAndEndsTheRun) {
    // Unlike the other drivers this one never closes the window: the error itself has to end the
    // run.
    std::thread driver([&] {
        auto id = x_.wait_for_window("^Quorvane$", 60s);
        if (!id) return;
        test::quiet_for(watch_.frames, 300ms);
        watch_.fail_on_main = true;
        if (auto ctx = context()) ctx->request_repaint();
    });
    std::vector<Renderer> tried;
    // Wraps the real run_window and notes each renderer it is called with, so a second attempt
    // would show up in the list.
    WindowRunner runner = [&](Renderer r, const WindowOptions& o, const AppCreator& c) {
        tried.push_back(r);
        return run_window(r, o, c);
    };
    bool unwound = false;
    try {
        run_renderer_attempts({Renderer::OpenGL, Renderer::Gpu}, runner, main_window_options,
                              [this] { return watched_creator(watch_); }, nullptr);
    } catch (const PanicUnwind&) {
        unwound = true;
    }
    // Reached on both paths because the exception is caught above. Leaving the test with the
    // thread unjoined would end the process.
    driver.join();
    EXPECT_TRUE(unwound);
    EXPECT_EQ(tried, std::vector<Renderer>{Renderer::OpenGL}) << "no second renderer after an internal error";

    const std::string log = test::read_file(log_file());
    EXPECT_EQ(log.rfind("Quorvane stopped because of an internal error.\n\npanicked at ", 0), 0u) << log;
    // The report names the place of the failed check, which is in WatchedApp::frame in this file,
    // and ends with the check's own message.
    EXPECT_NE(log.find("window_test.cpp:"), std::string::npos) << log;
    EXPECT_TRUE(test::ends_with(log, ":\nthe frame keeps its promise")) << log;
    auto boxes = recorded_calls(home_ / "dialog.log");
    // Stops here unless exactly one box was shown, since the lines below read the first.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].at(0), "--error");
    // The box carries the whole report, followed by the path of the file that holds the same text.
    EXPECT_EQ(boxes[0].at(2), "--text=" + log + "\n\nLogged in:\n" + log_file().string());
    EXPECT_EQ(boxes[0].at(3), "--title=Quorvane");
}

}  // namespace
}  // namespace qv
