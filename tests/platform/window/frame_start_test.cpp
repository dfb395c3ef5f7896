// The toolkit's frame starts from what the window's events said, with no
// round trip to the X server: the rules, then a real window under Xvfb.

#include "platform/window/frame_start.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <atomic>
#include <cfloat>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "headless_gui.h"
#include "platform/window/window.h"
#include "x_requests.h"
#include "xvfb.h"

namespace qv {
namespace {
using namespace std::chrono_literals;
using window_detail::WindowFacts;

// The variable `last` carries the clock from one call to the next. It starts at 0, so the first
// call at 5.0 must give 1/60 s, not five seconds.
TEST(StartToolkitFrame, SetsSizeScaleAndTimeStepFromTheFacts) {
    test::HeadlessGui gui;
    ImGuiIO& io = ImGui::GetIO();
    double last = 0.0;
    // Set by hand so that the check below can tell that the call clears stale navigation input.
    io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
    // The scale is framebuffer over window size: 1600 / 800 and 1200 / 600 both give 2.
    window_detail::start_toolkit_frame(io, WindowFacts{800, 600, 1600, 1200, true, true}, 5.0, last);
    EXPECT_EQ(io.DisplaySize.x, 800.0f);
    EXPECT_EQ(io.DisplaySize.y, 600.0f);
    EXPECT_EQ(io.DisplayFramebufferScale.x, 2.0f);
    EXPECT_EQ(io.DisplayFramebufferScale.y, 2.0f);
    EXPECT_FLOAT_EQ(io.DeltaTime, 1.0f / 60.0f) << "the first frame";
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_Activate], 0.0f);
    EXPECT_EQ(last, 5.0);

    // The call before left 5.0 in `last`, so the step is 5.25 - 5.0 = 0.25, which a float holds
    // exactly.
    window_detail::start_toolkit_frame(io, WindowFacts{640, 480, 640, 480, false, false}, 5.25, last);
    EXPECT_FLOAT_EQ(io.DeltaTime, 0.25f);
    EXPECT_EQ(io.DisplayFramebufferScale.x, 1.0f);

    // A window with no area keeps the last scale; a clock that did not move
    // still gives the toolkit a positive step.
    window_detail::start_toolkit_frame(io, WindowFacts{0, 0, 0, 0, false, false}, 5.25, last);
    // A scale worked out from this size would be 0 / 0; the 1.0 checked next is left from the call
    // before.
    EXPECT_EQ(io.DisplaySize.x, 0.0f);
    EXPECT_EQ(io.DisplayFramebufferScale.x, 1.0f);
    // Both times are 5.25 here, a difference of zero, and ImGui asserts on a step that is not
    // positive.
    EXPECT_GT(io.DeltaTime, 0.0f);
}

// A pointer is reported only when a position is known and the pointer is inside the window or a
// button is held.
TEST(ToolkitPointer, IsWhereTheEventsLeftItWhileOverTheWindowOrHeld) {
    const std::array<double, 2> at{12.5, 40.0};
    struct Case {
        const char* name;
        bool inside, held;
        std::optional<std::array<double, 2>> last;
        bool seen;
    };
    const Case cases[] = {
        {"over the window", true, false, at, true},
        {"dragged past the edge", false, true, at, true},
        {"left the window", false, false, at, false},
        {"no position yet", true, false, std::nullopt, false},
        {"held, no position yet", false, true, std::nullopt, false},
    };
    for (const Case& c : cases) {
        WindowFacts facts;
        facts.focused = true;  // focus alone does not put the pointer anywhere
        facts.pointer_inside = c.inside;
        const auto p = window_detail::toolkit_pointer(facts, c.last, c.held);
        ASSERT_EQ(p.has_value(), c.seen) << c.name;
        if (p) {
            // Positions come in as doubles and go out as floats; 12.5 and 40 are exact in both, so
            // plain equality holds.
            EXPECT_EQ(p->x, 12.5f) << c.name;
            EXPECT_EQ(p->y, 40.0f) << c.name;
        }
    }
}

// ---- a real window -------------------------------------------------------

struct Seen {
    // Read during each frame, so the difference between two neighbouring records counts the
    // requests sent from one frame to the next.
    unsigned long requests = 0;  // the X connection's next request number
    ImVec2 display;
    bool pointer_valid = false;
};

// Shared by the app's frames, which add records, and the driver thread, which reads them. The
// mutex guards `seen` and `context`; `run` is atomic, so waiting for quiet needs no lock.
struct Frames {
    std::mutex mutex;
    std::vector<Seen> seen;
    std::optional<GuiContext> context;
    std::atomic<int> run{0};
    int count() {
        std::lock_guard lock(mutex);
        return static_cast<int>(seen.size());
    }
    // Returns a copy, so the caller holds nothing that a later push_back could move. The index
    // must be below count().
    Seen at(int i) {
        std::lock_guard lock(mutex);
        return seen[static_cast<std::size_t>(i)];
    }
    // Needs at least one recorded frame, since back() on an empty vector is undefined.
    Seen last() {
        std::lock_guard lock(mutex);
        return seen.back();
    }
};

