#pragma once
// The language of every interface text. One value for the whole process.

#include <cstdint>

namespace qv {

enum class UiLanguage : std::uint8_t { English = 0, Indonesian = 1 };

UiLanguage ui_language();
void set_ui_language(UiLanguage language);

}  // namespace qv
