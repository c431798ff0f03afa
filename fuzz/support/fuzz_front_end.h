// The front end of the fuzz targets: no output, no questions, and a process
// end that returns to the target instead (a hostile input may well end in
// the termination path, which is a clean outcome, not a finding).
#pragma once

#include <csetjmp>

// Set by a target around the code under test; FrontEndExitProcess jumps
// back here with the exit code + 1.
extern std::jmp_buf* g_FuzzExit;

// Puts the reporter back to its state at the start of a process.
void ResetFuzzProcess();
