// A writer of raw Kiv blocks for crafted test archives.
//
// The archive writer of ostrel-pack only ever makes well-formed archives; the
// reader's tests need the other kind too: a wrong header CRC, a HeaderSize that
// lies, 64-bit sizes that point past the end, names in each of their three
// forms, unknown block types, a comment block in the wrong place. This writer
// lays every field down exactly as given and computes only what the caller
// leaves unset (CRC, HeaderSize, NameLength, sizes and the data CRC of stored
// data), so a test states the one field it breaks and nothing else.
//
// The writer follows the fields' presence rules the way the reader parses
// them: the high size fields are written when the flags carry ENTRY_LARGE, the
// salt with ENTRY_SALT, the extended time with ENTRY_EXTENDED_TIME. Flags are
// never added behind the caller's back, except by the helpers whose purpose
// is to set a field together with its flag (SetNameUtf8, SetLargeSizes, ...).
//
// Typical use:
//   KivWriter w;
//   w.Marker();
//   w.Archive(KivArchiveBlock());
//   w.Entry(KivStoredFile("docs\\a.txt", "hello"));
//   w.End(KivEndBlock());
//   w.Save(path);
//
// Everything here is test code: it is built into the test support library of
// both trees and uses the standard library freely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/kiv_format.h"

using KivBytes = std::vector<uint8_t>;

// What every block header may override. Unset fields are computed: HeaderCrc
// over the bytes written from offset 2 (see each block for the range),
// HeaderSize as the number of header bytes written. An overridden HeaderSize
// changes only the field's value; the bytes written stay the ones built, so a
// test can make the reader read into the data area or stop short of a field.
struct KivHeaderFields {
  std::optional<uint16_t> HeaderCrc;
  bool BadCrc = false;                 // write the computed CRC with all bits flipped
  std::optional<uint16_t> HeaderSize;
  KivBytes Extra;                      // bytes after the last field, inside the header
};

// The archive header (BLOCK_ARCHIVE). CryptVersion is written when Flags carry
// ARCHIVE_CRYPT_VERSION. With ARCHIVE_OLD_COMMENT the CRC covers only the first
// 13 bytes, as the reader checks it; put the embedded old-layout comment block
// (KivOldCommentBlock) into Extra.
struct KivArchiveBlock : KivHeaderFields {
  uint16_t Flags = 0;
  uint16_t Reserved1 = 0;
  uint32_t Reserved2 = 0;
  uint8_t CryptVersion = 0;
};

// One time of the extended time field. For the modification time the base is
// the header's DosTime and BaseDosTime is not written.
struct KivExtTime {
  bool Present = false;
  bool PlusOneSecond = false;  // flag 0x4: one second added to the base
  uint32_t BaseDosTime = 0;
  uint32_t Remainder = 0;      // 24-bit count of 100-ns units
  int RemainderBytes = 0;      // 0..3: how many of its most significant bytes are stored
};

// A file block (BLOCK_FILE) or service block (BLOCK_SERVICE) with its data area.
struct KivEntryBlock : KivHeaderFields {
  uint8_t BlockType = BLOCK_FILE;
  uint16_t Flags = 0;
  std::optional<uint64_t> PackedSize;    // default: Data.size()
  std::optional<uint64_t> UnpackedSize;  // default: Data.size()
  uint8_t HostSystem = HOST_WIN32;
  std::optional<uint32_t> DataCrc;       // default: CRC32 of Data (right for stored data)
  uint32_t DosTime = 0x58EF6D7Du;        // 2024-07-15 13:43:58
  uint8_t UnpackVersion = UNPACK_VERSION_29;
  uint8_t MethodCode = METHOD_STORE;
  std::optional<uint16_t> NameLength;    // default: NameField.size()
  uint32_t Attributes = ATTRIBUTE_ARCHIVE;
  KivBytes NameField;
  KivBytes ServiceData;                  // service blocks: between name and salt
  uint8_t Salt[8] = {};                  // written with ENTRY_SALT
  KivBytes ExtTime;                      // the raw extended time field, written with ENTRY_EXTENDED_TIME
  KivBytes Data;                         // the data area that follows the header

  // Name helpers; each sets or clears ENTRY_UNICODE_NAME to match the form.
  void SetName(const std::string& name8);                 // 8-bit only
  void SetNameUtf8(const std::string& utf8);              // UTF-8 field without a zero byte
  // The 8-bit name, a zero byte and the compact encoding of wide, made by a
  // plain encoder (no copy runs). For crafted command sequences use
  // SetNameCompactRaw with KivCompactName.
  void SetNameCompact(const std::string& name8, const std::u16string& wide);
  void SetNameCompactRaw(const std::string& name8, const KivBytes& encoded);
  // Sets ENTRY_LARGE and both 64-bit sizes.
  void SetLargeSizes(uint64_t packed, uint64_t unpacked);
  // Sets ENTRY_EXTENDED_TIME and the field from four times (modification,
  // creation, access, archiving).
  void SetExtTime(const KivExtTime& modified, const KivExtTime& created = KivExtTime(),
                  const KivExtTime& accessed = KivExtTime(), const KivExtTime& archived = KivExtTime());
  // Marks the entry as a folder (the three ENTRY_DIRECTORY bits, attribute 0x10).
  void MakeFolder();
};

