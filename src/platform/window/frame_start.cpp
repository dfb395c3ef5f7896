/*
 * Fills ImGui's per-frame input from a WindowFacts snapshot and keeps the GLFW cursor in step with
 * the shape ImGui asks for. One function polls GLFW for the snapshot; the frame start and the
 * pointer lookup work from the caller's copy alone, so they are only as current as that copy.
 * CursorShapes stands apart from this and carries its own state between calls: the cursors made so
 * far and the GLFW shape set last.
 */
#include "platform/window/frame_start.h"

#include <GLFW/glfw3.h>

#include <cfloat>
#include <cstring>

namespace qv::window_detail {

WindowFacts read_window_facts(GLFWwindow* window) {
    WindowFacts facts;
    glfwGetWindowSize(window, &facts.width, &facts.height);
    glfwGetFramebufferSize(window, &facts.fb_width, &facts.fb_height);
    facts.focused = glfwGetWindowAttrib(window, GLFW_FOCUSED) != 0;
    facts.pointer_inside = glfwGetWindowAttrib(window, GLFW_HOVERED) != 0;
    return facts;
}

void start_toolkit_frame(ImGuiIO& io, const WindowFacts& facts, double now, double& last_time) {
    io.DisplaySize = ImVec2(static_cast<float>(facts.width), static_cast<float>(facts.height));
    // A zero size would divide by zero, so the previous scale stays. A 1280 wide window with a
    // 2560 wide framebuffer gives 2.
    if (facts.width > 0 && facts.height > 0) {
        io.DisplayFramebufferScale = ImVec2(static_cast<float>(facts.fb_width) / static_cast<float>(facts.width),
                                            static_cast<float>(facts.fb_height) / static_cast<float>(facts.height));
    }
    // ImGui asserts on a step of zero after its first frame, so a clock that has not advanced also
    // gets 1/60.
    io.DeltaTime = last_time > 0.0 && now > last_time ? static_cast<float>(now - last_time) : 1.0f / 60.0f;
    last_time = now;
    std::memset(io.NavInputs, 0, sizeof(io.NavInputs));
}

std::optional<ImVec2> toolkit_pointer(const WindowFacts& facts, const std::optional<std::array<double, 2>>& last,
                                      bool button_held) {
    if (!last || !(facts.pointer_inside || button_held)) return std::nullopt;
    return ImVec2(static_cast<float>((*last)[0]), static_cast<float>((*last)[1]));
}

namespace {

// GLFW 3.3 has six standard shapes; the others show the arrow, as in
// ImGui's backend.
int glfw_shape(ImGuiMouseCursor shape) {
    switch (shape) {
    case ImGuiMouseCursor_TextInput: return GLFW_IBEAM_CURSOR;
    case ImGuiMouseCursor_ResizeNS: return GLFW_VRESIZE_CURSOR;
    case ImGuiMouseCursor_ResizeEW: return GLFW_HRESIZE_CURSOR;
    case ImGuiMouseCursor_Hand: return GLFW_HAND_CURSOR;
    default: return GLFW_ARROW_CURSOR;
    }
}

}  // namespace

CursorShapes::~CursorShapes() {
    for (GLFWcursor* c : cursors_) {
        if (c != nullptr) glfwDestroyCursor(c);
    }
}

void CursorShapes::show(GLFWwindow* window, ImGuiMouseCursor shape, bool drawn_by_toolkit) {
    if (shape == ImGuiMouseCursor_None || drawn_by_toolkit) {
        glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);  // GLFW skips an unchanged mode
        // Equals no GLFW shape, so the first visible shape after hiding passes the comparison
        // below and is set again.
        shown_ = -1;
        return;
    }
    glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    if (shape < 0 || shape >= ImGuiMouseCursor_COUNT) shape = ImGuiMouseCursor_Arrow;
    const int standard = glfw_shape(shape);
    if (standard == shown_) return;
    // Shapes that fall back to the arrow share its slot, so one arrow cursor serves them all.
    auto& cursor = cursors_[static_cast<std::size_t>(standard == GLFW_ARROW_CURSOR ? ImGuiMouseCursor_Arrow : shape)];
    // If creation fails the slot stays null, and glfwSetCursor with null shows the default arrow.
    if (cursor == nullptr) cursor = glfwCreateStandardCursor(standard);
    glfwSetCursor(window, cursor);
    shown_ = standard;
}

}  // namespace qv::window_detail
