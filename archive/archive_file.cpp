// ArchiveFile: locating the archive in the module file and reading its block
// headers one at a time.
#include "archive/archive_file.h"

#include <cstdlib>
#include <cstring>

#include "report/error_reporter.h"
#include "archive/password_source.h"
#include "crypt/secure_zero.h"

namespace {

// Adds a non-negative amount to a block position. A sum that would pass the
// largest file offset makes the position -1, which the "block does not
// advance" check then rejects: such a size cannot describe a real file.
void AdvancePosition(int64_t& position, uint64_t amount) {
  int64_t sum = 0;
  if (amount > static_cast<uint64_t>(INT64_MAX) ||
      __builtin_add_overflow(position, static_cast<int64_t>(amount), &sum)) {
    position = -1;
    return;
  }
  position = sum;
}

}  // namespace

// Block headers come in two small reads each, with a seek and a position
// query around every entry: read through a buffer, they cost no system
// call of their own.
ArchiveFile::ArchiveFile(char* settingsPassword)
    : Password(settingsPassword != nullptr ? settingsPassword : OwnPassword) {
  ReadAhead = true;
}

// Defined here so that the class's virtual table lives in this library,
// built without run-time type information like the rest of the module.
// A header password asked for by an archive without settings of its own
// (the comment reader's) must not outlive the object in memory.
ArchiveFile::~ArchiveFile() { SecureZero(OwnPassword, sizeof OwnPassword); }

int32_t ArchiveFile::CorruptBlock() {
  if (!LookingAhead) {
    ReportError(LoadMessage(MSG_FILE_HEADER_CORRUPT), "???");
    BrokenHeader = true;
    SetExitCode(EXITCODE_CRC);
  }
  return 0;
}

// Whether the seven bytes at p are the signature, compared without the
// module ever holding them in a row (see archive/kiv_format.h).
static bool IsSignatureAt(const uint8_t* p) {
  if (p[0] != SIGNATURE_FIRST) return false;
  for (int k = 0; k < SIGNATURE_SIZE - 1; k++)
    if (static_cast<uint8_t>(~p[1 + k]) != SIGNATURE_REST_INVERTED[k]) return false;
  return true;
}

// The module's code comes before the archive, so the signature is searched
// in one read of the file's start. The 7 bytes already read take part in the
// search, so a signature at offsets 1 to 6 is found too; the last offset at
// which a signature can start stays SIGNATURE_SEARCH_LIMIT.
bool ArchiveFile::SearchSignature() {
  const uint32_t readSize = SIGNATURE_SEARCH_LIMIT;
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(SIGNATURE_SIZE + readSize));
  if (buffer == nullptr) ReportMemoryError();
  std::memcpy(buffer, MarkerBytes, SIGNATURE_SIZE);
  const int32_t got = Read(buffer + SIGNATURE_SIZE, readSize);
  const uint32_t total = SIGNATURE_SIZE + (got > 0 ? static_cast<uint32_t>(got) : 0);
  bool found = false;
  for (uint32_t i = 1; i + SIGNATURE_SIZE <= total; i++) {
    if (!IsSignatureAt(buffer + i)) continue;
    SfxOffset = i;
    found = true;
    break;
  }
  std::free(buffer);
  if (!found) return false;
  Seek(SfxOffset, FILE_BEGIN);
  return Read(MarkerBytes, SIGNATURE_SIZE) == SIGNATURE_SIZE;
}

