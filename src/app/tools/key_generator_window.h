#pragma once
// The SSH key generator window, with its window frame and close rule.

#include <optional>
#include <string>

#include "app/ui.h"

namespace qv {

struct App;
class GuiContext;
struct KeyGeneratorState;

// Draws only while app.tools.key_generator_tool is present.
void show_key_generator_window(App& app, const GuiContext& ctx);

// The body inside the window.
void show_key_generator_body(KeyGeneratorState& state, const GuiContext& ctx);

// Where the last body drew its parts and what it showed, for tests.
struct KeyGeneratorLayout {
    bool drawn = false;
    PanelRect ed25519, rsa, comment, passphrase, repeat;
    PanelRect generate, copy, save, public_key;
    bool generate_enabled = false;
    bool differ_line = false;
    bool spinner = false;
    bool rsa_note = false;
    std::optional<std::string> status;
    bool result_shown = false;
    std::string fingerprint_line;
};
KeyGeneratorLayout last_key_generator_layout();

}  // namespace qv
