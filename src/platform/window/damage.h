#pragma once
// Which part of the screen a frame changes. A software renderer spends its
// time per pixel, and a typed key or a clock changes a few hundred of the
// window's million: drawing and presenting only that part brings the echo
// of a key to the screen in a fraction of a whole frame.
//
// The screen is cut into tiles. A tile's picture follows from the ordered
// triangles that reach it (their vertices, clip rectangle and texture), so
// each tile keeps a running hash of those; a tile whose hash is the one on
// screen shows the same pixels. Triangles are measured by their bounding
// boxes, which may name a tile a triangle misses: that only draws a tile
// again that did not need it.
//
// A tile's hash runs over the draw lists in order, each list adding the
// hash of its own triangles there. What a list adds follows from its bytes,
// so a list whose signature is one measured last time adds what it added
// then without its triangles being walked again: a typed key walks the
// terminal's list, not the whole window's.

#include <cstdint>
#include <vector>

#include "platform/window/draw_signature.h"

struct ImDrawData;
struct ImVec2;
struct ImVec4;

namespace qv::window_detail {

// Pixels of the display, top-left origin, x1/y1 past the end.
struct ScreenRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

class DamageTracker {
public:
    static constexpr int kTileWidth = 32;
    static constexpr int kTileHeight = 16;

    // The part of `data` that differs from the frame accepted last, as one
    // rectangle of whole tiles cut to the display; all of it when nothing
    // was accepted yet, the display's size changed, or `whole` is set.
    // `digest` is `data`'s (digest_draw_data), or null to work it out here.
    ScreenRect changed(const ImDrawData& data, bool whole, const DrawDigest* digest = nullptr);
    // The frame measured last is on the screen now.
    void accept();
    // What is on the screen is unknown (the next frame is whole).
    void forget() { on_screen_valid_ = false; }
    // Whether the screen's tiles are known, so changed() can find a part.
    bool knows_screen() const { return on_screen_valid_; }
    // The whole tiles that changed() can name for a change drawn within
    // `r` (a pixel of slack each way), cut to the display.
    ScreenRect tiles_around(ScreenRect r) const;

private:
    struct TileHash {
        std::uint32_t tile;
        std::uint64_t hash;
    };
    // What one list adds to the tiles it reaches.
    struct ListTiles {
        std::uint64_t signature = 0;
        bool taken = false;
        std::vector<TileHash> tiles;
    };
    void measure(const ImDrawList& list, ListTiles& out);

    int width_ = 0, height_ = 0, columns_ = 0, rows_ = 0;
    float origin_x_ = 0, origin_y_ = 0;
    std::vector<std::uint64_t> on_screen_, measured_;
    bool on_screen_valid_ = false;
    // The lists measured last (for this grid and origin), and this frame's.
    std::vector<ListTiles> lists_, next_;
    // One list's running hash per tile, valid where the tile's stamp is
    // the list's; the tiles it reached.
    std::vector<std::uint64_t> scratch_;
    std::vector<std::uint32_t> stamps_;
    std::uint32_t stamp_ = 0;
    std::vector<std::uint32_t> touched_;
    DrawDigest digest_;
};

// The pixels a command's clip rectangle lets through, worked out as ImGui's
// OpenGL backend turns it into a scissor box (truncating casts and all).
ScreenRect scissor_of(const ImVec4& clip, ImVec2 origin, int height);
ScreenRect intersect(ScreenRect a, ScreenRect b);

// Leaves in `data` only what draws inside `area`: each command's clip
// rectangle is cut to it and triangles wholly outside it are dropped, so a
// renderer draws the pixels of `area` exactly as the whole frame would, and
// no others.
void clip_draw_data(ImDrawData& data, ScreenRect area);

}  // namespace qv::window_detail
