// ArchiveFile: the block reader of the Kiv format.
//
// An archive is the 7-byte signature, the archive header and a chain of
// blocks, each a header (7-byte common header plus type-specific fields) and,
// for some types, a data area right after it. In the module file the archive
// follows the module's own code, so Identify first searches the signature.
// ReadBlock reads one header at the current position, checks it, fills the
// record of its type and sets NextBlock; the caller then reads the block's
// data or calls SkipToNextBlock.
//
// Every size and offset taken from a header is checked before it is used:
// header bytes are parsed from a buffer that holds what was read, and a parse
// past those bytes yields zeros, so a hostile header can never make the
// reader touch memory outside its buffers; a block that would not move the
// reader forward ends the walk as a corrupt header.
//
// With ARCHIVE_ENCRYPTED_HEADERS every block after the archive header is an
// 8-byte salt and the header encrypted in 16-byte units; ReadBlock asks for
// the password (archive/password_source.h) when the settings have none.
#pragma once

#include <cstdint>

#include "archive/byte_array.h"
#include "archive/kiv_format.h"
#include "crypt/key_setup.h"
#include "platform/base_types.h"
#include "platform/file_object.h"
#include "platform/time_record.h"
#include "unpack/unpack_stream.h"

// The in-memory record of a file or service block.
struct FileHeader {
  uint16_t HeaderCrc = 0;
  uint8_t BlockType = 0;
  uint16_t BlockFlags = 0;  // may be changed while parsing
  uint16_t HeaderSize = 0;

  uint32_t PackedSizeLow = 0;
  uint32_t UnpackedSizeLow = 0;
  uint32_t PackedSizeHigh = 0;    // 0 without ENTRY_LARGE
  uint32_t UnpackedSizeHigh = 0;  // 0 without ENTRY_LARGE (0x7FFFFFFF: size unknown)
  // High part * 2^32 + low part. ReadBlock only returns blocks whose
  // PackedSize is not negative; UnpackedSize is negative only for sizes of
  // 2^63 and more, which the copy loop treats as "no limit".
  int64_t PackedSize = 0;
  int64_t UnpackedSize = 0;

  uint8_t HostSystem = 0;
  uint8_t UnpackVersion = 0;
  uint8_t MethodCode = 0;
  uint32_t DataCrc = 0;
  uint32_t DosTime = 0;
  uint32_t Attributes = 0;  // may be normalised
  uint16_t NameLength = 0;

  char EntryName[NAME_SIZE] = {};            // OEM code page
  WideChar EntryNameWide[NAME_SIZE] = {};    // empty when the entry has none
  ByteArray ServiceData;                     // service blocks only
  uint8_t Salt[ENTRY_SALT_SIZE] = {};        // valid with ENTRY_SALT
  TimeRecord ModifiedTime;
  TimeRecord CreatedTime;
  TimeRecord AccessedTime;
  TimeRecord ArchivedTime;

  bool IsDirectory() const { return (BlockFlags & ENTRY_DIRECTORY) == ENTRY_DIRECTORY; }
  bool IsVolumeLabel() const {
    return HostSystem <= HOST_WIN32 && (Attributes & ATTRIBUTE_VOLUME_LABEL) != 0;
  }
};

// The archive header as read last.
struct ArchiveHeaderRecord {
  uint16_t HeaderCrc = 0;
  uint8_t BlockType = BLOCK_ARCHIVE;
  uint16_t BlockFlags = 0;
  uint16_t HeaderSize = ARCHIVE_HEADER_SIZE;
  uint16_t Reserved1 = 0;
  uint32_t Reserved2 = 0;
  uint8_t CryptVersion = 0;
};

// The end block as read last.
struct EndHeaderRecord {
  uint16_t HeaderCrc = 0;
  uint8_t BlockType = 0;
  uint16_t BlockFlags = 0;
  uint16_t HeaderSize = 0;
  uint32_t DataCrc = 0;
  uint16_t VolumeNumber = 0;
};

class ArchiveFile;

// The buffer one block header is read into. DataSize counts the header bytes
// read so far; the parse cursor ReadPos never yields bytes at or beyond
// DataSize: such reads give zeros. With a DecryptState the bytes are read in
// 16-byte units and decrypted in place; bytes decrypted but not yet handed
// out (the padding) stay in the array beyond DataSize.
class BlockBuffer {
 public:
  BlockBuffer(ArchiveFile& archive, DecryptState* keys);
  ~BlockBuffer();
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;

  // Reads the next n header bytes from the archive.
  void ReadHeaderBytes(uint32_t n);
  uint8_t Get8();
  uint16_t Get16();
  uint32_t Get32();
  // Copies n bytes (zeros past the bytes read) and advances.
  void GetBytes(void* destination, uint32_t n);
  // Advances over n bytes without copying them.
  void Skip(uint32_t n);
  // Low 16 bits of the complemented CRC32 from index 2 up to ReadPos
  // (partial) or DataSize (whole); 0 when fewer than 3 bytes were read.
  uint16_t HeaderCrc(bool partial) const;

