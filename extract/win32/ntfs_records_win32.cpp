// Security and stream records are not restored yet: they are passed over,
// as on a system outside the NT family.
#include "extract/ntfs_records.h"

void ApplyNtfsRecord(ExtractionSettings& settings, ArchiveFile& archive, const char* name, const WideChar* wide) {
  (void)settings;
  (void)archive;
  (void)name;
  (void)wide;
}
