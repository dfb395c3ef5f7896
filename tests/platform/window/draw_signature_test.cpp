// A frame that would put the same picture on the screen again is not drawn:
// the signature of the toolkit's draw lists, and the loop that compares it.

#include "platform/window/draw_signature.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "platform/window/window.h"
#include "headless_gui.h"
#include "xvfb.h"

namespace qv {
namespace {
using namespace std::chrono_literals;

// The signature of one headless frame.
class Headless {
public:
    // Each call runs on the same gui_, so window state carries over from one frame to the next;
    // callers therefore repeat a new content a few times before they trust its signature.
    std::uint64_t frame(const std::function<void()>& content, ImVec2 display = ImVec2(640, 480)) {
        return window_detail::draw_signature(gui_.frame(content, display));
    }

private:
    test::HeadlessGui gui_;
};

void text_y() { ImGui::TextUnformatted("y"); }

struct Change {
    const char* name;
    std::function<void()> content;
    ImVec2 display = ImVec2(640, 480);
};

TEST(DrawSignature, StaysForTheSamePictureAndMovesWithAnyChange) {
    Headless gui;
    // The toolkit needs a frame or two to settle its windows' sizes.
    for (int i = 0; i < 3; ++i) gui.frame(text_y);
    const std::uint64_t base = gui.frame(text_y);
    EXPECT_EQ(gui.frame(text_y), base) << "the same content twice";

    const Change changes[] = {
        {"other text", [] { ImGui::TextUnformatted("n"); }},
        {"one more line", [] { ImGui::TextUnformatted("y\ny"); }},
        {"colour", [] { ImGui::TextColored(ImVec4(1, 0, 0, 1), "y"); }},
        {"position", [] {
             ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 1);
             ImGui::TextUnformatted("y");
         }},
        {"clip rectangle", [] {
             // The last argument intersects the new rectangle with the current one, so clipping
             // can get tighter but not wider; the text is the same "y".
             ImGui::PushClipRect(ImVec2(0, 0), ImVec2(100, 100), true);
             ImGui::TextUnformatted("y");
             ImGui::PopClipRect();
         }},
        {"texture", [] {
             ImGui::TextUnformatted("y");
             // The image has no area and paints nothing, yet it brings texture id 2 into the draw
             // list, and that alone has to move the signature.
             ImGui::GetWindowDrawList()->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(2)),
                                                  ImVec2(0, 0), ImVec2(0, 0));
         }},
        {"display size", text_y, ImVec2(641, 480)},
    };
    for (const Change& c : changes) {
        // Three frames let the window settle on the changed content, so the fourth differs from
        // base because of the change and not because of a resize in progress.
        for (int i = 0; i < 3; ++i) gui.frame(c.content, c.display);
        EXPECT_NE(gui.frame(c.content, c.display), base) << c.name;
        // These two frames are compared with each other, not with base: the signature must hold
        // still again after the change is gone.
        EXPECT_EQ(gui.frame(text_y), gui.frame(text_y)) << "back from " << c.name;
    }
}

TEST(DrawSignature, EachListKeepsItsNumberUntilItChanges) {
    test::HeadlessGui gui;
    auto with = [](const char* text) {
        return [text] {
            // This rectangle goes to the background list and does not depend on text, so that list
            // stays equal while the window's own list changes.
            ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(400, 300), ImVec2(410, 310), IM_COL32_WHITE);
            ImGui::TextUnformatted(text);
        };
    };
    for (int i = 0; i < 3; ++i) gui.frame(with("y"));
    window_detail::DrawDigest before, after;
    // The digest is taken before the next frame runs, because the toolkit reuses its draw data
    // from frame to frame.
    window_detail::digest_draw_data(gui.frame(with("y")), before);
    ImDrawData& data = gui.frame(with("n"));
    window_detail::digest_draw_data(data, after);
    // The sizes are asserted, not just expected, since the lines below index both entries.
    ASSERT_EQ(before.lists.size(), 2u) << "the background and the window";
    ASSERT_EQ(after.lists.size(), 2u);
    EXPECT_EQ(after.lists[0], before.lists[0]) << "the background list did not change";
    EXPECT_NE(after.lists[1], before.lists[1]) << "the window's text did";
    EXPECT_NE(after.frame, before.frame);
    EXPECT_EQ(after.frame, window_detail::draw_signature(data));
}

