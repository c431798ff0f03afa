// Guards the script check the packing tool runs: which lines are findings
// (misspelt and unknown commands, blanks around a command word, values out
// of range, a shortcut without a target), which are not (comments, every
// command written as meant, lines inside Text and License blocks), and that
// each finding carries the number of its line, whatever the line ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sfx/script_check.h"

namespace {

struct Finding {
  int Line;
  std::string Text;
};

std::vector<Finding> Check(const std::string& script) {
  std::vector<Finding> findings;
  const int count = CheckScript(
      script.c_str(),
      [](void* context, int line, const char* text) {
        static_cast<std::vector<Finding>*>(context)->push_back({line, text});
      },
      &findings);
  EXPECT_EQ(count, static_cast<int>(findings.size()));
  return findings;
}

TEST(ScriptCheckTest, EachFaultyLineIsNamedWithWhatIsWrong) {
  const struct {
    const char* Line;
    const char* Said;
  } cases[] = {
      {"Titel=My setup", "unknown command \"Titel\" (did you mean Title?)"},
      {"Silnet=1", "unknown command \"Silnet\" (did you mean Silent?)"},
      {"Savepaht", "unknown command \"Savepaht\" (did you mean SavePath?)"},
      {"Destination=/opt", "unknown command \"Destination\"; the line does nothing"},
      {"Overwrite=yes", "Overwrite=yes is out of range"},
      {"Overwrite=12", "Overwrite=12 is out of range"},
      {"Silent=yes", "Silent=yes is not a digit 0 to 9; it is taken as Silent=2"},
      {"Silent=10", "Silent=10: only its first character counts"},
      {" Path=/opt/app", "\"Path\" has a blank before or after it and is no command: write it as \"Path=\""},
      {"Title =Setup", "write it as \"Title=\""},
      {"Setup=", "Setup needs a command line"},
      {"Shortcut=Q,app", "Shortcut place \"Q\" is none of D, S, P, T"},
      {"Shortcut=D,", "Shortcut needs a target"},
  };
  for (const auto& c : cases) {
    const std::vector<Finding> findings = Check(std::string("Title=ok\n") + c.Line + "\n");
    ASSERT_EQ(findings.size(), 1u) << c.Line;
    EXPECT_EQ(findings[0].Line, 2) << c.Line;
    EXPECT_NE(findings[0].Text.find(c.Said), std::string::npos) << c.Line << " gave: " << findings[0].Text;
  }
}

TEST(ScriptCheckTest, LinesTheModuleTakesAsMeantAreNoFindings) {
  const std::string script =
      "; Setup of the example\r\n"
      "# any line that does not start like a word is a comment = even with a sign\r\n"
      "Welcome to this installer\r\n"
      "\r\n"
      "title=Case does not matter\r\n"
      "Path=%ProgramFiles%\\Example\r\n"
      "Silent\r\nSilent=1\r\nOverwrite\r\nOverwrite=2\r\nSavePath\r\nTempMode\r\nExtSign=anything\r\n"
      "Setup=app.exe /quiet\r\nPresetup=prepare.sh\r\nDelete=*.old\r\n"
      "Shortcut=p,app.exe,Example,An example,Example app,app.ico\r\n"
      "Text\r\n{\r\nTitel=inside a block this is text\r\nSilnet=1\r\n}\r\n"
      "License=Licence\r\nOverwrite=yes, in the licence's text\r\n}\r\n"
      "Text=one line of text\r\n";
  const std::vector<Finding> findings = Check(script);
  for (const Finding& finding : findings) ADD_FAILURE() << finding.Line << ": " << finding.Text;
}

TEST(ScriptCheckTest, LineNumbersCountEveryKindOfLineEndAndTheBlocks) {
  // Line ends "\n", "\r\n" and a lone "\r"; a block of three lines before
  // the last finding.
  const std::string script = "Titel=a\nPath=x\r\nSilnet=1\rText\n{\nline\n}\nOverwrite=3";
  const std::vector<Finding> findings = Check(script);
  ASSERT_EQ(findings.size(), 3u);
  EXPECT_EQ(findings[0].Line, 1);
  EXPECT_EQ(findings[1].Line, 3);
  EXPECT_EQ(findings[2].Line, 8);
}

TEST(ScriptCheckTest, ALongPathAndALongLineAreFindings) {
  const std::vector<Finding> path = Check("Path=" + std::string(1100, 'x') + "\n");
  ASSERT_EQ(path.size(), 1u);
  EXPECT_NE(path[0].Text.find("1024 characters or more"), std::string::npos);
  // Cut after 4095 characters, the rest read as the next line.
  const std::vector<Finding> cut = Check("Text=" + std::string(5000, 'y') + "\n");
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_NE(cut[0].Text.find("longer than 4095"), std::string::npos);
}

}  // namespace
