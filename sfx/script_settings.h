// The settings the SFX script writes, kept for the whole process, and the
// command-line tail that every setup program is given.
//
// The script is not parsed into a structure: it is scanned again at each
// phase, and what the scans decide lives here, where the start dialog, the
// destination and the setup programs read it.
#pragma once

#include "platform/base_types.h"

struct ScriptSettings {
  // 0 the dialog waits for the user; 1 fully silent (the run happens while the
  // dialog is initialised); 2 shown, destination locked, starts at once;
  // 3 to 9 as 2 with the destination editable.
  int SilentMode = 0;
  bool SilentFromCommandLine = false;  // "-s" or "/s"; TempMode then asks nothing
  bool SkipSpaceCheck = false;         // "--no-space-check": no free-space check before the run
  // The joined Text commands ("<br>" between them), or null. Heap text; the
  // front end frees it with ReleaseScriptText after showing it.
  char* ScriptText = nullptr;
  // The last License block, or null; freed with ReleaseLicenseText.
  char* LicenseText = nullptr;
  bool TempModeActive = false;
  bool TempModeDeclined = false;  // No to the TempMode question: nothing to delete
  bool SavePathEnabled = false;
  char ScriptPath[NAME_SIZE] = {};  // the resolved Path value, or empty
  // The folder temporary mode named, to give back if the run never used it.
  char TempFolder[NAME_SIZE] = {};
};
extern ScriptSettings g_ScriptSettings;

void ReleaseScriptText();
void ReleaseLicenseText();
// Frees both texts and puts every setting back to its initial value.
void ResetScriptSettings();

// The module's own arguments: the part of its command line from the first
// blank or "/" after the program name, or "". Set once by the program entry
// (it points into text the entry keeps for the process's life); never null.
extern const char* g_CommandLineTail;
