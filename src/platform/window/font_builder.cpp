/*
 * Builds an ImGui font atlas in five steps, running the costly ones on several threads. Each
 * source's font file is opened, its glyphs are chosen and their rectangles measured, then one
 * thread packs the rectangles, slices of glyphs are rasterised into the texture, and one thread
 * hands the results to the fonts. The threads share the arrays of sources, rectangles and packed
 * characters without locks, because each task writes only its own stretch of them. Every step
 * needs the one before it finished, which run_spread ensures by joining its threads before it
 * returns.
 */
#include "platform/window/font_builder.h"

#include <imgui_internal.h>
// ImGui is built against these (libstb), so the packer's and the
// rasteriser's structures are the ones its own builder hands around.
#include <stb_rect_pack.h>
#include <stb_truetype.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

namespace qv {
namespace {

// Enough to hide the largest font's share; more only costs thread starts.
constexpr unsigned kMaxThreads = 8;
// Glyphs rasterised per task: small enough that a big size spreads out.
constexpr std::size_t kGlyphsPerTask = 96;

// Runs task(0) .. task(count - 1), on up to kMaxThreads threads.
template <class Task>
void run_spread(std::size_t count, const Task& task) {
    // Hands out each index once, to whichever thread is free, so a slow task does not hold up the
    // rest. The order tasks run in is not fixed: none may rely on another of the same call.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) task(i);
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // The calling thread counts as one worker: 16 cores and 20 tasks give min(8, 20) - 1 = 7
    // helpers. With no tasks nothing is subtracted, as 0 - 1 would wrap to a huge count.
    const std::size_t helpers = std::min<std::size_t>(std::min(cores, kMaxThreads), count) - (count > 0 ? 1 : 0);
    std::vector<std::thread> pool;
    for (std::size_t i = 0; i < helpers; ++i) {
        try {
            pool.emplace_back(work);
        } catch (...) {
            break;  // no more threads: the ones there, and this one, do it all
        }
    }
    // Working here too means the tasks get done even when no helper could start. The joins must
    // follow before returning, since the helpers use this frame's counter and lambda by reference.
    work();
    for (auto& t : pool) t.join();
}

// One entry of the atlas's ConfigData, at the same index, with what the steps work out about it.
// `dst` is its font's index in atlas->Fonts, -1 until found.
struct Source {
    stbtt_fontinfo info{};
    int dst = -1;
    const ImWchar* ranges = nullptr;
    // The largest code that ends one of its ranges; it sizes the bit sets in choose_glyphs.
    int highest = 0;
    std::vector<int> codepoints;  // ascending, as ImGui's bit set unpacks them
    std::size_t first = 0;        // index of its first rect and packed char
    stbtt_pack_range range{};
    // The area of its rectangles, padding included, kept per source so that the measuring threads
    // need no shared total.
    int surface = 0;
};

// The fonts whose glyphs are chosen together: the sources of one font (a
// font merged from several files takes each glyph from the first that has it).
std::vector<std::vector<std::size_t>> sources_by_font(const std::vector<Source>& sources, int fonts) {
    // Needs every `dst` set. Indices go in ascending, so a group keeps the order of ConfigData,
    // which decides who supplies a glyph that several sources have.
    std::vector<std::vector<std::size_t>> groups(static_cast<std::size_t>(fonts));
    for (std::size_t i = 0; i < sources.size(); ++i) groups[static_cast<std::size_t>(sources[i].dst)].push_back(i);
    std::erase_if(groups, [](const auto& g) { return g.empty(); });
    return groups;
}

// Fills `codepoints` for one font's sources. `taken` spans the group and `mine` one source, so a
// code is given once per font. Only the group's own sources are written, which lets groups run
// side by side.
void choose_glyphs(std::vector<Source>& sources, const std::vector<std::size_t>& group) {
    int highest = 0;
    for (std::size_t i : group) highest = std::max(highest, sources[i].highest);
    std::vector<bool> taken(static_cast<std::size_t>(highest) + 1, false);
    for (std::size_t i : group) {
        Source& s = sources[i];
        std::vector<bool> mine(static_cast<std::size_t>(s.highest) + 1, false);
        // Ranges are pairs with both ends included, closed by a zero.
        for (const ImWchar* r = s.ranges; r[0] != 0 && r[1] != 0; r += 2) {
            // The counter is wider than a 16-bit ImWchar, which would wrap at a range ending in
            // 0xFFFF and never leave the loop.
            for (unsigned c = r[0]; c <= r[1]; ++c) {
                if (taken[c]) continue;
                // Glyph 0 means the file lacks the character. The code stays untaken, so a later
                // source of the font can still supply it.
                if (stbtt_FindGlyphIndex(&s.info, static_cast<int>(c)) == 0) continue;
                taken[c] = true;
                mine[c] = true;
            }
        }
        // Reading the bits back gives ascending codes without repeats, even where the ranges
        // overlap or are out of order.
        for (std::size_t c = 0; c < mine.size(); ++c) {
            if (mine[c]) s.codepoints.push_back(static_cast<int>(c));
        }
    }
}

// A positive size is the pixel height from ascent to descent, a negative one the size of the em
// square: -16 makes the em 16 pixels.
float scale_for(const stbtt_fontinfo& info, float size) {
    return size > 0 ? stbtt_ScaleForPixelHeight(&info, size) : stbtt_ScaleForMappingEmToPixels(&info, -size);
}

// ImGui calls this through kBuilder. It returns false when a config's font is not in the atlas, a
// font file cannot be parsed, or the packer cannot start.
bool build(ImFontAtlas* atlas) {
    IM_ASSERT(atlas->ConfigData.Size > 0);
    ImFontAtlasBuildInit(atlas);
    atlas->TexID = nullptr;
    atlas->TexWidth = atlas->TexHeight = 0;
    atlas->TexUvScale = ImVec2(0.0f, 0.0f);
    atlas->TexUvWhitePixel = ImVec2(0.0f, 0.0f);
    // Frees the pixels of an earlier build; the pointer is overwritten further down.
    atlas->ClearTexData();

    // 1. The sources and the fonts they fill.
    std::vector<Source> sources(static_cast<std::size_t>(atlas->ConfigData.Size));
    for (std::size_t i = 0; i < sources.size(); ++i) {
        Source& s = sources[i];
        ImFontConfig& cfg = atlas->ConfigData[static_cast<int>(i)];
        for (int f = 0; f < atlas->Fonts.Size && s.dst < 0; ++f) {
            if (cfg.DstFont == atlas->Fonts[f]) s.dst = f;
        }
        if (s.dst < 0) return false;
        auto* data = static_cast<unsigned char*>(cfg.FontData);
        const int offset = stbtt_GetFontOffsetForIndex(data, cfg.FontNo);
        // The offset is negative when the file has no font with that number. `info` keeps pointing
        // into `data`, so the bytes must outlast the build.
        if (offset < 0 || stbtt_InitFont(&s.info, data, offset) == 0) return false;
        s.ranges = cfg.GlyphRanges != nullptr ? cfg.GlyphRanges : atlas->GetGlyphRangesDefault();
        for (const ImWchar* r = s.ranges; r[0] != 0 && r[1] != 0; r += 2) s.highest = std::max(s.highest, int{r[1]});
    }

    // 2. The glyphs each source gives that the font has, then the size of
    // each glyph's rectangle: per font, side by side.
    const auto groups = sources_by_font(sources, atlas->Fonts.Size);
    run_spread(groups.size(), [&](std::size_t g) { choose_glyphs(sources, groups[g]); });
    std::size_t total = 0;
    for (Source& s : sources) {
        // Running totals: sources with 300, 200 and 50 glyphs start at 0, 300 and 500. Rectangles
        // and packed characters share this layout, which gives each thread a stretch of its own.
        s.first = total;
        total += s.codepoints.size();
    }
    std::vector<stbrp_rect> rects(total);
    std::vector<stbtt_packedchar> packed(total);
    std::memset(rects.data(), 0, rects.size() * sizeof(stbrp_rect));
    std::memset(packed.data(), 0, packed.size() * sizeof(stbtt_packedchar));
    const int padding = atlas->TexGlyphPadding;
    run_spread(sources.size(), [&](std::size_t i) {
        Source& s = sources[i];
        if (s.codepoints.empty()) return;
        const ImFontConfig& cfg = atlas->ConfigData[static_cast<int>(i)];
        s.range.font_size = cfg.SizePixels;
        s.range.first_unicode_codepoint_in_range = 0;
        // Points into the vector, so `codepoints` must not grow from here on.
        s.range.array_of_unicode_codepoints = s.codepoints.data();
        s.range.num_chars = static_cast<int>(s.codepoints.size());
        s.range.chardata_for_range = packed.data() + s.first;
        s.range.h_oversample = static_cast<unsigned char>(cfg.OversampleH);
        s.range.v_oversample = static_cast<unsigned char>(cfg.OversampleV);
        const float scale = scale_for(s.info, cfg.SizePixels);
        for (std::size_t k = 0; k < s.codepoints.size(); ++k) {
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            const int glyph = stbtt_FindGlyphIndex(&s.info, s.codepoints[k]);
            stbtt_GetGlyphBitmapBoxSubpixel(&s.info, glyph, scale * static_cast<float>(cfg.OversampleH),
                                            scale * static_cast<float>(cfg.OversampleV), 0, 0, &x0, &y0, &x1, &y1);
            stbrp_rect& r = rects[s.first + k];
            // Room for the oversampled bitmap, the filter's spill and the gap to the next glyph: a
            // box 13 wide with padding 1 and oversampling 2 takes 13 + 1 + 2 - 1 = 15.
            r.w = x1 - x0 + padding + cfg.OversampleH - 1;
            r.h = y1 - y0 + padding + cfg.OversampleV - 1;
            s.surface += r.w * r.h;
        }
    });
    int surface = 0;
    for (const Source& s : sources) surface += s.surface;

    // 3. Packing, in source order, custom rectangles first (top left).
    const int surface_sqrt = static_cast<int>(std::sqrt(static_cast<float>(surface))) + 1;
    atlas->TexHeight = 0;
    if (atlas->TexDesiredWidth > 0) {
        atlas->TexWidth = atlas->TexDesiredWidth;
    } else {
        // Picks a width from the side of a square of the same area: a surface of 1,000,000 gives
        // 1001, below 2048 * 0.7 = 1433.6 but above 716.8, so 1024.
        atlas->TexWidth = static_cast<float>(surface_sqrt) >= 4096 * 0.7f   ? 4096
                          : static_cast<float>(surface_sqrt) >= 2048 * 0.7f ? 2048
                          : static_cast<float>(surface_sqrt) >= 1024 * 0.7f ? 1024
                                                                            : 512;
    }
    constexpr int kTexHeightMax = 1024 * 32;
    stbtt_pack_context spc{};
    // No pixels yet: the packer only needs the width and a generous height limit, and the texture
    // is allocated once the height in use is known.
    if (stbtt_PackBegin(&spc, nullptr, atlas->TexWidth, kTexHeightMax, 0, atlas->TexGlyphPadding, nullptr) == 0) {
        return false;
    }
    ImFontAtlasBuildPackCustomRects(atlas, spc.pack_info);
    for (const Source& s : sources) {
        if (s.codepoints.empty()) continue;
        stbrp_rect* r = rects.data() + s.first;
        const int n = static_cast<int>(s.codepoints.size());
        // Stays on one thread: the packer carries its state from call to call, so the order of the
        // sources decides where glyphs land.
        stbrp_pack_rects(static_cast<stbrp_context*>(spc.pack_info), r, n);
        for (int k = 0; k < n; ++k) {
            // A rectangle that found no room keeps was_packed at 0 and does not count towards the
            // height.
            if (r[k].was_packed != 0) atlas->TexHeight = std::max(atlas->TexHeight, r[k].y + r[k].h);
        }
    }

    // 4. The texture, and the glyphs rasterised into it in slices: each
    // slice writes only its own rectangles.
    atlas->TexHeight = (atlas->Flags & ImFontAtlasFlags_NoPowerOfTwoHeight) != 0
                           ? atlas->TexHeight + 1
                           : static_cast<int>(ImUpperPowerOfTwo(atlas->TexHeight));
    // The height must be final by now, since texture coordinates divide by it. A used height of
    // 700 became 701 with the flag, or 1024 without.
    atlas->TexUvScale = ImVec2(1.0f / static_cast<float>(atlas->TexWidth), 1.0f / static_cast<float>(atlas->TexHeight));
    const auto tex_bytes = static_cast<std::size_t>(atlas->TexWidth) * static_cast<std::size_t>(atlas->TexHeight);
    atlas->TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(tex_bytes));
    std::memset(atlas->TexPixelsAlpha8, 0, tex_bytes);
    spc.pixels = atlas->TexPixelsAlpha8;
    spc.height = atlas->TexHeight;

