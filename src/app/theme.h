#pragma once
// The light theme and the colours the application shell paints with.

#include <imgui.h>

#include <cstdint>

namespace qv {

// An opaque colour written #RRGGBB, with an optional straight alpha.
constexpr ImU32 rgb(std::uint32_t rrggbb, std::uint8_t alpha = 255) {
    return IM_COL32((rrggbb >> 16) & 0xFF, (rrggbb >> 8) & 0xFF, rrggbb & 0xFF, alpha);
}
inline ImVec4 rgb_vec(std::uint32_t rrggbb, std::uint8_t alpha = 255) {
    return ImGui::ColorConvertU32ToFloat4(rgb(rrggbb, alpha));
}

namespace colours {
inline constexpr std::uint32_t kText = 0x1F2328;
inline constexpr std::uint32_t kWindow = 0xFFFFFF;
inline constexpr std::uint32_t kBorder = 0xD0D7DE;
inline constexpr std::uint32_t kPanel = 0xF4F6F8;
inline constexpr std::uint32_t kFaint = 0xF7F9FB;
inline constexpr std::uint32_t kLink = 0x1B6EC2;
inline constexpr std::uint32_t kSelection = 0xE4EFFA;
inline constexpr std::uint32_t kButton = 0xF5F7F9;
inline constexpr std::uint32_t kMuted = 0x6A737D;
// Check boxes, sliders and other frames, as the toolkit's light theme has them.
inline constexpr std::uint32_t kFrame = 0xE6E6E6;
inline constexpr std::uint32_t kFrameHovered = 0xDCDCDC;
inline constexpr std::uint32_t kFramePressed = 0xA5A5A5;
inline constexpr std::uint32_t kNonInteractive = 0xF8F8F8;
inline constexpr std::uint32_t kTextCursor = 0x00537D;
inline constexpr std::uint32_t kWarning = 0xFF6400;
inline constexpr std::uint32_t kError = 0xFF0000;
}  // namespace colours

// Installs the light theme into the current ImGui style: the toolkit's own
// light theme with the shell's colours, spacing, padding and indent.
void apply_light_theme(ImGuiStyle& style);
void apply_light_theme();

}  // namespace qv
