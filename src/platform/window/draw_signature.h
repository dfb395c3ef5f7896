#pragma once
// What a frame would put on the screen, as one number: the toolkit's draw
// lists (vertices, indices, commands with their clip rectangles and
// textures) and the display's size. A frame whose number equals the one on
// screen shows nothing new, so the loop leaves the screen as it is instead
// of rasterising the same picture again (a terminal scrolling lines that
// look alike, a software renderer).

#include <cstdint>

struct ImDrawData;

namespace qv::window_detail {

std::uint64_t draw_signature(const ImDrawData& data);

}  // namespace qv::window_detail
