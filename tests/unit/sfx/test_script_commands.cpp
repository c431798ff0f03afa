// Guards the scan over the phases and the commands' settings: command words
// without regard to case but with no blank around them, each command acting
// only in its phase (Silent and Overwrite in all), Text joined with "<br>",
// Title and License captions, the Silent and Overwrite values, TempMode and
// Silent together, SavePath wherever it stands, and block lines never
// acting as commands.
#include <gtest/gtest.h>

#include <string>

#include "report/error_reporter.h"
#include "sfx/script_settings.h"
#include "sfx/setup_program.h"
#include "sfx/sfx_script.h"
#include "extract/overwrite_prompt.h"
#include "tests/unit/sfx/sfx_test_ui.h"

namespace {

// Tests loop over this table to scan the same script once per phase in the order of a run, so a
// command that acts in the wrong phase shows up. Title's caption comes before License's for the
// same reason: the dialog phase precedes the license phase.
const int FULL_RUN[] = {SCRIPT_PHASE_INIT,     SCRIPT_PHASE_DIALOG,         SCRIPT_PHASE_LICENSE,
                        SCRIPT_PHASE_AFTER_LICENSE, SCRIPT_PHASE_PRESETUP, SCRIPT_PHASE_BEFORE_EXTRACT,
                        SCRIPT_PHASE_AFTER_EXTRACT, SCRIPT_PHASE_EXIT};

class ScriptCommandTest : public SfxTest {
 protected:
  // The phases of a run up to and including the dialog phase.
  void RunToDialog(const std::string& script) {
    // Each call scans the whole script again. The init scan has to come first, since it is where
    // SavePath and TempMode take effect; Title and Text follow in the dialog scan.
    RunScript(TestDialog(), script.c_str(), SCRIPT_PHASE_INIT);
    RunScript(TestDialog(), script.c_str(), SCRIPT_PHASE_DIALOG);
  }
  std::string ScriptText() const {
    return g_ScriptSettings.ScriptText != nullptr ? g_ScriptSettings.ScriptText : "<none>";
  }
  std::string LicenseText() const {
    return g_ScriptSettings.LicenseText != nullptr ? g_ScriptSettings.LicenseText : "<none>";
  }
};

TEST_F(ScriptCommandTest, CommandWordsIgnoreCaseButNotBlanks) {
  struct Case {
    const char* Script;
    std::vector<std::string> Captions;
  };
  // A name is whatever stands before the "=", blanks included, so " Title" and "Title " match no
  // command. Two Title lines set two captions in order, rather than only the last one.
  const Case cases[] = {
      {"Title=a", {"a"}},       {"TITLE=b", {"b"}},     {"title=c", {"c"}},
      {" Title=d", {}},         {"Title =e", {}},       {"Titles=f", {}},
      {"Title=g\nTitle=h", {"g", "h"}},                 {"Tit=i\n\n;Title=j\n#Title=k", {}},
  };
  for (const Case& c : cases) {
    // The captions pile up in this record, so without a fresh one each case would also see those
    // of the cases before it.
    g_SfxTestUi = SfxTestUi();
    RunToDialog(c.Script);
    EXPECT_EQ(g_SfxTestUi.Captions, c.Captions) << c.Script;
  }
}

TEST_F(ScriptCommandTest, NullOrEmptyScriptDoesNothing) {
  RunScript(TestDialog(), nullptr, SCRIPT_PHASE_DIALOG);
  RunScript(TestDialog(), "", SCRIPT_PHASE_INIT);
  EXPECT_EQ(g_ScriptSettings.SilentMode, 0);
  EXPECT_TRUE(g_SfxTestUi.Captions.empty());
}

TEST_F(ScriptCommandTest, EachCommandActsOnlyInItsPhase) {
  const std::string script = "Title=t\nText=x\nSavePath\nTempMode\n";
  for (const int phase : FULL_RUN) {
    // These are the phases where the four commands may act: Title and Text in the dialog phase,
    // SavePath and TempMode at init, and TempMode once more after the license, when it sets the
    // destination. All other phases must leave no trace.
    if (phase == SCRIPT_PHASE_DIALOG || phase == SCRIPT_PHASE_INIT || phase == SCRIPT_PHASE_AFTER_LICENSE) continue;
    RunScript(TestDialog(), script.c_str(), phase);
  }
  EXPECT_TRUE(g_SfxTestUi.Captions.empty());
  EXPECT_EQ(ScriptText(), "<none>");
  EXPECT_FALSE(g_ScriptSettings.SavePathEnabled);
  EXPECT_FALSE(g_ScriptSettings.TempModeActive);

  RunScript(TestDialog(), script.c_str(), SCRIPT_PHASE_INIT);
  EXPECT_TRUE(g_ScriptSettings.SavePathEnabled);
  EXPECT_TRUE(g_ScriptSettings.TempModeActive);
  // The init scan has read the Title line too, so an empty list here shows that reading a command
  // outside its phase does nothing.
  EXPECT_TRUE(g_SfxTestUi.Captions.empty());
  RunScript(TestDialog(), script.c_str(), SCRIPT_PHASE_DIALOG);
  EXPECT_EQ(g_SfxTestUi.Captions, std::vector<std::string>{"t"});
  EXPECT_EQ(ScriptText(), "x");
}

TEST_F(ScriptCommandTest, TitleNeedsAWindow) {
  // The Title is in its right phase here, so only the null window keeps the caption from being
  // set.
  RunScript(nullptr, "Title=t", SCRIPT_PHASE_DIALOG);
  EXPECT_TRUE(g_SfxTestUi.Captions.empty());
}

TEST_F(ScriptCommandTest, TextPartsAreJoinedWithBreaks) {
  SetEnvironment("OSTREL_TEST_NAME", "World");
  // The Title between two Text lines does not interrupt the joining. Text starts as "a", grows to
  // "a<br>b", and the third value is expanded before it is added.
  RunToDialog("Text=a\nTitle=x\nText=b\nText=hello %OSTREL_TEST_NAME%\n");
  EXPECT_EQ(ScriptText(), "a<br>b<br>hello World");
}

TEST_F(ScriptCommandTest, TextBlocksAreTakenAsWritten) {
  SetEnvironment("OSTREL_TEST_NAME", "World");
  RunToDialog("Text\n{\nhello %OSTREL_TEST_NAME%\n  second  \n}\nText=after");
  // In a block, blanks at a line's end go while those at its start stay, and each line gets CR LF.
  // The variable is left unexpanded, and the break for the next Text follows the block's last CR
  // LF.
  EXPECT_EQ(ScriptText(), "hello %OSTREL_TEST_NAME%\r\n  second\r\n<br>after");
}

TEST_F(ScriptCommandTest, EmptyTextLineAddsNoBreak) {
  // An empty value must not count as a first part, or the result would be "<br>a".
  RunToDialog("Text=\nText=a");
  EXPECT_EQ(ScriptText(), "a");
}

TEST_F(ScriptCommandTest, BlockLinesNeverActAsCommands) {
  const std::string script =
      "Text\n{\nTitle=inside\nSilent\nTempMode\n}\n"
      "License=Terms\n{\nSavePath\nOverwrite=2\nPath=\\inside\n}\n"
      "Title=outside\n";
  for (const int phase : FULL_RUN) RunScript(TestDialog(), script.c_str(), phase);
  // Title stands last in the script, yet its caption comes first, because the order follows the
  // phases and not the lines.
  EXPECT_EQ(g_SfxTestUi.Captions, (std::vector<std::string>{"outside", "Terms"}));
  // Silent and Overwrite act in every phase, so a single scan that failed to skip a block would
  // change these values.
  EXPECT_EQ(g_ScriptSettings.SilentMode, 0);
  EXPECT_FALSE(g_ScriptSettings.TempModeActive);
  EXPECT_FALSE(g_ScriptSettings.SavePathEnabled);
  EXPECT_FALSE(g_OverwriteState.NoToAll);
  EXPECT_EQ(g_SfxTestUi.DestinationSets, 0);
  EXPECT_EQ(ScriptText(), "Title=inside\r\nSilent\r\nTempMode\r\n");
}

TEST_F(ScriptCommandTest, BlockWithoutBracesOrEnd) {
  RunToDialog("Text\nfirst line\nsecond line");
  // With no "}" the block runs to the end of the script, and its last line gets a CR LF although
  // the script has none there.
  EXPECT_EQ(ScriptText(), "first line\r\nsecond line\r\n");
}

TEST_F(ScriptCommandTest, LicenseCaptionAndText) {
  const std::string script = "License=Agreement\n{\nTerms one\n}\nLicense\n{\nTerms two\n}\n";
  RunScript(TestDialog(), script.c_str(), SCRIPT_PHASE_DIALOG);
  EXPECT_EQ(LicenseText(), "<none>");
  RunScript(TestDialog(), script.c_str(), SCRIPT_PHASE_LICENSE);
  // A later License replaces the text; one without a value keeps the caption.
  EXPECT_EQ(LicenseText(), "Terms two\r\n");
  EXPECT_EQ(g_SfxTestUi.Captions, std::vector<std::string>{"Agreement"});
  ReleaseLicenseText();
  // Releasing must also clear the pointer, since null is how the settings say that there is no
  // license text.
  EXPECT_EQ(g_ScriptSettings.LicenseText, nullptr);
}

TEST_F(ScriptCommandTest, SilentValues) {
  struct Case {
    const char* Script;
    int Initial;
    int Expected;
  };
  // No value or a non-digit gives 2, and otherwise the first character is the mode, so 42 gives 4.
  // Silent=0 takes a mode of 2 back to 0 but leaves a mode of 1 alone, whether that came from an
  // earlier line or was set before the scan.
  const Case cases[] = {
      {"Silent", 0, 2},           {"Silent=", 0, 2},         {"Silent=x", 0, 2},
      {"Silent=1", 0, 1},         {"Silent=0", 2, 0},        {"Silent=7", 0, 7},
      {"Silent=1\nSilent=0", 0, 1}, {"Silent=0\nSilent=1", 0, 1}, {"Silent=0", 1, 1},  // "-s" stays
      {"Silent=42", 0, 4},        {"SILENT=3", 0, 3},
  };
  for (const Case& c : cases) {
    // The loop does not reset the settings, so the start value has to be written for each case.
    g_ScriptSettings.SilentMode = c.Initial;
    RunScript(TestDialog(), c.Script, SCRIPT_PHASE_EXIT);  // any phase will do
    EXPECT_EQ(g_ScriptSettings.SilentMode, c.Expected) << c.Script << " from " << c.Initial;
  }
}

TEST_F(ScriptCommandTest, OverwriteValues) {
  struct Case {
    const char* Script;
    bool Yes, No;
  };
  // Each starts from YesToAll and NoToAll both set, which no value gives,
  // so "unchanged" shows.
  const Case cases[] = {
      {"Overwrite", true, false}, {"Overwrite=", true, false}, {"Overwrite=1", true, false},
      {"Overwrite=0", false, false}, {"Overwrite=2", false, true}, {"Overwrite=3", true, true},
      {"Overwrite=no", true, true}, {"Overwrite=2\nOverwrite=0", false, false},
  };
  for (const Case& c : cases) {
    g_OverwriteState.YesToAll = true;
    g_OverwriteState.NoToAll = true;
    // The null window shows that Overwrite needs no dialog.
    RunScript(nullptr, c.Script, SCRIPT_PHASE_LICENSE);
    EXPECT_EQ(g_OverwriteState.YesToAll, c.Yes) << c.Script;
    EXPECT_EQ(g_OverwriteState.NoToAll, c.No) << c.Script;
  }
}

TEST_F(ScriptCommandTest, TempModeAndSilent) {
  struct Case {
    const char* Script;
    int Initial;
    int Expected;
  };
  // TempMode raises a mode of 0 to 2 but keeps one already set, so 3 and 1 survive. A Silent=0
  // after it brings the 2 back to 0 without switching temporary mode off.
  const Case cases[] = {
      {"TempMode", 0, 2},
      {"TempMode\nSilent=0", 0, 0},
      {"Silent=3\nTempMode", 0, 3},
      {"TempMode", 1, 1},  // started with "/s"
  };
  for (const Case& c : cases) {
    // TempModeActive would stay true from the case before, and the check below would then pass
    // even if TempMode did nothing.
    ResetScriptSettings();
    g_ScriptSettings.SilentMode = c.Initial;
    RunToDialog(c.Script);
    EXPECT_TRUE(g_ScriptSettings.TempModeActive) << c.Script;
    EXPECT_EQ(g_ScriptSettings.SilentMode, c.Expected) << c.Script;
  }
}

TEST_F(ScriptCommandTest, TempModeHooksTheTerminationPath) {
  // The hook must be empty at the start, or the check after the scan would prove nothing about
  // TempMode.
  EXPECT_EQ(g_TerminateCleanup, nullptr);
  RunScript(TestDialog(), "TempMode", SCRIPT_PHASE_INIT);
  EXPECT_EQ(g_TerminateCleanup, &DeleteTempFolder);
}

TEST_F(ScriptCommandTest, SavePathWorksWhereverItStands) {
  // The init scan reads the script to its end before the dialog scan begins, so a SavePath on the
  // last line is known by then.
  RunToDialog("Title=x\nPath=\\somewhere\nSavePath");
  EXPECT_TRUE(g_ScriptSettings.SavePathEnabled);
}

TEST_F(ScriptCommandTest, UnknownAndIgnoredCommandsChangeNothing) {
  // The Shortcut line is one that is refused (its sub-folder climbs out of
  // the place): a test must not put shortcuts on the real desktop.
  const std::string script = "ExtSign=abc\nFrobnicate=1\nShortcut=D,a.exe,..,,x\n=Title\n";
  for (const int phase : FULL_RUN) RunScript(TestDialog(), script.c_str(), phase);
  EXPECT_EQ(g_ScriptSettings.SilentMode, 0);
  EXPECT_FALSE(g_OverwriteState.YesToAll);
  EXPECT_TRUE(g_SfxTestUi.Captions.empty());
  EXPECT_EQ(g_SfxTestUi.DestinationSets, 0);
  // Neither an unknown command nor the refused shortcut counts as an error of the run.
  EXPECT_EQ(g_ErrorReporter.ExitCode, 0);
  EXPECT_EQ(g_ErrorReporter.ErrorLineCount, 0);
}

}  // namespace
