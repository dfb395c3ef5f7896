#include "platform/languages.h"

#include <cstdlib>
#include <string_view>

#ifdef __APPLE__
#include <CoreFoundation/CoreFoundation.h>
#endif

namespace qv {

#ifdef __APPLE__
std::vector<std::string> preferred_languages() {
    std::vector<std::string> out;
    CFArrayRef langs = CFLocaleCopyPreferredLanguages();
    if (!langs) return out;
    for (CFIndex i = 0; i < CFArrayGetCount(langs); ++i) {
        auto s = static_cast<CFStringRef>(CFArrayGetValueAtIndex(langs, i));
        char buf[128];
        if (s && CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8)) out.emplace_back(buf);
    }
    CFRelease(langs);
    return out;
}
#else
namespace {

// "en_US.UTF-8@euro" -> "en_US"; none for "C", "POSIX", "C.UTF-8" and empty names.
std::optional<std::string> language_of(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
    return std::string(locale);
}

const char* set_and_not_empty(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

}  // namespace

std::vector<std::string> preferred_languages() {
    std::vector<std::string> out;
    // Unlike gettext, LANGUAGE counts even when the locale is "C": it is the
    // user's explicit list. A LANGUAGE with no usable entry counts as unset.
    if (const char* list = set_and_not_empty("LANGUAGE")) {
        std::string_view rest = list;
        while (true) {
            auto colon = rest.find(':');
            if (auto lang = language_of(rest.substr(0, colon))) {
                bool seen = false;
                for (const auto& l : out) seen = seen || l == *lang;
                if (!seen) out.push_back(std::move(*lang));
            }
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        if (!out.empty()) return out;
    }
    // The locale variables override in this order; the first one set decides,
    // so LC_ALL=C means no preference whatever LANG says.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* v = set_and_not_empty(name)) {
            if (auto lang = language_of(v)) out.push_back(std::move(*lang));
            return out;
        }
    }
    return out;
}
#endif

std::optional<std::string> first_preferred_language() {
    auto all = preferred_languages();
    if (all.empty()) return std::nullopt;
    return std::move(all.front());
}

}  // namespace qv
