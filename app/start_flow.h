// The rules of the start dialog that do not depend on any window: what the
// command line selects, what the default text says, how Install and Cancel
// move the dialog between its states, which summary ends a run with errors,
// and the exit code the program ends with.
//
// The dialog's state is not kept in a variable of its own: it is what the
// reporter's flags (report/error_reporter.h) say.
//
//   Waiting      nothing running, ExtractionFinished false
//   Running      ExtractionRunning
//   Finished     ExtractionFinished, TerminateRequested false: the run ended
//                with error lines and the dialog waits for "Close"
//   Terminating  TerminateRequested: TerminateWithCode waits for the user
//   Closed       the dialog has ended; CancelState 2 unless "Close" ended it
//
// Both front ends call these functions from their own handlers, so the
// Windows dialog and the console prompt cannot drift apart.
#pragma once

#include <cstddef>

#include "report/message_ids.h"

// The command line's tail: the text from the first blank or "/" after the
// program name (which may be quoted), or "" when there is none or the tail
// is all blanks. Points into commandLine or at a static "".
const char* CommandLineTailOf(const char* commandLine);
// Whether the tail holds a silent switch: "-s" at its start or after a blank,
// or "/s" anywhere ("S" as well), ending at a blank or the end, and not
// inside double quotes.
bool HasSilentSwitch(const char* tail);
// Whether a silent run is unattended: no window, box or question appears,
// and each question is settled by its rule. --overwrite=ask says that
// someone is there to answer: a silent run then asks as before.
bool AnswersNobody();
// Takes the switches of the tail into the settings: the silent switch
// (silent mode 1, which no script line can take back) and the module's own
// switches (app/command_line.h, into g_Switches). The tail setup programs
// get becomes the tail without the module's own switches. False when the
// line is bad (g_Switches.Problem says why); nothing is taken then.
bool ReadSwitches(const char* tail);

// The default start text: messages 150 to 155 (or the pieces from firstId
// to lastId, as the console's own wording), each after one blank. Cut to
// size - 1 characters.
void BuildDefaultStartText(char* text, size_t size, int firstId = MSG_DEFAULT_TEXT_FIRST,
                           int lastId = MSG_DEFAULT_TEXT_LAST);

// The message of the end-of-run summary for the recorded exit code.
int SummaryMessageId(int exitCode);

enum InstallCommandResult {
  INSTALL_START_RUN,     // Waiting: read the destination and run
  INSTALL_CLOSE_DIALOG,  // Finished or Terminating: "Close" ends the dialog with 1
  // Running: the button is disabled, but a command sent while the run
  // pumps messages must not start a second run inside the first.
  INSTALL_IGNORE,
};
// Install (or "Close") pressed.
InstallCommandResult OnInstallCommand();
// Cancel pressed (also Escape and the close box). True when the dialog ends
// now (with 0); a run with error lines is only asked to stop.
bool OnCancelCommand();
// The run starts (Install after the destination was entered) and ends.
void BeginExtractionRun();
// True when the run wrote error lines: the dialog then stays open as
// Finished with "Close" and the summary; otherwise it ends with 1.
bool FinishExtractionRun();

// Whether the script's exit phase (Setup) runs after the dialog closed.
bool ShouldRunExitPhase();
// The normal end: a cancelled run that recorded nothing ends with
// EXITCODE_USER_BREAK; CancelState becomes 2. Gives the exit code.
int FinishProgramExitCode();
