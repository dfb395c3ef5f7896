#pragma once
// Drawing what the text_fit layouts worked out: the toolkit's font as their
// measure, and the tooltip that shows a cut text whole.

#include <string_view>

#include "app/text_fit.h"

namespace qv {

// The width of a text in the font in use.
TextWidth current_font_width();

// A tooltip with the whole text, wrapped so it never grows wider than
// 560 points or the main window.
void full_text_tooltip(std::string_view text);

}  // namespace qv
