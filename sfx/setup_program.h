// Setup programs (Setup after the dialog has closed, Presetup before
// extraction) and temporary mode (extraction into a throw-away folder that
// is deleted once the setup program has finished).
#pragma once

#include <cstddef>

#include "sfx/sfx_front_end.h"

// Runs the program of a Setup (preExtraction false) or Presetup (true)
// value, with the module's own arguments appended. commandLine is a
// SCRIPT_LINE_SIZE buffer and is changed. Programs are waited for before
// extraction and in temporary mode; a document (no ".exe" on Windows,
// opened through its handler on POSIX) gets a pause afterwards.
void RunProgram(char* commandLine, bool preExtraction);

// The program name and parameters of a command line. The name is copied
// into name (capacity bytes), without its quotes; parameters points into
// commandLine (at its end when there are none). slashSplits: whether "/"
// after a character of an unquoted name starts the parameters.
void SplitProgramCommand(const char* commandLine, char* name, size_t capacity, const char** parameters,
                         bool slashSplits);

// The temporary folder's name: the temporary folder, "KivSFX" and the
// smallest number from 0 on whose folder this run could make, new, empty
// and private to the user, so that nobody else can put a folder or link of
// their own in its place before the run enters it: a name that exists is
// never adopted. A folder the system refuses to make for any other reason
// is taken as it is (entering it fails with the usual message). NAME_SIZE
// buffer.
void MakeTempFolderName(char* folder);
// Gives the temporary folder back when the run never used it: removes it
// while it is still empty.
void UnclaimTempFolder(const char* folder);
// TempMode after the licence: the temporary folder becomes the destination;
// unless the module was started silent, a non-empty value asks its question
// (question@title, or the first two arguments), and any answer but Yes
// cancels the run and ends the start dialog.
void StartTempMode(UiWindow dialog, const char* value, const char* firstArgument, const char* secondArgument);
// Deletes the temporary folder with everything in it, when the current
// folder is one StartTempMode named; leaves the current folder for its
// parent first. Called at program end and on the termination path.
void DeleteTempFolder();
