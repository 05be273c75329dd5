/*
 * Checks the assertion and exception helpers: assertion macros throw EAssertion carrying the
 * message text and a what() string with file and line, debug output goes to standard error unless
 * made quiet, program exceptions report their class, and user errors go to a replaceable
 * presenter. Tests that change a global setting put it back themselves.
 */
#include "core/exceptions.h"

#include <gtest/gtest.h>

#include <string>

namespace kel {
namespace {

KEL_DECLARE_EXCEPTION(EIniParseError, EBriselException)

TEST(Exceptions, AssertionMessageNamesTextFileAndLine) {
  try {
    KEL_ASSERT_MSG(1 + 1 == 3, "DrawDevice=nil");
    FAIL() << "no exception";
  } catch (const EAssertion &e) {
    EXPECT_EQ(e.Text(), "DrawDevice=nil");
    // __LINE__ here minus 5 names the KEL_ASSERT_MSG line, so adding or removing lines between
    // them breaks this expectation.
    std::string expected = "Asseertion with message: 'DrawDevice=nil' (exceptions_test.cpp, line: " +
                           std::to_string(__LINE__ - 5) + ")";
    EXPECT_EQ(std::string(e.what()), expected);
  }
}

TEST(Exceptions, PlainAssertUsesAssertionFailure) {
  EXPECT_THROW(
      {
        try {
          KEL_ASSERT(false);
        } catch (const EAssertion &e) {
          EXPECT_EQ(e.Text(), "Assertion failure");
          // Rethrow after checking the text so EXPECT_THROW still sees the EAssertion type.
          throw;
        }
      },
      EAssertion);
  EXPECT_NO_THROW(KEL_ASSERT(true));
}

TEST(Exceptions, DebugOutputGoesToStandardErrorUnlessQuiet) {
  const struct {
    bool quiet;
    std::string written;
  } cases[] = {{false, "plain line\nAsseertion with message: 'Assertion failure' (exceptions_test.cpp, line: 1)\n"},
               {true, ""}};
  for (const auto &c : cases) {
    SetDebugOutputQuiet(c.quiet);
    testing::internal::CaptureStderr();
    DebugOutput("plain line");
    bool thrown = false;
    try {
      AssertionFailed("Assertion failure", "exceptions_test.cpp", 1);
    } catch (const EAssertion &) {
      thrown = true; // quiet or not, the assertion still throws
    }
    const std::string written = testing::internal::GetCapturedStderr();
    // Quiet is global, so it is reset on every pass, before the next case or test runs.
    SetDebugOutputQuiet(false);
    EXPECT_TRUE(thrown);
    EXPECT_EQ(written, c.written) << c.quiet;
  }
}

TEST(Exceptions, ProgramExceptionsNameTheirClass) {
  EIniParseError e("line 3");
  EXPECT_STREQ(e.what(), "Brisel Exception: \"EIniParseError\"");
  EXPECT_EQ(e.Detail(), "line 3");
  const EBriselException &base = e;
  EXPECT_EQ(base.ClassName(), "EIniParseError");
}

TEST(Exceptions, UserErrorsGoToThePresenterWithTheCaption) {
  std::string caption, text;
  auto previous = SetErrorPresenter([&](std::string_view c, std::string_view t) {
    caption = c;
    text = t;
  });
  ShowUserError("Slideshow File not Found");
  // SetErrorPresenter returns the earlier presenter; putting it back keeps this lambda and its
  // captured locals from outliving the test.
  SetErrorPresenter(previous);
  EXPECT_EQ(caption, "Slideshow Error");
  EXPECT_EQ(text, "Slideshow File not Found");
}

} // namespace
} // namespace kel
