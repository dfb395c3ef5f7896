/*
 * Draws the toolbar and rail icons as ImGui triangles and builds the buttons that carry them. A
 * paint call first describes everything its triangles depend on; a cache then either copies the
 * triangles of an equal earlier description into the draw list or runs the real painting and
 * records what it appended. The shapes are given as fractions of a rectangle, so one description
 * serves any size. The buttons lay out an ImGui item first and paint over its rectangle
 * afterwards, and the rail measures each label before placing it so that it can wrap. The cache is
 * shared by all callers and has no lock.
 */
#include "app/icons.h"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <vector>

#include "app/theme.h"
#include "core/text.h"

namespace qv {
namespace {

constexpr float kDisabledStrength = 0.35f;
// Used both to draw a rail label and to measure it beforehand; the two must agree or the rail
// wraps at the wrong place.
constexpr float kRailFontSize = 12.5f;

// Shapes in fractions of a rectangle.
class Painter {
public:
    Painter(ImDrawList* list, const PanelRect& rect, float strength)
        : list_(list), rect_(rect), strength_(strength) {}

    float w() const { return rect_.width(); }
    // Maps fractions to screen points: in an 18 x 18 rectangle at (10, 20), at(0.5, 0.5) is (19,
    // 29). Fractions outside 0 to 1 are not clamped and land outside the rectangle.
    ImVec2 at(float fx, float fy) const {
        return ImVec2(rect_.min.x + fx * rect_.width(), rect_.min.y + fy * rect_.height());
    }
    ImVec2 centre() const { return at(0.5f, 0.5f); }
    ImU32 colour(std::uint32_t rrggbb) const { return colour_of(rgb(rrggbb)); }
    // Only the alpha is scaled, so a weakened icon lets the background through instead of turning
    // grey. Colours that are already translucent are scaled from their own alpha.
    ImU32 colour_of(ImU32 c) const {
        if (strength_ >= 1.0f) return c;
        const float a = static_cast<float>((c >> IM_COL32_A_SHIFT) & 0xFF) * strength_;
        return with_alpha(c, static_cast<unsigned>(std::lround(a)));
    }

