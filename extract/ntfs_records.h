// Security descriptors and alternate streams stored in service blocks
// after an extracted entry.
#pragma once

#include "platform/base_types.h"

class ArchiveFile;
struct ExtractionSettings;

// Applies the service block just read (the archive's CurrentService) to the
// entry extracted last, named name / wide (null when it has no UTF-16 name).
void ApplyNtfsRecord(ExtractionSettings& settings, ArchiveFile& archive, const char* name, const WideChar* wide);
