#pragma once
// The colours the views paint with, each named once. They are written
// #RRGGBB; rgb() packs one the way Dear ImGui keeps a 32-bit colour (red in
// the low byte, alpha in the high one), which the theme checks against the
// toolkit's own IM_COL32. Numbers only: every view library can use them,
// whichever toolkit it draws with.

#include <cstdint>

namespace qv {

// An opaque colour written #RRGGBB, with an optional straight alpha.
constexpr std::uint32_t rgb(std::uint32_t rrggbb, std::uint8_t alpha = 255) {
    return (std::uint32_t{alpha} << 24) | ((rrggbb & 0xFF) << 16) | (rrggbb & 0xFF00) | ((rrggbb >> 16) & 0xFF);
}

namespace colours {
inline constexpr std::uint32_t kBlack = 0x000000;
inline constexpr std::uint32_t kWhite = 0xFFFFFF;

inline constexpr std::uint32_t kText = 0x1F2328;
inline constexpr std::uint32_t kWindow = kWhite;
inline constexpr std::uint32_t kBorder = 0xD0D7DE;
inline constexpr std::uint32_t kPanel = 0xF4F6F8;
inline constexpr std::uint32_t kFaint = 0xF7F9FB;
// Links, headings, what is active or hovered.
inline constexpr std::uint32_t kAccent = 0x1B6EC2;
inline constexpr std::uint32_t kSelection = 0xE4EFFA;
inline constexpr std::uint32_t kButton = 0xF5F7F9;
inline constexpr std::uint32_t kMuted = 0x6A737D;
inline constexpr std::uint32_t kDisabled = 0x9AA2AB;
// Check boxes, sliders and other frames, as the toolkit's light theme has them.
inline constexpr std::uint32_t kFrame = 0xE6E6E6;
inline constexpr std::uint32_t kFrameHovered = 0xDCDCDC;
inline constexpr std::uint32_t kFramePressed = 0xA5A5A5;
inline constexpr std::uint32_t kNonInteractive = 0xF8F8F8;
inline constexpr std::uint32_t kTextCursor = 0x00537D;
inline constexpr std::uint32_t kWarning = 0xFF6400;
inline constexpr std::uint32_t kError = 0xFF0000;

// States: done or connected; failed, closing or removing; waiting, or a
// difference. Also the folder's colour.
inline constexpr std::uint32_t kGreen = 0x1A8F53;
inline constexpr std::uint32_t kRed = 0xC03B2B;
inline constexpr std::uint32_t kOrange = 0xD97206;
// Behind the status line's green and red texts.
inline constexpr std::uint32_t kGreenFill = 0xE3F5EA;
inline constexpr std::uint32_t kRedFill = 0xFDF1E1;
// Over the Files panel while something is dragged onto it.
inline constexpr std::uint32_t kDropFill = 0xD2DCE6;

// The drawn icons' own shades.
inline constexpr std::uint32_t kFolderEdge = 0xB05C04;
inline constexpr std::uint32_t kScreen = 0x2B3138;
inline constexpr std::uint32_t kPrompt = 0x5FD38A;
inline constexpr std::uint32_t kCaseBand = 0x8E2A1F;
inline constexpr std::uint32_t kClasp = 0xF2C14E;
}  // namespace colours

}  // namespace qv