    void rect(ImVec2 a, ImVec2 b, float rounding, ImU32 c) const { list_->AddRectFilled(a, b, c, rounding); }
    void rect(float x0, float y0, float x1, float y1, float rounding, std::uint32_t c) const {
        rect(at(x0, y0), at(x1, y1), rounding, colour(c));
    }
    // Filled convex polygon; turned clockwise on screen, which the toolkit's
    // anti-aliased fill expects.
    void polygon(std::vector<ImVec2> points, ImU32 c) const {
        // Twice the signed area by the shoelace formula. With y growing downwards a positive sum
        // means clockwise: the Up head sums to 0.336 in fractions and stays as it is, while the
        // Download head sums to -0.192 and is reversed. Shapes may therefore list their corners in
        // either direction, but they must be convex.
        float area = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            const ImVec2& p = points[i];
            const ImVec2& q = points[(i + 1) % points.size()];
            area += p.x * q.y - q.x * p.y;
        }
        if (area < 0) std::reverse(points.begin(), points.end());
        list_->AddConvexPolyFilled(points.data(), static_cast<int>(points.size()), c);
    }
    void polygon(std::initializer_list<std::array<float, 2>> fractions, std::uint32_t c) const {
        std::vector<ImVec2> points;
        for (const auto& f : fractions) points.push_back(at(f[0], f[1]));
        polygon(std::move(points), colour(c));
    }
    void line(std::vector<ImVec2> points, float thickness, ImU32 c) const {
        // The path stays open: its last point is not joined to its first. The thickness is in
        // points, not a fraction, so strokes given as constants do not grow with the icon.
        list_->AddPolyline(points.data(), static_cast<int>(points.size()), c, ImDrawFlags_None, thickness);
    }
    void line(std::initializer_list<std::array<float, 2>> fractions, float thickness, std::uint32_t c) const {
        std::vector<ImVec2> points;
        for (const auto& f : fractions) points.push_back(at(f[0], f[1]));
        line(std::move(points), thickness, colour(c));
    }
    void circle(ImVec2 centre, float radius, ImU32 c) const { list_->AddCircleFilled(centre, radius, c); }

private:
    ImDrawList* list_;
    PanelRect rect_;
    float strength_;
};

void paint_files(const Painter& p) {
    p.rect(0.04f, 0.16f, 0.44f, 0.32f, 1.5f, colours::kFolderEdge);
    p.rect(0.04f, 0.26f, 0.96f, 0.86f, 2.0f, colours::kFolderEdge);
    p.polygon({{0.16f, 0.40f}, {1.00f, 0.40f}, {0.88f, 0.86f}, {0.04f, 0.86f}}, colours::kOrange);
}

// The clockwise arc from -60 to 210 degrees, leaving a gap at the top, and
// its arrow head at the arc's start.
void paint_reload_arrow(const Painter& p, float radius_fraction, float stroke, ImU32 c) {
    // Radius and arrow head are both measured from the width, so the arc stays circular even in a
    // rectangle that is not square.
    const ImVec2 ctr = p.centre();
    const float r = radius_fraction * p.w();
    std::vector<ImVec2> arc;
    // 25 points make 24 steps of 11.25 degrees, 270 in all. Because y grows downwards, growing
    // angles run clockwise on screen.
    for (int k = 0; k <= 24; ++k) {
        const double a = (-60.0 + 11.25 * k) * std::numbers::pi / 180.0;
        arc.emplace_back(ctr.x + r * static_cast<float>(std::cos(a)), ctr.y + r * static_cast<float>(std::sin(a)));
    }
    p.line(arc, stroke, c);
    // The arc's first point: the cosine of -60 degrees is 0.5 and the sine -0.866. The head's
    // corners are offsets from here, so a new start angle needs new numbers in this line too.
    const ImVec2 s(ctr.x + 0.5f * r, ctr.y - 0.866f * r);
    const float w = p.w();
    p.polygon({ImVec2(s.x + 0.04f * w, s.y - 0.20f * w), ImVec2(s.x + 0.17f * w, s.y + 0.10f * w),
               ImVec2(s.x - 0.15f * w, s.y + 0.02f * w)},
              c);
}

void paint_tray(const Painter& p) {
    p.line({{0.08f, 0.62f}, {0.08f, 0.92f}, {0.92f, 0.92f}, {0.92f, 0.62f}}, 1.8f, colours::kMuted);
}

// Scales red, green and blue and keeps the alpha. Results are cut, not rounded: 255 at 0.72 gives
// 183. The factor must lie within 0 to 1, as a channel above 255 would spill into its neighbour's
// bits.
ImU32 darker(ImU32 c, float factor) {
    auto channel = [&](int shift) {
        return static_cast<ImU32>(static_cast<float>((c >> shift) & 0xFF) * factor) << shift;
    };
    return channel(IM_COL32_R_SHIFT) | channel(IM_COL32_G_SHIFT) | channel(IM_COL32_B_SHIFT) |
           (c & IM_COL32_A_MASK);
}

void tooltip(std::string_view text) {
    // Without this an empty text would still open a small empty tooltip window.
    if (text.empty()) return;
    ImGui::BeginTooltip();
    text_unformatted(text);
    ImGui::EndTooltip();
}

void draw_text(ImDrawList* list, ImVec2 pos, ImU32 colour, std::string_view text) {
    // The end is passed explicitly because a string_view need not be null-terminated.
    list->AddText(pos, colour, text.data(), text.data() + text.size());
}

// What an icon's triangles follow from: which icon in which colour, its
// rectangle, and the list's anti-aliasing and the atlas places it samples.
struct IconLook {
    // The offset keeps the two enumerations apart: both start at 0, so HeavyPlus becomes 0x100 and
    // cannot match Sessions.
    int what = 0;      // an IconKind, or 0x100 + a GlyphIcon
    ImU32 colour = 0;  // the glyph's colour; for an icon, 1 when enabled
    ImDrawListFlags flags = 0;
    // The rectangle, the fringe, the circles' tolerance, the white pixel and
    // the baked lines of widths 1 to 3.
    std::array<float, 20> numbers{};
    // The floats are compared exactly. An icon that moves by a fraction of a point, as when its
    // panel scrolls, counts as a new look.
    bool operator==(const IconLook&) const = default;
};

// Collects the key for the cache. Anything new that the painting comes to depend on must be added
// here, or a cached icon would go on showing its earlier state.
IconLook look_of(const ImDrawList& list, int what, ImU32 colour, const PanelRect& rect) {
    IconLook look;
    look.what = what;
    look.colour = colour;
    look.flags = list.Flags;
    const ImDrawListSharedData& data = *list._Data;
    look.numbers = {rect.min.x, rect.min.y, rect.max.x, rect.max.y, list._FringeScale, data.CircleSegmentMaxError,
                    data.TexUvWhitePixel.x, data.TexUvWhitePixel.y};
    // The first eight numbers are filled above; each line width adds four texture coordinates.
    // Width 1 goes to places 8 to 11 and width 3 to 16 to 19, which fills the array of 20. Without
    // a table of lines these places stay 0.
    for (int i = 0; i < 3 && data.TexUvLines != nullptr; ++i) {
        const ImVec4& uv = data.TexUvLines[i + 1];
        look.numbers[static_cast<std::size_t>(8 + 4 * i)] = uv.x;
        look.numbers[static_cast<std::size_t>(9 + 4 * i)] = uv.y;
        look.numbers[static_cast<std::size_t>(10 + 4 * i)] = uv.z;
        look.numbers[static_cast<std::size_t>(11 + 4 * i)] = uv.w;
    }
    return look;
}

// A frame paints some fourteen icons, each from a few anti-aliased paths, a
// sixth of the program's own work in a frame. A look is painted once and its
// triangles are copied while it stays on screen; the frames paint the same
// icons in the same order, so the search starts after the last one found.
class IconCache {
public:
    // Leaves the icon in the list in every case: copied from an equal look, or painted by
    // paint_now and then recorded. paint_now must do nothing but append to this same list, because
    // whatever it appends is taken to be the icon and anything else it does is skipped on a hit.
    template <typename Paint>
    void paint(ImDrawList& list, const IconLook& look, Paint&& paint_now) {
        const std::size_t count = entries_.size();
        for (std::size_t k = 0; k < count; ++k) {
            // Wraps around: with 14 entries and next_ at 14 the search begins at 0. An empty cache
            // never gets here, so there is no division by zero.
            const std::size_t i = (next_ + k) % count;
            if (entries_[i].look == look) {
                replay(list, entries_[i]);
                next_ = i + 1;
                return;
            }
        }
        // The sizes before painting mark where the icon's own vertices and indices will begin.
        const int vertices = list.VtxBuffer.Size, indices = list.IdxBuffer.Size, commands = list.CmdBuffer.Size;
        const unsigned int first = list._VtxCurrentIdx, offset = list._CmdHeader.VtxOffset;
        paint_now();
        // Across a new command (64 K vertices) the indices start again.
        if (list.CmdBuffer.Size != commands || list._CmdHeader.VtxOffset != offset) return;
        // Dropping everything at once bounds the memory that looks of moved or recoloured icons
        // would pile up. Those still on screen are painted and recorded again when next asked for.
        if (entries_.size() >= kMaxEntries) entries_.clear();
        Entry& e = entries_.emplace_back();
        e.look = look;
        // The vertices keep their absolute positions and final colours, which is why the rectangle
        // and the colour belong to the look.
        e.vertices.assign(list.VtxBuffer.Data + vertices, list.VtxBuffer.Data + list.VtxBuffer.Size);
        e.indices.reserve(static_cast<std::size_t>(list.IdxBuffer.Size - indices));
        // Indices are stored relative to the icon's first vertex. If that was vertex 500, index
        // 503 is kept as 3, and a replay that starts at vertex 40 writes 43.
        for (int i = indices; i < list.IdxBuffer.Size; ++i)
            e.indices.push_back(static_cast<ImDrawIdx>(list.IdxBuffer.Data[i] - first));
        next_ = entries_.size();
    }

private:
    static constexpr std::size_t kMaxEntries = 128;
    struct Entry {
        IconLook look;
        std::vector<ImDrawVert> vertices;
        std::vector<ImDrawIdx> indices;
    };