bool ArchiveFile::Identify(bool ignoreArchiveHeaderCrc) {
  HeadersEncrypted = false;
  if (Read(MarkerBytes, SIGNATURE_SIZE) < SIGNATURE_SIZE) return false;
  SfxOffset = 0;
  if (!IsSignatureAt(MarkerBytes) && !SearchSignature()) return false;

  const int32_t read = ReadBlock();
  // A signature not followed by an archive header is no archive: there is
  // no header whose check could be ignored, and the flags would be guesses.
  if (read == 0 || LastBlockType != BLOCK_ARCHIVE) {
    if (read != 0) ReportError(LoadMessage(MSG_ARCHIVE_HEADER_CORRUPT));
    return false;
  }
  SkipToNextBlock();
  if (ComputedHeaderCrc != ArchiveHeader.HeaderCrc) {
    ReportError(LoadMessage(MSG_ARCHIVE_HEADER_CORRUPT));
    if (!ignoreArchiveHeaderCrc) return false;
  }

  const uint16_t flags = ArchiveHeader.BlockFlags;
  IsVolume = (flags & ARCHIVE_VOLUME) != 0;
  IsSolid = (flags & ARCHIVE_SOLID) != 0;
  HasComment = (flags & ARCHIVE_OLD_COMMENT) != 0;
  HeadersEncrypted = (flags & ARCHIVE_ENCRYPTED_HEADERS) != 0;

  if (ArchiveHeader.CryptVersion > MAX_CRYPT_VERSION) {
    SetExitCode(EXITCODE_WARNING);
    return false;
  }

  // Look ahead over the service blocks right after the archive header for a
  // comment; the caller finds the file where the archive header ended. Every
  // block read here is read again by whoever walks the archive, so damage
  // found here is left for that walk to report once.
  const int64_t savedStart = BlockStart;
  const int64_t savedNext = NextBlock;
  {
    PositionGuard guard(*this);
    LookingAhead = true;
    for (;;) {
      if (ReadBlock() == 0 || LastBlockType != BLOCK_SERVICE) break;
      if (std::strcmp(CurrentService.EntryName, SERVICE_COMMENT) == 0) HasComment = true;
      SkipToNextBlock();
    }
    LookingAhead = false;
  }
  BlockStart = savedStart;
  NextBlock = savedNext;
  return true;
}

bool ArchiveFile::OpenArchive(const char* name, const WideChar* wide) {
  if (!OpenOrReport(name, wide)) return false;
  if (!Identify(false)) {
    ReportError(LoadMessage(MSG_UNKNOWN_FORMAT));
    Close();
    return false;
  }
  return true;
}

