#pragma once
// The shell's single-line text field over a std::string.
//
// The toolkit keeps each character in 16 bits and ends text at a NUL byte,
// so one click into a field would quietly change text it cannot hold: a
// character above U+FFFF, invalid UTF-8 or a NUL, all of which can come in
// through sessions.json, the export file and the imports. Such text is shown
// read-only from a copy, with a one-line note below it, and the string is
// never written.

#include <imgui.h>

#include <string>
#include <string_view>

#include "app/ui.h"

namespace qv {

struct TextFieldOptions {
    std::string_view hint = {};     // shown while the text is empty
    float width = 0.0f;             // 0: the toolkit's item width
    ImGuiInputTextFlags flags = 0;  // e.g. Password (masks), EnterReturnsTrue (reports Enter)
    // Focused again whenever nothing else is in use, so the field keeps the
    // keyboard without stealing a press on a button.
    bool keep_keyboard = false;
};

struct TextField {
    bool edited = false;   // the text changed this frame
    bool entered = false;  // Enter was pressed in it (only with ImGuiInputTextFlags_EnterReturnsTrue)
    bool kept = false;     // shown read-only with its note: the text is kept as it is
    PanelRect box;         // the field itself
    PanelRect note;        // the note below it; empty unless kept
};

// Draws the field at the cursor; `id` is its identity ("##name"). While the
// field is active its own copy of the text wins; when the string under it
// was replaced (another draft opened, a newer request), the field lets go
// and starts again from the new text. After an edit the string holds the
// text exactly, with no NULs left behind. The last item afterwards is the
// field, or the field and its note as one group.
TextField text_field(const char* id, std::string& text, const TextFieldOptions& options = {});

// A whole number in [low, high] as a drag value `width` points wide:
// dragging changes it by `speed` per point, and a click without a drag (as
// well as a double click or Ctrl+click) opens it for typing; what is typed
// counts as it is typed, clamped into the range, so Enter or leaving the
// field keeps it. True when the value changed.
bool drag_value(const char* id, int& value, int low, int high, float width, float speed = 0.25f);

// The note shown below a field that keeps its text, in the current language.
std::string_view kept_text_note();

}  // namespace qv
