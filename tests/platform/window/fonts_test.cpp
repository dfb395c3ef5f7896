/*
 * Checks how font files are found, how they become an atlas, and how a font is picked by size.
 * load_fonts() bakes the start sizes; mono_for() and ui_for() then return the nearest font and
 * note a size that is missing, and add_wanted_fonts() bakes what was noted. The tests follow that
 * cycle, including fonts that must keep their addresses and the bound at which growth stops. Each
 * LoadFonts test has its own ImGui context, which owns the atlas, so font pointers are good until
 * TearDown().
 */
#include "platform/window/fonts.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cctype>
#include <string>
#include <filesystem>
#include <vector>

namespace qv {
namespace {

struct FamilyCase {
    const char* family;
    const char* file_name;  // "" when no file may be offered
};

void PrintTo(const FamilyCase& c, std::ostream* os) { *os << '"' << c.family << '"'; }

class FindFontFile : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(FindFontFile, OffersOnlyThatFamilysOwnFile) {
    const auto& c = GetParam();
    auto path = find_font_file(c.family);
    // An empty expected name means the lookup must give nothing, not some substitute font.
    if (*c.file_name == '\0') {
        EXPECT_FALSE(path.has_value()) << *path;
        return;
    }
    ASSERT_TRUE(path.has_value()) << "fonts-dejavu-core is installed";
    // Just the file name is compared, since the directory depends on the system.
    EXPECT_EQ(std::filesystem::path(*path).filename(), c.file_name);
    EXPECT_TRUE(std::filesystem::is_regular_file(*path));
}

INSTANTIATE_TEST_SUITE_P(Families, FindFontFile,
                         ::testing::Values(FamilyCase{"DejaVu Sans", "DejaVuSans.ttf"},
                                           FamilyCase{"DejaVu Sans Mono", "DejaVuSansMono.ttf"},
                                           FamilyCase{"dejavu sans mono", "DejaVuSansMono.ttf"},
                                           FamilyCase{"No Such Family Quorvane", ""},
                                           FamilyCase{"", ""}),
                         [](const auto& test) {
                             std::string name;
                             for (const char* p = test.param.family; *p != '\0'; ++p) {
                                 // GoogleTest accepts no spaces in test names, so "DejaVu Sans" at
                                 // index 0 becomes "DejaVuSans0". The cast is needed because
                                 // isalnum is undefined for negative char values.
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             }
                             return name.empty() ? std::string("Empty") : name + std::to_string(test.index);
                         });

// A fresh ImGui context per test, as each window attempt has.
class LoadFonts : public ::testing::Test {
protected:
    void SetUp() override { ImGui::CreateContext(); }
    void TearDown() override { ImGui::DestroyContext(); }
};

// Characters the interface draws: punctuation, arrows, frames, marks.
constexpr std::array<ImWchar, 18> kProgramGlyphs = {
    'A',    0x00E9, 0x0100, 0x0219, 0x03B1, 0x0416, 0x2026, 0x2014, 0x201C,
    0x201D, 0x2192, 0x2260, 0x2550, 0x2588, 0x25B2, 0x25CF, 0x2713, 0x2714,
};

TEST_F(LoadFonts, BuildsUiAndEveryMonoSizeWithTheProgramsGlyphs) {
    ImGuiIO& io = ImGui::GetIO();
    // The sizes are out of order on purpose of the check below: mono must list them as requested,
    // not sorted.
    const std::array<float, 3> sizes = {13.0f, 16.0f, 11.0f};
    auto fonts = load_fonts(io, 14.0f, sizes);
    ASSERT_TRUE(fonts) << fonts.error().display();
    ASSERT_NE(fonts->ui, nullptr);
    EXPECT_EQ(io.FontDefault, fonts->ui);
    EXPECT_FLOAT_EQ(fonts->ui->FontSize, 14.0f);
    EXPECT_TRUE(io.Fonts->IsBuilt());
    ASSERT_EQ(fonts->mono.size(), sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_FLOAT_EQ(fonts->mono[i].first, sizes[i]);
        EXPECT_FLOAT_EQ(fonts->mono[i].second->FontSize, sizes[i]);
    }

    std::vector<ImFont*> all = {fonts->ui};
    for (const auto& [size, font] : fonts->mono) all.push_back(font);
    for (ImFont* font : all) {
        for (ImWchar c : kProgramGlyphs) {
            // The plain lookup would return the fallback glyph and hide a missing character.
            EXPECT_NE(font->FindGlyphNoFallback(c), nullptr)
                << "U+" << std::hex << static_cast<int>(c) << " in " << font->GetDebugName();
        }
    }
}

TEST_F(LoadFonts, MonoForPicksTheExactOrNearestSize) {
    const std::array<float, 3> sizes = {13.0f, 16.0f, 11.0f};
    auto fonts = load_fonts(ImGui::GetIO(), 14.0f, sizes);
    ASSERT_TRUE(fonts) << fonts.error().display();
    struct Pick {
        float asked, got;
    };
    // The nearest size wins: 12.2 is 0.8 from 13 and 1.2 from 11, so it gets 13. Sizes outside the
    // range get the end ones, 4 the 11 and 40 the 16.
    for (Pick p : {Pick{13, 13}, Pick{16, 16}, Pick{11, 11}, Pick{15.9f, 16}, Pick{12.2f, 13}, Pick{4, 11},
                   Pick{40, 16}}) {
        EXPECT_FLOAT_EQ(fonts->mono_for(p.asked)->FontSize, p.got) << "asked " << p.asked;
    }
}

TEST_F(LoadFonts, WithoutMonoSizesTheUiFontServes) {
    auto fonts = load_fonts(ImGui::GetIO(), 14.0f, {});
    ASSERT_TRUE(fonts) << fonts.error().display();
    EXPECT_TRUE(fonts->mono.empty());
    EXPECT_EQ(fonts->mono_for(13.0f), fonts->ui);
}

TEST_F(LoadFonts, FurtherInterfaceSizesAreFoundByNearestSize) {
    const float mono[] = {13.0f};
    const float extra[] = {11.0f, 11.5f, 24.0f};
    auto fonts = load_fonts(ImGui::GetIO(), 14.0f, mono, extra);
    ASSERT_TRUE(fonts) << fonts.error().display();
    ASSERT_EQ(fonts->ui_sizes.size(), 3u);
    EXPECT_EQ(ImGui::GetIO().FontDefault, fonts->ui);
    EXPECT_EQ(fonts->ui_for(14.0f), fonts->ui);
    EXPECT_EQ(fonts->ui_for(11.5f)->FontSize, 11.5f);
    // 11.1 is 0.1 from 11 and 0.4 from 11.5.
    EXPECT_EQ(fonts->ui_for(11.1f)->FontSize, 11.0f);
    EXPECT_EQ(fonts->ui_for(20.0f), fonts->ui_for(24.0f));  // 24 is nearer than 14
    EXPECT_EQ(fonts->ui_for(40.0f)->FontSize, 24.0f);
    // The default interface font competes with the extra sizes: 12.9 is 1.1 from 14 but 1.4 from
    // 11.5.
    EXPECT_EQ(fonts->ui_for(12.9f), fonts->ui);
    EXPECT_TRUE(fonts->ui_for(24.0f)->FindGlyphNoFallback(0x2139) != nullptr);  // ℹ
    // With no fonts loaded at all, the lookup returns null instead of failing.
    Fonts none;
    EXPECT_EQ(none.ui_for(12.0f), nullptr);
}

// A size not in the atlas is served by the nearest one for the frame that
// asked, noted, and baked before the next; the fonts already there stay the
// same objects (frames keep pointers to them), and every font keeps the
// program's glyphs.
TEST_F(LoadFonts, AMissingSizeIsNotedAndBakedKeepingTheFontsThere) {
    ImGuiIO& io = ImGui::GetIO();
    const float mono[] = {13.0f};
    const float extra[] = {19.0f};
    auto fonts = load_fonts(io, 14.0f, mono, extra);
    ASSERT_TRUE(fonts) << fonts.error().display();
    // These pointers are taken before any rebuild and compared at the end, after five rounds of
    // baking.
    ImFont* const mono13 = fonts->mono_for(13);
    ImFont* const ui19 = fonts->ui_for(19);
    EXPECT_FALSE(fonts->wants_more());

    struct Ask {
        bool mono;
        float asked, served, baked;
    };
    // The order matters, as each round adds a size that the next may be served by. Mono 32.4 gets
    // the 20 baked just before it and is then baked as 32, while mono 8 is nearest to 13.
    // Interface size 16 is 2 from 14 and 3 from 19, so 14 serves it; 10.5 is baked as it is,
    // without rounding.
    for (Ask a : {Ask{true, 20, 13, 20}, Ask{true, 32.4f, 20, 32}, Ask{true, 8, 13, 8}, Ask{false, 16, 14, 16},
                  Ask{false, 10.5f, 14, 10.5f}}) {
        ImFont* served = a.mono ? fonts->mono_for(a.asked) : fonts->ui_for(a.asked);
        EXPECT_FLOAT_EQ(served->FontSize, a.served) << "asked " << a.asked;
        EXPECT_TRUE(fonts->wants_more());
        // Asked again in the same frame: noted once.
        (void)(a.mono ? fonts->mono_for(a.asked) : fonts->ui_for(a.asked));
        // Both lists are summed, so this also shows that the round before left nothing behind.
        EXPECT_EQ(fonts->wanted_mono.size() + fonts->wanted_ui.size(), 1u);

        io.Fonts->ClearTexData();  // as after an upload
        ASSERT_TRUE(add_wanted_fonts(io, *fonts));
        EXPECT_FALSE(fonts->wants_more());
        EXPECT_TRUE(io.Fonts->IsBuilt());
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // The pixels were cleared above, so a pointer here means the atlas can supply a full
        // texture for the next upload.
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
        EXPECT_NE(pixels, nullptr);
        ImFont* baked = a.mono ? fonts->mono_for(a.asked) : fonts->ui_for(a.asked);
        EXPECT_FLOAT_EQ(baked->FontSize, a.baked) << "asked " << a.asked;
        // A rounded size must count as found: if 32.4 were still missing once 32 is baked, every
        // frame would ask for another rebuild.
        EXPECT_FALSE(fonts->wants_more());
    }
    EXPECT_EQ(fonts->mono_for(13), mono13);
    EXPECT_EQ(fonts->ui_for(19), ui19);
    EXPECT_FLOAT_EQ(mono13->FontSize, 13.0f);
    for (ImFont* font : io.Fonts->Fonts) {
        for (ImWchar c : kProgramGlyphs) {
            EXPECT_NE(font->FindGlyphNoFallback(c), nullptr)
                << "U+" << std::hex << static_cast<int>(c) << " in " << font->GetDebugName();
        }
    }
}

// Start-up bakes what is in use, not every size that could be: the atlas of
// the interface sizes and one terminal size stays small.
TEST_F(LoadFonts, TheStartAtlasHoldsOnlyWhatIsAskedFor) {
    ImGuiIO& io = ImGui::GetIO();
    const float mono[] = {13.0f};
    const float extra[] = {10.5f, 11.0f, 11.5f, 12.0f, 12.5f, 13.0f, 16.0f, 19.0f, 24.0f};
    auto fonts = load_fonts(io, 14.0f, mono, extra);
    ASSERT_TRUE(fonts) << fonts.error().display();
    // One default interface font, one mono size and nine extra sizes make 11; the extra 13 is
    // separate from the mono 13.
    EXPECT_EQ(io.Fonts->Fonts.Size, 11);
    // About 2048 x 2100 pixels; every terminal size as well took 4096 x 4096.
    EXPECT_LE(static_cast<long>(io.Fonts->TexWidth) * io.Fonts->TexHeight, 2048L * 2560L);
}

// A flood of sizes stops at the atlas's bound instead of asking for ever.
TEST_F(LoadFonts, SizesStopBeingAddedAtTheBound) {
    ImGuiIO& io = ImGui::GetIO();
    auto fonts = load_fonts(io, 14.0f, std::array<float, 1>{13.0f});
    ASSERT_TRUE(fonts) << fonts.error().display();
    // Steps of 0.5 from 6 to 48 are 85 sizes, asked of both families, which is well past the 64
    // fonts allowed below.
    for (float size = 6; size <= 48; size += 0.5f) {
        (void)fonts->ui_for(size);
        (void)fonts->mono_for(size);
    }
    ASSERT_TRUE(add_wanted_fonts(io, *fonts));
    EXPECT_TRUE(fonts->full);
    EXPECT_LE(io.Fonts->Fonts.Size, 64);
    (void)fonts->ui_for(47.5f);
    (void)fonts->mono_for(31);
    // Once full is set, a lookup must not note anything, whether its size got in or not, or the
    // atlas would be rebuilt again and again.
    EXPECT_FALSE(fonts->wants_more());
}

TEST(FontGlyphRanges, AreOrderedPairsWithinSixteenBits) {
    const ImWchar* r = font_glyph_ranges();
    ImWchar last = 0;
    int pairs = 0;
    // The table is a flat list of first and last code points, ended by a zero.
    for (; r[0] != 0; r += 2, ++pairs) {
        EXPECT_LE(r[0], r[1]);
        // Strictly above the previous end, so the ranges are sorted and no character falls in two
        // of them.
        EXPECT_GT(r[0], last);
        last = r[1];
    }
    EXPECT_EQ(pairs, 13);
    EXPECT_EQ(font_glyph_ranges()[0], 0x0020);
    EXPECT_EQ(last, 0x27BF);
}

}  // namespace
}  // namespace qv
