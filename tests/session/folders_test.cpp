/*
 * Feeds tables of paths to split_folder_path, normal_folder_path and rebase_folder_path. Splitting
 * yields trimmed, non-empty parts, and the other two give such parts joined by single slashes.
 * Rebasing matches whole parts, so a folder is not confused with one whose name merely starts the
 * same.
 */
#include "session/folders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qv {
namespace {

using Parts = std::vector<std::string>;

TEST(FolderPath, SplitTrimsAndDropsEmptyParts) {
    struct Case {
        const char* path;
        Parts parts;
    };
    // A hex escape swallows the hex digits that follow it, so the literal is broken before an "A"
    // that must stay a letter.
    const Case cases[] = {
        {"Prod/Web", {"Prod", "Web"}},
        {" Prod / Web /", {"Prod", "Web"}},
        {"//Prod//Web//", {"Prod", "Web"}},
        {"", {}},
        {"/", {}},
        {" / \t/\xE3\x80\x80 ", {}},                      // U+3000 is white space
        {"\xC2\xA0" "A\xC2\xA0/B", {"A", "B"}},          // U+00A0 too
        {"A B/ C D ", {"A B", "C D"}},                   // inner blanks stay
        {"\xE2\x80\x8B/x", {"\xE2\x80\x8B", "x"}},       // U+200B is not white space
        {"a\\b", {"a\\b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(split_folder_path(c.path), c.parts);
    }
    EXPECT_EQ(normal_folder_path(" Prod / Web /"), "Prod/Web");
    EXPECT_EQ(normal_folder_path(" / "), "");
}

TEST(FolderPath, RebaseRewritesTheFolderAndWhatLiesUnderIt) {
    struct Case {
        const char* old_path;
        const char* new_path;
        const char* path;
        std::optional<std::string> result;
    };
    // With A moved to B/C, "A / x / " has the parts A and x and gives B/C/x, while "AB" is a
    // different part and gives nullopt. An empty new path turns A/x into x and A itself into "",
    // which is a result and not the same as nullopt.
    const Case cases[] = {
        {"A", "B/C", "A", "B/C"},
        {"A", "B/C", " A ", "B/C"},
        {"A", "B/C", "A/x", "B/C/x"},
        {"A", "B/C", "A / x / ", "B/C/x"},
        {"A", "B/C", "AB", std::nullopt},
        {"A", "B/C", "A B", std::nullopt},
        {"A", "B/C", "B/A", std::nullopt},
        {"A", "B/C", "", std::nullopt},
        {"A/B", "C", "A/B/x/y", "C/x/y"},
        {"A/B", "C", "A", std::nullopt},
        {"A", "", "A", ""},
        {"A", "", "A/x", "x"},
        {"A", "", "A/x/y", "x/y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.old_path) + " -> " + c.new_path + " on " + c.path);
        EXPECT_EQ(rebase_folder_path(c.old_path, c.new_path, c.path), c.result);
    }
}

}  // namespace
}  // namespace qv
