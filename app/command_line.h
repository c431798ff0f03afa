// The module's own switches, read from the same command-line tail as the
// silent switch, and the tail that setup programs are given.
//
// Words of the tail are read as Windows programs read theirs (blanks
// separate, double quotes group; sfx/argument_split.h), so that a quoted
// folder with blanks is one value on both systems. The switches:
//
//   -s, /s                        silent (the program entry's own rule)
//   -d DIR, /D=DIR                destination folder
//   --log FILE, /LOG=FILE         log of the run
//   --password-file FILE,
//   /PASSWORDFILE=FILE            password of encrypted entries (first line)
//   --overwrite=all|none|ask,
//   /OVERWRITE=...                the answer to every replace question
//   --list, --test, --extract DIR inspection instead of an installation
//   --help, /?                    the switches and the exit codes
//   --no-space-check              no free-space check before the run
//
// Long switches take their value after "=" or as the next word. The "/"
// forms are read only where "/" cannot start a path (Windows), and names
// are compared without regard to case. A word after "--" is never read as
// a switch. A word that starts with "--" and is no switch makes the line
// bad; other words belong to the setup program, as they always have.
#pragma once

#include "extract/extraction_run.h"
#include "platform/base_types.h"
#include "report/error_reporter.h"
#include "sfx/sfx_script.h"

enum ModuleAction {
  ACTION_INSTALL,  // the installer's flow
  ACTION_LIST,     // names, sizes, dates and methods; nothing written
  ACTION_TEST,     // every CRC checked; nothing written
  ACTION_EXTRACT,  // the files into a folder, without any script action
  ACTION_HELP,     // the switches and the exit codes
};

// Every member starts at zero, so that the module's one copy takes no room
// in its file.
struct CommandLineSwitches {
  ModuleAction Action = ACTION_INSTALL;
  bool SkipSpaceCheck = false;
  // Without --overwrite the script's Overwrite decides.
  bool OverwriteGiven = false;
  int Overwrite = OVERWRITE_ASK;  // or OVERWRITE_ALL or _NONE, when given
  char Folder[NAME_SIZE] = {};          // -d, or the folder of --extract
  char LogFile[NAME_SIZE] = {};
  char PasswordFile[NAME_SIZE] = {};
  // Why the line is bad, ready to show; empty when it is good.
  char Problem[MAX_LINE + 1] = {};
  // The tail without the module's own switches (the silent switch stays,
  // as setup programs have always been given it), each word as it was
  // written, after one blank.
  char PassedOn[SCRIPT_LINE_SIZE] = {};
};
extern CommandLineSwitches g_Switches;

// Reads the tail into out. slashSwitches: the "/" forms count. False when
// the line is bad (out.Problem says why).
bool ParseSwitches(const char* tail, bool slashSwitches, CommandLineSwitches& out);
// Puts --overwrite into the replace question's state, above what the
// script's Overwrite put there; called when the run starts.
void ApplyOverwriteSwitch();
