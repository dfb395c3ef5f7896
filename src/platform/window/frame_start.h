#pragma once
// The toolkit's frame start, with no question to the window system.
//
// ImGui's GLFW backend starts every frame by asking for the window's size,
// its framebuffer's size, its focus and the pointer, and sets the cursor
// shape again; on X11 each question is a round trip to the server (with the
// renderer's own size question five a frame, a quarter of a millisecond of
// a key's echo under Xvfb). GLFW reports all of it as events, so the loop
// keeps it from them (WindowFacts) and starts the frame from that.

#include <imgui.h>

#include <array>
#include <optional>

struct GLFWwindow;
struct GLFWcursor;

namespace qv::window_detail {

struct WindowFacts {
    int width = 0, height = 0;        // the window, in screen coordinates
    int fb_width = 0, fb_height = 0;  // its framebuffer, in pixels
    bool focused = false;
    bool pointer_inside = false;
};

// Asked of the window system once, when the window is made; the events
// keep it up to date from then on.
WindowFacts read_window_facts(GLFWwindow* window);

// Display size and scale, the time step (1/60 s for the first frame) and
// the gamepad inputs (none), as ImGui's GLFW backend sets them.
void start_toolkit_frame(ImGuiIO& io, const WindowFacts& facts, double now, double& last_time);

// Where the toolkit sees the pointer: where the events last put it while it
// is over the window or a button holds it there (a drag past the edge goes
// on); nowhere otherwise, so nothing stays hovered once it has left.
std::optional<ImVec2> toolkit_pointer(const WindowFacts& facts, const std::optional<std::array<double, 2>>& last,
                                      bool button_held);

// The window's cursor follows the toolkit's shape; the window system hears
// of it only when the shape changes. Cursors are made when first shown.
class CursorShapes {
public:
    CursorShapes() = default;
    CursorShapes(const CursorShapes&) = delete;
    CursorShapes& operator=(const CursorShapes&) = delete;
    ~CursorShapes();  // before glfwTerminate

    void show(GLFWwindow* window, ImGuiMouseCursor shape, bool drawn_by_toolkit);

private:
    std::array<GLFWcursor*, ImGuiMouseCursor_COUNT> cursors_{};
    int shown_ = -2;  // nothing set yet
};

}  // namespace qv::window_detail
