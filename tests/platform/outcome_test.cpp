#include "platform/outcome.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace {

// A success handed to a Result would build one that reads as a failure with no problem.
static_assert(!std::is_constructible_v<Result<int>, decltype(Outcome::success())>);
static_assert(!std::is_convertible_v<decltype(Outcome::success()), Result<std::string>>);
static_assert(std::is_constructible_v<Result<int>, Outcome>);
static_assert(std::is_convertible_v<decltype(Outcome::failure("x")), Result<int>>);

Result<std::string> named(bool found)
{
    if (!found) return Outcome::failure("no name", "give one");
    return std::string("lamp");
}

TEST(Result, HoldsTheValueOrTheFailureThatSaysWhy)
{
    const Result<std::string> found = named(true);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found.value(), "lamp");
    EXPECT_TRUE(found.outcome().ok());

    const Result<std::string> missing = named(false);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.outcome().message(), "no name; give one");
}

TEST(Outcome, ASuccessIsAnOutcomeThatWorked)
{
    const Outcome worked = Outcome::success();
    EXPECT_TRUE(worked.ok());
    EXPECT_EQ(worked.message(), "");
    EXPECT_EQ(Outcome::failure("gone").message(), "gone");
}

#ifndef NDEBUG
// Where the success is known only at run time, the Result refuses it at once.
TEST(ResultDeathTest, RefusesAnOutcomeThatWorked)
{
    const Outcome worked = Outcome::success();
    EXPECT_DEATH(static_cast<void>(Result<int>(worked)), "built from a failure");
}
#endif

} // namespace
