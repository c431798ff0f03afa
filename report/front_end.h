// What the error reporter needs of the front end. The Windows module's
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
// Ends the process with the exit code.
[[noreturn]] void FrontEndExitProcess(int code);
