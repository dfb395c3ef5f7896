// Xlib's macros (None, Bool, Status) clash with GoogleTest: kept apart.
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

#include "x_requests.h"

namespace qv::test {

unsigned long x_requests_sent() {
    Display* d = glfwGetX11Display();
    return d != nullptr ? XNextRequest(d) : 0;
}

}  // namespace qv::test
