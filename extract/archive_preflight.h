// What the installer learns of its archive before it writes anything: the
// bytes its files will take, and whether the archive's integrity record,
// when it has one, matches the archive's bytes. A damaged download is then
// refused whole instead of half installed.
#pragma once

#include <cstdint>

#include "platform/base_types.h"

class ArchiveFile;

struct ArchivePreflight {
  uint64_t UnpackedBytes = 0;  // the sizes of the file entries
  bool HasRecord = false;      // the archive carries or promises an integrity record
  bool Intact = true;          // false: the record and the bytes differ
  bool NeedsPassword = false;  // a file entry is encrypted
};

// The figures of an integrity record.
struct IntegrityRecord {
  uint64_t Count = 0;  // archive bytes from the signature up to the record's block
  uint32_t Crc = 0;    // their CRC-32
};

// What an integrity block holds.
constexpr int INTEGRITY_UNREADABLE = 0;  // damaged or of an unknown kind
constexpr int INTEGRITY_PROMISED = 1;    // the promise that a record ends the archive
constexpr int INTEGRITY_RECORDED = 2;    // the record, its figures filled in

// Reads the data of the integrity block just read.
int ReadIntegrityRecord(ArchiveFile& archive, IntegrityRecord& record);

// Walks the archive's blocks quietly (damage is reported by the run that
// follows) and, with a record, reads every archive byte before it, showing
// progress. False when the archive cannot be read at all.
bool InspectArchive(const char* name, const WideChar* wide, ArchivePreflight& out);

// What a volume opened in the middle of a run says of itself before any of
// its data is used.
struct VolumeFacts {
  bool Intact = true;      // its integrity record, when it has one, matches its bytes
  bool HasNumber = false;  // its end block carries the volume's number
  uint16_t Number = 0;     // counted from 0 for the first volume
};

// Walks the blocks of the volume just identified quietly, from the current
// position to its end block, and comes back to that position.
void InspectVolume(ArchiveFile& archive, VolumeFacts& out);
