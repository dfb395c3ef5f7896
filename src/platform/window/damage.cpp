#include "platform/window/damage.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "platform/window/word_hash.h"

namespace qv::window_detail {

namespace {

using word_hash::load64;
using word_hash::mix;
using word_hash::mix_bytes;
using word_hash::mum;

template <typename T>
std::uint64_t mix_value(std::uint64_t state, const T& v) {
    return mix_bytes(state, &v, sizeof v);
}

struct Box {
    float x0, y0, x1, y1;
};

// A triangle's three vertices under its command's hash, in four products
// that do not wait for each other (a chain of one product per word made
// the tile pass the frame's largest cost after the driver). The words are
// read from the vertices where they lie: packing them first stalls on
// store forwarding.
[[gnu::always_inline]] inline std::uint64_t triangle_hash(std::uint64_t command, const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c) {
    static_assert(sizeof(ImVec2) == 8 && sizeof(ImU32) == 4, "a vertex is a position, a uv and a colour");
    const std::uint64_t h0 = mum(load64(&a.pos) ^ 0xa0761d6478bd642fULL, load64(&a.uv) ^ 0xe7037ed1a0b428dbULL);
    const std::uint64_t h1 = mum(load64(&b.pos) ^ 0x8ebc6af09c88c6e3ULL, load64(&b.uv) ^ 0x589965cc75374cc3ULL);
    const std::uint64_t h2 = mum(load64(&c.pos) ^ 0x1d8e4e27c47d124fULL, load64(&c.uv) ^ 0xbf58476d1ce4e5b9ULL);
    const std::uint64_t colours = (static_cast<std::uint64_t>(a.col) | static_cast<std::uint64_t>(b.col) << 32);
    const std::uint64_t h3 = mum(colours ^ 0x94d049bb133111ebULL, static_cast<std::uint64_t>(c.col) ^ 0x2545f4914f6cdd1dULL);
    return mum(h0 ^ h2 ^ command, h1 ^ (h3 + 0x9e3779b97f4a7c15ULL));
}

[[gnu::always_inline]] inline Box triangle_box(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c, ImVec2 origin) {
    return {std::min({a.pos.x, b.pos.x, c.pos.x}) - origin.x, std::min({a.pos.y, b.pos.y, c.pos.y}) - origin.y,
            std::max({a.pos.x, b.pos.x, c.pos.x}) - origin.x, std::max({a.pos.y, b.pos.y, c.pos.y}) - origin.y};
}

// Whether the box can reach a pixel of the rectangle (a pixel of slack for
// the rasteriser's rounding); `out` is that part.
[[gnu::always_inline]] inline bool reaches(Box box, ScreenRect r, Box& out) {
    out = {std::max(box.x0, static_cast<float>(r.x0 - 1)), std::max(box.y0, static_cast<float>(r.y0 - 1)),
           std::min(box.x1, static_cast<float>(r.x1 + 1)), std::min(box.y1, static_cast<float>(r.y1 + 1))};
    return out.x0 < out.x1 && out.y0 < out.y1;
}

// floor(v / tile) within 0..count-1, in whole numbers: without SSE4.1,
// std::floor is a call.
[[gnu::always_inline]] inline int clamp_index(float v, int tile, int count) {
    if (!(v > 0.0f)) return 0;  // also NaN
    if (v >= static_cast<float>((count - 1) * tile)) return count - 1;
    return static_cast<int>(v) / tile;
}

bool has_callbacks(const ImDrawData& data) {
    for (int i = 0; i < data.CmdListsCount; ++i) {
        for (const ImDrawCmd& cmd : data.CmdLists[i]->CmdBuffer) {
            if (cmd.UserCallback != nullptr) return true;
        }
    }
    return false;
}

}  // namespace

ScreenRect scissor_of(const ImVec4& clip, ImVec2 origin, int height) {
    const ImVec2 lo(clip.x - origin.x, clip.y - origin.y), hi(clip.z - origin.x, clip.w - origin.y);
    if (hi.x <= lo.x || hi.y <= lo.y) return {};
    const int x = static_cast<int>(lo.x), w = static_cast<int>(hi.x - lo.x);
    const int gl_y = static_cast<int>(static_cast<float>(height) - hi.y), h = static_cast<int>(hi.y - lo.y);
    return {x, height - gl_y - h, x + w, height - gl_y};
}

ScreenRect intersect(ScreenRect a, ScreenRect b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

ScreenRect DamageTracker::changed(const ImDrawData& data, bool whole, const DrawDigest* digest) {
    const int width = std::max(0, static_cast<int>(std::ceil(data.DisplaySize.x)));
    const int height = std::max(0, static_cast<int>(std::ceil(data.DisplaySize.y)));
    if (width != width_ || height != height_) {
        width_ = width;
        height_ = height;
        columns_ = (width + kTileWidth - 1) / kTileWidth;
        rows_ = (height + kTileHeight - 1) / kTileHeight;
        on_screen_valid_ = false;
        lists_.clear();
    }
    // What a list adds depends on where the display starts, too.
    if (data.DisplayPos.x != origin_x_ || data.DisplayPos.y != origin_y_) {
        origin_x_ = data.DisplayPos.x;
        origin_y_ = data.DisplayPos.y;
        lists_.clear();
    }
    const ScreenRect all{0, 0, width_, height_};
    if (columns_ == 0 || rows_ == 0) return {};
    // A callback may draw anything anywhere; with a scale other than one,
    // display units are not the pixels the tiles stand for.
    if (has_callbacks(data) || data.FramebufferScale.x != 1.0f || data.FramebufferScale.y != 1.0f) whole = true;
    if (digest == nullptr) {
        digest_draw_data(data, digest_);
        digest = &digest_;
    }

    const std::size_t tiles = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
    if (scratch_.size() != tiles) {
        scratch_.assign(tiles, 0);
        stamps_.assign(tiles, 0);
        stamp_ = 0;
    }
    next_.resize(static_cast<std::size_t>(data.CmdListsCount));
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const std::uint64_t signature = digest->lists[static_cast<std::size_t>(l)];
        ListTiles& out = next_[static_cast<std::size_t>(l)];
        auto known = std::find_if(lists_.begin(), lists_.end(),
                                  [&](const ListTiles& t) { return !t.taken && t.signature == signature; });
        if (known != lists_.end()) {
            std::swap(out, *known);
            known->taken = true;
        } else {
            measure(*data.CmdLists[l], out);
            out.signature = signature;
        }
        out.taken = false;
    }
    measured_.assign(tiles, 0x8bb84b93962eacc9ULL);
    for (const ListTiles& list : next_) {
        for (const TileHash& t : list.tiles) measured_[t.tile] = mix(measured_[t.tile], t.hash);
    }
    lists_.swap(next_);
    if (whole || !on_screen_valid_ || on_screen_.size() != tiles) return all;

    int cx0 = columns_, cy0 = rows_, cx1 = -1, cy1 = -1;
    for (int ty = 0; ty < rows_; ++ty) {
        const std::size_t row = static_cast<std::size_t>(ty) * static_cast<std::size_t>(columns_);
        for (int tx = 0; tx < columns_; ++tx) {
            const std::size_t i = row + static_cast<std::size_t>(tx);
            if (measured_[i] == on_screen_[i]) continue;
            cx0 = std::min(cx0, tx);
            cx1 = std::max(cx1, tx);
            cy0 = std::min(cy0, ty);
            cy1 = std::max(cy1, ty);
        }
    }
    if (cx1 < 0) return {};
    return {cx0 * kTileWidth, cy0 * kTileHeight, std::min(width_, (cx1 + 1) * kTileWidth),
            std::min(height_, (cy1 + 1) * kTileHeight)};
}

void DamageTracker::measure(const ImDrawList& list, ListTiles& out) {
    if (++stamp_ == 0) {  // wrapped: no tile may look measured
        std::fill(stamps_.begin(), stamps_.end(), 0);
        stamp_ = 1;
    }
    // In locals: the stores below would otherwise make the compiler load
    // every member again for each triangle.
    const std::uint32_t stamp = stamp_;
    std::uint32_t* const stamps = stamps_.data();
    std::uint64_t* const scratch = scratch_.data();
    touched_.resize(scratch_.size());  // a list reaches each tile once at most
    std::uint32_t* const touched = touched_.data();
    std::size_t reached = 0;
    const int columns = columns_, rows = rows_, height = height_;
    const ImVec2 origin(origin_x_, origin_y_);
    const ImDrawVert* vertices = list.VtxBuffer.Data;
    const ImDrawIdx* indices = list.IdxBuffer.Data;
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        if (cmd.UserCallback != nullptr) continue;
        const ScreenRect scissor = scissor_of(cmd.ClipRect, origin, height);
        if (scissor.empty()) continue;
        std::uint64_t command = mix_value(0x9e3779b97f4a7c15ULL, scissor);
        command = mix_value(command, cmd.TextureId);
        const ImDrawVert* v = vertices + cmd.VtxOffset;
        const ImDrawIdx* idx = indices + cmd.IdxOffset;
        for (unsigned int t = 0; t + 2 < cmd.ElemCount; t += 3) {
            const ImDrawVert& a = v[idx[t]];
            const ImDrawVert& b = v[idx[t + 1]];
            const ImDrawVert& c = v[idx[t + 2]];
            Box part;
            if (!reaches(triangle_box(a, b, c, origin), scissor, part)) continue;
            const std::uint64_t h = triangle_hash(command, a, b, c);
            const int tx0 = clamp_index(part.x0, kTileWidth, columns);
            const int tx1 = clamp_index(part.x1, kTileWidth, columns);
            const int ty0 = clamp_index(part.y0, kTileHeight, rows);
            const int ty1 = clamp_index(part.y1, kTileHeight, rows);
            for (int ty = ty0; ty <= ty1; ++ty) {
                const std::size_t row = static_cast<std::size_t>(ty) * static_cast<std::size_t>(columns);
                for (int tx = tx0; tx <= tx1; ++tx) {
                    const std::size_t i = row + static_cast<std::size_t>(tx);
                    std::uint64_t state = scratch[i];
                    if (stamps[i] != stamp) {
                        stamps[i] = stamp;
                        state = 0x8bb84b93962eacc9ULL;
                        touched[reached++] = static_cast<std::uint32_t>(i);
                    }
                    scratch[i] = mix(state, h);
                }
            }
        }
    }
    out.tiles.resize(reached);
    for (std::size_t k = 0; k < reached; ++k) out.tiles[k] = {touched[k], scratch[touched[k]]};
}

