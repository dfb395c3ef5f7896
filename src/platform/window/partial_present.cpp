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
#include <bit>
#include <cstdint>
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

// The window's depth when its pixels are 32-bit words of 8-bit red, green
// and blue (0x00RRGGBB, what put sends); 0 otherwise.
int word_pixel_depth(Display* display, Window window) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(display, window, &a) == 0 || a.visual == nullptr) return 0;
    const Visual& v = *a.visual;
    if (v.c_class != TrueColor || v.red_mask != 0xff0000 || v.green_mask != 0xff00 || v.blue_mask != 0xff) return 0;
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    int bits = 0;
    for (int i = 0; i < count; ++i) {
        if (formats[i].depth == a.depth) bits = formats[i].bits_per_pixel;
    }
    if (formats != nullptr) XFree(formats);
    return bits == 32 ? a.depth : 0;
}

class GlxPresenter final : public PartialPresenter {
public:
    GlxPresenter(Display* display, GLXDrawable drawable, Window window, CopySubBuffer copy)
        : display_(display), drawable_(drawable), window_(window), copy_(copy) {
        depth_ = window_ != 0 ? word_pixel_depth(display_, window_) : 0;
        if (depth_ != 0) gc_ = XCreateGC(display_, window_, 0, nullptr);
    }
    ~GlxPresenter() override {
        if (gc_ != nullptr) XFreeGC(display_, gc_);
    }
    GlxPresenter(const GlxPresenter&) = delete;
    GlxPresenter& operator=(const GlxPresenter&) = delete;

    void present(int x, int y, int width, int height) override { copy_(display_, drawable_, x, y, width, height); }

    bool put(int x, int y, int width, int height, const std::uint32_t* pixels) override {
        if (gc_ == nullptr || width <= 0 || height <= 0) return false;
        XImage image{};
        image.width = width;
        image.height = height;
        image.format = ZPixmap;
        image.data = const_cast<char*>(reinterpret_cast<const char*>(pixels));  // only read
        image.byte_order = image.bitmap_bit_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
        image.bitmap_unit = image.bitmap_pad = image.bits_per_pixel = 32;
        image.depth = depth_;
        image.bytes_per_line = width * 4;
        image.red_mask = 0xff0000;
        image.green_mask = 0xff00;
        image.blue_mask = 0xff;
        if (XInitImage(&image) == 0) return false;
        // The same connection as the driver's copies, so the two stay in order.
        XPutImage(display_, window_, gc_, &image, 0, 0, x, y, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
        XFlush(display_);
        return true;
    }

    bool can_put() const override { return gc_ != nullptr; }
    bool take_failure() override { return g_copy_failed.exchange(false); }

private:
    Display* display_;
    GLXDrawable drawable_;
    Window window_;
    CopySubBuffer copy_;
    int depth_ = 0;
    GC gc_ = nullptr;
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
    return std::make_unique<GlxPresenter>(display, drawable, glfwGetX11Window(window), copy);
}
#else
std::unique_ptr<PartialPresenter> make_partial_presenter(GLFWwindow*) { return nullptr; }
#endif

}  // namespace qv::window_detail
