// The folders diff over real temporary trees.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "core/language.h"
#include "local_tools_test_util.h"
#include "tools/folder_compare.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Tree {
    std::vector<std::pair<std::string, std::string>> files = {};  // path, content
    std::vector<std::string> folders = {};
    std::vector<std::pair<std::string, std::string>> links = {};  // path, target
};

void make_tree(const fs::path& root, const Tree& tree) {
    fs::create_directories(root);
    for (const auto& d : tree.folders) fs::create_directories(root / d);
    for (const auto& [p, content] : tree.files) {
        fs::create_directories((root / p).parent_path());
        test::write_file(root / p, content);
    }
    for (const auto& [p, target] : tree.links) fs::create_symlink(target, root / p);
}

std::vector<DiffRow> compare(const fs::path& left, const fs::path& right) {
    auto l = list_folder_tree(left);
    auto r = list_folder_tree(right);
    EXPECT_TRUE(l) << l.error().display();
    EXPECT_TRUE(r) << r.error().display();
    if (!l || !r) return {};
    return compare_folder_trees(*l, *r);
}

// The compare on its own thread, as the window runs it; a compare that
// blocks shows as a timeout rather than a hung test.
std::optional<FolderCompareOutcome> compare_in_thread(const fs::path& left, const fs::path& right,
                                                      std::chrono::milliseconds timeout = 10s) {
    auto slot = make_result_slot<FolderCompareOutcome>();
    std::thread([l = left.string(), r = right.string(), slot] { run_folder_compare(l, r, slot, {}); }).detach();
    for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
        if (auto v = slot->take()) return v;
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

// The compare's outcome as its thread makes it, on this thread.
FolderCompareOutcome run_compare_here(const fs::path& left, const fs::path& right) {
    auto slot = make_result_slot<FolderCompareOutcome>();
    run_folder_compare(left.string(), right.string(), slot, {});
    auto v = slot->take();
    return v ? std::move(*v) : FolderCompareOutcome(fail("no outcome"));
}

struct CompareCase {
    const char* name;
    Tree left, right;
    std::vector<DiffRow> rows;
};

void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.name; }

class FolderCompareCases : public ::testing::TestWithParam<CompareCase> {};

TEST_P(FolderCompareCases, GiveTheRowsInPathOrder) {
    test::TempDir dir("qv-compare");
    make_tree(dir / "l", GetParam().left);
    make_tree(dir / "r", GetParam().right);
    EXPECT_EQ(compare(dir / "l", dir / "r"), GetParam().rows);
}

