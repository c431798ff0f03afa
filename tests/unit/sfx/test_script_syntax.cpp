// Guards the script's syntax: how a line is cut into name and value (line
// ends, the first "=", blanks kept, the 4095-character cut and its
// continuation, environment expansion of values only), how a value is cut
// into arguments (commas, quotes, doubled quotes, a quote nothing closes),
// how blocks are collected, and the unescaping of the TempMode question.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sfx/sfx_script.h"
#include "tests/unit/sfx/sfx_test_ui.h"

namespace {

struct Line {
  std::string Name, Value;
  bool HasValue, Truncated;
};

// Every line of a script as ReadScriptLine reads them.
std::vector<Line> ReadLines(const std::string& script, bool withValue = true) {
  std::vector<Line> lines;
  char name[SCRIPT_LINE_SIZE];
  char value[SCRIPT_LINE_SIZE];
  const char* p = script.c_str();
  for (;;) {
    bool truncated = true, hasValue = true;
    p = ReadScriptLine(p, name, withValue ? value : nullptr, SCRIPT_LINE_SIZE, &truncated, &hasValue);
    if (p == nullptr) break;
    lines.push_back({name, withValue ? value : "", hasValue, truncated});
  }
  return lines;
}

std::vector<std::string> Arguments(const char* value, int count = SCRIPT_ARGUMENT_COUNT) {
  std::vector<std::string> result;
  char argument[SCRIPT_LINE_SIZE];
  const char* p = value;
  for (int i = 0; i < count; i++) {
    p = NextScriptArgument(p, argument, sizeof argument);
    result.push_back(argument);
  }
  return result;
}

std::string Block(const std::string& script, std::string* rest = nullptr) {
  const char* end = script.c_str();
  char* text = ReadScriptBlock(script.c_str(), &end);
  std::string result = text;
  std::free(text);
  if (rest != nullptr) *rest = end != nullptr ? end : "<end>";
  return result;
}

using ScriptSyntaxTest = SfxTest;

TEST_F(ScriptSyntaxTest, LineEndsAndTheFirstEqualsSign) {
  const auto lines = ReadLines("Path=a\nTitle=b=c\r\nText\r Silent = 1\r\r\n=x\nlast=");
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0].Name, "Path");
  EXPECT_EQ(lines[0].Value, "a");
  EXPECT_TRUE(lines[0].HasValue);
  EXPECT_EQ(lines[1].Name, "Title");
  EXPECT_EQ(lines[1].Value, "b=c");  // later "=" belong to the value
  EXPECT_EQ(lines[2].Name, "Text");  // a lone CR ends a line too
  EXPECT_FALSE(lines[2].HasValue);
  EXPECT_EQ(lines[3].Name, " Silent ");  // blanks stay where they are
  EXPECT_EQ(lines[3].Value, " 1");
  EXPECT_EQ(lines[4].Name, "");  // CR, then CR LF: an empty line between
  EXPECT_FALSE(lines[4].HasValue);
  EXPECT_EQ(lines[5].Name, "");
  EXPECT_EQ(lines[5].Value, "x");
  EXPECT_EQ(lines[6].Name, "last");
  EXPECT_TRUE(lines[6].HasValue);
  EXPECT_EQ(lines[6].Value, "");
  for (const Line& line : lines) EXPECT_FALSE(line.Truncated);
}

TEST_F(ScriptSyntaxTest, EndOfTextAndNullPosition) {
  char name[16], value[16];
  bool truncated, hasValue;
  EXPECT_EQ(ReadScriptLine(nullptr, name, value, sizeof name, &truncated, &hasValue), nullptr);
  EXPECT_EQ(ReadScriptLine("", name, value, sizeof name, &truncated, &hasValue), nullptr);
  // A script ending in a line feed has no empty line after it.
  EXPECT_EQ(ReadLines("a\n").size(), 1u);
  EXPECT_EQ(ReadLines("a\n\n").size(), 2u);
}

TEST_F(ScriptSyntaxTest, LongLinesAreCutAndContinued) {
  // 5000 characters: 4095 of them, then the other 905 as a line of their own.
  const std::string longLine(5000, 'x');
  auto lines = ReadLines(longLine + "\nnext");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].Name.size(), 4095u);
  EXPECT_TRUE(lines[0].Truncated);
  EXPECT_EQ(lines[1].Name.size(), 905u);
  EXPECT_FALSE(lines[1].Truncated);
  EXPECT_EQ(lines[2].Name, "next");

  // Exactly 4095 characters fit: not cut, and the line feed ends it.
  lines = ReadLines(std::string(4095, 'y') + "\nnext");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FALSE(lines[0].Truncated);
  EXPECT_EQ(lines[1].Name, "next");

  // The "=" counts as a character of the line; the value is cut with it.
  lines = ReadLines("Text=" + std::string(4200, 'v'));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Name, "Text");
  EXPECT_EQ(lines[0].Value.size(), 4090u);
  EXPECT_TRUE(lines[0].Truncated);
  EXPECT_EQ(lines[1].Name.size(), 110u);
}

TEST_F(ScriptSyntaxTest, ValuesAreExpandedNamesAreNot) {
  SetEnvironment("OSTREL_TEST_VALUE", "expanded");
  SetEnvironment("OSTREL_TEST_UNSET", nullptr);
  const auto lines =
      ReadLines("%OSTREL_TEST_VALUE%=%OSTREL_TEST_VALUE%/x\nText=%OSTREL_TEST_UNSET% 100% %%\nText %OSTREL_TEST_VALUE%");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].Name, "%OSTREL_TEST_VALUE%");
  EXPECT_EQ(lines[0].Value, "expanded/x");
  EXPECT_EQ(lines[1].Value, "%OSTREL_TEST_UNSET% 100% %%");  // undefined and lone signs stay
  EXPECT_EQ(lines[2].Name, "Text %OSTREL_TEST_VALUE%");
}

