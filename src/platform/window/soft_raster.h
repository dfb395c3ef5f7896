#pragma once
// Drawing a small part of a frame on the CPU. With a software OpenGL driver
// (llvmpipe), the few hundred pixels of a typed key's echo cost the driver
// far more in waking its rasteriser threads and setting up a scene than in
// drawing them; drawn here and put straight on the window, they take a
// fraction of that. The pixels follow the rules the driver draws ImGui's
// triangles by (sample points at pixel centres, positions in 1/256 pixel,
// the fill rule of a window's bottom-left origin, linear filtering that
// wraps, straight alpha blending), so they match its frame to a level or
// two of a channel.

#include <cstdint>
#include <utility>
#include <vector>

#include <imgui.h>

#include "platform/window/damage.h"

namespace qv::window_detail {

// A texture's pixels as the CPU reads them.
struct SoftTexture {
    // Coverage: one byte a pixel, drawn as white with that alpha (the font
    // atlas); otherwise four, RGBA.
    std::vector<std::uint8_t> pixels;
    int width = 0, height = 0;
    bool coverage = false;
};

class SoftTextures {
public:
    void set(ImTextureID id, SoftTexture texture);
    const SoftTexture* find(ImTextureID id) const;

private:
    std::vector<std::pair<ImTextureID, SoftTexture>> textures_;
};

// Draws `area` of the frame into `out` (its width times its height words,
// rows top down, 0xAARRGGBB) over the clear colour `clear` (0xRRGGBB).
// False, with `out` left half drawn, when a command draws with a texture
// that `textures` lacks or with a callback.
bool soft_draw(const ImDrawData& data, ScreenRect area, std::uint32_t clear, const SoftTextures& textures,
               std::uint32_t* out);

}  // namespace qv::window_detail
