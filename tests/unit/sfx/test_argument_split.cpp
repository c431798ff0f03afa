// Guards how the POSIX back end splits a setup program's parameters into an
// argument vector (blanks, quotes, doubled quotes, backslashes before a
// quote) and that quoting an argument gives it back unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sfx/argument_split.h"

namespace {

// Copies the arguments into strings before the local buffers go out of scope. The array has 64
// slots, so max must not be larger.
std::vector<std::string> Split(const char* text, int max = 64) {
  char buffer[256];
  char* arguments[64];
  const int count = SplitArguments(text, buffer, sizeof buffer, arguments, max);
  return std::vector<std::string>(arguments, arguments + count);
}

TEST(ArgumentSplitTest, Rules) {
  struct Case {
    const char* Text;
    std::vector<std::string> Expected;
  };
  // Backslashes count only in front of a quote: each pair gives one, and an odd one left over
  // makes the quote literal. So a\\"b c" gives a\b c with the quote opening a quoted part, while
  // C:\dir\file stays as it is. A pair of quotes alone is an empty argument; blanks alone are
  // none.
  const Case cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"  lead  trail  ", {"lead", "trail"}},
      {"\"a b\" c", {"a b", "c"}},
      {"x\"a b\"y", {"xa by"}},
      {"\"\"", {""}},
      {"\"\" \"\"", {"", ""}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"a\\\"b", {"a\"b"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"a\\\\\\\"b", {"a\\\"b"}},
      {"C:\\dir\\file", {"C:\\dir\\file"}},
      {"\"unclosed arg", {"unclosed arg"}},
      {"/x /y", {"/x", "/y"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.Text), c.Expected) << c.Text;
  // Splitting stops at max, and the rest is dropped without an error.
  EXPECT_EQ(Split("a b c d", 2), (std::vector<std::string>{"a", "b"}));
}

TEST(ArgumentSplitTest, QuotingRoundTrips) {
  // An argument ending in a backslash is the hard case: written unchanged inside quotes, it would
  // turn the closing quote into a literal one.
  const std::vector<std::string> arguments = {"plain", "", "with blank", "tab\there", "quote\"inside",
                                              "trailing\\", "back\\\\slashes\\\"", "\"", "C:\\Program Files\\"};
  char line[512] = "";
  for (const std::string& argument : arguments) ASSERT_TRUE(AppendQuotedArgument(line, sizeof line, argument.c_str()));
  EXPECT_EQ(Split(line), arguments) << line;
}

TEST(ArgumentSplitTest, QuotingThatDoesNotFitChangesNothing) {
  char line[8] = "ab";
  // "ab cdefgh" needs 9 characters and the terminator, more than the 8 bytes; "ab cd" needs 6 in
  // all.
  EXPECT_FALSE(AppendQuotedArgument(line, sizeof line, "cdefgh"));
  EXPECT_STREQ(line, "ab");
  EXPECT_TRUE(AppendQuotedArgument(line, sizeof line, "cd"));
  EXPECT_STREQ(line, "ab cd");
}

}  // namespace