ScreenRect DamageTracker::tiles_around(ScreenRect r) const {
    if (r.empty() || columns_ == 0 || rows_ == 0) return {};
    const int tx0 = clamp_index(static_cast<float>(r.x0 - 1), kTileWidth, columns_);
    const int tx1 = clamp_index(static_cast<float>(r.x1 + 1), kTileWidth, columns_);
    const int ty0 = clamp_index(static_cast<float>(r.y0 - 1), kTileHeight, rows_);
    const int ty1 = clamp_index(static_cast<float>(r.y1 + 1), kTileHeight, rows_);
    return {tx0 * kTileWidth, ty0 * kTileHeight, std::min(width_, (tx1 + 1) * kTileWidth),
            std::min(height_, (ty1 + 1) * kTileHeight)};
}

void DamageTracker::accept() {
    on_screen_.swap(measured_);
    on_screen_valid_ = true;
}

void clip_draw_data(ImDrawData& data, ScreenRect area) {
    const ImVec2 origin = data.DisplayPos;
    const int height = static_cast<int>(data.DisplaySize.y);
    for (int l = 0; l < data.CmdListsCount; ++l) {
        ImDrawList& list = *data.CmdLists[l];
        const ImDrawVert* vertices = list.VtxBuffer.Data;
        ImDrawIdx* indices = list.IdxBuffer.Data;
        for (ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.UserCallback != nullptr) continue;
            const ScreenRect cut = intersect(scissor_of(cmd.ClipRect, origin, height), area);
            if (cut.empty()) {
                cmd.ClipRect = ImVec4(0, 0, 0, 0);
                cmd.ElemCount = 0;
                continue;
            }
            // Whole pixels, so the backend's scissor is exactly `cut`.
            cmd.ClipRect = ImVec4(static_cast<float>(cut.x0) + origin.x, static_cast<float>(cut.y0) + origin.y,
                                  static_cast<float>(cut.x1) + origin.x, static_cast<float>(cut.y1) + origin.y);
            // Triangles outside the area would only cost the rasteriser
            // their set-up; the kept ones stay in order at the range's start.
            const ImDrawVert* v = vertices + cmd.VtxOffset;
            ImDrawIdx* idx = indices + cmd.IdxOffset;
            unsigned int kept = 0;
            for (unsigned int t = 0; t + 2 < cmd.ElemCount; t += 3) {
                Box part;
                if (!reaches(triangle_box(v[idx[t]], v[idx[t + 1]], v[idx[t + 2]], origin), cut, part)) continue;
                if (kept != t) {
                    idx[kept] = idx[t];
                    idx[kept + 1] = idx[t + 1];
                    idx[kept + 2] = idx[t + 2];
                }
                kept += 3;
            }
            cmd.ElemCount = kept;
        }
    }
}

}  // namespace qv::window_detail
