#include "app/tools/key_generator_window.h"

#include "app/app.h"

namespace qv {

// Drawn once the generator exists.
void show_key_generator_window(App&, const GuiContext&) {}

}  // namespace qv