// The end block (BLOCK_END): DataCrc with END_DATA_CRC, VolumeNumber with
// END_VOLUME_NUMBER.
struct KivEndBlock : KivHeaderFields {
  uint16_t Flags = 0;
  uint32_t DataCrc = 0;
  uint16_t VolumeNumber = 0;
};

// Any block: the common header, then (with BLOCK_HAS_DATA in Flags) the
// 32-bit data size, then Body, then the data area Data. The CRC covers all
// header bytes written.
struct KivRawBlock : KivHeaderFields {
  uint8_t BlockType = 0x77;
  uint16_t Flags = 0;
  std::optional<uint32_t> DataSize;  // default: Data.size()
  KivBytes Body;
  KivBytes Data;
};

// Builds the compact Unicode encoding command by command, so that a test
// spells out the commands it means: a high byte, then 2-bit commands packed
// four to a flag byte, each followed by its operands.
class KivCompactName {
 public:
  explicit KivCompactName(uint8_t highByte);
  KivCompactName& Low(uint8_t low);                 // command 0: unit = low
  KivCompactName& WithHigh(uint8_t low);            // command 1: unit = low + high byte << 8
  KivCompactName& Unit(uint16_t unit);              // command 2: the unit in two bytes
  KivCompactName& Copy(int count);                  // command 3: copy 2..129 bytes of the 8-bit name
  KivCompactName& CopyCorrected(int count, uint8_t correction);  // command 3 with 0x80: name byte + correction, with the high byte
  // Appends a byte as it is (for truncated or malformed streams).
  KivCompactName& RawByte(uint8_t byte);
  const KivBytes& Bytes() const { return Encoded; }

 private:
  void Command(int command);
  KivBytes Encoded;
  size_t FlagIndex = 0;
  int FlagBits = 0;
};

// Encrypts one header in place: the 8-byte salt written before it, the
// header padded with zero bytes to a multiple of 16.
using KivHeaderCipher = std::function<void(const uint8_t salt[8], uint8_t* data, size_t size)>;

class KivWriter {
 public:
  KivBytes Bytes;

  // Each writing call returns the offset at which its block begins.
  size_t Raw(const void* data, size_t size);
  size_t Raw(const KivBytes& data) { return Raw(data.data(), data.size()); }
  size_t Raw(const std::string& data) { return Raw(data.data(), data.size()); }
  size_t Fill(size_t count, uint8_t byte);  // a stand-in module, padding
  size_t Marker();
  size_t Archive(const KivArchiveBlock& block);
  size_t Entry(const KivEntryBlock& block);
  size_t End(const KivEndBlock& block);
  size_t Block(const KivRawBlock& block);

  // From now on every header is written encrypted: the salt, then the header
  // padded to 16 and passed to the cipher. Call it after Archive().
  void EncryptHeaders(const KivHeaderCipher& cipher, const uint8_t salt[8]);

  size_t Size() const { return Bytes.size(); }
  // Overwrites bytes already written (to damage a data area, say).
  void Patch(size_t offset, const void* data, size_t size);
  bool Save(const std::string& path) const;

 private:
  size_t WriteHeader(KivBytes header, const KivBytes& data);
  KivHeaderCipher Cipher;
  uint8_t Salt[8] = {};
};

// Header bytes for the fields as given (no data area). The CRC and the size
// follow the rules above; used by KivWriter and by tests that compare bytes.
KivBytes KivArchiveHeaderBytes(const KivArchiveBlock& block);
KivBytes KivEntryHeaderBytes(const KivEntryBlock& block);

// Ready-made entries.
KivEntryBlock KivStoredFile(const std::string& name8, const std::string& content);
KivEntryBlock KivFolder(const std::string& name8);
// A "CMT" service block holding text stored; with utf16 the text is taken as
// UTF-8 and stored as UTF-16LE with attribute bit 0.
KivEntryBlock KivComment(const std::string& text, bool utf16 = false);
// A service block of the given name and stored data.
KivEntryBlock KivService(const std::string& name, const std::string& content);
// An "STM" block: the stream's name in its service data (UTF-16LE, the
// text taken as UTF-8), its content stored.
KivEntryBlock KivStream(const std::string& streamName, const std::string& content);
// A BLOCK_OLD_COMMENT block: common header, six opaque header bytes, the text.
KivBytes KivOldCommentBlock(const std::string& text);
// The extended time field as bytes (also used by SetExtTime).
KivBytes KivEncodeExtTime(const KivExtTime times[4]);
// The plain compact encoding of wide (one command per unit, no runs).
KivBytes KivEncodeCompactPlain(const std::u16string& wide);
// UTF-8 text to UTF-16 (for building names in tests).
std::u16string KivUtf16(const std::string& utf8);
// Little-endian field writers.
void KivPut16(KivBytes& out, uint16_t value);
void KivPut32(KivBytes& out, uint32_t value);