  uint32_t DataSize = 0;
  uint32_t ReadPos = 0;
  // Bytes in the array: DataSize plus the decrypted padding.
  uint32_t Length = 0;
  const uint8_t* Data() const { return Bytes; }

 private:
  void Grow(uint32_t newLength);

  // Most block headers fit here: no allocation for each block read.
  static constexpr uint32_t INLINE_SIZE = 256;
  uint8_t Inline[INLINE_SIZE];
  uint8_t* Bytes = Inline;
  uint32_t Capacity = INLINE_SIZE;
  ArchiveFile& Archive;
  DecryptState* Keys;
};

class ArchiveFile : public FileObject {
 public:
  // settingsPassword: the run's 128-byte password buffer (CRYPT_PASSWORD_SIZE),
  // which the header password prompt fills; null gives the archive a default
  // empty one of its own.
  explicit ArchiveFile(char* settingsPassword = nullptr);
  // The inherited virtual destructor; closes the file.
  ~ArchiveFile() override;

  // On an opened file at its start: finds the signature, reads the archive
  // header, sets the archive flags and looks ahead for a "CMT" block.
  bool Identify(bool ignoreArchiveHeaderCrc);
  // OpenOrReport, then Identify(false); on failure reports MSG_UNKNOWN_FORMAT
  // and closes the file.
  bool OpenArchive(const char* name, const WideChar* wide);
  // Reads the block header at the current position: the header bytes read
  // (> 0), or 0 when there is no further usable block.
  int32_t ReadBlock();
  // Seeks to NextBlock.
  void SkipToNextBlock();
  // Reads blocks until one of the given type: its ReadBlock result, or 0.
  int32_t FindBlock(uint8_t type);
  // Reads blocks until a service block with exactly this name, or 0.
  int32_t FindService(const char* name);
  // Unpacks the data of the service block just read (CurrentService) into
  // data (sized from the header) or into output; exactly one is given.
  bool ReadServiceData(ByteArray* data, FileObject* output);

  char* Password;  // CRYPT_PASSWORD_SIZE bytes: settings' or OwnPassword
  uint32_t SfxOffset = 0;
  int64_t BlockStart = 0;
  int64_t NextBlock = 0;
  uint8_t LastBlockType = 0;
  uint16_t ComputedHeaderCrc = 0;
  bool BrokenHeader = false;
  bool IsVolume = false;
  // The open volume's number, counted from 0; the volume switch counts it.
  uint16_t VolumeNumber = 0;
  bool IsSolid = false;
  bool HasComment = false;
  bool HeadersEncrypted = false;
  ArchiveHeaderRecord ArchiveHeader;
  FileHeader CurrentFile;
  FileHeader CurrentService;
  EndHeaderRecord EndHeader;
  uint8_t HeaderSalt[HEADER_SALT_SIZE] = {};
  DecryptState HeaderKeys;
  UnpackStream ServiceStream;
  uint8_t MarkerBytes[SIGNATURE_SIZE] = {};
  // Set while Identify looks ahead for a comment block: damaged headers met
  // then are neither reported nor recorded, since the walk that follows reads
  // the same blocks again and reports them once. A wrong header password is
  // still reported there, as it closes the archive.
  bool LookingAhead = false;

 private:
  // Reports a block whose structure cannot be trusted (MSG_FILE_HEADER_CORRUPT
  // with "???", EXITCODE_CRC, BrokenHeader) and gives ReadBlock's 0.
  int32_t CorruptBlock();
  bool SearchSignature();

  char OwnPassword[CRYPT_PASSWORD_SIZE] = {};
};

// Parses the rest of a file or service block from the buffer (positioned
// after the common header) into header, adds its packed size to the archive's
// NextBlock and checks its header CRC. False when the header's own sizes do
// not fit inside it (the fixed fields, the name field or the salt reach past
// HeaderSize): the block cannot be trusted at all and ReadBlock ends the walk.
bool ParseEntryHeader(BlockBuffer& buffer, FileHeader& header, ArchiveFile& archive);

// Entries made on systems without Windows-style attributes (HostSystem 3 and
// up) get 0x10 for a folder and 0x20 otherwise.
void ApplyHostAttributes(FileHeader& header);

// UTF-8 (up to the text's zero byte) to UTF-16 in destination of capacity
// units; stops at the first invalid sequence and always ends with a zero unit.
void DecodeUtf8Name(const char* text, WideChar* destination, size_t capacity);

// The compact Unicode encoding of names: a high byte and 2-bit commands that
// rebuild each UTF-16 unit, often from the 8-bit name. name holds nameSize
// bytes (the name field as taken); the encoded bytes follow in encoded. Any
// byte asked for beyond nameSize or encodedCount reads as 0, so no run ever
// reads outside the two. The result ends with a zero unit within capacity.
void DecodeUnicodeName(const uint8_t* name, size_t nameSize, const uint8_t* encoded,
                       size_t encodedCount, WideChar* destination, size_t capacity);