    // Appends a recorded icon to the list's current command, so it takes the clip rectangle and
    // texture in force now, not those of the time it was recorded.
    static void replay(ImDrawList& list, const Entry& e) {
        const int vertices = static_cast<int>(e.vertices.size()), indices = static_cast<int>(e.indices.size());
        // A painting that produced no triangles is recorded as well, and there is nothing to
        // reserve for it.
        if (indices == 0) return;
        list.PrimReserve(indices, vertices);
        // Read only after PrimReserve, which may start a new vertex offset when 16-bit indices
        // would run out and then sets the current index back to 0.
        const auto base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
        std::copy(e.vertices.begin(), e.vertices.end(), list._VtxWritePtr);
        for (int i = 0; i < indices; ++i) list._IdxWritePtr[i] = static_cast<ImDrawIdx>(base + e.indices[static_cast<std::size_t>(i)]);
        // PrimReserve makes room but does not advance the write position; without these three
        // steps the next shape would overwrite the icon.
        list._VtxWritePtr += vertices;
        list._IdxWritePtr += indices;
        list._VtxCurrentIdx += static_cast<unsigned int>(vertices);
    }

    std::vector<Entry> entries_;
    // Where the next search starts, one past the last entry found or added. It may equal the
    // number of entries; the search wraps it.
    std::size_t next_ = 0;
};

// The toolkit draws on the main thread only.
IconCache& icon_cache() {
    static IconCache cache;
    return cache;
}

// Declared ahead for the two public functions below, which wrap them in the cache. Calling them
// directly would paint correctly but skip the recording.
void paint_icon_now(ImDrawList* painter, const PanelRect& rect, IconKind kind, bool enabled);
void paint_glyph_icon_now(ImDrawList* painter, const PanelRect& box, GlyphIcon glyph, ImU32 colour);

}  // namespace

