/*
 * Checks how an error joins its message with its causes, outermost first, how context puts a new
 * layer in front, and how errno values become errors of the same shape. Texts are mostly compared
 * whole, so a change of wording or separator shows up here.
 */
#include "core/error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Error, DisplayJoinsMessageAndCausesWithColons) {
    EXPECT_EQ(Error("disk full").display(), "disk full");
    EXPECT_EQ(Error("saving", {"writing sessions.json", "disk full"}).display(),
              "saving: writing sessions.json: disk full");
}

TEST(Error, ContextPutsTheNewTextInFront) {
    const Error inner = Error("disk full").context("writing sessions.json");
    const Error outer = inner.context("saving");  // lvalue overload keeps inner
    EXPECT_EQ(outer.message(), "saving");
    EXPECT_EQ(outer.causes(), (std::vector<std::string>{"writing sessions.json", "disk full"}));
    EXPECT_EQ(inner.display(), "writing sessions.json: disk full");
    // Each call moves the earlier message to the head of the causes, so the text added last is
    // read first.
    EXPECT_EQ(Error("disk full").context("a").context("b").display(), "b: a: disk full");
}

TEST(Error, WithContextWrapsOnlyErrors) {
    Result<int> ok = 5;
    EXPECT_EQ(with_context(ok, "reading").value(), 5);

    Result<int> bad = fail("no such file");
    const auto wrapped = with_context(bad, "reading config");
    ASSERT_FALSE(wrapped.has_value());
    EXPECT_EQ(wrapped.error().display(), "reading config: no such file");
    EXPECT_EQ(wrapped.error(), Error("reading config", {"no such file"}));
}

TEST(Error, SystemErrorTextIsTheSystemsWording) {
    EXPECT_EQ(system_error_text(ENOENT), "No such file or directory");
    // An unknown number must still give some text; its wording is left open because it differs
    // between systems.
    EXPECT_FALSE(system_error_text(123456).empty());
}

TEST(Error, ErrnoErrorIsTheSystemsTextWithWhatWasBeingDone) {
    EXPECT_EQ(errno_error(ENOENT), Error("No such file or directory"));
    EXPECT_EQ(errno_error(EACCES, "cannot start ssh").display(), "cannot start ssh: Permission denied");
    // Without a text of its own the system's wording is the message; with one it becomes the only
    // cause.
    EXPECT_EQ(errno_error(EACCES, "cannot start ssh"), Error("cannot start ssh", {"Permission denied"}));
}

}  // namespace
}  // namespace qv
