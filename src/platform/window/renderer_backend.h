#pragma once
// Inside the window shell: what the frame loop needs from a renderer, and the
// state that GuiContext copies share with the loop.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include <imgui.h>

#include "platform/window/damage.h"
#include "platform/window/draw_signature.h"
#include "platform/window/window.h"

struct GLFWwindow;
struct ImDrawData;

namespace qv {
struct Fonts;
}

namespace qv::window_detail {

using Clock = std::chrono::steady_clock;

struct RepaintState {
    std::mutex mutex;
    // True while GLFW runs; glfwPostEmptyEvent is only allowed then.
    bool loop_running = false;
    // The earliest frame someone asked for.
    std::optional<Clock::time_point> due;
    // Main thread only, while the window runs.
    const Fonts* fonts = nullptr;
    // WindowOptions::pictures in the atlas; none where one could not be placed.
    std::vector<std::optional<Texture>> pictures;
    // Main thread only: the window, and the paths dropped on it since the
    // last take.
    GLFWwindow* window = nullptr;
    std::vector<std::string> dropped;
    // This frame's keyboard events (GuiContext::frame_keyboard).
    std::vector<KeyboardEvent> frame_keyboard;
    // GuiContext::frames_presented; written by the loop, read by any thread.
    std::atomic<std::uint64_t> frames_presented{0};
    // GuiContext::pixels_presented, likewise.
    std::atomic<std::uint64_t> pixels_presented{0};
    // GuiContext::cpu_drawn_pixels, likewise.
    std::atomic<std::uint64_t> cpu_drawn_pixels{0};
    // GuiContext::frames_presented_in_place, likewise.
    std::atomic<std::uint64_t> frames_presented_in_place{0};
    KeyboardReadHook keyboard_read_hook;

    void request(Clock::time_point when);
    // Clears and reports a due time that has been reached.
    bool take_due(Clock::time_point now);
    std::optional<Clock::time_point> next_due();
    void set_running(bool running);
};

// The last message GLFW reported through its error callback; cleared on read.
std::string take_glfw_error();
// Error(cause).context(what) with GLFW's last message as the cause.
Error glfw_failure(std::string what);

class RendererBackend {
public:
    virtual ~RendererBackend() = default;
    // Window hints before glfwCreateWindow.
    virtual void window_hints() = 0;
    // The window exists (hidden); create the drawing context.
    virtual Result<void> create(GLFWwindow* window) = 0;
    // The ImGui context and the font atlas exist: start the ImGui backends
    // and upload the fonts.
    virtual Result<void> init_imgui() = 0;
    // The atlas was built again (a font size was added): upload it anew.
    // Between frames only.
    virtual Result<void> upload_fonts() = 0;
    // True when the atlas goes up as one channel (coverage only), so the
    // pictures need textures of their own (upload_picture); false when they
    // are drawn from the atlas.
    virtual bool one_channel_atlas() const { return false; }
    // An RGBA picture as a texture of its own; none when it failed.
    virtual std::optional<ImTextureID> upload_picture(const unsigned char*, int, int) { return std::nullopt; }
    virtual void new_frame() = 0;
    // Draws and presents; true when the frame was dropped and another one is
    // wanted soon (swapchain out of date). `whole`: the screen may not hold
    // the last frame any more (exposed, iconified, a new atlas), so a
    // renderer that draws only what changed draws all of it. `digest` is the
    // draw data's (digest_draw_data) as it came; the draw data may be changed.
    virtual Result<bool> render(ImDrawData* draw_data, bool whole, const DrawDigest& digest) = 0;
    // Presents `area` (display pixels), outside which nothing changed since
    // the frame presented last, before working out what changed; then works
    // it out as render does, so later frames compare with this one, and
    // draws whatever that finds outside the area too. `digest` is filled
    // with the draw data's. False, with nothing drawn or measured, where
    // this renderer cannot; render then.
    virtual bool render_known(ImDrawData* /*draw_data*/, ScreenRect /*area*/, DrawDigest& /*digest*/) { return false; }
    // Stops the ImGui backends; the drawing context stays until destruction.
    virtual void shutdown_imgui() = 0;
    // Pixels put on the screen so far.
    std::uint64_t pixels_presented() const { return pixels_presented_; }
    // Those of them drawn on the CPU.
    std::uint64_t cpu_drawn_pixels() const { return cpu_drawn_pixels_; }
    // The last render changed the draw data (cut it to the part it drew).
    bool cut_draw_data() const { return cut_draw_data_; }

protected:
    std::uint64_t pixels_presented_ = 0;
    std::uint64_t cpu_drawn_pixels_ = 0;
    bool cut_draw_data_ = false;
};

// partial: draw and present only what changed where the window system can;
// soft_limit: with a software driver, parts of at most this many pixels are
// drawn on the CPU (WindowOptions::cpu_drawn_pixels).
std::unique_ptr<RendererBackend> make_opengl_renderer(bool partial, std::size_t soft_limit);
std::unique_ptr<RendererBackend> make_vulkan_renderer();

}  // namespace qv::window_detail