// The kind settles an icon's colours, so the look's colour field only has to tell enabled from
// disabled.
void paint_icon(ImDrawList* painter, const PanelRect& rect, IconKind kind, bool enabled) {
    icon_cache().paint(*painter, look_of(*painter, static_cast<int>(kind), enabled ? 1u : 0u, rect),
                       [&] { paint_icon_now(painter, rect, kind, enabled); });
}

void paint_glyph_icon(ImDrawList* painter, const PanelRect& box, GlyphIcon glyph, ImU32 colour) {
    icon_cache().paint(*painter, look_of(*painter, 0x100 + static_cast<int>(glyph), colour, box),
                       [&] { paint_glyph_icon_now(painter, box, glyph, colour); });
}

namespace {

// Shapes are laid over one another in call order, so the backgrounds come first and the details
// last.
void paint_icon_now(ImDrawList* painter, const PanelRect& rect, IconKind kind, bool enabled) {
    const Painter p(painter, rect, enabled ? 1.0f : kDisabledStrength);
    switch (kind) {
        case IconKind::Sessions:
            p.rect(0.04f, 0.10f, 0.96f, 0.76f, 2.0f, colours::kScreen);
            p.line({{0.20f, 0.28f}, {0.36f, 0.43f}, {0.20f, 0.58f}}, 1.5f, colours::kPrompt);
            p.line({{0.44f, 0.60f}, {0.70f, 0.60f}}, 1.5f, colours::kWhite);
            p.line({{0.50f, 0.76f}, {0.50f, 0.90f}}, 1.6f, colours::kMuted);
            p.line({{0.28f, 0.92f}, {0.72f, 0.92f}}, 1.6f, colours::kMuted);
            break;
        case IconKind::Files:
            paint_files(p);
            break;
        case IconKind::Up:
            // The arrow is concave: its head and its shaft are filled apart.
            p.polygon({{0.50f, 0.06f}, {0.90f, 0.48f}, {0.10f, 0.48f}}, colours::kGreen);
            p.rect(0.36f, 0.48f, 0.64f, 0.92f, 0.0f, colours::kGreen);
            break;
        case IconKind::Reload:
            paint_reload_arrow(p, 0.36f, 2.0f, p.colour(colours::kAccent));
            break;
        case IconKind::NewFolder: {
            paint_files(p);
            // The badge sits on the folder's lower right corner. In an 18 point icon its radius is
            // 4.5 and each arm of the plus 2.34 points long.
            const ImVec2 c = p.at(0.76f, 0.74f);
            const float w = p.w();
            p.circle(c, 0.25f * w, p.colour(colours::kGreen));
            const float half = 0.13f * w;
            p.line({ImVec2(c.x - half, c.y), ImVec2(c.x + half, c.y)}, 1.7f, p.colour(colours::kWhite));
            p.line({ImVec2(c.x, c.y - half), ImVec2(c.x, c.y + half)}, 1.7f, p.colour(colours::kWhite));
            break;
        }
        case IconKind::Upload:
            paint_tray(p);
            // The shaft ends at 0.36, exactly where the head's base lies; move both together.
            p.line({{0.50f, 0.74f}, {0.50f, 0.36f}}, 2.2f, colours::kAccent);
            p.polygon({{0.50f, 0.04f}, {0.80f, 0.36f}, {0.20f, 0.36f}}, colours::kAccent);
            break;
        case IconKind::Download:
            paint_tray(p);
            p.line({{0.50f, 0.06f}, {0.50f, 0.46f}}, 2.2f, colours::kGreen);
            p.polygon({{0.50f, 0.78f}, {0.80f, 0.46f}, {0.20f, 0.46f}}, colours::kGreen);
            break;
        case IconKind::Tools:
            // The handle's open ends meet the top of the case at 0.30. The band and then the clasp
            // are laid over the case.
            p.line({{0.34f, 0.30f}, {0.34f, 0.14f}, {0.66f, 0.14f}, {0.66f, 0.30f}}, 1.8f, colours::kMuted);
            p.rect(0.06f, 0.30f, 0.94f, 0.88f, 2.0f, colours::kRed);
            p.rect(0.06f, 0.48f, 0.94f, 0.56f, 0.0f, colours::kCaseBand);
            p.rect(0.42f, 0.44f, 0.58f, 0.62f, 1.0f, colours::kClasp);
            break;
    }
}

void paint_glyph_icon_now(ImDrawList* painter, const PanelRect& box, GlyphIcon glyph, ImU32 colour) {
    // Full strength: the caller's colour is used as given, including its alpha.
    const Painter p(painter, box, 1.0f);
    const float w = box.width();
    switch (glyph) {
        case GlyphIcon::HeavyPlus:
            p.rect(p.at(0.12f, 0.41f), p.at(0.88f, 0.59f), 1.0f, colour);
            p.rect(p.at(0.41f, 0.12f), p.at(0.59f, 0.88f), 1.0f, colour);
            break;
        case GlyphIcon::Desktop:
            // Screen with a pale face, neck and foot.
            p.rect(p.at(0.04f, 0.10f), p.at(0.96f, 0.70f), 2.0f, colour);
            // At an alpha of 210 out of 255 some of the glyph's colour shows through, which tints
            // the face.
            p.rect(p.at(0.13f, 0.19f), p.at(0.87f, 0.61f), 1.0f, with_alpha(rgb(colours::kWindow), 210));
            p.rect(p.at(0.43f, 0.70f), p.at(0.57f, 0.84f), 0.0f, colour);
            p.rect(p.at(0.24f, 0.84f), p.at(0.76f, 0.93f), 1.5f, colour);
            break;
        case GlyphIcon::CircleArrow:
            // The stroke grows with the glyph but never falls below 1.5 points: 16 points wide
            // gives 1.76, while 12 would give 1.32 and is raised.
            paint_reload_arrow(p, 0.34f, std::max(1.5f, 0.11f * w), colour);
            break;
        case GlyphIcon::OpenFolder: {
            // The darker back sets the folder's front apart although the caller supplies a single
            // colour.
            const ImU32 back = darker(colour, 0.72f);
            p.rect(p.at(0.04f, 0.16f), p.at(0.42f, 0.32f), 1.5f, back);
            p.rect(p.at(0.04f, 0.26f), p.at(0.90f, 0.86f), 2.0f, back);
            p.polygon({p.at(0.20f, 0.42f), p.at(1.00f, 0.42f), p.at(0.86f, 0.86f), p.at(0.04f, 0.86f)}, colour);
            break;
        }
        case GlyphIcon::Inbox:
        case GlyphIcon::Outbox: {
            const float stroke = std::max(1.5f, 0.10f * w);
            p.line({p.at(0.08f, 0.56f), p.at(0.08f, 0.92f), p.at(0.92f, 0.92f), p.at(0.92f, 0.56f)}, stroke,
                   colour);
            p.rect(p.at(0.30f, 0.76f), p.at(0.70f, 0.84f), 0.0f, darker(colour, 0.72f));
            if (glyph == GlyphIcon::Inbox) {
                // Shaft and head overlap by 0.02 of the height here and in the other branch, so no
                // seam shows between them.
                p.rect(p.at(0.42f, 0.04f), p.at(0.58f, 0.40f), 0.0f, colour);
                p.polygon({p.at(0.50f, 0.70f), p.at(0.80f, 0.38f), p.at(0.20f, 0.38f)}, colour);
            } else {
                p.polygon({p.at(0.50f, 0.04f), p.at(0.80f, 0.36f), p.at(0.20f, 0.36f)}, colour);
                p.rect(p.at(0.42f, 0.34f), p.at(0.58f, 0.70f), 0.0f, colour);
            }
            break;
        }
    }
}

}  // namespace

