// Libraries loaded when first needed: their functions found by name, and a
// missing library or function reported as such rather than called.

#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace qv {
namespace {

using Strlen = std::size_t (*)(const char*);

TEST(SharedLibrary, FindsFunctionsAndNamesWhatIsMissing) {
    SharedLibrary libc("libc.so.6", "the C library");
    Strlen length = nullptr;
    libc.bind("strlen", length);
    ASSERT_EQ(libc.error(), "");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("four"), 4u);

    Strlen missing = nullptr;
    libc.bind("qv_no_such_function", missing);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(libc.error(), "the C library could not be loaded: it has no qv_no_such_function");
    // A later success does not clear the error. A caller can bind a whole set of functions and
    // look at error() once at the end.
    libc.bind("strlen", length);
    EXPECT_EQ(libc.error(), "the C library could not be loaded: it has no qv_no_such_function")
        << "the first missing function is the one named";

    SharedLibrary absent("libqv-no-such-library.so.1", "libnothing");
    // Starts as a real function, so the check below can tell a pointer that bind reset from one it
    // left alone.
    Strlen none = reinterpret_cast<Strlen>(&std::strlen);
    absent.bind("strlen", none);
    EXPECT_EQ(none, nullptr);
    // rfind from position 0 can match only at the start, which makes this a test for a prefix. The
    // loader's text after it varies, so just the file name is looked for.
    EXPECT_EQ(absent.error().rfind("libnothing could not be loaded: ", 0), 0u) << absent.error();
    EXPECT_NE(absent.error().find("libqv-no-such-library.so.1"), std::string::npos) << "the loader's reason";
}

}  // namespace
}  // namespace qv