int32_t ArchiveFile::ReadBlock() {
  // A file that was closed (a wrong header password closes it) has no
  // further blocks; asking the system for its position would be fatal.
  if (!IsOpen()) return 0;
  BlockStart = static_cast<int64_t>(GetPosition());
  const bool encrypted =
      HeadersEncrypted && BlockStart >= static_cast<int64_t>(SfxOffset) + ENCRYPTED_HEADERS_START;

  if (encrypted) {
    if (Read(HeaderSalt, HEADER_SALT_SIZE) < HEADER_SALT_SIZE) return 0;
    if (Password[0] == 0) {
      const bool given = GetArchivePassword(Name, Password, CRYPT_PASSWORD_SIZE);
      Password[CRYPT_PASSWORD_SIZE - 1] = 0;
      if (!given || Password[0] == 0) {
        Close();
        TerminateWithCode(EXITCODE_USER_BREAK);
      }
    }
    SetupKey(HeaderKeys, Password, HeaderSalt, ArchiveHeader.CryptVersion >= UNPACK_VERSION_36, false);
  }
  BlockBuffer buffer(*this, encrypted ? &HeaderKeys : nullptr);

  buffer.ReadHeaderBytes(COMMON_HEADER_SIZE);
  if (buffer.DataSize == 0) {
    // Nothing at all here: the quiet end of the archive, unless this block
    // or the one the previous block announced lies past the file's end.
    const int64_t length = static_cast<int64_t>(GetLength());
    if ((BlockStart > length || NextBlock > length) && !LookingAhead) {
      ReportError(LoadMessage(MSG_UNEXPECTED_END));
      SetExitCode(EXITCODE_WARNING);
    }
    return 0;
  }

  const uint16_t headerCrc = buffer.Get16();
  const uint8_t blockType = buffer.Get8();
  const uint16_t blockFlags = buffer.Get16();
  const uint16_t headerSize = buffer.Get16();
  if (headerSize < COMMON_HEADER_SIZE) return CorruptBlock();

  const bool shortHeader = blockType == BLOCK_OLD_COMMENT ||
                           (blockType == BLOCK_ARCHIVE && (blockFlags & ARCHIVE_OLD_COMMENT) != 0);
  buffer.ReadHeaderBytes(shortHeader ? OLD_COMMENT_HEADER_SIZE - COMMON_HEADER_SIZE
                                     : headerSize - COMMON_HEADER_SIZE);
  NextBlock = BlockStart + headerSize;

  switch (blockType) {
    case BLOCK_ARCHIVE:
      ArchiveHeader.HeaderCrc = headerCrc;
      ArchiveHeader.BlockType = blockType;
      ArchiveHeader.BlockFlags = blockFlags;
      ArchiveHeader.HeaderSize = headerSize;
      ArchiveHeader.Reserved1 = buffer.Get16();
      ArchiveHeader.Reserved2 = buffer.Get32();
      ArchiveHeader.CryptVersion = (blockFlags & ARCHIVE_CRYPT_VERSION) ? buffer.Get8() : 0;
      break;
    case BLOCK_FILE:
    case BLOCK_SERVICE: {
      FileHeader& header = blockType == BLOCK_FILE ? CurrentFile : CurrentService;
      header.HeaderCrc = headerCrc;
      header.BlockType = blockType;
      header.BlockFlags = blockFlags;
      header.HeaderSize = headerSize;
      if (!ParseEntryHeader(buffer, header, *this)) return CorruptBlock();
      break;
    }
    case BLOCK_END:
      EndHeader.HeaderCrc = headerCrc;
      EndHeader.BlockType = blockType;
      EndHeader.BlockFlags = blockFlags;
      EndHeader.HeaderSize = headerSize;
      EndHeader.DataCrc = (blockFlags & END_DATA_CRC) ? buffer.Get32() : 0;
      EndHeader.VolumeNumber = (blockFlags & END_VOLUME_NUMBER) ? buffer.Get16() : 0;
      break;
    default:
      if (blockFlags & BLOCK_HAS_DATA) AdvancePosition(NextBlock, buffer.Get32());
      break;
  }

  ComputedHeaderCrc = buffer.HeaderCrc(false);
  LastBlockType = blockType;

  if (encrypted) {
    AdvancePosition(NextBlock, HEADER_SALT_SIZE + (buffer.Length - buffer.DataSize));
    if (ComputedHeaderCrc != headerCrc) {
      bool accepted = false;
      if (blockType == BLOCK_END && (blockFlags & END_RESERVED_SPACE) != 0) {
        // An end block written into reserved space may end in zeros that
        // were never encrypted; that is not damage.
        PositionGuard guard(*this);
        Seek(-END_RESERVED_CHECK, FILE_CURRENT);
        accepted = true;
        for (int i = 0; i < END_RESERVED_CHECK; i++)
          if (ReadByte() != 0) accepted = false;
      }
      if (!accepted) {
        ReportError(LoadMessage(MSG_CRC_FAILED_ENCRYPTED), Name);
        Close();
        BrokenHeader = true;
        SetExitCode(EXITCODE_CRC);
        return 0;
      }
    }
  }

  if (NextBlock <= BlockStart) return CorruptBlock();
  return static_cast<int32_t>(buffer.DataSize);
}

void ArchiveFile::SkipToNextBlock() {
  // A size from a damaged header can point further than the system lets a
  // file position go. Such a block lies past the end anyway: the reader goes
  // to the end, and the next ReadBlock reports the unexpected end (NextBlock
  // keeps the offset that was promised).
  if (!TrySeek(NextBlock, FILE_BEGIN)) Seek(0, FILE_END);
}

int32_t ArchiveFile::FindBlock(uint8_t type) {
  for (uint32_t count = 0;; count++) {
    const int32_t read = ReadBlock();
    if (read == 0) return 0;
    if (type != BLOCK_END && LastBlockType == BLOCK_END) return 0;
    if ((count & 0x7F) == 0x7F) KeepAlivePoll();
    if (LastBlockType == type) return read;
    SkipToNextBlock();
  }
}

int32_t ArchiveFile::FindService(const char* name) {
  for (;;) {
    const int32_t read = ReadBlock();
    if (read == 0 || LastBlockType == BLOCK_END) return 0;
    if (LastBlockType == BLOCK_SERVICE && std::strcmp(CurrentService.EntryName, name) == 0) return read;
    SkipToNextBlock();
  }
}