// Lays out the item, then reads its state, then paints. The ImGui queries refer to the last item
// submitted, so no other item may come between the button and those calls.
IconButtonResponse icon_button(IconKind kind, std::string_view tooltip_text, bool enabled) {
    const ImVec2 size(28.0f, 26.0f);
    // Taken before the item is submitted, because submitting it moves the cursor on.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    IconButtonResponse r;
    r.rect = PanelRect{min, ImVec2(min.x + size.x, min.y + size.y)};
    ImGui::PushID(static_cast<int>(kind));
    bool held = false;
    if (enabled) {
        r.clicked = ImGui::InvisibleButton("##icon_button", size);
        held = ImGui::IsItemActive();
    } else {
        // Takes the same space without reacting to clicks, so the toolbar does not shift when a
        // button is disabled; hovering can still be queried.
        ImGui::Dummy(size);
    }
    ImGui::PopID();
    r.hovered = ImGui::IsItemHovered();
    // Skips only the painting when the button is scrolled out of view; the returned state is
    // filled in regardless.
    if (ImGui::IsItemVisible()) {
        ImDrawList* list = ImGui::GetWindowDrawList();
        // The held state keeps the highlight while the mouse button is down and the pointer has
        // slid off.
        if (enabled && (r.hovered || held)) {
            list->AddRectFilled(r.rect.min, r.rect.max, rgb(colours::kAccent, 22), 4.0f);
            list->AddRect(r.rect.min, r.rect.max, rgb(colours::kAccent, 90), 4.0f, 0, 1.0f);
        }
        const ImVec2 c((r.rect.min.x + r.rect.max.x) * 0.5f, (r.rect.min.y + r.rect.max.y) * 0.5f);
        paint_icon(list, PanelRect{ImVec2(c.x - 9.0f, c.y - 9.0f), ImVec2(c.x + 9.0f, c.y + 9.0f)}, kind, enabled);
    }
    if (r.hovered) tooltip(tooltip_text);
    return r;
}

