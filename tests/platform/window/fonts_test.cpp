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
    if (*c.file_name == '\0') {
        EXPECT_FALSE(path.has_value()) << *path;
        return;
    }
    ASSERT_TRUE(path.has_value()) << "fonts-dejavu-core is installed";
    EXPECT_EQ(std::filesystem::path(*path).filename(), c.file_name);
    EXPECT_TRUE(std::filesystem::is_regular_file(*path));
}

INSTANTIATE_TEST_SUITE_P(Families, FindFontFile,
                         ::testing::Values(FamilyCase{"DejaVu Sans", "DejaVuSans.ttf"},
                                           FamilyCase{"DejaVu Sans Mono", "DejaVuSansMono.ttf"},
                                           FamilyCase{"dejavu sans mono", "DejaVuSansMono.ttf"},
                                           FamilyCase{"No Such Family Quorvane", ""},
                                           FamilyCase{"", ""}),
                         [](const auto& info) {
                             std::string name;
                             for (const char* p = info.param.family; *p != '\0'; ++p) {
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             }
                             return name.empty() ? std::string("Empty") : name + std::to_string(info.index);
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
    EXPECT_EQ(fonts->ui_for(11.1f)->FontSize, 11.0f);
    EXPECT_EQ(fonts->ui_for(20.0f), fonts->ui_for(24.0f));  // 24 is nearer than 14
    EXPECT_EQ(fonts->ui_for(40.0f)->FontSize, 24.0f);
    EXPECT_EQ(fonts->ui_for(12.9f), fonts->ui);
    EXPECT_TRUE(fonts->ui_for(24.0f)->FindGlyphNoFallback(0x2139) != nullptr);  // ℹ
    Fonts none;
    EXPECT_EQ(none.ui_for(12.0f), nullptr);
}

TEST(FontGlyphRanges, AreOrderedPairsWithinSixteenBits) {
    const ImWchar* r = font_glyph_ranges();
    ImWchar last = 0;
    int pairs = 0;
    for (; r[0] != 0; r += 2, ++pairs) {
        EXPECT_LE(r[0], r[1]);
        EXPECT_GT(r[0], last);
        last = r[1];
    }
    EXPECT_EQ(pairs, 13);
    EXPECT_EQ(font_glyph_ranges()[0], 0x0020);
    EXPECT_EQ(last, 0x27BF);
}

}  // namespace
}  // namespace qv
