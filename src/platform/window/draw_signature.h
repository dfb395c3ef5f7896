#pragma once
// What a frame would put on the screen, as one number: the toolkit's draw
// lists (vertices, indices, commands with their clip rectangles and
// textures) and the display's size. A frame whose number equals the one on
// screen shows nothing new, so the loop leaves the screen as it is instead
// of rasterising the same picture again (a terminal scrolling lines that
// look alike, a software renderer).
//
// Each draw list has a number of its own too. Most of a window's lists are
// the same from one frame to the next (a typed key changes one terminal's),
// and a list with the same number draws what it drew before, so the damage
// pass takes what it measured of it then.

#include <cstdint>
#include <vector>

struct ImDrawData;
struct ImDrawList;

namespace qv::window_detail {

struct DrawDigest {
    std::uint64_t frame = 0;
    std::vector<std::uint64_t> lists;  // in the draw data's order
};

std::uint64_t list_signature(const ImDrawList& list);
// Fills `out`, keeping its storage.
void digest_draw_data(const ImDrawData& data, DrawDigest& out);
// digest_draw_data's frame number.
std::uint64_t draw_signature(const ImDrawData& data);

}  // namespace qv::window_detail
