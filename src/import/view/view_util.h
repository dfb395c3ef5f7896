#pragma once
// Drawing helpers of the two windows (not part of the module's API).

#include <imgui.h>

#include <string_view>

#include "import/view/windows_view.h"

namespace qv::import_detail {

// The last item's rectangle.
WidgetBox last_item(bool enabled = true, std::string_view text = {});

// The current window's rectangle, with its title.
WidgetBox window_box(std::string_view title);

// A button whose identity does not change with its caption.
bool button(std::string_view caption, const char* id);

// User and file text never goes through a format string.
void plain_text(std::string_view text, ImU32 colour);
// Wrapped at the right edge of the window or child.
void wrapped_text(std::string_view text, ImU32 colour);
void wrapped_text(std::string_view text);
// Drawn strong: the glyphs once more, one pixel to the right.
void strong_text(std::string_view text, ImU32 colour);

// The height that wrapped_text takes at that width.
float wrapped_text_height(std::string_view text, float width);

// The scroll area's height: its content up to 340 points.
float list_height(float content);

// "Title###id": the title changes with the language, the window stays the same.
void begin_centred_window(std::string_view title, const char* id, float width, bool* open);

}  // namespace qv::import_detail
