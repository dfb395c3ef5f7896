#pragma once
// The font atlas builder: the same stb_truetype rasterisation and packing as
// Dear ImGui 1.86's own builder, giving the same texture and glyphs, with
// the per-font work and the rasterising spread over several threads. Baking
// a dozen sizes of fonts with a few thousand glyphs each is the longest
// step before the window's first frame, and it runs again whenever a size
// is added.

#include <imgui.h>

struct ImFontBuilderIO;

namespace qv {

// Set as ImFontAtlas::FontBuilderIO; io.Fonts->Build() then uses it.
const ImFontBuilderIO* parallel_font_builder();

}  // namespace qv
