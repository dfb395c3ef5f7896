#include "platform/window/soft_raster.h"

#include <algorithm>
#include <cmath>

namespace qv::window_detail {

void SoftTextures::set(ImTextureID id, SoftTexture texture) {
    for (auto& [known, t] : textures_) {
        if (known == id) {
            t = std::move(texture);
            return;
        }
    }
    textures_.emplace_back(id, std::move(texture));
}

const SoftTexture* SoftTextures::find(ImTextureID id) const {
    for (const auto& [known, t] : textures_) {
        if (known == id) return &t;
    }
    return nullptr;
}

namespace {

constexpr int kSubpixel = 256;  // positions snap to 1/256 pixel, as the driver's

struct Rgba {
    std::uint32_t r, g, b, a;
};

// a * b / 255, rounded.
[[gnu::always_inline]] inline std::uint32_t mul255(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

[[gnu::always_inline]] inline Rgba unpack(ImU32 c) {
    return {c >> IM_COL32_R_SHIFT & 0xff, c >> IM_COL32_G_SHIFT & 0xff, c >> IM_COL32_B_SHIFT & 0xff,
            c >> IM_COL32_A_SHIFT & 0xff};
}

[[gnu::always_inline]] inline int wrap(int i, int size) {
    if (i >= 0 && i < size) return i;
    i %= size;
    return i < 0 ? i + size : i;
}

[[gnu::always_inline]] inline Rgba texel(const SoftTexture& t, int x, int y) {
    // The backend sets no wrap mode: OpenGL's default repeats.
    x = wrap(x, t.width);
    y = wrap(y, t.height);
    const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(t.width) + static_cast<std::size_t>(x);
    if (t.coverage) return {255, 255, 255, t.pixels[i]};
    const std::uint8_t* p = &t.pixels[i * 4];
    return {p[0], p[1], p[2], p[3]};
}

[[gnu::always_inline]] inline std::uint32_t lerp(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    return (a * (256 - w) + b * w + 128) >> 8;
}

[[gnu::always_inline]] inline Rgba lerp(const Rgba& a, const Rgba& b, std::uint32_t w) {
    return {lerp(a.r, b.r, w), lerp(a.g, b.g, w), lerp(a.b, b.b, w), lerp(a.a, b.a, w)};
}

// floor, without a call where the CPU lacks an instruction for it.
[[gnu::always_inline]] inline int floor_int(double v) {
    const int i = static_cast<int>(v);
    return static_cast<double>(i) > v ? i - 1 : i;
}

// Linear filtering at texel coordinates (s, q) (texel centres on whole
// numbers), the weights in 1/256.
[[gnu::always_inline]] inline Rgba sample(const SoftTexture& t, double s, double q) {
    const int x = floor_int(s), y = floor_int(q);
    const auto ws = static_cast<std::uint32_t>((s - x) * 256.0 + 0.5);
    const auto wq = static_cast<std::uint32_t>((q - y) * 256.0 + 0.5);
    if ((ws == 0 || ws == 256) && (wq == 0 || wq == 256)) return texel(t, x + (ws == 256), y + (wq == 256));
    const Rgba top = lerp(texel(t, x, y), texel(t, x + 1, y), ws);
    const Rgba bottom = lerp(texel(t, x, y + 1), texel(t, x + 1, y + 1), ws);
    return lerp(top, bottom, wq);
}

// Straight alpha over what is there; the window ignores the alpha.
[[gnu::always_inline]] inline void blend(std::uint32_t& dst, const Rgba& src) {
    if (src.a == 0) return;
    if (src.a == 255) {
        dst = 0xff000000u | src.r << 16 | src.g << 8 | src.b;
        return;
    }
    const std::uint32_t keep = 255 - src.a;
    const std::uint32_t r = std::min<std::uint32_t>(255, mul255(src.r, src.a) + mul255(dst >> 16 & 0xff, keep));
    const std::uint32_t g = std::min<std::uint32_t>(255, mul255(src.g, src.a) + mul255(dst >> 8 & 0xff, keep));
    const std::uint32_t b = std::min<std::uint32_t>(255, mul255(src.b, src.a) + mul255(dst & 0xff, keep));
    dst = 0xff000000u | r << 16 | g << 8 | b;
}

[[gnu::always_inline]] inline Rgba modulate(const Rgba& c, const Rgba& s) {
    return {mul255(c.r, s.r), mul255(c.g, s.g), mul255(c.b, s.b), mul255(c.a, s.a)};
}

struct Target {
    ScreenRect area;
    std::uint32_t* out;
    std::uint32_t* row(int y) const {
        return out + static_cast<std::size_t>(y - area.y0) * static_cast<std::size_t>(area.x1 - area.x0);
    }
};

struct Point {
    std::int64_t x, y;  // 1/256 pixel
};

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

Point snap(const ImVec2& p, ImVec2 origin) {
    return {static_cast<std::int64_t>(std::lrint((p.x - origin.x) * kSubpixel)),
            static_cast<std::int64_t>(std::lrint((p.y - origin.y) * kSubpixel))};
}

// Twice the signed area of (a, b, p); positive on the triangle's side once
// the vertices are in order.
std::int64_t edge(const Point& a, const Point& b, std::int64_t px, std::int64_t py) {
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// A sample point on an edge belongs to the triangle on the edge's left or
// lower side: OpenGL's top-left rule counted from the window's bottom-left
// origin, which is the bottom in rows counted from the top.
bool owns_edge(const Point& a, const Point& b) {
    const std::int64_t nx = a.y - b.y, ny = b.x - a.x;  // points into the triangle
    return nx > 0 || (nx == 0 && ny < 0);
}

// An attribute across the triangle: its value at the first sample point and
// its steps to the next column and row.
struct Plane {
    double at, dx, dy;
};

Plane plane(const double (&x)[3], const double (&y)[3], double a0, double a1, double a2, double px, double py) {
    const double ex1 = x[1] - x[0], ey1 = y[1] - y[0], ex2 = x[2] - x[0], ey2 = y[2] - y[0];
    const double det = ex1 * ey2 - ex2 * ey1;
    const double da1 = a1 - a0, da2 = a2 - a0;
    const double dx = (da1 * ey2 - da2 * ey1) / det, dy = (da2 * ex1 - da1 * ex2) / det;
    return {a0 + dx * (px - x[0]) + dy * (py - y[0]), dx, dy};
}

void draw_triangle(const ImDrawVert& va, const ImDrawVert& vb, const ImDrawVert& vc, ImVec2 origin,
                   ScreenRect clip, const SoftTexture& texture, const Target& target) {
    const ImDrawVert* v[3] = {&va, &vb, &vc};
    Point p[3] = {snap(va.pos, origin), snap(vb.pos, origin), snap(vc.pos, origin)};
    std::int64_t area2 = edge(p[0], p[1], p[2].x, p[2].y);
    if (area2 == 0) return;
    if (area2 < 0) {
        std::swap(p[1], p[2]);
        std::swap(v[1], v[2]);
        area2 = -area2;
    }
    const std::int64_t min_x = std::min({p[0].x, p[1].x, p[2].x}), max_x = std::max({p[0].x, p[1].x, p[2].x});
    const std::int64_t min_y = std::min({p[0].y, p[1].y, p[2].y}), max_y = std::max({p[0].y, p[1].y, p[2].y});
    // Pixels whose centre (x + 1/2) can lie within the box.
    auto first = [](std::int64_t lo) { return floor_div(lo - kSubpixel / 2 + kSubpixel - 1, kSubpixel); };
    auto past = [](std::int64_t hi) { return floor_div(hi - kSubpixel / 2, kSubpixel) + 1; };
    const int x0 = static_cast<int>(std::max<std::int64_t>(clip.x0, first(min_x)));
    const int x1 = static_cast<int>(std::min<std::int64_t>(clip.x1, past(max_x)));
    const int y0 = static_cast<int>(std::max<std::int64_t>(clip.y0, first(min_y)));
    const int y1 = static_cast<int>(std::min<std::int64_t>(clip.y1, past(max_y)));
    if (x0 >= x1 || y0 >= y1) return;

    // Edge i is the one facing vertex i; a sample is in when all three are
    // positive, or zero on an edge the triangle owns.
    const Point* from[3] = {&p[1], &p[2], &p[0]};
    const Point* to[3] = {&p[2], &p[0], &p[1]};
    std::int64_t bias[3], step_x[3], step_y[3], row_e[3];
    const std::int64_t cx = static_cast<std::int64_t>(x0) * kSubpixel + kSubpixel / 2;
    const std::int64_t cy = static_cast<std::int64_t>(y0) * kSubpixel + kSubpixel / 2;
    for (int i = 0; i < 3; ++i) {
        bias[i] = owns_edge(*from[i], *to[i]) ? 0 : -1;
        step_x[i] = -(to[i]->y - from[i]->y) * kSubpixel;
        step_y[i] = (to[i]->x - from[i]->x) * kSubpixel;
        row_e[i] = edge(*from[i], *to[i], cx, cy) + bias[i];
    }

    // Attributes as planes over the vertices' own positions, in texels for
    // the texture coordinates (texel centres on whole numbers).
    const double vx[3] = {v[0]->pos.x - origin.x, v[1]->pos.x - origin.x, v[2]->pos.x - origin.x};
    const double vy[3] = {v[0]->pos.y - origin.y, v[1]->pos.y - origin.y, v[2]->pos.y - origin.y};
    const double sx = x0 + 0.5, sy = y0 + 0.5;
    const double w = texture.width, h = texture.height;
    const Plane s = plane(vx, vy, v[0]->uv.x * w - 0.5, v[1]->uv.x * w - 0.5, v[2]->uv.x * w - 0.5, sx, sy);
    const Plane q = plane(vx, vy, v[0]->uv.y * h - 0.5, v[1]->uv.y * h - 0.5, v[2]->uv.y * h - 0.5, sx, sy);
    const bool one_texel = v[0]->uv.x == v[1]->uv.x && v[1]->uv.x == v[2]->uv.x && v[0]->uv.y == v[1]->uv.y &&
                           v[1]->uv.y == v[2]->uv.y;
    const bool flat = v[0]->col == v[1]->col && v[1]->col == v[2]->col;
    Plane colour[4];
    const Rgba c0 = unpack(v[0]->col), c1 = unpack(v[1]->col), c2 = unpack(v[2]->col);
    if (!flat) {
        colour[0] = plane(vx, vy, c0.r, c1.r, c2.r, sx, sy);
        colour[1] = plane(vx, vy, c0.g, c1.g, c2.g, sx, sy);
        colour[2] = plane(vx, vy, c0.b, c1.b, c2.b, sx, sy);
        colour[3] = plane(vx, vy, c0.a, c1.a, c2.a, sx, sy);
    }
    if (flat && c0.a == 0) return;
    // One texel under the whole triangle (the white one of a fill, or a
    // gradient's): read once.
    const Rgba only = one_texel ? sample(texture, s.at, q.at) : Rgba{};
    // A fill of one colour: the same source at every pixel.
    const Rgba fixed = one_texel && flat ? modulate(c0, only) : Rgba{};
    if (one_texel && flat && fixed.a == 0) return;

    const int width = x1 - x0;
    // A glyph drawn at its size on whole pixels (the terminal's): each pixel
    // is one texel, read straight. Near enough counts: the filter's weights
    // are whole 1/256ths, so within 1/512 of a texel's centre it reads that
    // texel alone.
    const int rows = y1 - y0;
    auto whole = [](double t) { return std::abs(t - std::round(t)) < 1.0 / 1024; };
    const double drift = std::abs(s.dx - 1.0) * width + std::abs(s.dy) * rows + std::abs(q.dx) * width +
                         std::abs(q.dy - 1.0) * rows;
    const bool texel_per_pixel = !one_texel && texture.coverage && drift < 1.0 / 1024 && whole(s.at) &&
                                 whole(q.at) && std::round(s.at) >= 0 && std::round(q.at) >= 0 &&
                                 std::round(s.at) + width <= w && std::round(q.at) + rows <= h;
    const auto texel_x = static_cast<std::size_t>(texel_per_pixel ? std::round(s.at) : 0);
    const auto texel_y = static_cast<std::size_t>(texel_per_pixel ? std::round(q.at) : 0);
    for (int y = y0; y < y1; ++y) {
        const int dy = y - y0;
        // The row's run of sample points inside all three edges, worked out
        // rather than tested point by point: e + k * step >= 0.
        int from_k = 0, to_k = width;
        for (int i = 0; i < 3 && from_k < to_k; ++i) {
            const std::int64_t e = row_e[i], st = step_x[i];
            if (st == 0) {
                if (e < 0) to_k = 0;
            } else if (st > 0) {
                if (e < 0) from_k = static_cast<int>(std::max<std::int64_t>(from_k, (-e + st - 1) / st));
            } else {
                if (e < 0) {
                    to_k = 0;
                } else {
                    to_k = static_cast<int>(std::min<std::int64_t>(to_k, e / -st + 1));
                }
            }
        }
        std::uint32_t* out = target.row(y) + (x0 - target.area.x0);
        for (int i = 0; i < 3; ++i) row_e[i] += step_y[i];  // on to the next row
        if (one_texel && flat) {
            for (int dx = from_k; dx < to_k; ++dx) blend(out[dx], fixed);
            continue;
        }
        if (texel_per_pixel && flat) {
            const std::size_t texel_row = texel_y + static_cast<std::size_t>(dy);
            const std::uint8_t* cover =
                texture.pixels.data() + texel_row * static_cast<std::size_t>(texture.width) + texel_x;
            for (int dx = from_k; dx < to_k; ++dx) {
                if (cover[dx] != 0) blend(out[dx], {c0.r, c0.g, c0.b, mul255(c0.a, cover[dx])});
            }
            continue;
        }
        for (int dx = from_k; dx < to_k; ++dx) {
            Rgba c = c0;
            if (!flat) {
                auto at = [&](const Plane& pl) {
                    const double m = pl.at + pl.dx * dx + pl.dy * dy;
                    return static_cast<std::uint32_t>(std::clamp(static_cast<int>(m + 0.5), 0, 255));
                };
                c = {at(colour[0]), at(colour[1]), at(colour[2]), at(colour[3])};
            }
            const Rgba t =
                one_texel ? only : sample(texture, s.at + s.dx * dx + s.dy * dy, q.at + q.dx * dx + q.dy * dy);
            if (t.a == 0 || c.a == 0) continue;  // most of a glyph's box
            blend(out[dx], modulate(c, t));
        }
    }
}

}  // namespace

bool soft_draw(const ImDrawData& data, ScreenRect area, std::uint32_t clear, const SoftTextures& textures,
               std::uint32_t* out) {
    if (area.empty()) return true;
    const Target target{area, out};
    std::fill(out, out + static_cast<std::size_t>(area.x1 - area.x0) * static_cast<std::size_t>(area.y1 - area.y0),
              0xff000000u | (clear & 0xffffffu));
    const ImVec2 origin = data.DisplayPos;
    const int height = static_cast<int>(data.DisplaySize.y);
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList& list = *data.CmdLists[l];
        const ImDrawVert* vertices = list.VtxBuffer.Data;
        const ImDrawIdx* indices = list.IdxBuffer.Data;
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.UserCallback != nullptr) return false;
            const ScreenRect clip = intersect(scissor_of(cmd.ClipRect, origin, height), area);
            if (clip.empty() || cmd.ElemCount == 0) continue;
            const SoftTexture* texture = nullptr;  // looked up once a triangle reaches the area
            const float lo_x = static_cast<float>(clip.x0) + origin.x, hi_x = static_cast<float>(clip.x1) + origin.x;
            const float lo_y = static_cast<float>(clip.y0) + origin.y, hi_y = static_cast<float>(clip.y1) + origin.y;
            const ImDrawVert* v = vertices + cmd.VtxOffset;
            const ImDrawIdx* idx = indices + cmd.IdxOffset;
            for (unsigned int t = 0; t + 2 < cmd.ElemCount; t += 3) {
                const ImDrawVert &a = v[idx[t]], &b = v[idx[t + 1]], &c = v[idx[t + 2]];
                if ((a.pos.x < lo_x && b.pos.x < lo_x && c.pos.x < lo_x) ||
                    (a.pos.x > hi_x && b.pos.x > hi_x && c.pos.x > hi_x) ||
                    (a.pos.y < lo_y && b.pos.y < lo_y && c.pos.y < lo_y) ||
                    (a.pos.y > hi_y && b.pos.y > hi_y && c.pos.y > hi_y)) {
                    continue;
                }
                if (texture == nullptr) {
                    texture = textures.find(cmd.TextureId);
                    if (texture == nullptr || texture->width <= 0 || texture->height <= 0) return false;
                }
                draw_triangle(a, b, c, origin, clip, *texture, target);
            }
        }
    }
    return true;
}

}  // namespace qv::window_detail
