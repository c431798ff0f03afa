// BlockBuffer: one block header as read, with a parse cursor that cannot
// leave it.
//
// Invariant: Bytes[0 .. Length) is allocated and defined (bytes the file did
// not deliver are zero); DataSize <= Length counts the header bytes handed
// out so far. Get8/Get16/Get32/GetBytes read below DataSize only and yield
// zeros beyond it, so a HeaderSize or field length that lies makes the parse
// produce zeros, never a read outside the array.
#include <cstdlib>
#include <cstring>

#include "report/error_reporter.h"
#include "archive/archive_file.h"
#include "platform/crc32.h"

BlockBuffer::BlockBuffer(ArchiveFile& archive, DecryptState* keys) : Archive(archive), Keys(keys) {}

BlockBuffer::~BlockBuffer() {
  if (Bytes != Inline) std::free(Bytes);
}

void BlockBuffer::Grow(uint32_t newLength) {
  if (newLength > Capacity) {
    // Headers are at most 65535 bytes plus padding; doubling keeps the two
    // reads per block to at most a couple of allocations.
    uint32_t capacity = Capacity;
    while (capacity < newLength) capacity *= 2;
    uint8_t* grown = static_cast<uint8_t*>(Bytes == Inline ? std::malloc(capacity) : std::realloc(Bytes, capacity));
    if (grown == nullptr) ReportMemoryError();
    if (Bytes == Inline) std::memcpy(grown, Inline, Length);
    Bytes = grown;
    Capacity = capacity;
  }
  // Room the file may not fill is zeroed first, so nothing undefined is
  // ever parsed or decrypted.
  std::memset(Bytes + Length, 0, newLength - Length);
  Length = newLength;
}

void BlockBuffer::ReadHeaderBytes(uint32_t n) {
  if (n == 0) return;
  if (Keys == nullptr) {
    // Read straight after the bytes already held; a short read leaves the
    // zeros of the new room past DataSize, where no Get reaches.
    const uint32_t start = DataSize;
    if (start + n > Length) Grow(start + n);
    const int32_t got = Archive.Read(Bytes + start, n);
    if (got > 0) DataSize += static_cast<uint32_t>(got);
    return;
  }
  // Encrypted: the file holds whole 16-byte units; the part of the last unit
  // not yet handed out is kept decrypted in the array beyond DataSize.
  const uint32_t spare = Length - DataSize;
  if (n <= spare) {
    DataSize += n;
    return;
  }
  const uint32_t need = n - spare;
  const uint32_t room = (need + HEADER_CRYPT_UNIT - 1) / HEADER_CRYPT_UNIT * HEADER_CRYPT_UNIT;
  const uint32_t start = Length;
  Grow(start + room);
  const int32_t got = Archive.Read(Bytes + start, room);
  DecryptBlocks(*Keys, Bytes + start, static_cast<int>(room));
  if (got > 0) DataSize += n;
}

uint8_t BlockBuffer::Get8() {
  uint8_t value = 0;
  if (ReadPos < DataSize) value = Bytes[ReadPos];
  ReadPos++;
  return value;
}

uint16_t BlockBuffer::Get16() {
  if (ReadPos < DataSize && DataSize - ReadPos >= 2) {
    const uint16_t value = static_cast<uint16_t>(Bytes[ReadPos] | (Bytes[ReadPos + 1] << 8));
    ReadPos += 2;
    return value;
  }
  const uint16_t low = Get8();
  return static_cast<uint16_t>(low | (Get8() << 8));
}

uint32_t BlockBuffer::Get32() {
  if (ReadPos < DataSize && DataSize - ReadPos >= 4) {
    const uint8_t* p = Bytes + ReadPos;
    ReadPos += 4;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
  const uint32_t low = Get16();
  return low | (static_cast<uint32_t>(Get16()) << 16);
}

void BlockBuffer::GetBytes(void* destination, uint32_t n) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  uint32_t available = ReadPos < DataSize ? DataSize - ReadPos : 0;
  if (available > n) available = n;
  if (available > 0) std::memcpy(out, Bytes + ReadPos, available);
  if (available < n) std::memset(out + available, 0, n - available);
  Skip(n);
}

void BlockBuffer::Skip(uint32_t n) {
  // Headers are below 64 KB, so the cursor cannot wrap; it is still kept
  // from doing so, since callers pass sizes taken from the header.
  ReadPos = (n > UINT32_MAX - ReadPos) ? UINT32_MAX : ReadPos + n;
}

uint16_t BlockBuffer::HeaderCrc(bool partial) const {
  if (DataSize < 3) return 0;
  uint32_t end = partial ? ReadPos : DataSize;
  if (end > DataSize) end = DataSize;
  if (end < HEADER_CRC_START) return 0;
  return HeaderCheck(Bytes + HEADER_CRC_START, end - HEADER_CRC_START);
}
