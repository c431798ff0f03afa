// The installer's flow from the program entry to its end, written once for
// both modules: reading the script from the archive comment, the start
// dialog's set-up phases, what Install and Cancel do, and the program's end.
//
// The front ends own the windows (or the terminal) and call these at the
// moments their dialog reaches; everything they show goes through the
// front-end seams (flow_front_end.h and the seams it builds on).
//
// Ownership: the comment text lives from the start dialog's set-up to the
// program's end; one ExtractionRun lives for each Install.
#pragma once

#include <cstdint>

#include "platform/base_types.h"
#include "sfx/sfx_front_end.h"

// The module's own file in both forms, set once by the entry.
struct ModulePathPair {
  char Name[NAME_SIZE] = {};
  WideChar Wide[NAME_SIZE] = {};
};
extern ModulePathPair g_ModulePath;

// The archive comment (the SFX script), or null when there is none.
extern char* g_CommentText;

// Reads the module's comment into g_CommentText: the exit code is reset
// first, and a module whose archive cannot be read reports it and gets no
// script.
void ReadComment();
// One extraction run of the module's archive into the current folder, with
// the command line's --overwrite above the script's. Gives the number of
// entries extracted.
uint32_t RunExtraction();
// The run's last line: how many entries went into the current folder.
void ReportFilesDone(uint32_t files);

// The start dialog's set-up after its windows exist: the comment, the
// script's early phases, the default or the script's text and the licence.
// False when the dialog has ended meanwhile (licence declined, No to the
// TempMode question): nothing more is to be set up then.
bool PrepareStartDialog(UiWindow dialog);
// Install pressed with the destination field's text.
void PressInstall(UiWindow dialog, const char* destination);
// Cancel pressed.
void PressCancel(UiWindow dialog);

// After the dialog has closed: the script's exit phase (Setup) when nothing
// was cancelled and no error line was written.
void RunExitPhase();
// The end of the program: the temporary folder, the comment, the exit
// code. Gives the code the process ends with.
int EndProgram();
