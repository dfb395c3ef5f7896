#pragma once
// The application icon: a 256 x 256 RGBA PNG compiled into the program
// (resources/quorvane-icon.png), for the window icon and the About window.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace qv {

struct RgbaImage {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;  // width * height * 4, rows top down
};

// The PNG file's bytes as stored in the program.
std::span<const unsigned char> app_icon_png();

// Any PNG (or other format stb_image reads) as RGBA; none when it cannot be decoded.
std::optional<RgbaImage> decode_image(std::span<const unsigned char> bytes);
std::optional<RgbaImage> decode_app_icon();

// A resampled copy (alpha-aware); none for a size below 1.
std::optional<RgbaImage> resize_image(const RgbaImage& image, int width, int height);

}  // namespace qv