// ---- the loop ----------------------------------------------------------------

struct Shown {
    std::atomic<int> frames{0};
    std::atomic<int> label{0};
    std::mutex mutex;
    std::optional<GuiContext> context;
};

class LabelApp final : public WindowApp {
public:
    explicit LabelApp(Shown& s) : shown_(s) {}
    void frame(GuiContext&) override {
        // A fixed position and size leave the label's number as the one thing that can alter the
        // picture.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("label", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::Text("label %d", shown_.label.load());
        ImGui::End();
        // Counts frames that ran, presented or not; the test sets this against frames_presented()
        // to tell a skipped present from a frame that never happened.
        ++shown_.frames;
    }

private:
    Shown& shown_;
};

using test::eventually;

// Written by the driver and read after join(), so it needs no lock. The false defaults make a
// driver that stops early show up as a failure.
struct LoopReport {
    bool found = false, settled = false, same_frame_ran = false, changed_frame_ran = false;
    std::uint64_t presented_before = 0, presented_after_same = 0, presented_after_change = 0;
};

}  // namespace

// Declared in qv itself, because inside the unnamed namespace it would name a different function.
void PrintTo(Renderer r, std::ostream* os);

namespace {

class UnchangedFrames : public ::testing::TestWithParam<Renderer> {};

TEST_P(UnchangedFrames, AreNotPresentedAgain) {
    test::XvfbFixture x;
    // The environment is set before the driver thread starts, as setenv must not run while another
    // thread reads it.
    setenv("DISPLAY", x.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    WindowOptions options;
    options.title = "Signature test";
    options.width = 400;
    options.height = 300;
    Shown shown;
    LoopReport report;
    // run_window holds this thread until the window closes, so a second thread has to watch and
    // steer it.
    std::thread driver([&] {
        auto id = x.wait_for_window("^Signature test$", 60s);
        if (!id) return;
        report.found = true;
        std::optional<GuiContext> ctx;
        // The context is copied out under the lock; later calls go through the copy without it.
        report.settled = eventually([&] {
            std::lock_guard lock(shown.mutex);
            ctx = shown.context;
            return ctx.has_value() && ctx->frames_presented() > 0;
        });
        // The loop is idle once no frame has run for a while.
        auto idle = [&] { return test::quiet_for(shown.frames, 300ms); };
        if (report.settled && idle()) {
            report.presented_before = ctx->frames_presented();
            // Read once the loop is idle, so a higher count afterwards comes from the repaint
            // requested next.
            const int frames = shown.frames;
            ctx->request_repaint();
            // Waiting for idle again after the frame gives a wrong extra present time to be
            // counted before the number is read.
            report.same_frame_ran = eventually([&] { return shown.frames > frames; }) && idle();
            report.presented_after_same = ctx->frames_presented();
            ++shown.label;
            ctx->request_repaint();
            report.changed_frame_ran = eventually([&] { return ctx->frames_presented() > report.presented_after_same; });
        }
        // Reached even when the loop never settled, since run_window would otherwise not return
        // and join() would hang.
        x.close_window(*id);
    });
    auto ran = run_window(GetParam(), options, [&](GuiContext& ctx) -> std::unique_ptr<WindowApp> {
        std::lock_guard lock(shown.mutex);
        shown.context = ctx;
        return std::make_unique<LabelApp>(shown);
    });
    // Joined before any ASSERT, which may return early: destroying a thread that is still joinable
    // ends the process.
    driver.join();
    ASSERT_TRUE(ran) << ran.error().display();
    ASSERT_TRUE(report.found);
    ASSERT_TRUE(report.settled);
    EXPECT_TRUE(report.same_frame_ran);
    EXPECT_EQ(report.presented_after_same, report.presented_before) << "the same picture was presented again";
    EXPECT_TRUE(report.changed_frame_ran) << "a changed picture was not presented";
}

INSTANTIATE_TEST_SUITE_P(Renderers, UnchangedFrames, ::testing::Values(Renderer::OpenGL, Renderer::Gpu),
                         [](const auto& test) { return std::string(renderer_name(test.param)); });

}  // namespace
}  // namespace qv
