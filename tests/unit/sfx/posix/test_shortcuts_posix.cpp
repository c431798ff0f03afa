// Guards shortcuts as desktop entry files: the text (string escapes, the
// Exec quoting of blanks, quotes, "$", "%", "\" and "`", control characters
// refused), and where each place letter puts the file, with the home and
// the XDG folders pointed at a scratch folder so that nothing reaches the
// real ones.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sfx/posix/desktop_entry.h"
#include "sfx/shortcuts.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/sfx/sfx_test_ui.h"

namespace fs = std::filesystem;

namespace {

// Runs BuildDesktopEntry on a 4096-byte buffer and folds both outcomes into one string: the
// finished text, or "(refused)" when it returns false. The tests can then compare success and
// refusal with a single EXPECT_EQ. The command goes in as a pointer and a count, so the vector
// must stay alive during the call.
std::string EntryText(const std::vector<const char*>& command, const char* name = "App", const char* comment = "",
                      const char* icon = "", const char* folder = "/opt/app") {
  const DesktopEntry entry = {name, comment, icon, folder, command.data(), static_cast<int>(command.size())};
  char text[4096];
  if (!BuildDesktopEntry(entry, text, sizeof text)) return "(refused)";
  return text;
}

TEST(DesktopEntryTest, FieldsAndTheirEscapes) {
  // A leading blank is written as \s and a backslash is doubled, so the name " Lead\ing" reaches
  // the file as "\sLead\\ing".
  EXPECT_EQ(EntryText({"/opt/app/run"}, " Lead\\ing", "Tip", "/opt/app/icon.png"),
            "[Desktop Entry]\nType=Application\nName=\\sLead\\\\ing\nComment=Tip\nIcon=/opt/app/icon.png\n"
            "Exec=\"/opt/app/run\"\nPath=/opt/app\nTerminal=false\n");
  // An empty comment, icon or folder leaves its whole line out; no "Comment=", "Icon=" or "Path="
  // with an empty value appears.
  EXPECT_EQ(EntryText({"/opt/app/run"}, "App", "", "", ""),
            "[Desktop Entry]\nType=Application\nName=App\nExec=\"/opt/app/run\"\nTerminal=false\n");
}

struct ExecCase {
  const char* Argument;
  const char* Written;  // between the quotes, as the file holds it
};

TEST(DesktopEntryTest, ExecFieldsAreQuotedAndEscaped) {
  // Two layers of escaping add up here. Exec quoting puts a backslash before a quote, "$", "`" or
  // "\", then the string escape doubles each backslash. So $HOME becomes \$HOME and then \\$HOME,
  // and a\b ends with four backslashes. "%" is doubled instead, since a single one starts a field
  // code. The C++ literals double the backslashes once more.
  const ExecCase cases[] = {
      {"two words", "two words"},     {"say \"hi\"", "say \\\\\"hi\\\\\""}, {"$HOME", "\\\\$HOME"},
      {"100%", "100%%"},              {"%f", "%%f"},                        {"a\\b", "a\\\\\\\\b"},
      {"`id`", "\\\\`id\\\\`"},       {"a;b|c&d", "a;b|c&d"},               {"", ""},
      {"it's", "it's"},
  };
  for (const ExecCase& c : cases) {
    const std::string text = EntryText({"/opt/my app/run", c.Argument});
    // The newlines at both ends make the search match the whole Exec line, so an extra argument or
    // a missing quote fails it too.
    EXPECT_NE(text.find("\nExec=\"/opt/my app/run\" \"" + std::string(c.Written) + "\"\n"), std::string::npos)
        << c.Argument << "\n" << text;
  }
}

TEST(DesktopEntryTest, ControlCharactersAndOverflowRefuse) {
  // A line break copied as it is would end the value and start a second Exec key.
  EXPECT_EQ(EntryText({"/opt/app/run", "a\nExec=/bin/sh"}), "(refused)");
  EXPECT_EQ(EntryText({"/opt/app/run\t"}), "(refused)");
  EXPECT_EQ(EntryText({"/opt/app/run"}, "App\nExec=evil"), "(refused)");
  EXPECT_EQ(EntryText({"/opt/app/run"}, "App", "tip\r"), "(refused)");
  EXPECT_EQ(EntryText({"/opt/app/run"}, "App", "", "icon\x7f"), "(refused)");
  EXPECT_EQ(EntryText({"/opt/app/run"}, "App", "", "", "/opt/\x1b"), "(refused)");
  EXPECT_EQ(EntryText({"/opt/app/run"}, ""), "(refused)");
  // Longer than EntryText's 4096-byte buffer: an entry that does not fit is refused as a whole,
  // not cut.
  const std::string longArgument(5000, 'x');
  EXPECT_EQ(EntryText({"/opt/app/run", longArgument.c_str()}), "(refused)");
}

class PosixShortcutTest : public SfxTest {
 protected:
  // The base SetUp must run first: it notes the folder to return to before current_path changes
  // it, and SetEnvironment's saved values are put back by the base TearDown.
  void SetUp() override {
    SfxTest::SetUp();
    fs::create_directories(Home / "dest/bin");
    ASSERT_TRUE(WriteWholeFile(Home / "dest/bin/run tool", "#!/bin/sh\n"));
    // The tests name their target as "bin/run tool", relative to this folder.
    fs::current_path(Home / "dest");
    SetEnvironment("HOME", Home.Path().c_str());
    // Null removes both variables, so the places fall back to .config and .local/share below HOME.
    SetEnvironment("XDG_CONFIG_HOME", nullptr);
    SetEnvironment("XDG_DATA_HOME", nullptr);
  }

