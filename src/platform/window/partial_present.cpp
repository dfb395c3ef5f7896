#include "platform/window/partial_present.h"

#if defined(__linux__)
#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_GLX
#endif
#include <GLFW/glfw3.h>
#if defined(__linux__)
#include <GLFW/glfw3native.h>
#endif

#include <atomic>
#include <string_view>

#include "platform/window/renderer_backend.h"

namespace qv::window_detail {

#if defined(__linux__)
namespace {

// GLX_MESA_copy_sub_buffer: the copy flushes the context first.
using CopySubBuffer = void (*)(Display*, GLXDrawable, int, int, int, int);

// A software driver learns a window's new size only when buffers are
// swapped, and measures the copy against the size it knows: during a resize
// the copy can name pixels its image lacks, and the server refuses the
// image with BadValue or BadMatch. Xlib's own handler would end the program
// for that; the frame is drawn whole instead.
int g_shm_opcode = -1;
std::atomic<bool> g_copy_failed{false};
XErrorHandler g_previous_handler = nullptr;

constexpr unsigned char kPutImage = 72;    // core X_PutImage
constexpr unsigned char kShmPutImage = 3;  // MIT-SHM's X_ShmPutImage

int on_x_error(Display* display, XErrorEvent* error) {
    const bool image = error->request_code == kPutImage ||
                       (g_shm_opcode >= 0 && error->request_code == g_shm_opcode && error->minor_code == kShmPutImage);
    if (image && (error->error_code == BadValue || error->error_code == BadMatch)) {
        g_copy_failed = true;
        return 0;
    }
    return g_previous_handler != nullptr ? g_previous_handler(display, error) : 0;
}

class GlxPresenter final : public PartialPresenter {
public:
    GlxPresenter(Display* display, GLXDrawable drawable, CopySubBuffer copy)
        : display_(display), drawable_(drawable), copy_(copy) {}
    void present(int x, int y, int width, int height) override { copy_(display_, drawable_, x, y, width, height); }
    bool take_failure() override { return g_copy_failed.exchange(false); }

private:
    Display* display_;
    GLXDrawable drawable_;
    CopySubBuffer copy_;
};

bool has_extension(const char* list, std::string_view name) {
    if (list == nullptr) return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        const auto space = rest.find(' ');
        if (rest.substr(0, space) == name) return true;
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space + 1);
    }
    return false;
}

}  // namespace

std::unique_ptr<PartialPresenter> make_partial_presenter(GLFWwindow* window) {
    // Only a GLX context on X11 has these; GLFW reports an error (and we
    // get nulls) for any other.
    Display* display = glfwGetX11Display();
    const GLXWindow drawable =
        display != nullptr && glfwGetGLXContext(window) != nullptr ? glfwGetGLXWindow(window) : 0;
    if (drawable == 0) {
        take_glfw_error();  // the probe's own error is no failure of anything later
        return nullptr;
    }
    if (!has_extension(glXQueryExtensionsString(display, DefaultScreen(display)), "GLX_MESA_copy_sub_buffer")) {
        return nullptr;
    }
    auto copy = reinterpret_cast<CopySubBuffer>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
    if (copy == nullptr) return nullptr;
    // Per display: another server may number its extensions otherwise.
    int opcode = -1, event = 0, error = 0;
    g_shm_opcode = XQueryExtension(display, "MIT-SHM", &opcode, &event, &error) != False ? opcode : -1;
    static const XErrorHandler previous = XSetErrorHandler(&on_x_error);
    g_previous_handler = previous;
    return std::make_unique<GlxPresenter>(display, drawable, copy);
}
#else
std::unique_ptr<PartialPresenter> make_partial_presenter(GLFWwindow*) { return nullptr; }
#endif

}  // namespace qv::window_detail
