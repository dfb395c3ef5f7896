#include "platform/window/fonts.h"

#include <fontconfig/fontconfig.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace qv {
namespace {

constexpr ImWchar kGlyphRanges[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1
    0x0100, 0x024F,  // Latin Extended-A and -B
    0x0370, 0x03FF,  // Greek
    0x0400, 0x04FF,  // Cyrillic
    0x2000, 0x206F,  // General Punctuation
    0x2100, 0x214F,  // Letterlike Symbols (ℹ)
    0x2190, 0x21FF,  // Arrows
    0x2200, 0x22FF,  // Mathematical Operators
    0x2500, 0x257F,  // Box Drawing
    0x2580, 0x259F,  // Block Elements
    0x25A0, 0x25FF,  // Geometric Shapes
    0x2600, 0x26FF,  // Miscellaneous Symbols
    0x2700, 0x27BF,  // Dingbats
    0,
};

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The atlas takes ownership of the buffer, so it comes from ImGui's allocator.
Result<ImFont*> add_font(ImGuiIO& io, std::string_view family, float size, bool mono) {
    auto path = find_font_file(family);
    if (!path) return fail("font not found: " + std::string(family));

    std::ifstream in(*path, std::ios::binary);
    if (!in) return fail(Error(system_error_text(errno)).context("could not read the font " + *path));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return fail("could not read the font " + *path + ": the file is empty");

    void* data = ImGui::MemAlloc(bytes.size());
    std::memcpy(data, bytes.data(), bytes.size());

    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = true;
    if (mono) {
        // Terminal cells sit on whole pixels; oversampling would only blur them.
        cfg.OversampleH = 1;
        cfg.PixelSnapH = true;
    } else {
        cfg.OversampleH = 2;
    }
    std::snprintf(cfg.Name, sizeof cfg.Name, "%.*s %.0fpx", static_cast<int>(family.size()), family.data(), size);
    ImFont* font = io.Fonts->AddFontFromMemoryTTF(data, static_cast<int>(bytes.size()), size, &cfg, kGlyphRanges);
    if (font == nullptr) return fail("could not load the font " + *path);
    return font;
}

}  // namespace

const ImWchar* font_glyph_ranges() { return kGlyphRanges; }

namespace {

ImFont* nearest(const std::vector<std::pair<float, ImFont*>>& fonts, float size, ImFont* best = nullptr,
                float best_gap = 0) {
    for (const auto& [s, f] : fonts) {
        float gap = std::fabs(s - size);
        if (best == nullptr || gap < best_gap) {
            best = f;
            best_gap = gap;
        }
    }
    return best;
}

}  // namespace

ImFont* Fonts::mono_for(float size) const {
    ImFont* best = nearest(mono, size);
    return best != nullptr ? best : ui;
}

ImFont* Fonts::ui_for(float size) const {
    if (ui == nullptr) return nearest(ui_sizes, size);
    return nearest(ui_sizes, size, ui, std::fabs(ui->FontSize - size));
}

std::optional<std::string> find_font_file(std::string_view family) {
    if (family.empty() || !FcInit()) return std::nullopt;
    std::string name(family);

    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return std::nullopt;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return std::nullopt;

    // fontconfig always offers something; only the asked-for family counts.
    bool same_family = false;
    FcChar8* value = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
        if (ascii_iequal(reinterpret_cast<const char*>(value), family)) {
            same_family = true;
            break;
        }
    }
    std::optional<std::string> path;
    if (same_family && FcPatternGetString(match, FC_FILE, 0, &value) == FcResultMatch) {
        std::string file = reinterpret_cast<const char*>(value);
        std::error_code ec;
        if (std::filesystem::is_regular_file(file, ec)) path = std::move(file);
    }
    FcPatternDestroy(match);
    return path;
}

Result<Fonts> load_fonts(ImGuiIO& io, float ui_size, std::span<const float> mono_sizes,
                         std::span<const float> extra_ui_sizes) {
    Fonts fonts;
    auto ui = add_font(io, "DejaVu Sans", ui_size, false);
    if (!ui) {
        io.Fonts->Clear();
        return fail(ui.error());
    }
    fonts.ui = *ui;
    for (float size : extra_ui_sizes) {
        auto extra = add_font(io, "DejaVu Sans", size, false);
        if (!extra) {
            io.Fonts->Clear();
            return fail(extra.error());
        }
        fonts.ui_sizes.emplace_back(size, *extra);
    }
    for (float size : mono_sizes) {
        auto mono = add_font(io, "DejaVu Sans Mono", size, true);
        if (!mono) {
            io.Fonts->Clear();
            return fail(mono.error());
        }
        fonts.mono.emplace_back(size, *mono);
    }
    if (!io.Fonts->Build()) {
        io.Fonts->Clear();
        return fail("the font atlas could not be built");
    }
    io.FontDefault = fonts.ui;
    return fonts;
}

}  // namespace qv
