/*
 * Finds the DejaVu font files through fontconfig, loads them into ImGui's atlas at several sizes,
 * and answers which loaded font suits a requested size. A lookup never builds anything: it returns
 * the nearest font at once and notes the missing size in the Fonts object. add_wanted_fonts later
 * turns those notes into fonts and rebuilds the atlas, until the cap on fonts is reached. The
 * atlas only points at the file bytes held by Fonts, so these must live as long as the atlas may
 * be built.
 */
#include "platform/window/fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/file_read.h"
#include "platform/window/font_builder.h"

namespace qv {
namespace {

// Far more than any font fontconfig names; a cap keeps a strange file harmless.
constexpr std::size_t kFontFileLimit = 64 * 1024 * 1024;

// Inclusive pairs closed by a zero. The atlas keeps the pointer and reads the ranges again at each
// build, so the array has to be static.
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

// Folds only A to Z, whatever the locale; bytes outside ASCII must match exactly.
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

// The bytes sit behind a shared pointer, so copying or moving a Fonts does not move the data the
// atlas points at.
Result<std::shared_ptr<FontFile>> read_font_file(std::string_view family) {
    auto path = find_font_file(family);
    if (!path) return fail("font not found: " + std::string(family));
    auto bytes = read_regular_file(*path, kFontFileLimit);
    if (!bytes) return fail(Error("could not read the font " + *path, {bytes.error().cause()}));
    auto file = std::make_shared<FontFile>();
    file->path = *path;
    file->bytes.assign(bytes->begin(), bytes->end());
    if (file->bytes.empty()) return fail("could not read the font " + *path + ": the file is empty");
    return file;
}

// The atlas reads the file's bytes at each build but does not own them.
Result<ImFont*> add_font(ImGuiIO& io, const FontFile& file, std::string_view family, float size, bool mono) {
    ImFontConfig cfg;
    // By default ImGui takes the buffer over and frees it itself, but this one belongs to a
    // vector.
    cfg.FontDataOwnedByAtlas = false;
    if (mono) {
        // Terminal cells sit on whole pixels; oversampling would only blur them.
        cfg.OversampleH = 1;
        cfg.PixelSnapH = true;
    } else {
        cfg.OversampleH = 2;
    }
    // The precision is needed because a string_view need not end in a zero byte. A long name is
    // cut to fit.
    std::snprintf(cfg.Name, sizeof cfg.Name, "%.*s %.1fpx", static_cast<int>(family.size()), family.data(), size);
    // Not owned by the atlas, so only read: the cast is for ImGui's signature.
    void* data = const_cast<unsigned char*>(file.bytes.data());
    ImFont* font = io.Fonts->AddFontFromMemoryTTF(data, static_cast<int>(file.bytes.size()), size, &cfg, kGlyphRanges);
    if (font == nullptr) return fail("could not load the font " + file.path);
    return font;
}

constexpr float kMonoMin = 8, kMonoMax = 32;
constexpr float kUiMin = 6, kUiMax = 48;
// A bound on the atlas, whatever sizes are asked for.
constexpr std::size_t kMaxFonts = 64;

// Exact comparison works because the callers pass rounded sizes: requests for 12.9 and 13.2 both
// arrive as 13 and leave one note.
void note_wanted(std::vector<float>& wanted, float size) {
    if (std::find(wanted.begin(), wanted.end(), size) == wanted.end()) wanted.push_back(size);
}

}  // namespace

const ImWchar* font_glyph_ranges() { return kGlyphRanges; }

namespace {

// `best` and `best_gap` can seed the search with a font outside the list. Only a strictly smaller
// gap replaces the current one, so on a tie the seed or the earlier entry stays.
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

bool holds(const std::vector<std::pair<float, ImFont*>>& fonts, float size) {
    return std::any_of(fonts.begin(), fonts.end(), [&](const auto& f) { return f.first == size; });
}

}  // namespace

// Whole pixels from 8 to 32: 13.4 gives 13 and 40 gives 32. The finite test comes first because
// clamping would let a NaN through.
float mono_bake_size(float size) {
    if (!std::isfinite(size)) return 13;
    return std::clamp(std::round(size), kMonoMin, kMonoMax);
}

// Half pixels from 6 to 48: 13.3 doubles to 26.6, rounds to 27 and gives 13.5.
float ui_bake_size(float size) {
    if (!std::isfinite(size)) return 14;
    return std::clamp(std::round(size * 2) / 2, kUiMin, kUiMax);
}

ImFont* Fonts::mono_for(float size) const {
    const float baked = mono_bake_size(size);
    // Nothing is noted without a font file to load from or once the atlas is full, since
    // add_wanted_fonts could not serve it.
    if (mono_file && !full && !holds(mono, baked)) note_wanted(wanted_mono, baked);
    ImFont* best = nearest(mono, baked);
    return best != nullptr ? best : ui;
}

ImFont* Fonts::ui_for(float size) const {
    const float baked = ui_bake_size(size);
    // The base font is not in ui_sizes, so it is compared on its own.
    const bool held = (ui != nullptr && ui->FontSize == baked) || holds(ui_sizes, baked);
    if (ui_file && !full && !held) note_wanted(wanted_ui, baked);
    if (ui == nullptr) return nearest(ui_sizes, baked);
    // The base font is the seed: with it at 14 and an 18 loaded, a request for 17 gets the 18, and
    // one for 16 is a tie that keeps the base.
    return nearest(ui_sizes, baked, ui, std::fabs(ui->FontSize - baked));
}

// Gives the path of a regular file for exactly this family, or nothing; a substitute font counts
// as not found.
std::optional<std::string> find_font_file(std::string_view family) {
    if (family.empty() || !FcInit()) return std::nullopt;
    std::string name(family);

    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return std::nullopt;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
    // fontconfig needs both substitutions done before matching.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return std::nullopt;

    // fontconfig always offers something; only the asked-for family counts.
    bool same_family = false;
    FcChar8* value = nullptr;
    // A font can carry several family names, so each is tried until the index runs out.
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
        if (ascii_iequal(reinterpret_cast<const char*>(value), family)) {
            same_family = true;
            break;
        }
    }
    std::optional<std::string> path;
    if (same_family && FcPatternGetString(match, FC_FILE, 0, &value) == FcResultMatch) {
        // Copied, because `value` points into `match`, which is destroyed below.
        std::string file = reinterpret_cast<const char*>(value);
        std::error_code ec;
        if (std::filesystem::is_regular_file(file, ec)) path = std::move(file);
    }
    FcPatternDestroy(match);
    return path;
}