  // Lists the .desktop files anywhere below the scratch home, as paths relative to it. Sorting is
  // needed because directory iteration has no fixed order.
  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(Home.Path()))
      if (entry.is_regular_file() && entry.path().extension() == ".desktop")
        files.push_back(fs::relative(entry.path(), Home.Path()).generic_string());
    std::sort(files.begin(), files.end());
    return files;
  }

  TempFolder Home;
};

TEST_F(PosixShortcutTest, EachPlaceLetterHasItsFolder) {
  // The name argument is empty, so the file is named after the target. The target has a blank of
  // its own without quotes, yet "-x" must come out as a separate argument.
  ApplyShortcutCommand("d", "bin/run tool -x", "", "", "", "");
  ApplyShortcutCommand("S", "bin/run tool", "Tools", "", "Start", "");
  // The ".lnk" ending of a script's name is replaced by ".desktop", not kept in front of it.
  ApplyShortcutCommand("p", "bin/run tool", "", "", "Programs.lnk", "");
  ApplyShortcutCommand("T", "bin/run tool", "", "", "Startup", "");
  ApplyShortcutCommand("", "bin/run tool", "", "", "Other", "");
  // Files() sorts by byte value: "." comes before "D", and "Other" before "run tool".
  EXPECT_EQ(Files(), (std::vector<std::string>{".config/autostart/Startup.desktop", ".local/share/applications/Programs.desktop",
                                               ".local/share/applications/Tools/Start.desktop", "Desktop/Other.desktop",
                                               "Desktop/run tool.desktop"}));
  std::string text;
  ASSERT_TRUE(ReadWholeFile(Home / "Desktop/run tool.desktop", text));
  const std::string folder = (Home / "dest/bin");
  EXPECT_NE(text.find("\nExec=\"" + folder + "/run tool\" \"-x\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nPath=" + folder + "\n"), std::string::npos) << text;
  struct stat info;
  ASSERT_EQ(stat((Home / "Desktop/run tool.desktop").c_str(), &info), 0);
  // The entry must carry the owner's execute bit.
  EXPECT_NE(info.st_mode & S_IXUSR, 0u);
}

TEST_F(PosixShortcutTest, XdgFoldersAreHonoured) {
  fs::create_directories(Home / "config");
  // The xdg-user-dir helper reads this file, so the desktop moves only on machines that have the
  // helper.
  ASSERT_TRUE(WriteWholeFile(Home / "config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"));
  SetEnvironment("XDG_CONFIG_HOME", (Home / "config").c_str());
  SetEnvironment("XDG_DATA_HOME", (Home / "data").c_str());
  ApplyShortcutCommand("D", "bin/run tool", "", "", "Desk", "");
  ApplyShortcutCommand("S", "bin/run tool", "", "", "Menu", "");
  ApplyShortcutCommand("T", "bin/run tool", "", "", "Auto", "");
  std::vector<std::string> expected = {"config/autostart/Auto.desktop", "data/applications/Menu.desktop"};
  // Without the helper the desktop is ~/Desktop.
  expected.push_back(std::system("command -v xdg-user-dir >/dev/null") == 0 ? "Schreibtisch/Desk.desktop"
                                                                           : "Desktop/Desk.desktop");
  // The desktop path was added last but starts with a capital, which sorts before "config" and
  // "data".
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Files(), expected);
}

TEST_F(PosixShortcutTest, UnsafeLinesMakeNothing) {
  // "a/../../b" begins with an ordinary folder and climbs out only later, so looking at the first
  // part alone would miss it.
  for (const char* subFolder : {"..", "../../escape", "/tmp", "a/../../b", "C:\\x"})
    ApplyShortcutCommand("D", "bin/run tool", subFolder, "", "Evil", "");
  ApplyShortcutCommand("D", "bin/run tool", "", "line\nExec=/bin/sh", "Evil", "");
  ApplyShortcutCommand("D", "bin/run tool \x01", "", "", "Evil", "");
  EXPECT_EQ(Files(), std::vector<std::string>{});
  // Files() sees only .desktop files, so a folder made for a refused entry needs its own check.
  EXPECT_FALSE(fs::exists(Home / "escape"));
}

}  // namespace
