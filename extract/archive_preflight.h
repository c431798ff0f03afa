// What the installer learns of its archive before it writes anything: the
// bytes its files will take, and whether the archive's integrity record,
// when it has one, matches the archive's bytes. A damaged download is then
// refused whole instead of half installed.
#pragma once

#include <cstdint>

#include "platform/base_types.h"

class ArchiveFile;

struct ArchivePreflight {
  uint64_t UnpackedBytes = 0;  // the sizes of the file entries, in every volume walked
  bool HasRecord = false;      // the archive carries or promises an integrity record
  bool Damaged = false;        // a record and the bytes before it differ
  bool NeedsPassword = false;  // a file entry is encrypted
  // When a volume after the first is the damaged one: its name. (Every
  // field starts at zero, so that a fresh value costs no copy of 1 KB.)
  char DamagedVolume[NAME_SIZE] = {};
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
// progress. A split archive's next volumes are walked alike as long as they
// lie beside it under the names the numbering gives: their files count for
// the free space, and a damaged one is found before anything is written.
// False when the archive cannot be read at all.
bool InspectArchive(const char* name, const WideChar* wide, ArchivePreflight& out);

// Reports the damage the walk found: the installer's, or a volume's by name.
void ReportDamagedArchive(const ArchivePreflight& facts, const char* installer);

// What a volume says of itself before any of its data is used.
struct VolumeFacts {
  bool Intact = true;          // its integrity record, when checked, matches its bytes
  bool HasRecord = false;      // it carries or promises a record
  bool HasNumber = false;      // its end block carries the volume's number
  bool NextFollows = false;    // its end block says another volume follows
  uint16_t Number = 0;         // counted from 0 for the first volume
  uint64_t UnpackedBytes = 0;  // the sizes of the files that begin in it
  bool NeedsPassword = false;  // a file entry is encrypted
};

// The volume just identified is the one numbered number (counted from 0):
// a later volume, whose end block, when it carries a number, says so. A
// file the user points to may be any file (the module itself, a volume
// read already, another archive), and only the volume that follows may go
// on, or a run would extract the same files again and again. Walks
// its blocks quietly from the current position to its end block, checking
// its integrity record when checkRecord is set, and comes back to that
// position.
bool ReadFollowingVolume(ArchiveFile& archive, uint16_t number, bool checkRecord, VolumeFacts& out);

// The walk before the run matched the volume of this number (counted from
// 0) under the name the numbering gives it: the switch need not read it
// again when it opens it under that name.
bool VolumeCheckedBeforeRun(uint16_t number);
