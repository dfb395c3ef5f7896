#pragma once
// The program's fonts: DejaVu Sans for the interface and DejaVu Sans Mono for
// terminals and code, found through fontconfig and baked into the ImGui atlas.
// ImGui 1.86 has no dynamic sizes, so every size used must be loaded here.

#include <imgui.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace qv {

struct Fonts {
    ImFont* ui = nullptr;
    // Further interface font sizes: (pixel size, font), in the order asked for.
    std::vector<std::pair<float, ImFont*>> ui_sizes;
    // (pixel size, font), in the order the sizes were asked for.
    std::vector<std::pair<float, ImFont*>> mono;

    // The mono font of that size, else the one of the nearest size; the UI
    // font when no mono font was loaded.
    ImFont* mono_for(float size) const;
    // The interface font of that size (the default one included), else the
    // one of the nearest size.
    ImFont* ui_for(float size) const;
};

// Zero-terminated ImGui glyph ranges covering every text the program shows
// (Latin, Greek, Cyrillic, punctuation, letterlike symbols, arrows, maths,
// box drawing, blocks, shapes, symbols, dingbats). All below U+FFFF: ImWchar
// is 16-bit.
const ImWchar* font_glyph_ranges();

// Path of the regular face of exactly that family (ASCII case ignored), or
// none when fontconfig only offers a substitute.
std::optional<std::string> find_font_file(std::string_view family);

// Adds DejaVu Sans at ui_size and at each of extra_ui_sizes, and DejaVu Sans
// Mono at each of mono_sizes to io.Fonts, makes the UI font the default and
// builds the atlas. The renderer uploads the atlas afterwards.
Result<Fonts> load_fonts(ImGuiIO& io, float ui_size, std::span<const float> mono_sizes,
                         std::span<const float> extra_ui_sizes = {});

}  // namespace qv
