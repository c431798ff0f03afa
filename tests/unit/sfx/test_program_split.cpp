// Guards how a setup command line is cut into the program name and its
// parameters: quoted names, the first blank, a "/" right after a character
// (where the system takes "/" for the start of a switch), quotes inside a
// name, and quotes without a partner.
#include <gtest/gtest.h>

#include <string>

#include "sfx/setup_program.h"
#include "sfx/sfx_script.h"

namespace {

struct SplitCase {
  const char* Line;
  const char* Name;
  const char* Parameters;
};

void CheckSplit(const SplitCase& c, bool slashSplits) {
  char name[SCRIPT_LINE_SIZE];
  const char* parameters = nullptr;
  SplitProgramCommand(c.Line, name, sizeof name, &parameters, slashSplits);
  EXPECT_STREQ(name, c.Name) << c.Line;
  ASSERT_NE(parameters, nullptr) << c.Line;
  EXPECT_STREQ(parameters, c.Parameters) << c.Line;
}

const SplitCase COMMON_CASES[] = {
    {"setup.exe", "setup.exe", ""},
    {"setup.exe /x /y", "setup.exe", "/x /y"},
    {"\"C:\\Program Files\\App\\setup.exe\" -a \"b c\"", "C:\\Program Files\\App\\setup.exe", " -a \"b c\""},
    {"\"C:\\Program Files\\App\\setup.exe\"", "C:\\Program Files\\App\\setup.exe", ""},
    {"\"unclosed name", "unclosed name", ""},
    {"ab\"c d\"e f", "abc d", "e f"},  // the quoted part's end ends the name
    {"a\"b", "ab", ""},
    {"/s", "/s", ""},  // a "/" that follows nothing is part of the name
    {"", "", ""},
    {"readme.txt", "readme.txt", ""},
    {"install.inf  DefaultInstall", "install.inf", " DefaultInstall"},
};

TEST(ProgramSplitTest, SlashStartsParameters) {
  for (const SplitCase& c : COMMON_CASES) CheckSplit(c, true);
  const SplitCase cases[] = {
      {"setup/s", "setup", "/s"},
      {"setup.exe/x /y", "setup.exe", "/x /y"},
      {"dir/setup.exe a", "dir", "/setup.exe a"},
      {"\"dir/setup.exe\" a", "dir/setup.exe", " a"},
  };
  for (const SplitCase& c : cases) CheckSplit(c, true);
}

TEST(ProgramSplitTest, SlashSeparatesFolders) {
  for (const SplitCase& c : COMMON_CASES) CheckSplit(c, false);
  const SplitCase cases[] = {
      {"setup/s", "setup/s", ""},
      {"./setup.sh --quiet", "./setup.sh", "--quiet"},
      {"bin/setup a/b", "bin/setup", "a/b"},
  };
  for (const SplitCase& c : cases) CheckSplit(c, false);
}

TEST(ProgramSplitTest, LongNamesAreCut) {
  const std::string line = std::string(5000, 'n') + " p";
  char name[16];
  const char* parameters = nullptr;
  SplitProgramCommand(line.c_str(), name, sizeof name, &parameters, true);
  EXPECT_STREQ(name, std::string(15, 'n').c_str());
  EXPECT_STREQ(parameters, "p");
}

}  // namespace
