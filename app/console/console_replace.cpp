// The replace and rename questions on the console: the terminal's
// REPLACEFILEDLG and RENAMEDLG. The question names the file and shows the
// existing and the new size and date; one answer per line.
#include <cstdio>
#include <cstring>

#include "app/console/console_ui.h"
#include "platform/file_system.h"
#include "platform/time_record.h"
#include "report/error_reporter.h"
#include "report/front_end.h"

namespace {

// "N bytes, modified on YYYY-MM-DD HH:MM" (the size left out for a folder).
void DescribeItem(char* text, size_t size, bool folder, uint64_t bytes, const TimeRecord& time) {
  char date[64];
  std::snprintf(date, sizeof date, "%s %04d-%02d-%02d %02d:%02d", LoadMessage(MSG_MODIFIED_ON), time.Year,
                time.Month, time.Day, time.Hour, time.Minute);
  if (folder)
    std::snprintf(text, size, "%s", date);
  else
    std::snprintf(text, size, "%llu %s, %s", static_cast<unsigned long long>(bytes), LoadMessage(MSG_BYTES), date);
}

}  // namespace

int FrontEndAskReplace(const char* name, int64_t newSize, uint32_t newDosTime, bool newIsFolder) {
  char shown[NAME_SIZE];
  TerminalName(name, shown, sizeof shown);
  char existing[160] = "";
  FoundEntry found;
  const bool exists = FindSingleName(name, nullptr, found);
  if (exists) DescribeItem(existing, sizeof existing, found.IsFolder, found.Size, found.ModifiedTime);
  TimeRecord newTime;
  TimeFromDos(newTime, newDosTime);
  char incoming[160];
  // A folder entry shows its size only where the dialog would: not 0.
  DescribeItem(incoming, sizeof incoming, newIsFolder && newSize == 0, static_cast<uint64_t>(newSize), newTime);
  char question[NAME_SIZE + 2048];
  const char* alreadyExists = ConsoleDialogText("REPLACEFILEDLG", "The following file already exists");
  // A translation says it as the dialog does; the English console has its
  // own shorter lines.
  const char* replace = ConsoleDialogText("REPLACEFILEDLG", "Would you like to replace the existing file", "");
  if (replace[0] == 0)
    std::snprintf(question, sizeof question, "%s: %s\n  existing: %s\n  new:      %s\nReplace it?", alreadyExists, shown,
                  exists ? existing : "-", incoming);
  else
    std::snprintf(question, sizeof question, "%s: %s\n%s\n  %s\n%s\n  %s\n", alreadyExists, shown, replace,
                  exists ? existing : "-", ConsoleDialogText("REPLACEFILEDLG", "with this one ?"), incoming);
  static const char* const CHOICES[] = {"yes", "no", "all", "none", "rename", "cancel"};
  static const char* const BUTTON_TEXTS[] = {"&Yes", "&No", "Yes to &All", "No to A&ll", "&Rename", "&Cancel"};
  const char* shownChoices[6];
  for (int i = 0; i < 6; i++) shownChoices[i] = ConsoleDialogText("REPLACEFILEDLG", BUTTON_TEXTS[i], CHOICES[i]);
  static const int BUTTONS[] = {REPLACE_YES,    REPLACE_NO,     REPLACE_YES_TO_ALL,
                                REPLACE_NO_TO_ALL, REPLACE_RENAME, REPLACE_CANCEL};
  const int choice = AskChoice(question, shownChoices, 6, CHOICES);
  return choice < 0 ? REPLACE_CANCEL : BUTTONS[choice];
}

bool FrontEndAskRename(char* name, size_t size) {
  char shown[NAME_SIZE];
  TerminalName(name, shown, sizeof shown);
  char prompt[NAME_SIZE + 64];
  const char* renameFile = ConsoleDialogText("RENAMEDLG", "Rename file", "");
  if (renameFile[0] == 0)
    std::snprintf(prompt, sizeof prompt, "Rename %s to: ", shown);
  else
    std::snprintf(prompt, sizeof prompt, "%s %s %s: ", renameFile, shown, ConsoleDialogText("RENAMEDLG", "to"));
  char answer[NAME_SIZE];
  if (!AskLine(prompt, answer, sizeof answer, true) || answer[0] == 0) return false;
  // Typed with the system's "/"; kept inside with "\".
  for (char* c = answer; *c != 0; c++)
    if (*c == '/') *c = '\\';
  std::snprintf(name, size, "%s", answer);
  return true;
}