IconButtonResponse rail_button(const GuiContext& ctx, IconKind kind, std::string_view label, bool selected,
                               bool enabled) {
    // Stays in force to the end of the function, so the label is measured and drawn in the same
    // font. The caller's font is back before it shows a tooltip.
    ScopedFont font(ctx, kRailFontSize);
    // Disabled wins over selected for the label's colour, though the selection's background is
    // still drawn.
    const ImU32 label_colour = rgb(!enabled ? colours::kDisabled : selected ? colours::kAccent : colours::kText);
    const ImVec2 label_size = text_size(label);
    // The 38 points are the 29 before the label and a margin of 9 after it. The rail's wrapping
    // uses the same sum and must change with it.
    const ImVec2 size(label_size.x + 38.0f, 24.0f);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    IconButtonResponse r;
    r.rect = PanelRect{min, ImVec2(min.x + size.x, min.y + size.y)};
    ImGui::PushID(static_cast<int>(kind));
    if (enabled) {
        r.clicked = ImGui::InvisibleButton("##rail_button", size);
    } else {
        ImGui::Dummy(size);
    }
    ImGui::PopID();
    r.hovered = ImGui::IsItemHovered();
    if (ImGui::IsItemVisible()) {
        ImDrawList* list = ImGui::GetWindowDrawList();
        if (selected) {
            list->AddRectFilled(r.rect.min, r.rect.max, rgb(colours::kSelection), 4.0f);
            list->AddRect(r.rect.min, r.rect.max, rgb(colours::kAccent, 90), 4.0f, 0, 1.0f);
        } else if (enabled && r.hovered) {
            list->AddRectFilled(r.rect.min, r.rect.max, rgb(colours::kAccent, 18), 4.0f);
        }
        const float cy = (r.rect.min.y + r.rect.max.y) * 0.5f;
        paint_icon(list,
                   PanelRect{ImVec2(r.rect.min.x + 8.0f, cy - 8.0f), ImVec2(r.rect.min.x + 24.0f, cy + 8.0f)},
                   kind, enabled);
        draw_text(list, ImVec2(r.rect.min.x + 29.0f, cy - label_size.y * 0.5f), label_colour, label);
    }
    return r;
}

