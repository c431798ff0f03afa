// What the installer learns of its archive before it writes anything: the
// bytes its files will take, and whether the archive's integrity record,
// when it has one, matches the archive's bytes. A damaged download is then
// refused whole instead of half installed.
#pragma once

#include <cstdint>

#include "platform/base_types.h"

struct ArchivePreflight {
  uint64_t UnpackedBytes = 0;  // the sizes of the file entries
  bool HasRecord = false;      // the archive carries an integrity record
  bool Intact = true;          // false: the record and the bytes differ
};

// Walks the archive's blocks quietly (damage is reported by the run that
// follows) and, with a record, reads every archive byte before it, showing
// progress. False when the archive cannot be read at all.
bool InspectArchive(const char* name, const WideChar* wide, ArchivePreflight& out);
