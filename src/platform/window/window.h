#pragma once
// The native window shell: one GLFW window with a Dear ImGui frame loop,
// drawn either by OpenGL 3.3 or by the GPU renderer (Vulkan). The loop sleeps
// until input arrives or someone asks for a repaint.

#include <imgui.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

struct GLFWwindow;

namespace qv {

enum class Renderer { OpenGL, Gpu };

// One word for the error lines: "OpenGL" or "GPU".
std::string_view renderer_name(Renderer r);

struct WindowOptions {
    std::string title;
    int width = 1180, height = 760;
    int min_width = 820, min_height = 520;
    // Optional window icon: icon_width * icon_height * 4 bytes, RGBA, rows top down.
    std::vector<unsigned char> icon_rgba;
    int icon_width = 0, icon_height = 0;
    // Further sizes of the interface font (Fonts::ui_for); ImGui 1.86 can
    // only draw the sizes baked into its atlas.
    std::vector<float> ui_font_sizes;
    // Pictures to draw in the window (GuiContext::picture, by index). They
    // are baked into the font atlas: ImGui 1.86's Vulkan backend draws with
    // no other texture.
    struct Picture {
        std::vector<unsigned char> rgba;  // width * height * 4, rows top down
        int width = 0, height = 0;
    };
    std::vector<Picture> pictures;
    // Draw and present only the part of a frame that changed, where the
    // renderer and window system can; off, every frame is drawn whole.
    bool partial_frames = true;
    // With a software OpenGL driver, a changed part of at most this many
    // pixels is drawn on the CPU and put on the window directly, sparing
    // the driver's threads and scene set-up for a typed key; 0: never.
    // Dense text costs the CPU about 6 ns a pixel, so the driver's 0.3 ms
    // of set-up buys some 50,000 pixels; a row of text or two stays here.
    std::size_t cpu_drawn_pixels = 32 * 1024;
};

// A picture that the running renderer holds; draw it with draw_texture.
struct Texture {
    ImTextureID id = nullptr;
    int width = 0, height = 0;  // pixels
    ImVec2 uv0{0, 0}, uv1{1, 1};
};

// Draws the texture at the cursor as ImGui::Image does.
void draw_texture(const Texture& texture, ImVec2 size);

struct Fonts;

// One keyboard event as GLFW reported it.
struct KeyboardEvent {
    enum class Kind : std::uint8_t { Key, Char };
    Kind kind = Kind::Key;
    int key = 0;              // Key: the GLFW key code
    int action = 0;           // Key: GLFW_PRESS, GLFW_REPEAT or GLFW_RELEASE
    char32_t code_point = 0;  // Char: the character, Shift applied
    int mods = 0;             // GLFW modifier bits
};

// Keyboard events as they are read, before a frame takes them; returns how
// many of the first of them its target took at once (a shell's keys sent
// without waiting for the frame). Main thread, between frames.
using KeyboardReadHook = std::function<std::size_t(std::span<const KeyboardEvent>)>;

namespace window_detail {
struct RepaintState;
}

// The handle through which any thread asks the frame loop for another frame.
// Copies share one state; they stay harmless after the window has closed.
class GuiContext {
public:
    GuiContext();
    explicit GuiContext(std::shared_ptr<window_detail::RepaintState> state);

    // A frame as soon as possible.
    void request_repaint() const;
    // A frame no later than `delay` from now (an earlier request still wins).
    void request_repaint_after(std::chrono::milliseconds delay) const;

    // The fonts of the running window (platform/window/fonts.h). Main thread
    // only; null before the fonts are loaded and after the window closed.
    const Fonts* fonts() const;

    // The picture of WindowOptions::pictures at that index. Main thread
    // only; none without a window, for an index out of range and for a
    // picture that could not be placed (its size did not match its pixels).
    std::optional<Texture> picture(size_t index) const;

    // The GLFW window while it runs (main thread only); null without one.
    GLFWwindow* native_window() const;

    // The local paths of the files dropped on the window since the last call,
    // in the order reported (main thread only). GLFW 3.3 reports drops, not
    // files dragged over the window.
    std::vector<std::string> take_dropped_files() const;

    // The keyboard events of the frame being drawn, in the order they
    // happened: the same share of the input that the toolkit sees in this
    // frame (main thread only). Characters typed with Ctrl or Alt held are
    // among them; the toolkit's own text fields get only the others. Events
    // the keyboard read hook took are not: the toolkit alone sees those.
    const std::vector<KeyboardEvent>& frame_keyboard() const;

    // Frames that went to the screen so far; a frame that would show the
    // picture already there is not drawn and does not count.
    std::uint64_t frames_presented() const;
    // Pixels those frames put on the screen: fewer than the window's where
    // only what changed was drawn (WindowOptions::partial_frames).
    std::uint64_t pixels_presented() const;
    // Those of them drawn on the CPU (WindowOptions::cpu_drawn_pixels).
    std::uint64_t cpu_drawn_pixels() const;
    // Of the frames presented, those the app brought into the last frame's
    // draw data before the window was laid out (WindowApp::update_in_place).
    std::uint64_t frames_presented_in_place() const;

    // Called with the keyboard events of each read that nothing queued ahead
    // of them could send elsewhere (no button event, no keyboard event the
    // hook did not take); null removes it. Main thread only.
    void set_keyboard_read_hook(KeyboardReadHook hook) const;

private:
    std::shared_ptr<window_detail::RepaintState> state_;
};

// What WindowApp::update_in_place brought into the last frame's draw data.
struct InPlaceUpdate {
    bool changed = false;
    // Where known: no pixel outside this rectangle (display coordinates,
    // x1 and y1 past the end) differs from what the draw data drew before,
    // so a renderer can draw it before working out what changed.
    struct Area {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    std::optional<Area> area;
};

class WindowApp {
public:
    virtual ~WindowApp();
    // Draws one frame; called between ImGui::NewFrame and ImGui::Render on
    // the main thread.
    virtual void frame(GuiContext& ctx) = 0;
    // Before a frame that a repaint request asked for soon after keys were
    // read (no other input, no window event), with the last frame's draw
    // data still whole: may bring what changed into that draw data in place
    // (a shell's echo, say) and say so, so the change reaches the screen
    // before the frame is laid out. The frame follows as always.
    virtual InPlaceUpdate update_in_place(GuiContext&) { return {}; }
};

using AppCreator = std::function<std::unique_ptr<WindowApp>(GuiContext&)>;

// Opens the window with the given renderer, creates the app once the window
// and its drawing context exist, and runs the loop until the window closes.
// Blocks; must run on the main thread. Each call starts GLFW and ImGui afresh
// and shuts both down before it returns, so a failed attempt can be followed
// by another. The error says why the window or the renderer could not be set
// up (no display, no GL 3.3, no Vulkan driver, fonts missing, ...).
Result<void> run_window(Renderer renderer, const WindowOptions& options, const AppCreator& create_app);

}  // namespace qv
