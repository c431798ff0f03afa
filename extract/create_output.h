// The creation of an output file, where an existing file may stand in the way.
#pragma once

#include "platform/base_types.h"

class FileObject;
struct ExtractionSettings;

// Makes the way clear for name (a NAME_SIZE buffer) and, with an output
// object, creates the file in it. An existing file goes to the replace
// question: kept (*skipped set, false), replaced, or renamed, in which case
// name holds the new name and wide (when given) is emptied; Cancel ends the
// process. True when the file is open for writing; without an object (a
// folder entry that a file blocks), true when the blocking file is deleted.
bool CreateOutput(ExtractionSettings& settings, FileObject* output, char* name, WideChar* wide, uint32_t dosTime,
                  int64_t unpackedSize, bool* skipped);

// Where the system gives long names an 8.3 alias: when name is the alias of
// an existing file with another long name, moves that file aside and back
// so that it takes another alias and name is free. True when that was done.
bool FreeShortNameClash(const char* name, const WideChar* wide);
