// Not an NT system: security and stream records are passed over.
#include "extract/ntfs_records.h"

void ApplyNtfsRecord(ExtractionSettings& settings, ArchiveFile& archive, const char* name, const WideChar* wide) {
  (void)settings;
  (void)archive;
  (void)name;
  (void)wide;
}
