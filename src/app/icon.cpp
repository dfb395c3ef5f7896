/*
 * Turns encoded image bytes, the built-in PNG's among them, into RGBA pixels held in a vector, and
 * resamples such images. stb_image's own buffer is copied and freed on the spot, so callers own
 * plain values, and each failure comes back as an empty optional.
 */
#include "app/icon.h"

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>

#include <climits>
#include <cstring>

namespace qv {
namespace embedded {
extern const unsigned char app_icon_png[];
extern const std::size_t app_icon_png_size;
}  // namespace embedded

std::span<const unsigned char> app_icon_png() {
    return {embedded::app_icon_png, embedded::app_icon_png_size};
}

std::optional<RgbaImage> decode_image(std::span<const unsigned char> bytes) {
    // stb_image takes the length as an int, so a longer span would be cut short by the cast below.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels =
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
    if (pixels == nullptr) return std::nullopt;
    RgbaImage image;
    image.width = w;
    image.height = h;
    // Widened before multiplying, since the byte count can exceed an int.
    image.pixels.assign(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    stbi_image_free(pixels);
    return image;
}

std::optional<RgbaImage> decode_app_icon() { return decode_image(app_icon_png()); }

std::optional<RgbaImage> resize_image(const RgbaImage& image, int width, int height) {
    if (width < 1 || height < 1 || image.width < 1 || image.height < 1) return std::nullopt;
    RgbaImage out;
    out.width = width;
    out.height = height;
    // Tightly packed rows, which the strides of 0 below stand for.
    out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // sRGB-correct filtering that weighs colours by their alpha.
    int ok = stbir_resize_uint8_srgb(image.pixels.data(), image.width, image.height, 0, out.pixels.data(), width,
                                     height, 0, 4, 3, 0);
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace qv
