// The layers of src/: the tree itself, and small trees that break them on
// purpose so that each kind of fault is seen to be caught.

#include "include_graph.h"

#include <fstream>
#include <map>
#include <ostream>

#include <gtest/gtest.h>

#include "child_process.h"

namespace qv::house {
namespace {
namespace fs = std::filesystem;

// The modules and what each uses directly: the links of the libraries'
// CMakeLists.txt, drawn in docs/architecture.md. Bottom first.
const Layers kLayers{
    .modules =
        {
            {.folder = "core", .uses = {}},
            {.folder = "platform", .uses = {"core"}},
            // core's system calls, behind core/os.h.
            {.folder = "platform/core_os", .uses = {"core"}},
            {.folder = "platform/window", .uses = {"platform", "core"}, .imgui = true},
            {.folder = "session", .uses = {"core", "platform"}},
            {.folder = "import", .uses = {"session", "platform", "core"}},
            {.folder = "import/view", .uses = {"import"}, .imgui = true},
            {.folder = "ssh", .uses = {"session", "core"}},
            {.folder = "forward", .uses = {"ssh", "core"}},
            {.folder = "find", .uses = {"core"}},
            {.folder = "terminal", .uses = {"core", "find"}},
            {.folder = "terminal/view", .uses = {"terminal"}, .imgui = true},
            {.folder = "sftp", .uses = {"ssh", "platform", "core"}},
            {.folder = "tools", .uses = {"session", "platform", "core"}},
            {.folder = "updater", .uses = {"session", "core"}},
            {.folder = "app",
             .uses = {"platform/window", "platform", "session", "import/view", "import", "ssh", "forward", "sftp",
                      "tools", "updater", "terminal/view", "terminal", "find", "core"},
             .imgui = true},
            // main.cpp
            {.folder = "", .uses = {"app", "core"}},
        },
    // Model files that still draw, until they move into a view folder.
    .imgui_exceptions = {},
};

// Runs the checker over the real src/ folder, whose parent comes from the QV_SOURCE_DIR macro that
// the build has to define. A new folder directly under src/ needs an entry in kLayers, or its
// source files come back as UnlistedFolder.
TEST(Layers, TheSourceTreeKeepsThem) {
    auto findings = check_includes(fs::path(QV_SOURCE_DIR) / "src", kLayers);
    // An error means that the tree was not checked at all. The test has to stop here, because the
    // next line dereferences the result.
    ASSERT_TRUE(findings.has_value()) << findings.error().display();
    EXPECT_EQ(*findings, std::vector<Finding>{});
}

// One small tree and what the checker must say about it. files maps a path under the root to the
// whole text of that file. expected has to be in file and line order, since the vectors are
// compared element by element; the text of a finding plays no part, because operator== of Finding
// looks only at file, line and kind.
struct TreeCase {
    const char* name;
    std::map<std::string, std::string> files;
    std::vector<std::string> imgui_exceptions;
    std::vector<Finding> expected;
};
// GoogleTest picks this up by argument type and shows the case name in a failure instead of the
// bytes of the struct.
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

class LayersOfATree : public ::testing::TestWithParam<TreeCase> {};

const std::string kPragma = "#pragma once\n";

// Writes the case's files into a temporary folder, runs the checker there and wants exactly the
// expected findings: one too many fails as surely as one too few.
TEST_P(LayersOfATree, FindExactlyTheFaults) {
    const TreeCase& c = GetParam();
    test::TempDir dir;
    for (const auto& [path, text] : c.files) {
        // The map gives only file paths, so the folders are made on the way. For "main.cpp" the
        // parent is the temporary folder itself, which create_directories accepts as already
        // there.
        fs::create_directories((dir.path() / path).parent_path());
        // The stream is a temporary and closes at the end of the statement, so the text is written
        // out before check_includes opens the file.
        std::ofstream(dir.path() / path) << text;
    }
    // The cases run against a copy of the real table with only the exceptions replaced. A changed
    // link in kLayers can therefore change what a case below has to expect.
    Layers layers = kLayers;
    layers.imgui_exceptions = c.imgui_exceptions;
    auto findings = check_includes(dir.path(), layers);
    ASSERT_TRUE(findings.has_value()) << findings.error().display();
    EXPECT_EQ(*findings, c.expected);
}

// Many of the included headers are not in the trees; the checker then goes by the folder in the
// include. tools/scan.cpp names ssh/engine.h: tools uses session, platform and core, ssh uses
// session and core, neither reaches the other, so it is Sideways. find/find.cpp sits in the same
// case but is Upward, because terminal uses find. The "../terminal/view/view.h" of
// terminal/screen.cpp is taken from that file's own folder and ends up in terminal/view, which
// uses terminal. Case names become test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayersOfATree,
    ::testing::Values(
        TreeCase{"Clean",
                 {{"core/error.h", kPragma},
                  {"platform/process.h", kPragma + "#include \"core/error.h\"\n#include <vector>\n"},
                  {"platform/process.cpp", "#include \"process.h\"\n#include \"platform/process.h\"\n"},
                  {"ssh/engine.cpp", "#include \"platform/process.h\"\n#include \"core/error.h\"\n"},
                  {"terminal/view/view.cpp", "#include <imgui.h>\n#include \"terminal/screen.h\"\n"},
                  {"terminal/screen.h", kPragma + "#include \"find/find.h\"\n"},
                  {"app/sidebar/tree.cpp", "#include <imgui.h>\n#include \"app/theme.h\"\n#include \"terminal/view/view.h\"\n"},
                  {"main.cpp", "#include \"app/app.h\"\n"}},
                 {},
                 {}},
        TreeCase{"AnUpwardInclude",
                 {{"core/error.h", kPragma},
                  {"platform/process.h", kPragma},
                  {"core/runtime.cpp", "#include \"core/error.h\"\n\n#include \"platform/process.h\"\n"},
                  {"ssh/engine.h", kPragma + "#include \"app/app.h\"\n"},
                  {"terminal/screen.cpp", "// from the view\n#  include \"../terminal/view/view.h\"\n"}},
                 {},
                 {{"core/runtime.cpp", 3, FindingKind::Upward, ""},
                  {"ssh/engine.h", 2, FindingKind::Upward, ""},
                  {"terminal/screen.cpp", 2, FindingKind::Upward, ""}}},
        TreeCase{"ASidewaysInclude",
                 {{"tools/scan.cpp", "#include \"ssh/engine.h\"\n"},
                  {"updater/check.cpp", "#include \"import/flows.h\"\n"},
                  {"find/find.cpp", "#include \"terminal/screen.h\"\n"}},
                 {},
                 {{"find/find.cpp", 1, FindingKind::Upward, ""},
                  {"tools/scan.cpp", 1, FindingKind::Sideways, ""},
                  {"updater/check.cpp", 1, FindingKind::Sideways, ""}}},
        // The window shell is a module of its own inside platform/, whose
        // include root shows it.
        TreeCase{"TheWindowShellFromPlatform",
                 {{"platform/dialogs.cpp", "#include \"platform/window/window.h\"\n"},
                  {"platform/window/fonts.cpp", "#include \"platform/file_read.h\"\n"}},
                 {},
                 {{"platform/dialogs.cpp", 1, FindingKind::Upward, ""}}},
        TreeCase{"ImGuiInAModel",
                 {{"session/store.cpp", "#include <vector>\n#include <imgui.h>\n"},
                  {"terminal/screen.h", kPragma + "#include \"imgui_internal.h\"\n"},
                  {"find/find.cpp", "#include <backends/imgui_impl_glfw.h>\n"},
                  {"platform/window/window.cpp", "#include <imgui.h>\n"}},
                 {},
                 {{"find/find.cpp", 1, FindingKind::ImGuiInModel, ""},
                  {"session/store.cpp", 2, FindingKind::ImGuiInModel, ""},
                  {"terminal/screen.h", 2, FindingKind::ImGuiInModel, ""}}},
        TreeCase{"ExceptionsAreKeptAndStaleOnesNamed",
                 {{"import/import_view.cpp", "#include <imgui.h>\n"}, {"import/flows.cpp", "#include <vector>\n"}},
                 {"import/import_view.cpp", "import/flows.cpp", "import/gone.cpp"},
                 {{"import/flows.cpp", 0, FindingKind::StaleException, ""},
                  {"import/gone.cpp", 0, FindingKind::StaleException, ""}}},
        TreeCase{"AFolderOutsideTheTable",
                 {{"widgets/button.cpp", "#include \"core/error.h\"\n"}, {"core/error.h", kPragma}},
                 {},
                 {{"widgets/button.cpp", 0, FindingKind::UnlistedFolder, ""}}}),
    [](const auto& test) { return std::string(test.param.name); });

// The table is checked before the tree is walked, so an empty folder is enough here. The whole
// message is compared, which also pins that check_includes hands the table's error on without
// adding context.
TEST(Layers, ATableThatUsesAnUnlistedModuleIsRefused) {
    test::TempDir dir;
    Layers layers{.modules = {{.folder = "core", .uses = {"platform"}}}, .imgui_exceptions = {}};
    auto findings = check_includes(dir.path(), layers);
    ASSERT_FALSE(findings.has_value());
    EXPECT_EQ(findings.error().display(), "core uses platform, which the table does not list");
}

}  // namespace
}  // namespace qv::house
