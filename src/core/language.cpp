#include "core/language.h"

#include <atomic>

namespace qv {

namespace {
// Read from every thread that builds a message; nothing else is ordered by it.
std::atomic<std::uint8_t> g_language{static_cast<std::uint8_t>(UiLanguage::English)};
}  // namespace

UiLanguage ui_language() {
    return g_language.load(std::memory_order_relaxed) == 0 ? UiLanguage::English
                                                           : UiLanguage::Indonesian;
}

void set_ui_language(UiLanguage language) {
    g_language.store(static_cast<std::uint8_t>(language), std::memory_order_relaxed);
}

}  // namespace qv