RailLayout show_side_panel_tabs(const GuiContext& ctx, SidePanelView& side_panel, bool files_available) {
    RailLayout layout;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, ImGui::GetStyle().ItemSpacing.y));
    // The right edge in screen coordinates, taken once at the start of the first row; later rows
    // wrap at the same edge.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    bool first = true;
    // Side by side while the next one fits; the first of a row starts it.
    auto place = [&](std::string_view label) {
        if (first) {
            first = false;
            return;
        }
        // Moves the cursor to where the next button would start, so that its right end can be
        // tested. With the edge at 200, a cursor at 87 and a width of 70 end at 157 and stay; from
        // 161 they end at 231 and wrap. Call this right before each button, with that button's
        // label.
        ImGui::SameLine();
        float width = 0;
        {
            ScopedFont font(ctx, kRailFontSize);
            width = text_size(label).x + 38.0f;
        }
        if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
    };

    const std::string_view sessions = tr("Sessions", "Sesi");
    place(sessions);
    IconButtonResponse r =
        rail_button(ctx, IconKind::Sessions, sessions, side_panel == SidePanelView::Sessions, true);
    layout.sessions = r.rect;
    // Written at once, so buttons further on in this frame already see the new view. An earlier
    // button that was selected still looks so until the next frame.
    if (r.clicked) side_panel = SidePanelView::Sessions;

    const std::string_view files = tr("Files", "Berkas");
    place(files);
    // When files are not available the button cannot be clicked, but a panel already showing Files
    // is left there.
    r = rail_button(ctx, IconKind::Files, files, side_panel == SidePanelView::Files, files_available);
    layout.files = r.rect;
    // Hovering is reported for the disabled button too, which lets the second text explain how to
    // enable it.
    if (r.hovered) {
        tooltip(files_available ? tr("Files on the active SSH server (SFTP)", "Berkas di server SSH yang aktif (SFTP)")
                                : tr("Open an SSH tab to browse its files", "Buka tab SSH untuk menjelajah berkasnya"));
    }
    if (r.clicked) side_panel = SidePanelView::Files;

    const std::string_view tools = "Tools";
    place(tools);
    r = rail_button(ctx, IconKind::Tools, tools, side_panel == SidePanelView::Tools, true);
    layout.tools = r.rect;
    if (r.hovered) {
        tooltip(tr("Utilities: processes, editor, SSH keys, scanners", "Utilitas: proses, editor, SSH key, scanner"));
    }
    if (r.clicked) side_panel = SidePanelView::Tools;
    ImGui::PopStyleVar();
    return layout;
}

void show_side_panel_tabs(SidePanelView& side_panel, bool files_available) {
    (void)show_side_panel_tabs(GuiContext{}, side_panel, files_available);
}

}  // namespace qv
