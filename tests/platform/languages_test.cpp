/*
 * Checks how the four locale variables turn into an ordered list of preferred languages. Each
 * table row gives the variables and the expected list; the loop puts them into a scoped
 * environment and compares both the full list and its first entry. The rows fix the precedence: a
 * usable LANGUAGE list first, then LC_ALL, LC_MESSAGES and LANG, the first non-empty one deciding.
 */
#include "platform/languages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "scoped_env.h"

namespace qv {
namespace {

struct LanguageCase {
    const char* what;
    // An empty string differs from none here: it sets the variable to nothing, which the rows
    // expect to count as unset.
    std::optional<std::string> language, lc_all, lc_messages, lang;  // none: unset
    std::vector<std::string> expected;
};

TEST(PreferredLanguages, FromTheEnvironment) {
    using V = std::vector<std::string>;
    const std::nullopt_t none = std::nullopt;
    // An example: ":id::C:id:en" loses its empty entries, C and the second id, leaving id and en.
    const LanguageCase cases[] = {
        {"nothing set", none, none, none, none, V{}},
        {"LANG alone", none, none, none, "id_ID.UTF-8", V{"id_ID"}},
        {"codeset and modifier go", none, none, none, "en_US.UTF-8@euro", V{"en_US"}},
        {"modifier without codeset", none, none, none, "de_DE@euro", V{"de_DE"}},
        {"language only", none, none, none, "id", V{"id"}},
        {"C is no preference", none, none, none, "C", V{}},
        {"POSIX is no preference", none, none, none, "POSIX", V{}},
        {"C.UTF-8 is no preference", none, none, none, "C.UTF-8", V{}},
        {"LC_MESSAGES over LANG", none, none, "id_ID.UTF-8", "en_US.UTF-8", V{"id_ID"}},
        {"LC_ALL over both", none, "en_GB.UTF-8", "id_ID.UTF-8", "de_DE.UTF-8", V{"en_GB"}},
        {"empty LC_ALL is unset", none, "", "id_ID", "en_US", V{"id_ID"}},
        {"LC_ALL=C wins over LANG", none, "C", none, "id_ID.UTF-8", V{}},
        {"LANGUAGE list in order", "id:en_US:de", none, none, "en_US.UTF-8", V{"id", "en_US", "de"}},
        {"LANGUAGE entries are cleaned", "id_ID.UTF-8:en_US@euro", none, none, none, V{"id_ID", "en_US"}},
        {"LANGUAGE skips empty, C and repeats", ":id::C:id:en", none, none, none, V{"id", "en"}},
        // Unlike gettext, LANGUAGE counts though the locale is C.
        {"LANGUAGE with a C locale", "id", "C", none, "C", V{"id"}},
        {"empty LANGUAGE is unset", "", none, none, "en_US.UTF-8", V{"en_US"}},
        {"LANGUAGE with nothing usable is unset", "C:POSIX", none, none, "id_ID.UTF-8", V{"id_ID"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh scope for each row; since the row then sets or unsets all four variables, no
        // value from the shell running the tests can decide the outcome.
        test::ScopedEnv env;
        auto put = [&](const char* name, const std::optional<std::string>& v) {
            if (v) env.set(name, *v);
            else env.unset(name);
        };
        put("LANGUAGE", c.language);
        put("LC_ALL", c.lc_all);
        put("LC_MESSAGES", c.lc_messages);
        put("LANG", c.lang);
        EXPECT_EQ(preferred_languages(), c.expected);
        // Must agree with the list: its front, or nullopt when the list is empty, as for LC_ALL=C
        // with LANG=id_ID.UTF-8.
        EXPECT_EQ(first_preferred_language(),
                  c.expected.empty() ? std::nullopt : std::optional<std::string>(c.expected.front()));
    }
}

}  // namespace
}  // namespace qv
