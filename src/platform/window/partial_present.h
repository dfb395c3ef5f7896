#pragma once
// Putting part of an OpenGL window's back buffer on the screen, the rest of
// the screen as it was, so a frame need draw only what changed (see
// damage.h). Where the system offers no such copy there is none, and frames
// are swapped whole.

#include <cstdint>
#include <memory>

struct GLFWwindow;

namespace qv::window_detail {

class PartialPresenter {
public:
    virtual ~PartialPresenter() = default;
    // Copies the rectangle (OpenGL's bottom-left origin, pixels) of the
    // back buffer to the screen.
    virtual void present(int x, int y, int width, int height) = 0;
    // Puts pixels drawn elsewhere (0xAARRGGBB words, rows top down) on the
    // window at (x, y) from its top-left corner, past the back buffer; false
    // where this presenter cannot (see can_put).
    virtual bool put(int x, int y, int width, int height, const std::uint32_t* pixels) = 0;
    // Whether put can work: the window's pixels are 32-bit words of 8-bit
    // red, green and blue.
    virtual bool can_put() const = 0;
    // True once, after a copy or a put failed: the driver's idea of the window's
    // size lags behind a resize, so the next frame must be swapped whole.
    virtual bool take_failure() = 0;
};

// For the window whose context is current; null when it cannot be done.
std::unique_ptr<PartialPresenter> make_partial_presenter(GLFWwindow* window);

}  // namespace qv::window_detail
