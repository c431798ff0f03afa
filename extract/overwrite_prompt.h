// The replace question for an output name that is already taken. It is
// answered in app/overwrite_prompt.cpp, where the script's choice to
// replace or skip every file and the front end's dialog meet.
#pragma once

#include <cstddef>
#include <cstdint>

// The question's own state: once set, it answers without being shown. The
// script's Overwrite command sets it as the Yes to All and No to All
// buttons do; it lasts for the process.
struct OverwriteState {
  bool YesToAll = false;  // replace every existing file
  bool NoToAll = false;   // keep every existing file
};
extern OverwriteState g_OverwriteState;

// Asks whether the existing name (a buffer of size bytes) is to be
// replaced by an entry of newSize bytes dated newDosTime; newIsFolder when
// the entry is a folder that a file blocks. Gives 'Y' (replace: the
// existing file's attributes are cleared), 'N' (keep it), 'R' (name now
// holds the name the user typed) or 'C' (cancelled: CancelState is set).
char AskOverwrite(char* name, size_t size, int64_t newSize, uint32_t newDosTime, bool newIsFolder);
