// The creation of an output file, where an existing file may stand in the way.
#pragma once

#include "platform/base_types.h"

class FileObject;
struct ExtractionSettings;

// Makes the way clear for DestName and, with an output object, creates the
// file in it. An existing file is the replace question's business; until the
// question can be put, it is answered "no", so existing files are kept and
// *skipped is set. True when the file is open for writing (or, without an
// object, when the name is free).
bool CreateOutput(ExtractionSettings& settings, FileObject* output, const char* name, const WideChar* wide,
                  uint32_t dosTime, int64_t unpackedSize, bool* skipped);
