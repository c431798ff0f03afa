// UnpackStream: packed bytes in, unpacked bytes out, with the CRCs, the
// decryption, the volume continuation and the keep-alive poll in between.
#include "unpack/unpack_stream.h"

#include "platform/tick_count.h"

#include <cstdlib>
#include <cstring>

#include "report/error_reporter.h"
#include "archive/archive_file.h"
#include "unpack/volume_switch.h"
#include "platform/crc32.h"

UnpackStream::UnpackStream() { ResetCounters(); }

void UnpackStream::ResetCounters() {
  MemoryTarget = false;
  MemoryTargetFull = false;
  MemoryTargetRoom = 0;
  MemoryTargetPos = nullptr;
  PackedLeft = 0;
  CheckOnly = false;
  NoOutputCrc = false;
  Archive = nullptr;
  OutputFile = nullptr;
  EntryHeader = nullptr;
  CommandCode = 0;
  ContinuesInNext = false;
  VolumeSwitchFailed = false;
  ProgressTotal = 0;
  TotalPacked = 0;
  TotalUnpacked = 0;
  OutputCrc = 0xFFFFFFFFu;
  PartDataCrc = 0xFFFFFFFFu;
  DecryptVersion = 0;
  ShowProgress = true;
}

void UnpackStream::AttachFiles(ArchiveFile* archive, FileObject* output) {
  if (archive != nullptr) Archive = archive;
  if (output != nullptr) OutputFile = output;
}

void UnpackStream::AttachMemoryTarget(uint8_t* buffer, uint32_t size) {
  MemoryTarget = true;
  MemoryTargetFull = false;
  MemoryTargetPos = buffer;
  MemoryTargetRoom = size;
}

void UnpackStream::SetDecryption(int version, const char* password, const uint8_t* salt) {
  const bool hasPassword = password != nullptr && password[0] != 0;
  DecryptVersion = hasPassword ? version : 0;
  // Below version 29 the key set-up derives nothing: such entries do not
  // decrypt and fail their CRC check.
  SetupKey(DecryptKeys, password, salt, version >= 36, version < 29);
}

int32_t UnpackStream::ReadPacked(uint8_t* buffer, int32_t count) {
  if (Archive == nullptr || !Archive->IsOpen()) return -1;
  int32_t total = 0;
  uint8_t* destination = buffer;
  bool failed = false;
  const int32_t asked = count;
  while (count > 0) {
    int64_t n = count;
    if (PackedLeft < n) n = PackedLeft > 0 ? PackedLeft : 0;
    const int32_t got = Archive->Read(destination, static_cast<uint32_t>(n));
    if (got < 0) {
      failed = true;
      break;
    }
    const FileHeader& header = EntryHeader != nullptr ? *EntryHeader : Archive->CurrentFile;
    if (header.BlockFlags & ENTRY_CONTINUES) PartDataCrc = Crc32Update(PartDataCrc, destination, got);
    TotalPacked += got;
    PackedLeft -= got;
    total += got;
    destination += got;
    count -= got;
    if (PackedLeft != 0 || !ContinuesInNext) break;
    // This part is used up and the entry goes on in the next volume, which
    // sets PackedLeft, ContinuesInNext and the part counters for its part.
    if (!SwitchToNextVolume(*Archive, this, CommandCode)) {
      VolumeSwitchFailed = true;
      return -1;
    }
    // A switch that failed to open anything leaves no archive to read.
    if (!Archive->IsOpen()) {
      VolumeSwitchFailed = true;
      return -1;
    }
  }
  if (ShowProgress && Archive != nullptr)
    SetProgress(ProgressTotal, static_cast<uint64_t>(Archive->BlockStart + TotalPacked));
  if (failed) {
    KeepAlivePoll();
    return -1;
  }
  if (DecryptVersion != 0 && total > 0) {
    // Encrypted data comes in whole 16-byte units and callers ask for such
    // units, so rounding up covers only bytes of the last unit read. Should a
    // damaged archive end inside a unit, the rounding never reaches past the
    // caller's buffer: then only the whole units read are decrypted.
    int32_t length = (total + 15) & ~15;
    if (length > asked) length = total & ~15;
    DecryptBlocks(DecryptKeys, buffer, length);
  }
  KeepAlivePoll();
  return total;
}

void UnpackStream::WriteUnpacked(const uint8_t* data, uint32_t count) {
  if (MemoryTarget) {
    // A write that does not fit is dropped whole; after it no later write
    // lands either, or a later short one would sit where the dropped bytes
    // belonged.
    if (!MemoryTargetFull && count <= MemoryTargetRoom) {
      if (count > 0) std::memcpy(MemoryTargetPos, data, count);
      MemoryTargetPos += count;
      MemoryTargetRoom -= count;
    } else {
      MemoryTargetFull = true;
    }
  } else if (!CheckOnly && OutputFile != nullptr) {
    OutputFile->Write(data, count);
  }
  TotalUnpacked += count;
  if (!NoOutputCrc) OutputCrc = Crc32Update(OutputCrc, data, count);
  KeepAlivePoll();
}

void UnpackStream::CopyStored(int64_t size) {
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(STORED_COPY_BUFFER_SIZE));
  if (buffer == nullptr) ReportMemoryError();
  for (;;) {
    const int32_t got = ReadPacked(buffer, STORED_COPY_BUFFER_SIZE);
    if (got <= 0) break;
    // The packed data is read to its end even when size is reached; what
    // lies beyond the unpacked size is not written.
    int64_t write = got;
    if (size >= 0 && size < write) write = size;
    WriteUnpacked(buffer, static_cast<uint32_t>(write));
    if (size >= 0) size -= write;
  }
  std::free(buffer);
}

void KeepAlivePoll() {
  // Only the time since the first poll of the process counts; the first
  // tick is never renewed.
  static bool started = false;
  static uint32_t first = 0;
  const uint32_t now = TickCount();
  if (!started) {
    started = true;
    first = now;
    return;
  }
  if (now - first <= KEEP_ALIVE_QUIET_MS) return;
  if (g_ErrorReporter.CancelState != CANCEL_RUNNING) {
    SetExitCode(EXITCODE_USER_BREAK);
    TerminateWithCode(EXITCODE_USER_BREAK);
  }
  PumpOneMessage();
}
