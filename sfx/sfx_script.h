// The SFX script: the archive comment read as lines of commands.
//
// The script is scanned again, from its first line, at each of eight fixed
// moments of the run (the phases); each scan carries out only the commands
// that belong to its phase, and Silent and Overwrite in every one. Nothing
// is remembered between scans except the settings the commands write
// (sfx/script_settings.h).
#pragma once

#include <cstddef>

#include "sfx/script_syntax.h"
#include "sfx/sfx_front_end.h"

enum ScriptPhase {
  SCRIPT_PHASE_DIALOG = 0,          // start dialog set up, default text shown
  SCRIPT_PHASE_AFTER_LICENSE = 1,   // the licence was accepted or skipped
  SCRIPT_PHASE_BEFORE_EXTRACT = 2,  // right after the pre-extraction programs
  SCRIPT_PHASE_LICENSE = 3,         // the licence dialog is being set up
  SCRIPT_PHASE_EXIT = 4,            // the start dialog has closed; no window
  SCRIPT_PHASE_PRESETUP = 5,        // Install pressed, destination entered
  SCRIPT_PHASE_AFTER_EXTRACT = 6,   // the extraction run has returned
  SCRIPT_PHASE_INIT = 7,            // right after the comment was read
};

// Scans the whole script once and carries out the commands of the phase.
// window is the start dialog, the licence dialog in SCRIPT_PHASE_LICENSE, or
// null. A null or empty script does nothing.
void RunScript(UiWindow window, const char* script, int phase);

// ---- Commands with more than a setting behind them ----

// Delete: removes the entries of the current folder (the destination) that
// match value. A value that would reach outside the folder (a drive, a
// leading separator, a parent reference) deletes nothing.
void DeleteScriptEntries(const char* value);
// Text: appends text to ScriptText, after a "<br>" when it holds text already.
void AppendScriptText(const char* text);