    struct Slice {
        std::size_t source, begin, end;
    };
    std::vector<Slice> slices;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // 250 codepoints become 0-96, 96-192 and 192-250, the end being exclusive; a source
        // without glyphs gets no slice.
        for (std::size_t b = 0; b < sources[i].codepoints.size(); b += kGlyphsPerTask) {
            slices.push_back({i, b, std::min(b + kGlyphsPerTask, sources[i].codepoints.size())});
        }
    }
    run_spread(slices.size(), [&](std::size_t k) {
        const Slice& slice = slices[k];
        const Source& s = sources[slice.source];
        const ImFontConfig& cfg = atlas->ConfigData[static_cast<int>(slice.source)];
        stbtt_pack_context own = spc;  // the oversampling is set per call
        stbtt_pack_range range = s.range;
        // Codepoints, packed characters and rectangles all move on by the same `begin`, or glyphs
        // would be drawn into each other's places.
        range.array_of_unicode_codepoints = const_cast<int*>(s.codepoints.data()) + slice.begin;
        range.num_chars = static_cast<int>(slice.end - slice.begin);
        range.chardata_for_range = packed.data() + s.first + slice.begin;
        stbrp_rect* r = rects.data() + s.first + slice.begin;
        stbtt_PackFontRangesRenderIntoRects(&own, &s.info, &range, 1, r);
        // Brightening touches only this slice's rectangles, and must come after they are
        // rasterised.
        if (cfg.RasterizerMultiply != 1.0f) {
            unsigned char table[256];
            ImFontAtlasBuildMultiplyCalcLookupTable(table, cfg.RasterizerMultiply);
            for (int g = 0; g < range.num_chars; ++g) {
                if (r[g].was_packed != 0) {
                    ImFontAtlasBuildMultiplyRectAlpha8(table, atlas->TexPixelsAlpha8, r[g].x, r[g].y, r[g].w, r[g].h,
                                                       atlas->TexWidth);
                }
            }
        }
    });
    // The slices' copies of `spc` share its packer memory, so it is freed once, after all of them
    // are done.
    stbtt_PackEnd(&spc);

