#pragma once
// The user's preferred languages as the system states them, best first.

#include <optional>
#include <string>
#include <vector>

namespace qv {

// Language and territory only ("id_ID", "en_US", "id"); codeset and modifier
// are removed; "C" and "POSIX" (with any codeset) are no preference. Read
// anew on each call. On Linux: LANGUAGE (a colon-separated list, in order),
// else the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty.
// On macOS: the system's preferred-language list ("id-ID", "en").
std::vector<std::string> preferred_languages();

// The first entry, none without a preference.
std::optional<std::string> first_preferred_language();

}  // namespace qv
