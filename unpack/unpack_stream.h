// UnpackStream: the data path of one entry, between the archive file and the
// decoder (or the stored-copy loop) on one side and the output on the other.
//
// Input side: ReadPacked hands out the entry's packed bytes and never reads
// past PackedLeft; when a split entry's part is used up it asks the volume
// switch for the next part within the same call; it decrypts what it read in
// place; and it keeps the CRC32 of a split part's packed bytes.
// Output side: WriteUnpacked sends the decoded bytes to the output file or to
// a memory buffer, counts them and keeps their CRC32.
// After every read and write the stream reports progress and calls
// KeepAlivePoll, which keeps the dialog alive and ends the process on Cancel.
//
// The extraction run owns one stream for all entries and sets the per-entry
// fields directly (see the field comments); the service-data reader uses a
// stream of its own per service block, writing into memory or a stream file.
#pragma once

#include <cstdint>

#include "crypt/key_setup.h"

class ArchiveFile;
class FileObject;
struct FileHeader;

class UnpackStream {
 public:
  UnpackStream();
  UnpackStream(const UnpackStream&) = delete;
  UnpackStream& operator=(const UnpackStream&) = delete;

  // Back to the initial state: no files, no memory target, no entry header,
  // counters 0, both CRCs 0xFFFFFFFF, no decryption, progress on.
  void ResetCounters();
  // Sets each side that is given; a null side stays as it was.
  void AttachFiles(ArchiveFile* archive, FileObject* output);
  // Unpacked bytes go to buffer (size bytes) instead of the output file.
  void AttachMemoryTarget(uint8_t* buffer, uint32_t size);
  // version: the entry's unpack version, 0 when it is not encrypted. With an
  // empty or null password decryption is off. salt: 8 bytes or null.
  void SetDecryption(int version, const char* password, const uint8_t* salt);

  // Reads at most count packed bytes of the entry into buffer: the bytes read
  // (0 at the end of the entry's data), or -1 when the archive is not open, a
  // read failed or the next volume could not be had. With decryption on,
  // callers ask for multiples of 16 bytes.
  int32_t ReadPacked(uint8_t* buffer, int32_t count);
  // Takes count unpacked bytes: writes, counts, and adds them to OutputCrc.
  void WriteUnpacked(const uint8_t* data, uint32_t count);
  // The stored-copy loop: copies the entry's packed bytes to the output,
  // writing at most size bytes (all when size is negative) but reading the
  // packed data to its end.
  void CopyStored(int64_t size);

  // Memory target. Once a write has been dropped for lack of room no later
  // write lands either, so the bytes that did land are always a prefix of
  // the unpacked data.
  bool MemoryTarget = false;
  bool MemoryTargetFull = false;
  uint32_t MemoryTargetRoom = 0;
  uint8_t* MemoryTargetPos = nullptr;

  // Set by the caller per entry (and by the volume switch per part).
  int64_t PackedLeft = 0;          // packed bytes left in the current part
  bool CheckOnly = false;          // count and check, do not write the file
  bool NoOutputCrc = false;        // no CRC over unpacked bytes
  ArchiveFile* Archive = nullptr;  // where packed bytes come from
  FileObject* OutputFile = nullptr;
  // The service header being read; null means the archive's CurrentFile.
  FileHeader* EntryHeader = nullptr;
  DecryptState DecryptKeys;
  uint8_t CommandCode = 0;         // the command letter, for the volume switch
  bool ContinuesInNext = false;    // the packed data goes on in the next volume
  bool VolumeSwitchFailed = false; // the next volume could not be opened
  uint64_t ProgressTotal = 0;
  int64_t TotalPacked = 0;         // packed bytes read in the current part
  uint64_t TotalUnpacked = 0;      // unpacked bytes taken for the entry
  uint32_t OutputCrc = 0xFFFFFFFFu;
  uint32_t PartDataCrc = 0xFFFFFFFFu;
  int DecryptVersion = 0;          // 0: no decryption
  bool ShowProgress = true;
};

// The process-wide keep-alive poll. The first call records the time; from
// 100 ms after it on, every call ends the process with EXITCODE_USER_BREAK
// when the user has cancelled, and otherwise dispatches one window message.
void KeepAlivePoll();

// Size of the stored-copy loop's buffer.
constexpr int32_t STORED_COPY_BUFFER_SIZE = 0x10000;
// How long the poll stays quiet after its first call.
constexpr uint32_t KEEP_ALIVE_QUIET_MS = 100;
