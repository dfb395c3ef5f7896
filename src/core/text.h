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
// Both texts are checked against the arguments at compile time, so a
// placeholder mismatch in either language fails the build.
template <class... A>
std::string trf(fmt::format_string<A...> en, fmt::format_string<A...> id, A&&... args) {
    const fmt::string_view e = en, i = id;
    const auto chosen = tr(std::string_view(e.data(), e.size()), std::string_view(i.data(), i.size()));
    return fmt::vformat(chosen, fmt::make_format_args(args...));
}

}  // namespace qv
