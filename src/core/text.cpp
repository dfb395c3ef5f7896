/*
 * Picks one of two given texts by the interface language.
 */
#include "core/text.h"

#include "core/language.h"

namespace qv {

std::string_view tr(std::string_view en, std::string_view id) {
    return ui_language() == UiLanguage::Indonesian ? id : en;
}

}  // namespace qv
