#include "core/uuid.h"

#include <regex>
#include <set>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Uuid, VersionFourHyphenatedLowerCase) {
    static const std::regex kForm(
        "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    for (int i = 0; i < 200; ++i) {
        const std::string id = new_uuid_v4();
        ASSERT_EQ(id.size(), 36u);
        EXPECT_TRUE(std::regex_match(id, kForm)) << id;
    }
}

TEST(Uuid, EachCallIsNew) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) EXPECT_TRUE(seen.insert(new_uuid_v4()).second);
}

}  // namespace
}  // namespace qv
