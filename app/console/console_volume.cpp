// The next-volume question on the console, the terminal's ASKNEXTVOL: the
// name is shown, Enter tries it again (the volume may have been put there
// meanwhile), a path names another file, the end of input cancels.
#include <cstdio>

#include "app/console/console_ui.h"
#include "report/front_end.h"
#include "sfx/script_settings.h"

bool FrontEndAskNextVolume(char* name, size_t size) {
  if (g_ScriptSettings.SilentMode != 0) return false;
  char shown[NAME_SIZE];
  TerminalName(name, shown, sizeof shown);
  // The dialog's words where the installer is translated; in English the
  // second line says how the terminal takes the answer.
  char prompt[NAME_SIZE + 1024];
  std::snprintf(prompt, sizeof prompt, "%s:\n  %s\n%s ",
                ConsoleDialogText("ASKNEXTVOL", "You need to have the following volume to continue extraction:"), shown,
                ConsoleDialogText("ASKNEXTVOL",
                                  "Insert a disk with this volume and press \"OK\" to try again or press \"Cancel\" to "
                                  "break extraction",
                                  "Press Enter to try again, or type the path of the volume:"));
  char answer[NAME_SIZE];
  if (!AskLine(prompt, answer, sizeof answer, true)) return false;
  if (answer[0] == 0) return true;
  // Typed with the system's "/"; kept inside with "\".
  for (char* c = answer; *c != 0; c++)
    if (*c == '/') *c = '\\';
  std::snprintf(name, size, "%s", answer);
  return true;
}
