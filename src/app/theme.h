#pragma once
// The light theme, over the colours of core/palette.h.

#include <imgui.h>

#include <cstdint>

#include "core/palette.h"

namespace qv {

static_assert(rgb(0x123456, 0x78) == IM_COL32(0x12, 0x34, 0x56, 0x78), "the palette packs colours as the toolkit does");

inline ImVec4 rgb_vec(std::uint32_t rrggbb, std::uint8_t alpha = 255) {
    return ImGui::ColorConvertU32ToFloat4(rgb(rrggbb, alpha));
}

// A packed colour with its alpha replaced (0 to 255).
constexpr ImU32 with_alpha(ImU32 colour, unsigned alpha) {
    return (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(alpha) << IM_COL32_A_SHIFT);
}

// Installs the light theme into the current ImGui style: the toolkit's own
// light theme with the shell's colours, spacing, padding and indent.
void apply_light_theme(ImGuiStyle& style);
void apply_light_theme();

}  // namespace qv
