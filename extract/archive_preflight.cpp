// The walk before the run: sizes of the files and the integrity record.
#include "extract/archive_preflight.h"

#include <cstdlib>
#include <cstring>

#include "archive/archive_file.h"
#include "extract/volume_switch.h"
#include "platform/crc32.h"
#include "report/error_reporter.h"

namespace {

constexpr uint32_t CHECK_CHUNK = 1 << 20;

uint64_t LittleEndian(const uint8_t* p, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; i--) value = (value << 8) | p[i];
  return value;
}

// The CRC-32 of count bytes from offset, with the progress bar moving.
uint32_t ArchiveCrc(ArchiveFile& archive, int64_t offset, uint64_t count) {
  uint8_t* chunk = static_cast<uint8_t*>(std::malloc(CHECK_CHUNK));
  if (chunk == nullptr) ReportMemoryError();
  archive.Seek(offset, FILE_BEGIN);
  uint32_t crc = 0xFFFFFFFFu;
  for (uint64_t done = 0; done < count;) {
    const uint64_t left = count - done;
    const uint32_t want = left < CHECK_CHUNK ? static_cast<uint32_t>(left) : CHECK_CHUNK;
    const int32_t got = archive.Read(chunk, want);
    if (got <= 0) break;  // cut short: the count cannot match
    crc = Crc32Update(crc, chunk, static_cast<size_t>(got));
    done += static_cast<uint64_t>(got);
    SetProgress(count, done);
  }
  std::free(chunk);
  return ~crc;
}

// Checks the record just read against the bytes before its block.
bool RecordMatches(ArchiveFile& archive, const IntegrityRecord& record) {
  const int64_t start = static_cast<int64_t>(archive.SfxOffset);
  if (record.Count != static_cast<uint64_t>(archive.BlockStart - start)) return false;
  return ArchiveCrc(archive, start, record.Count) == record.Crc;
}

// The volumes after the first that the last walk before a run matched, in
// order: 1 to this number.
uint16_t g_VolumesChecked = 0;

// Walks the blocks from the current one to the end block: the files'
// sizes, the record (read and, with checkRecord, matched) and the end.
void WalkVolume(ArchiveFile& archive, bool checkRecord, VolumeFacts& out) {
  out = VolumeFacts();
  archive.LookingAhead = true;
  bool promised = false;
  while (archive.ReadBlock() != 0) {
    if (archive.LastBlockType == BLOCK_END) {
      const uint16_t flags = archive.EndHeader.BlockFlags;
      out.HasNumber = (flags & END_VOLUME_NUMBER) != 0;
      out.Number = archive.EndHeader.VolumeNumber;
      out.NextFollows = (flags & END_NEXT_VOLUME) != 0;
      break;
    }
    const FileHeader& file = archive.CurrentFile;
    if (archive.LastBlockType == BLOCK_FILE) {
      // A file continued from the volume before was counted there.
      if (!file.IsDirectory() && file.UnpackedSize > 0 && (file.BlockFlags & ENTRY_CONTINUED) == 0)
        out.UnpackedBytes += static_cast<uint64_t>(file.UnpackedSize);
      if ((file.BlockFlags & ENTRY_ENCRYPTED) != 0) out.NeedsPassword = true;
    }
    if (archive.LastBlockType == BLOCK_SERVICE &&
        std::strcmp(archive.CurrentService.EntryName, SERVICE_INTEGRITY) == 0) {
      out.HasRecord = true;
      IntegrityRecord record;
      const int kind = ReadIntegrityRecord(archive, record);
      promised = kind == INTEGRITY_PROMISED;
      if (!promised && checkRecord) out.Intact = kind == INTEGRITY_RECORDED && RecordMatches(archive, record);
    }
    archive.SkipToNextBlock();
  }
  archive.LookingAhead = false;
  // A record promised and not met: the end, or a header on the way, was lost.
  if (promised) out.Intact = false;
}

void AddVolume(ArchivePreflight& out, const VolumeFacts& facts) {
  out.UnpackedBytes += facts.UnpackedBytes;
  out.HasRecord = out.HasRecord || facts.HasRecord;
  out.NeedsPassword = out.NeedsPassword || facts.NeedsPassword;
  out.Damaged = !facts.Intact;
}

}  // namespace

int ReadIntegrityRecord(ArchiveFile& archive, IntegrityRecord& record) {
  ByteArray data;
  if (!archive.ReadServiceData(&data, nullptr)) return INTEGRITY_UNREADABLE;
  const uint8_t* bytes = data.Data();
  if (data.Size() == INTEGRITY_PROMISE_SIZE && bytes[0] == INTEGRITY_KIND_PROMISE) return INTEGRITY_PROMISED;
  if (data.Size() != INTEGRITY_RECORD_SIZE || bytes[0] != INTEGRITY_KIND_CRC32) return INTEGRITY_UNREADABLE;
  record.Count = LittleEndian(bytes + 1, 8);
  record.Crc = static_cast<uint32_t>(LittleEndian(bytes + 9, 4));
  return INTEGRITY_RECORDED;
}

bool InspectArchive(const char* name, const WideChar* wide, ArchivePreflight& out) {
  out = ArchivePreflight();
  g_VolumesChecked = 0;
  ArchiveFile archive;
  if (!archive.Open(name, wide) || !archive.Identify(false)) return false;
  VolumeFacts facts;
  WalkVolume(archive, true, facts);
  AddVolume(out, facts);
  const bool oldNumbering = (archive.ArchiveHeader.BlockFlags & ARCHIVE_NEW_NUMBERING) == 0;
  char current[NAME_SIZE];
  std::memcpy(current, archive.Name, sizeof current);
  // The volumes that follow, while they are there: one asked for later is
  // checked when the switch opens it.
  for (uint16_t number = 1; !out.Damaged && facts.NextFollows && archive.IsVolume && number != 0; number++) {
    char next[NAME_SIZE];
    archive.Close();
    if (!OpenFormedVolume(archive, current, oldNumbering, next) || !archive.Identify(false) ||
        !ReadFollowingVolume(archive, number, true, facts))
      break;  // the run meets the same and says what is wrong
    AddVolume(out, facts);
    if (!facts.Intact) std::memcpy(out.DamagedVolume, next, sizeof next);
    else g_VolumesChecked = number;
    std::memcpy(current, next, sizeof current);
  }
  return true;
}

void ReportDamagedArchive(const ArchivePreflight& facts, const char* installer) {
  if (facts.DamagedVolume[0] != 0)
    ReportError(LoadMessage(MSG_VOLUME_DAMAGED), facts.DamagedVolume);
  else
    ReportError(LoadMessage(MSG_INSTALLER_DAMAGED), installer);
  SetExitCode(EXITCODE_CRC);
}

bool ReadFollowingVolume(ArchiveFile& archive, uint16_t number, bool checkRecord, VolumeFacts& out) {
  if (!archive.IsVolume || (archive.ArchiveHeader.BlockFlags & ARCHIVE_FIRST_VOLUME) != 0) return false;
  PositionGuard guard(archive);
  WalkVolume(archive, checkRecord, out);
  return !out.HasNumber || out.Number == number;
}

bool VolumeCheckedBeforeRun(uint16_t number) { return number != 0 && number <= g_VolumesChecked; }