    // 5. The fonts' metrics and glyphs.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const Source& s = sources[i];
        if (s.codepoints.empty()) continue;
        ImFontConfig& cfg = atlas->ConfigData[static_cast<int>(i)];
        ImFont* font = cfg.DstFont;
        const float font_scale = stbtt_ScaleForPixelHeight(&s.info, cfg.SizePixels);
        int ascent = 0, descent = 0, line_gap = 0;
        stbtt_GetFontVMetrics(&s.info, &ascent, &descent, &line_gap);
        // ImGui 1.86's ImFloor truncates towards zero.
        const auto edge = [&](int v) {
            // Pushes the edge outwards by a pixel before truncating: 14.3 becomes 15 and -3.4
            // becomes -4.
            return std::trunc(static_cast<float>(v) * font_scale + (v > 0 ? 1.0f : -1.0f));
        };
        // Clears the font's old glyphs and sets its metrics, except for a merged source, which
        // adds to what its font has. It comes before the offsets below, which read font->Ascent.
        ImFontAtlasBuildSetupFont(atlas, font, &cfg, edge(ascent), edge(descent));
        const float off_x = cfg.GlyphOffset.x;
        const float off_y = cfg.GlyphOffset.y + IM_ROUND(font->Ascent);
        const stbtt_packedchar* chars = packed.data() + s.first;
        for (std::size_t k = 0; k < s.codepoints.size(); ++k) {
            stbtt_aligned_quad q{};
            // The pen starts at zero for each glyph, so quads are relative to their own origin;
            // off_y then moves them from the baseline to the line's top.
            float x = 0, y = 0;
            stbtt_GetPackedQuad(chars, atlas->TexWidth, atlas->TexHeight, static_cast<int>(k), &x, &y, &q, 0);
            font->AddGlyph(&cfg, static_cast<ImWchar>(s.codepoints[k]), q.x0 + off_x, q.y0 + off_y, q.x1 + off_x,
                           q.y1 + off_y, q.s0, q.t0, q.s1, q.t1, chars[k].xadvance);
        }
    }
    // Goes last: it draws the atlas's own rectangles and builds the fonts' lookup tables from the
    // glyphs just added.
    ImFontAtlasBuildFinish(atlas);
    return true;
}

const ImFontBuilderIO kBuilder{build};

}  // namespace

const ImFontBuilderIO* parallel_font_builder() { return &kBuilder; }

}  // namespace qv