// Draws the same fixed window each frame, so a repaint on request changes no pixel, and records
// what the toolkit saw in that frame.
class RecordingApp final : public WindowApp {
public:
    explicit RecordingApp(Frames& f) : frames_(f) {}
    void frame(GuiContext&) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("still", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted("the same picture");
        ImGui::End();
        const ImGuiIO& io = ImGui::GetIO();
        std::lock_guard lock(frames_.mutex);
        frames_.seen.push_back({test::x_requests_sent(), io.DisplaySize, ImGui::IsMousePosValid()});
        // Counted after the record is stored, so a frame that shows in `run` is already in `seen`.
        ++frames_.run;
    }

private:
    Frames& frames_;
};

// Waits until no frame has run for a while.
bool idle(Frames& frames) { return test::quiet_for(frames.run, 300ms); }

// Written by the driver thread and read by the test only after the join, so it needs no lock. The
// request count starts at its largest value, so a run that measured nothing cannot pass for zero
// requests.
struct Report {
    bool found = false, settled = false, repainted = false;
    unsigned long requests_between_frames = ~0ul;
    bool resized = false, pointer_inside = false, pointer_gone = false;
};

class FrameStartWindow : public ::testing::TestWithParam<Renderer> {};

TEST_P(FrameStartWindow, AsksTheXServerNothingAndFollowsSizeAndPointer) {
    test::XvfbFixture x;
    // The environment is set before the driver thread starts, because setenv must not race with
    // other threads reading it. Without WAYLAND_DISPLAY the window has only the Xvfb display to
    // open on.
    setenv("DISPLAY", x.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    WindowOptions options;
    options.title = "Frame start test";
    options.width = 400;
    options.height = 300;
    Frames frames;
    Report report;
    // run_window keeps the test's thread until the window closes, so a second thread has to work
    // the window from outside and close it in the end.
    std::thread driver([&] {
        auto id = x.wait_for_window("^Frame start test$", 60s);
        if (!id) return;
        report.found = true;
        std::optional<GuiContext> ctx;
        // The context is copied out under the lock once the app factory has stored it. Quiet is
        // awaited only after something was presented; before that, silence could just mean that
        // the window has not started.
        report.settled = test::eventually([&] {
            std::lock_guard lock(frames.mutex);
            ctx = frames.context;
            return ctx.has_value() && ctx->frames_presented() > 0;
        }) && idle(frames);
        if (report.settled) {
            // Two frames of the same picture in a row: nothing goes to the
            // server between them (nothing is presented either).
            auto one_frame = [&] {
                // Counted before the request, so a frame that runs at once is still seen as new.
                const int before = frames.count();
                ctx->request_repaint();
                // Waiting for quiet again keeps the next request from being merged into this
                // frame.
                return test::eventually([&] { return frames.count() > before; }) && idle(frames);
            };
            // Two repaints make the last two records both belong to the settled picture, so
            // start-up requests stay out of the difference.
            report.repainted = one_frame() && one_frame();
            if (report.repainted) {
                const int n = frames.count();
                report.requests_between_frames = frames.at(n - 1).requests - frames.at(n - 2).requests;
            }
            // The new size differs from the 400 x 300 the window opened with, so an old size
            // cannot match.
            report.resized = x.resize_window(*id, 520, 360) && test::eventually([&] {
                const Seen s = frames.last();
                return s.display.x == 520.0f && s.display.y == 360.0f;
            });
            // The pointer over the window, then away from it.
            (void)x.xdotool({"windowfocus", "--sync", *id});
            (void)x.xdotool({"mousemove", "--window", *id, "100", "80"});
            report.pointer_inside = test::eventually([&] { return frames.last().pointer_valid; });
            (void)x.xdotool({"mousemove", "1100", "700"});
            // Without --window the coordinates are the screen's, well away from the point used
            // before.
            report.pointer_gone = test::eventually([&] { return !frames.last().pointer_valid; });
        }
        x.close_window(*id);
    });
    auto ran = run_window(GetParam(), options, [&](GuiContext& ctx) -> std::unique_ptr<WindowApp> {
        std::lock_guard lock(frames.mutex);
        frames.context = ctx;
        return std::make_unique<RecordingApp>(frames);
    });
    // Joined before the first ASSERT: a failed one returns from the test, and destroying a thread
    // that is still joinable ends the process.
    driver.join();
    ASSERT_TRUE(ran) << ran.error().display();
    ASSERT_TRUE(report.found);
    ASSERT_TRUE(report.settled);
    ASSERT_TRUE(report.repainted);
    EXPECT_EQ(report.requests_between_frames, 0u) << "requests sent to the X server for a frame that changed nothing";
    EXPECT_TRUE(report.resized) << "the frames did not take the new window size";
    EXPECT_TRUE(report.pointer_inside) << "the pointer over the window was not seen";
    EXPECT_TRUE(report.pointer_gone) << "the pointer stayed on the window after it left";
}

}  // namespace

// Stands in qv, outside the unnamed namespace, because GoogleTest finds PrintTo through the
// namespace of its argument.
void PrintTo(Renderer r, std::ostream* os);

namespace {
// Runs the test once per renderer. The lambda supplies the suffix of the test name, which
// GoogleTest requires to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Renderers, FrameStartWindow, ::testing::Values(Renderer::OpenGL, Renderer::Gpu),
                         [](const auto& test) { return std::string(renderer_name(test.param)); });
}  // namespace

}  // namespace qv
