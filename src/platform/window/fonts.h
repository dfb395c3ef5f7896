#pragma once
// The program's fonts: DejaVu Sans for the interface and DejaVu Sans Mono for
// terminals and code, found through fontconfig and baked into the ImGui atlas.
// ImGui 1.86 has no dynamic sizes: every size drawn must be in the atlas, so
// the atlas holds the sizes in use and grows between frames when a new size
// is asked for.

#include <imgui.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace qv {

// The TTF bytes of one family, shared by every size baked from it.
struct FontFile {
    std::string path;
    std::vector<unsigned char> bytes;
};

struct Fonts {
    ImFont* ui = nullptr;
    // Further interface font sizes: (pixel size, font), in the order asked for.
    std::vector<std::pair<float, ImFont*>> ui_sizes;
    // (pixel size, font), in the order the sizes were asked for.
    std::vector<std::pair<float, ImFont*>> mono;

    // The mono font of that size (whole sizes from 8 to 32), else the one of
    // the nearest size; the UI font when no mono font was loaded. A size the
    // atlas lacks is noted in `wanted_mono` and baked before the next frame.
    ImFont* mono_for(float size) const;
    // The interface font of that size (the default one included), else the
    // one of the nearest size; a missing size is noted like mono_for's.
    ImFont* ui_for(float size) const;

    // Sizes asked for that the atlas does not hold yet.
    mutable std::vector<float> wanted_ui, wanted_mono;
    // The atlas holds as many fonts as it may: nothing more is noted.
    bool full = false;
    bool wants_more() const { return !wanted_ui.empty() || !wanted_mono.empty(); }

    // The font files; the atlas reads them at every build, so they live as
    // long as it does (and are never copied per size).
    std::shared_ptr<const FontFile> ui_file, mono_file;
};

// The size a terminal or code font of `size` is baked at.
float mono_bake_size(float size);
// The size an interface font of `size` is baked at.
float ui_bake_size(float size);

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

// Adds the wanted sizes to the atlas and builds it again (between frames
// only). The fonts already there keep their ImFont objects. The wanted
// lists are empty afterwards, also on failure.
Result<void> add_wanted_fonts(ImGuiIO& io, Fonts& fonts);

}  // namespace qv
