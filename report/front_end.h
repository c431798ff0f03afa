// What the core needs of the front end: the reporter's pane, box and
// message loop, and the questions of the extraction. The Windows module's
// dialogs, the console module and the tests each provide these functions;
// the link decides which (no virtual dispatch).
#pragma once

#include <cstddef>
#include <cstdint>

// Appends one line to the information pane; highlighted lines are errors.
// Dropped when there is no pane.
void FrontEndAppendLine(const char* text, bool highlight);
// Shows the write-error box with Retry and Cancel; true means Retry.
bool FrontEndAskRetry(const char* text);
// Dispatches one pending window message, if any.
void FrontEndPumpOneMessage();
// Moves the progress bar to a percentage from 0 to 100.
void FrontEndSetProgress(int percent);
// The termination path's dialog step: shows what went wrong and waits until
// the user has read it, when there is anyone to read it.
void FrontEndFinishOnTerminate();
// Reads the answer to the password question for the file or archive name
// into password (size bytes, terminated). False when the user cancelled.
bool FrontEndReadPassword(const char* name, char* password, size_t size);
// The buttons of the replace question, as its dialog ends with them.
enum ReplaceButtonValue {
  REPLACE_NOT_SHOWN = -1,  // the question could not be put
  REPLACE_YES = 1,
  REPLACE_NO = 2,
  REPLACE_YES_TO_ALL = 3,
  REPLACE_RENAME = 4,
  REPLACE_CANCEL = 5,
  REPLACE_NO_TO_ALL = 6,
};
// Asks whether the existing file (or folder) name is to be replaced by an
// entry of newSize bytes dated newDosTime (DOS date in the high 16 bits,
// local time); newIsFolder when the entry is a folder that the file
// blocks. Gives the button pressed.
int FrontEndAskReplace(const char* name, int64_t newSize, uint32_t newDosTime, bool newIsFolder);
// Lets the user edit name (size bytes: the rename field's own limit is
// 79 characters) into a new name. False when the user cancelled.
bool FrontEndAskRename(char* name, size_t size);
// Shows the name of the volume that is needed (a buffer of size bytes) and
// lets the user put it there or name another file. True for OK, with name
// holding the name to try; false for Cancel. In silent mode nobody is there
// to answer: the module's front ends give Cancel without asking.
bool FrontEndAskNextVolume(char* name, size_t size);
// Ends the process with the exit code.
[[noreturn]] void FrontEndExitProcess(int code);