// Adds all fonts first and builds once, so the texture is rasterised a single time.
Result<Fonts> load_fonts(ImGuiIO& io, float ui_size, std::span<const float> mono_sizes,
                         std::span<const float> extra_ui_sizes) {
    Fonts fonts;
    // The texture is as tall as the glyphs need, not the next power of two.
    io.Fonts->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    // The same atlas as ImGui's builder, rasterised on several threads.
    io.Fonts->FontBuilderIO = parallel_font_builder();
    auto ui_file = read_font_file("DejaVu Sans");
    if (!ui_file) return fail(ui_file.error());
    fonts.ui_file = std::move(*ui_file);
    auto ui = add_font(io, *fonts.ui_file, "DejaVu Sans", ui_size, false);
    if (!ui) {
        // Clears the atlas on failure: its fonts point into file bytes that go away with the local
        // `fonts`.
        io.Fonts->Clear();
        return fail(ui.error());
    }
    fonts.ui = *ui;
    for (float size : extra_ui_sizes) {
        auto extra = add_font(io, *fonts.ui_file, "DejaVu Sans", size, false);
        if (!extra) {
            io.Fonts->Clear();
            return fail(extra.error());
        }
        fonts.ui_sizes.emplace_back(size, *extra);
    }
    // Without mono sizes the file is not read, and mono_for then answers with the UI font.
    if (!mono_sizes.empty()) {
        auto mono_file = read_font_file("DejaVu Sans Mono");
        if (!mono_file) {
            io.Fonts->Clear();
            return fail(mono_file.error());
        }
        fonts.mono_file = std::move(*mono_file);
    }
    for (float size : mono_sizes) {
        auto mono = add_font(io, *fonts.mono_file, "DejaVu Sans Mono", size, true);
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

// Both lists are emptied up front, so a size dropped by a failure or the cap has to be asked for
// again. After a rebuild the texture has no id and must be uploaded anew.
Result<void> add_wanted_fonts(ImGuiIO& io, Fonts& fonts) {
    auto ui_wanted = std::exchange(fonts.wanted_ui, {});
    auto mono_wanted = std::exchange(fonts.wanted_mono, {});
    bool added = false;
    for (float size : ui_wanted) {
        // The cap counts every font in the atlas, of either kind, and UI sizes are served first.
        if (!fonts.ui_file || io.Fonts->Fonts.Size >= static_cast<int>(kMaxFonts)) break;
        auto font = add_font(io, *fonts.ui_file, "DejaVu Sans", size, false);
        if (!font) return fail(font.error());
        fonts.ui_sizes.emplace_back(size, *font);
        added = true;
    }
    for (float size : mono_wanted) {
        if (!fonts.mono_file || io.Fonts->Fonts.Size >= static_cast<int>(kMaxFonts)) break;
        auto font = add_font(io, *fonts.mono_file, "DejaVu Sans Mono", size, true);
        if (!font) return fail(font.error());
        fonts.mono.emplace_back(size, *font);
        added = true;
    }
    // From here on lookups stop noting sizes and settle for the nearest font.
    if (io.Fonts->Fonts.Size >= static_cast<int>(kMaxFonts)) fonts.full = true;
    if (added && !io.Fonts->Build()) return fail("the font atlas could not be built");
    return {};
}

}  // namespace qv
