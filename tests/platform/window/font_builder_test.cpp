/*
 * Builds the same font atlas twice, once with ImGui's own builder and once with
 * parallel_font_builder(), and requires equal results. A case lists the fonts and their settings;
 * fill() applies them to either atlas, and the builder is swapped in on one of them before
 * Build(). The comparison runs from texture size to pixels, then the custom rectangle, then each
 * font's metrics and glyphs, as the later steps rely on equal sizes. The font bytes belong to the
 * test and must outlive both atlases.
 */
#include "platform/window/font_builder.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/window/fonts.h"

namespace qv {
namespace {

// Gives an empty vector when the family has no file or the file can't be read; fill() turns that
// into a failure naming the family.
std::vector<unsigned char> font_bytes(const char* family) {
    auto path = find_font_file(family);
    if (!path) return {};
    std::ifstream in(*path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct FontCase {
    const char* family;
    float size;
    int oversample_h;
    bool snap;
    float multiply;
    bool merge;  // merged into the font before it
};

struct AtlasCase {
    const char* name;
    std::vector<FontCase> fonts;
    bool no_power_of_two;
    const ImWchar* ranges;
};

void PrintTo(const AtlasCase& c, std::ostream* os) { *os << c.name; }

// The atlas as the window builds it, with ImGui's builder or ours.
void fill(ImFontAtlas& atlas, const AtlasCase& c, std::vector<std::vector<unsigned char>>& files) {
    // Without this flag ImGui rounds the texture height up to a power of two, for example 1100
    // rows to 2048.
    if (c.no_power_of_two) atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    // Being the first custom rectangle, it has index 0, which the test uses to compare where it
    // was packed.
    atlas.AddCustomRectRegular(144, 144);  // a picture
    for (const FontCase& f : c.fonts) {
        files.push_back(font_bytes(f.family));
        ASSERT_FALSE(files.back().empty()) << f.family;
        ImFontConfig cfg;
        // The atlas keeps a pointer to the bytes and does not free them, so the buffers in files
        // must stay alive until it is built and gone.
        cfg.FontDataOwnedByAtlas = false;
        cfg.OversampleH = f.oversample_h;
        cfg.PixelSnapH = f.snap;
        cfg.RasterizerMultiply = f.multiply;
        // A merged font adds glyphs to the font before it and makes no new entry, so the first
        // font of a case can't be merged.
        cfg.MergeMode = f.merge;
        ASSERT_NE(atlas.AddFontFromMemoryTTF(files.back().data(), static_cast<int>(files.back().size()), f.size, &cfg,
                                             c.ranges),
                  nullptr);
    }
}

class FontBuilder : public ::testing::TestWithParam<AtlasCase> {};

// The same texture, glyphs and metrics as ImGui's own builder: the spread
// over threads changes how long the build takes, nothing that is drawn.
TEST_P(FontBuilder, GivesTheAtlasOfImGuisOwnBuilder) {
    std::vector<std::vector<unsigned char>> files_a, files_b;
    files_a.reserve(8);
    files_b.reserve(8);
    ImFontAtlas theirs, ours;
    fill(theirs, GetParam(), files_a);
    fill(ours, GetParam(), files_b);
    ours.FontBuilderIO = parallel_font_builder();
    ASSERT_TRUE(theirs.Build());
    ASSERT_TRUE(ours.Build());

    ASSERT_EQ(ours.TexWidth, theirs.TexWidth);
    ASSERT_EQ(ours.TexHeight, theirs.TexHeight);
    unsigned char *a = nullptr, *b = nullptr;
    int w = 0, h = 0;
    theirs.GetTexDataAsAlpha8(&a, &w, &h);
    // This overwrites w and h, which is harmless because both texture sizes were asserted equal
    // above.
    ours.GetTexDataAsAlpha8(&b, &w, &h);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::memcmp(a, b, static_cast<size_t>(w) * static_cast<size_t>(h)), 0) << "the pixels differ";
    EXPECT_EQ(ours.TexUvWhitePixel.x, theirs.TexUvWhitePixel.x);
    EXPECT_EQ(ours.TexUvWhitePixel.y, theirs.TexUvWhitePixel.y);
    const ImFontAtlasCustomRect* ra = theirs.GetCustomRectByIndex(0);
    const ImFontAtlasCustomRect* rb = ours.GetCustomRectByIndex(0);
    EXPECT_EQ(rb->X, ra->X);
    EXPECT_EQ(rb->Y, ra->Y);

    ASSERT_EQ(ours.Fonts.Size, theirs.Fonts.Size);
    for (int i = 0; i < ours.Fonts.Size; ++i) {
        const ImFont& fa = *theirs.Fonts[i];
        const ImFont& fb = *ours.Fonts[i];
        EXPECT_EQ(fb.Ascent, fa.Ascent) << i;
        EXPECT_EQ(fb.Descent, fa.Descent) << i;
        EXPECT_EQ(fb.FallbackAdvanceX, fa.FallbackAdvanceX) << i;
        ASSERT_EQ(fb.Glyphs.Size, fa.Glyphs.Size) << i;
        // Guards against two builders that agree because both baked next to nothing.
        EXPECT_GT(fb.Glyphs.Size, 900) << i;
        // A byte comparison covers every glyph field at once: code point, advance, corners and
        // texture coordinates.
        EXPECT_EQ(std::memcmp(fb.Glyphs.Data, fa.Glyphs.Data, static_cast<size_t>(fa.Glyphs.size_in_bytes())), 0)
            << "the glyphs of font " << i << " differ";
    }
}

// The second case lists three fonts but yields two ImFont objects, as its second entry merges into
// the first.
const AtlasCase kCases[] = {
    {"TheWindowsStartFonts",
     {{"DejaVu Sans", 14, 2, false, 1, false},
      {"DejaVu Sans", 10.5f, 2, false, 1, false},
      {"DejaVu Sans", 19, 2, false, 1, false},
      {"DejaVu Sans", 24, 2, false, 1, false},
      {"DejaVu Sans Mono", 13, 1, true, 1, false}},
     true,
     font_glyph_ranges()},
    {"MergedBrightenedAndPowerOfTwo",
     {{"DejaVu Sans Mono", 16, 1, true, 1, false},
      {"DejaVu Sans", 16, 2, false, 1.5f, true},
      {"DejaVu Sans", 12, 3, false, 0.8f, false}},
     false,
     font_glyph_ranges()},
};

INSTANTIATE_TEST_SUITE_P(Atlases, FontBuilder, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace qv
