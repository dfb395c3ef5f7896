#pragma once
// Interface texts in English and Indonesian. The language is chosen first and
// only then are values put into the chosen text, so a value never decides
// which text is used.

#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace qv {

// The text of the current interface language.
std::string_view tr(std::string_view en, std::string_view id);

struct Bilingual {
    std::string_view en;
    std::string_view id;

    std::string_view get() const { return tr(en, id); }
};

// Chooses by language, then fills the "{}" placeholders of the chosen text.
template <class... A>
std::string trf(std::string_view en, std::string_view id, A&&... args) {
    return fmt::format(fmt::runtime(tr(en, id)), std::forward<A>(args)...);
}

}  // namespace qv