using S = DiffStatus;
INSTANTIATE_TEST_SUITE_P(
    Trees, FolderCompareCases,
    ::testing::Values(
        CompareCase{"EmptyFilesOfOneNameAreIdentical", {{{"e", ""}}}, {{{"e", ""}}}, {{"e", S::Identical}}},
        CompareCase{"AnEmptyFileAndOneByteDiffer", {{{"e", ""}}}, {{{"e", "x"}}}, {{"e", S::Different}}},
        CompareCase{"SameSizeOtherBytesDiffer", {{{"f", "abc"}}}, {{{"f", "abd"}}}, {{"f", S::Different}}},
        CompareCase{"AOneSidedFolderIsOneRow",
                    {{{"a/x.txt", "1"}, {"a/y.txt", "2"}, {"b", "b"}}},
                    {{{"b", "b"}}},
                    {{"a", S::OnlyLeft}, {"b", S::Identical}}},
        CompareCase{"AFolderOnlyOnTheRightIsOneRow",
                    {},
                    {{{"n/deep/z", "z"}}},
                    {{"n", S::OnlyRight}}},
        CompareCase{"AFolderAgainstAFileDiffersAndItsContentsAreOneSided",
                    {{{"b/inner.txt", "i"}, {"b/sub/more", "m"}}},
                    {{{"b", "file"}}},
                    {{"b", S::Different}, {"b/inner.txt", S::OnlyLeft}, {"b/sub", S::OnlyLeft}}},
        CompareCase{"FoldersOnBothSidesGiveNoRowOfTheirOwn",
                    {{{"d/same", "s"}, {"d/left", "l"}}, {"d/empty"}},
                    {{{"d/same", "s"}, {"d/right", "r"}}, {"d/empty"}},
                    {{"d/left", S::OnlyLeft}, {"d/right", S::OnlyRight}, {"d/same", S::Identical}}},
        CompareCase{"SymbolicLinksAreIgnoredOnEitherSide",
                    {{{"real", "r"}}, {}, {{"link-to-file", "real"}, {"link-to-folder", "/"}, {"dangling", "nope"}}},
                    {{{"real", "r"}, {"link-to-file", "a file here"}}},
                    {{"link-to-file", S::OnlyRight}, {"real", S::Identical}}},
        CompareCase{"ABlockBoundaryDifferenceIsFound",
                    {{{"big", std::string(65536, 'a') + "b"}}},
                    {{{"big", std::string(65536, 'a') + "c"}}},
                    {{"big", S::Different}}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(FolderCompare, AFolderComparedWithItselfIsAllIdentical) {
    test::TempDir dir("qv-compare");
    make_tree(dir.path(), {{{"a", "1"}, {"sub/b", "22"}, {"sub/c", ""}}, {"sub/empty"}});
    auto rows = compare(dir.path(), dir.path());
    const DiffCounts c = count_diff_rows(rows);
    EXPECT_EQ(c.only_left, 0u);
    EXPECT_EQ(c.only_right, 0u);
    EXPECT_EQ(c.different, 0u);
    EXPECT_EQ(c.identical, 3u);
    EXPECT_TRUE(visible_diff_rows(rows, false).empty());
    EXPECT_EQ(visible_diff_rows(rows, true).size(), 3u);
}

// A FIFO, a socket and a character device are listed but never opened: the
// compare neither waits for a writer nor reads forever.
TEST(FolderCompare, SpecialFilesNeverBlockTheCompare) {
    test::TempDir dir("qv-compare");
    fs::create_directories(dir / "l");
    fs::create_directories(dir / "r");
    ASSERT_EQ(::mkfifo((dir / "l" / "pipe").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((dir / "r" / "pipe").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((dir / "l" / "pipe-vs-file").c_str(), 0644), 0);
    test::write_file(dir / "r" / "pipe-vs-file", "");
    ASSERT_EQ(::mknod((dir / "l" / "zero").c_str(), S_IFCHR | 0644, makedev(1, 5)), 0);
    ASSERT_EQ(::mknod((dir / "r" / "zero").c_str(), S_IFCHR | 0644, makedev(1, 5)), 0);
    ASSERT_EQ(::mknod((dir / "l" / "dev").c_str(), S_IFCHR | 0644, makedev(1, 5)), 0);
    ASSERT_EQ(::mknod((dir / "r" / "dev").c_str(), S_IFCHR | 0644, makedev(1, 3)), 0);
    ASSERT_EQ(::mkfifo((dir / "l" / "only-left-pipe").c_str(), 0644), 0);

    auto outcome = compare_in_thread(dir / "l", dir / "r");
    ASSERT_TRUE(outcome.has_value()) << "the compare blocked";
    ASSERT_TRUE(*outcome) << outcome->error().display();
    EXPECT_EQ(**outcome, (std::vector<DiffRow>{{"dev", S::Different},
                                                {"only-left-pipe", S::OnlyLeft},
                                                {"pipe", S::Identical},
                                                {"pipe-vs-file", S::Different},
                                                {"zero", S::Identical}}));
}

TEST(FolderCompare, SymbolicLinkLoopsEndTheWalk) {
    test::TempDir dir("qv-compare");
    make_tree(dir / "t", {{{"f", "x"}}, {"sub"}, {{"self", "self"}, {"sub/up", ".."}, {"a", "b"}, {"b", "a"}}});
    auto tree = list_folder_tree(dir / "t");
    ASSERT_TRUE(tree) << tree.error().display();
    std::vector<std::string> keys;
    for (const auto& [k, e] : *tree) keys.push_back(e.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"f", "sub"}));
}

// Names that are not UTF-8 or hold a backslash are shown as text, but their
// contents are read from the real files.
TEST(FolderCompare, NamesThatAreNotPlainTextOpenTheRightFiles) {
    test::TempDir dir("qv-compare");
    for (const char* side : {"l", "r"}) {
        fs::create_directories(dir / side / "fold\xE9r");
        test::write_file(dir / side / "caf\xE9.txt", std::string("same ") + "bytes");
        test::write_file(dir / side / "back\\slash.txt", "same");
        test::write_file(dir / side / "fold\xE9r" / "in", side);  // one byte each, different
    }
    // Two names that read alike once replaced are two entries.
    test::write_file(dir / "l" / "x\xE8", "1");
    test::write_file(dir / "l" / "x\xE9", "2");

    auto rows = compare(dir / "l", dir / "r");
    EXPECT_EQ(rows, (std::vector<DiffRow>{{"back/slash.txt", S::Identical},
                                          {"caf\xEF\xBF\xBD.txt", S::Identical},
                                          {"fold\xEF\xBF\xBDr/in", S::Different},
                                          {"x\xEF\xBF\xBD", S::OnlyLeft},
                                          {"x\xEF\xBF\xBD", S::OnlyLeft}}));
}

TEST(FolderCompare, AnUnreadableSubfolderIsLeftEmptyAndAnUnreadableRootFails) {
    test::TempDir dir("qv-compare");
    make_tree(dir / "t", {{{"open/a", "a"}, {"closed/secret", "s"}}});
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(dir / "t", fs::perms::all);
    fs::permissions(dir / "t" / "open", fs::perms::all);
    fs::permissions(dir / "t" / "closed", fs::perms::none);
    const std::string out = test::as_nobody([&]() -> std::string {
        std::string report;
        auto tree = list_folder_tree(dir / "t");
        if (!tree) return "error: " + tree.error().display();
        for (const auto& [k, e] : *tree) report += e.key + (e.is_folder ? "/" : "") + ";";
        auto root = list_folder_tree(dir / "t" / "closed");
        report += root ? "root listed" : root.error().display();
        return report;
    });
    EXPECT_EQ(out, "closed/;open/;open/a;" + (dir / "t" / "closed").string() + "/: Permission denied");
}

TEST(FolderCompare, AMissingRootNamesThePathWithASlash) {
    ScopedUiLanguage language(UiLanguage::English);
    auto tree = list_folder_tree("/no/such");
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error().display(), "/no/such/: No such file or directory");
    auto slashed = list_folder_tree("/no/such/");
    ASSERT_FALSE(slashed);
    EXPECT_EQ(slashed.error().display(), "/no/such/: No such file or directory");

    test::TempDir dir("qv-compare");
    make_tree(dir / "ok", {{{"f", "x"}}});
    auto outcome = compare_in_thread(dir / "ok", "/no/such");
    ASSERT_TRUE(outcome && !*outcome);
    EXPECT_EQ(outcome->error().display(), "/no/such/: No such file or directory");
}

TEST(FolderCompare, TheEntryLimitCountsFilesAndFoldersInBothLanguages) {
    test::TempDir dir("qv-compare");
    make_tree(dir / "t", {{{"a/1", ""}, {"a/2", ""}, {"b", ""}}});  // a, a/1, a/2, b: four entries
    EXPECT_TRUE(list_folder_tree(dir / "t", 4));
    {
        ScopedUiLanguage language(UiLanguage::English);
        auto over = list_folder_tree(dir / "t", 3);
        ASSERT_FALSE(over);
        EXPECT_EQ(over.error().display(), "More than 3 entries under " + (dir / "t").string() + ".");
    }
    ScopedUiLanguage language(UiLanguage::Indonesian);
    auto over = list_folder_tree(dir / "t", 3);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().display(), "Lebih dari 3 entri di " + (dir / "t").string() + ".");
}

// On a tmpfs of the test's own (made and gone in a child's mount namespace):
// 200,000 entries are made there in a fraction of the time a disk takes.
TEST(FolderCompare, ATreeOfTwoHundredThousandEntriesIsComparedAndOneMoreIsRefused) {
    test::TempDir dir("qv-compare");
    const fs::path root = dir / "t";
    fs::create_directories(root);
    const std::string out = test::in_mount_namespace([&]() -> std::string {
        if (::mount("tmpfs", root.c_str(), "tmpfs", 0, "size=64m,nr_inodes=300000") != 0)
            return std::string("setup failed: tmpfs: ") + std::strerror(errno);
        fs::create_directories(root / "d");
        // "d" and 199,999 files in it: 200,000 entries.
        for (int i = 0; i < 199999; ++i) {
            const int fd = ::open((root / "d" / std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) return std::string("setup failed: ") + std::strerror(errno);
            ::close(fd);
        }
        std::string report;
        auto at_limit = list_folder_tree(root);
        report += at_limit ? std::to_string(at_limit->size()) : at_limit.error().display();
        fs::create_directories(dir / "empty");
        auto against_empty = run_compare_here(root, dir / "empty");
        report += "|" + (against_empty ? std::to_string(against_empty->size()) + " row"
                                       : against_empty.error().display());

        test::write_file(root / "one-more", "");
        ScopedUiLanguage language(UiLanguage::English);
        auto over = run_compare_here(root, root);
        report += "|" + (over ? std::string("compared") : over.error().display());
        return report;
    });
    EXPECT_EQ(out, "200000|1 row|More than 200000 entries under " + root.string() + ".");
}

TEST(FolderCompareState, OutcomesReplaceRowsOrErrorAndCompareWaitsForItsJob) {
    FolderCompareState state;
    EXPECT_FALSE(can_start_compare(state));
    state.left = "  ";
    state.right = "/x";
    EXPECT_FALSE(can_start_compare(state)) << "a field of blanks keeps Compare disabled";
    state.left = " /y ";
    EXPECT_TRUE(can_start_compare(state));

    state.job = make_result_slot<FolderCompareOutcome>();
    EXPECT_FALSE(can_start_compare(state)) << "one compare at a time";
    EXPECT_FALSE(take_compare_outcome(state));
    EXPECT_TRUE(state.job);

    state.job->put(std::vector<DiffRow>{{"a", S::OnlyLeft}});
    EXPECT_TRUE(take_compare_outcome(state));
    EXPECT_FALSE(state.job);
    ASSERT_TRUE(state.rows);
    EXPECT_EQ(state.rows->size(), 1u);

    state.job = make_result_slot<FolderCompareOutcome>();
    state.job->put(fail("/no/such/: No such file or directory"));
    EXPECT_TRUE(take_compare_outcome(state));
    EXPECT_EQ(state.error, "/no/such/: No such file or directory");
    ASSERT_TRUE(state.rows) << "the earlier rows stay under the error";
    EXPECT_EQ(state.rows->size(), 1u);

    state.job = make_result_slot<FolderCompareOutcome>();
    state.job->put(std::vector<DiffRow>{});
    EXPECT_TRUE(take_compare_outcome(state));
    EXPECT_FALSE(state.error);
    EXPECT_TRUE(state.rows && state.rows->empty());
}

TEST(FolderCompareState, StartComparesTheTrimmedFields) {
    test::TempDir dir("qv-compare");
    make_tree(dir / "l", {{{"f", "1"}}});
    make_tree(dir / "r", {{{"f", "2"}}});
    FolderCompareState state;
    state.left = "  " + (dir / "l").string() + "\t";
    state.right = " " + (dir / "r").string() + " ";
    std::atomic<int> repaints{0};
    start_folder_compare(state, [&] { ++repaints; });
    ASSERT_TRUE(state.job);
    for (int i = 0; i < 1000 && !take_compare_outcome(state); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(state.job);
    ASSERT_TRUE(state.rows) << state.error.value_or("");
    EXPECT_EQ(*state.rows, (std::vector<DiffRow>{{"f", S::Different}}));
    EXPECT_EQ(repaints.load(), 1);
}

TEST(FolderCompareState, AtMostFiveThousandRowsAreDrawn) {
    std::vector<DiffRow> rows;
    for (int i = 0; i < 6000; ++i) rows.push_back({std::to_string(i), i % 2 ? S::Identical : S::Different});
    EXPECT_EQ(visible_diff_rows(rows, false).size(), 3000u);
    auto all = visible_diff_rows(rows, true);
    ASSERT_EQ(all.size(), kMaxDrawnDiffRows);
    EXPECT_EQ(all.back()->path, "4999");
    EXPECT_EQ(count_diff_rows(rows).identical, 3000u) << "the summary counts every row";
}

}  // namespace
}  // namespace qv