TEST_F(ScriptSyntaxTest, ExpansionIsCutToTheBuffer) {
  SetEnvironment("OSTREL_TEST_LONG", std::string(3000, 'L').c_str());
  const auto lines = ReadLines("Text=%OSTREL_TEST_LONG%%OSTREL_TEST_LONG%");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Value, std::string(4095, 'L'));
}

TEST_F(ScriptSyntaxTest, WithoutValueBufferTheWholeLineIsTheName) {
  const auto lines = ReadLines("Path=%OSTREL_TEST_VALUE%\nx", false);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Name, "Path=%OSTREL_TEST_VALUE%");
  EXPECT_FALSE(lines[0].HasValue);
}

TEST_F(ScriptSyntaxTest, ArgumentSplitting) {
  struct Case {
    const char* Value;
    std::vector<std::string> Expected;
  };
  const Case cases[] = {
      {"a, b ,c", {"a", "b ", "c", "", "", ""}},
      {"\"x, y\",z", {"x, y", "z", "", "", "", ""}},
      {"\"\",z", {"", "z", "", "", "", ""}},
      {"\"\"", {"", "", "", "", "", ""}},
      {"a\"\"b,c", {"a\"b", "c", "", "", "", ""}},             // a doubled quote is one quote
      {"\"a\"\"b\",c", {"a\"b", "c", "", "", "", ""}},         // also inside quotes
      {"say \"hi,there", {"say \"hi", "there", "", "", "", ""}},  // nothing closes it: ordinary
      {"a,\t  b", {"a", "b", "", "", "", ""}},                 // blanks and tabs after a comma go
      {"  a,b", {"  a", "b", "", "", "", ""}},                 // but not before the first
      {"1,2,3,4,5,6,7", {"1", "2", "3", "4", "5", "6"}},       // the seventh is not used
      {"a,", {"a", "", "", "", "", ""}},
      {"", {"", "", "", "", "", ""}},
      {"p\"q,r\"s,t", {"pq,rs", "t", "", "", "", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(Arguments(c.Value), c.Expected) << c.Value;
}

TEST_F(ScriptSyntaxTest, ArgumentPositionsAndLimits) {
  char argument[8];
  EXPECT_EQ(NextScriptArgument(nullptr, argument, sizeof argument), nullptr);
  EXPECT_STREQ(argument, "");
  // An argument longer than its buffer is cut; the next still starts right.
  const char* next = NextScriptArgument("abcdefghijk,l", argument, sizeof argument);
  EXPECT_STREQ(argument, "abcdefg");
  ASSERT_NE(next, nullptr);
  EXPECT_STREQ(next, "l");
}

TEST_F(ScriptSyntaxTest, Blocks) {
  std::string rest;
  // With braces: the "{" line and what follows it on that line are dropped.
  EXPECT_EQ(Block("{ dropped\nline one  \n  two\n} also dropped\nafter", &rest), "line one\r\n  two\r\n");
  EXPECT_EQ(rest, "after");
  // Without "{": the block starts at once; without "}" it runs to the end.
  EXPECT_EQ(Block("first\nsecond", &rest), "first\r\nsecond\r\n");
  EXPECT_EQ(rest, "<end>");
  // A "{" after the first collected line is text.
  EXPECT_EQ(Block("a\n{\n}", &rest), "a\r\n{\r\n");
  // Block lines are not split at "=" and not expanded.
  SetEnvironment("OSTREL_TEST_VALUE", "expanded");
  EXPECT_EQ(Block("{\nText=%OSTREL_TEST_VALUE%\n}"), "Text=%OSTREL_TEST_VALUE%\r\n");
  // An empty block.
  EXPECT_EQ(Block("{\n}\nx", &rest), "");
  EXPECT_EQ(rest, "x");
  EXPECT_EQ(Block("", &rest), "");
}

TEST_F(ScriptSyntaxTest, LongBlockLinesJoinAndTheBlockLimitHolds) {
  // A cut line gets no line break: its continuation follows directly.
  const std::string longLine(5000, 'x');
  EXPECT_EQ(Block("{\n" + longLine + "  \n}"), longLine + "\r\n");

  // Lines of 1000 characters: 65 fit (65 * 1002 = 65130), the 66th would
  // pass 65,531 and ends the block; the scan meets it as a line of its own.
  std::string script = "{\n";
  for (int i = 0; i < 70; i++) script += std::string(1000, static_cast<char>('a' + i % 26)) + "\n";
  script += "}\n";
  std::string rest;
  const std::string block = Block(script, &rest);
  EXPECT_EQ(block.size(), 65u * 1002u);
  EXPECT_EQ(rest.substr(0, 1000), std::string(1000, static_cast<char>('a' + 65 % 26)));
}

TEST_F(ScriptSyntaxTest, Unescape) {
  struct Case {
    const char* Text;
    const char* Expected;
  };
  const Case cases[] = {
      {"Line one\\nLine two", "Line one\nLine two"},
      {"a\\\\nb", "a\\nb"},  // a pair of backslashes first, then a plain n
      {"\\\\\\n", "\\\n"},
      {"trailing\\", "trailing\\"},
      {"\\t stays", "\\t stays"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.Text;
    UnescapeScriptText(&text[0]);
    EXPECT_STREQ(text.c_str(), c.Expected) << c.Text;
  }
}

}  // namespace
