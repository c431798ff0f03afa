// The walk before the run: sizes of the files and the integrity record.
#include "extract/archive_preflight.h"

#include <cstdlib>
#include <cstring>

#include "archive/archive_file.h"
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
  ArchiveFile archive;
  if (!archive.Open(name, wide) || !archive.Identify(false)) return false;
  archive.LookingAhead = true;
  for (;;) {
    if (archive.ReadBlock() == 0 || archive.LastBlockType == BLOCK_END) break;
    if (archive.LastBlockType == BLOCK_FILE && !archive.CurrentFile.IsDirectory() &&
        archive.CurrentFile.UnpackedSize > 0)
      out.UnpackedBytes += static_cast<uint64_t>(archive.CurrentFile.UnpackedSize);
    if (archive.LastBlockType == BLOCK_FILE && (archive.CurrentFile.BlockFlags & ENTRY_ENCRYPTED) != 0)
      out.NeedsPassword = true;
    if (archive.LastBlockType == BLOCK_SERVICE &&
        std::strcmp(archive.CurrentService.EntryName, SERVICE_INTEGRITY) == 0) {
      IntegrityRecord record;
      const int kind = ReadIntegrityRecord(archive, record);
      if (kind != INTEGRITY_PROMISED) {
        out.HasRecord = true;
        out.Intact = kind == INTEGRITY_RECORDED && RecordMatches(archive, record);
        return true;
      }
      out.HasRecord = true;  // from here on the record must come
    }
    archive.SkipToNextBlock();
  }
  // Promised and never met: the end, or a header on the way, was lost.
  if (out.HasRecord) out.Intact = false;
  return true;
}

void InspectVolume(ArchiveFile& archive, VolumeFacts& out) {
  out = VolumeFacts();
  PositionGuard guard(archive);
  archive.LookingAhead = true;
  bool promised = false;
  while (archive.ReadBlock() != 0) {
    if (archive.LastBlockType == BLOCK_END) {
      out.HasNumber = (archive.EndHeader.BlockFlags & END_VOLUME_NUMBER) != 0;
      out.Number = archive.EndHeader.VolumeNumber;
      break;
    }
    if (archive.LastBlockType == BLOCK_SERVICE &&
        std::strcmp(archive.CurrentService.EntryName, SERVICE_INTEGRITY) == 0) {
      IntegrityRecord record;
      const int kind = ReadIntegrityRecord(archive, record);
      if (kind != INTEGRITY_PROMISED) {
        out.Intact = kind == INTEGRITY_RECORDED && RecordMatches(archive, record);
        promised = false;
      } else {
        promised = true;
      }
    }
    archive.SkipToNextBlock();
  }
  archive.LookingAhead = false;
  // A record promised and not met: the volume lost its end.
  if (promised) out.Intact = false;
}
