// ArchiveWriter: writes a Kiv archive, optionally behind an SFX module.
//
// An archive is the signature, the archive header, the "CMT" comment block
// (the installer's script) right after it where the reader looks for it,
// one file block per file or folder with its data area, the "SUM"
// integrity record and the end block.
//
// Split into volumes, every volume is such an archive of its own, at most
// VolumeSize archive bytes long: a file's data that does not fit goes on in
// the next volume under a header of its own (ENTRY_CONTINUES here,
// ENTRY_CONTINUED there, each part's DataCrc the CRC of its stored bytes,
// the last part's the whole file's), every volume ends with its own
// integrity record and an end block that numbers it and says whether one
// follows. The first volume is the output (behind the module); the others
// are named as the module looks for them (NextVolumeName), beside it.
// The writer lays each entry header down before its data with the sizes and
// the CRC still unknown, streams the data, and then rewrites the header in
// place: the header's length is fixed by its name and flags, which are known
// before the first byte of data, so the patch never moves anything.
//
// Entries are stored, or packed by a pluggable EntryEncoder (entry_encoder.h);
// a packed entry that does not come out smaller than its data is rewritten
// stored, except in a solid archive, where every entry must go through the
// encoder to keep its stream whole.
//
// With a password every file's data is encrypted (pack/archive_encryption.h:
// a salt of its own, ENTRY_ENCRYPTED and ENTRY_SALT, padded to 16 bytes);
// with encrypted headers every block after the archive header is stored as
// a salt and the encrypted, padded header, and the comment's data is
// encrypted too, so that nothing but the archive header is left in clear.
// Folders carry no data and are not marked encrypted: the module would ask
// for the password before it knows that there is nothing to decrypt.
//
// Failures are returned as false with a message (the module's texts where it
// has one) and the module's exit code for that kind of failure; an archive
// that was not finished is deleted when the writer is destroyed, and a file
// already at the output's name stays as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/kiv_format.h"
#include "pack/archive_encryption.h"
#include "pack/entry_encoder.h"
#include "platform/base_types.h"

// The bytes of one entry, read front to back, once more for the stored
// fall-back.
class DataSource {
 public:
  virtual ~DataSource() = default;
  // Reads up to size bytes: the count read, 0 at the end, -1 on a failure.
  virtual int64_t Read(uint8_t* buffer, size_t size) = 0;
  // Goes back to the first byte; false when that is not possible.
  virtual bool Rewind() = 0;
};

// A file on disk, opened on first use.
class FileSource : public DataSource {
 public:
  explicit FileSource(std::string path) : Path(std::move(path)) {}
  ~FileSource() override;
  bool Open();
  int64_t Read(uint8_t* buffer, size_t size) override;
  bool Rewind() override;
  const std::string Path;

 private:
  std::FILE* File = nullptr;
};

// Bytes in memory (tests, comments).
class MemorySource : public DataSource {
 public:
  MemorySource(const void* data, size_t size) : Data(static_cast<const uint8_t*>(data)), Size(size) {}
  int64_t Read(uint8_t* buffer, size_t size) override;
  bool Rewind() override {
    Position = 0;
    return true;
  }

 private:
  const uint8_t* Data;
  size_t Size;
  size_t Position = 0;
};

// One entry as the writer takes it.
struct PackEntry {
  // The name inside the archive, in the system's 8-bit code page (UTF-8 on
  // POSIX), with "\" or "/" between its parts; stored with "\".
  std::string Name;
  bool IsFolder = false;
  uint64_t Size = 0;                // files: the bytes the source will give
  FileTimeValue ModifiedTime = 0;   // UTC; 0 stores 1980-01-01 00:00:00
  uint8_t HostSystem = HOST_UNIX;
  uint32_t Attributes = 0;          // Unix mode (type and permission bits) for HOST_UNIX
};

struct ArchiveOptions {
  EntryEncoder* Encoder = nullptr;  // null: every entry is stored
  bool Solid = false;               // with an encoder: one continuous packed stream
  // With Solid: the bytes of all files, when known, for encoders that size
  // a model by the data (EntryEncoder::ExpectStreamSize).
  uint64_t SolidSize = 0;
  // Encryption. Password: 8-bit text of 1 to 127 bytes, or null for none.
  // The writer keeps only the pointer (no copy of the secret), so the text
  // must stay valid until Finish.
  const char* Password = nullptr;
  bool EncryptHeaders = false;      // with a password: the block headers too
  // The key set-up's version, 29 or 36: encrypted entries record it as their
  // unpack version (the decoder reads both alike) and encrypted headers as
  // the archive's CryptVersion (absent for 29).
  uint8_t CryptVersion = UNPACK_VERSION_36;
  // The integrity record before the end block, which the module checks
  // before it writes anything.
  bool IntegrityRecord = true;
  // Volumes: 0 writes one archive; otherwise no volume holds more archive
  // bytes than this (the first also carries the module ahead of them).
  uint64_t VolumeSize = 0;
  // Volumes named by their extension (.k00, .k01, ...) instead of a number
  // inside the name (.part2.kiv, ...).
  bool OldNumbering = false;
};

// The smallest volume size: room for the archive header, an entry header
// with the longest name, encrypted, and the closing blocks.
constexpr uint64_t MIN_VOLUME_SIZE = 4096;

// The fields of a file or service block header, as the writer sets them.
struct EntryHeaderFields {
  uint8_t BlockType = BLOCK_FILE;
  uint16_t Flags = 0;               // ENTRY_LARGE decides whether the high size halves are written
  uint64_t PackedSize = 0;
  uint64_t UnpackedSize = 0;
  uint8_t HostSystem = HOST_UNIX;
  uint32_t DataCrc = 0;
  uint32_t DosTime = 0;
  uint8_t UnpackVersion = UNPACK_VERSION_29;
  uint8_t MethodCode = METHOD_STORE;
  uint32_t Attributes = 0;
  std::vector<uint8_t> NameField;
  uint8_t Salt[ENTRY_SALT_SIZE] = {};  // written with ENTRY_SALT
  std::vector<uint8_t> ExtTime;     // written with ENTRY_EXTENDED_TIME
};

// The header bytes, CRC and HeaderSize included.
std::vector<uint8_t> BuildEntryHeader(const EntryHeaderFields& fields);
// The 13-byte archive header with these flags; 14 bytes with
// ARCHIVE_CRYPT_VERSION, which adds the cryptVersion byte.
std::vector<uint8_t> BuildArchiveHeader(uint16_t flags, uint8_t cryptVersion = 0);
// The end block: 7 bytes, 9 with END_VOLUME_NUMBER, which adds the number.
std::vector<uint8_t> BuildEndBlock(uint16_t flags, uint16_t volumeNumber = 0);

// Makes the name field of name: the OEM name, and when the name is not plain
// printable ASCII also a zero byte and the compact Unicode form (unicode set
// true). "/" becomes "\". False with a message when the name cannot be
// stored so that the module gives it back: empty, longer than the module's
// 1023-character names, or not valid text in the system code page.
bool MakeNameField(const std::string& name, std::vector<uint8_t>& field, bool& unicode, std::string& error);

// Whether bytes are a Windows executable that carries a signature (a
// certificate table in its data directories).
bool IsSignedPortableExecutable(const std::vector<uint8_t>& bytes);

// The DOS time of a UTC time in local time, and the extended time field that
// carries what DOS time loses (the odd second and the 100-ns remainder);
// extTime is left empty when DOS time says it all. Years outside 1980..2107
// are clamped to the first or last DOS time.
void EncodeModifiedTime(FileTimeValue utc, uint32_t& dosTime, std::vector<uint8_t>& extTime);

// An entry's data packed away from the writer by an encoder of its own (on
// another thread): what the writer would have packed itself, held in memory
// until the entry's turn comes. In a solid archive the encoder packs a
// whole group of entries in turn, as the writer would.
struct PrepackedData {
  bool Solid = false;  // packed as continuing the stream of the entry before
  bool ReadFailed = false;
  bool EncoderOk = true;
  uint64_t Unpacked = 0;
  uint32_t Crc = 0xFFFFFFFFu;  // running CRC, not yet inverted
  std::vector<uint8_t> Packed;
};

// Packs up to limit bytes of source with encoder as one entry, continuing
// the encoder's last one with solid. It uses no writer, so any thread may
// run it; the same encoder type gives the same bytes as the writer's own
// packing.
void PrepackEntry(EntryEncoder& encoder, DataSource& source, uint64_t limit, bool solid, PrepackedData& result);

class ArchiveWriter {
 public:
  ArchiveWriter() = default;
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;
  // An archive not finished is closed and deleted.
  ~ArchiveWriter();

  // Creates the output. It is written as WorkingPath() and takes the name
  // path only in Finish, so a failed run never destroys an older file of
  // that name. Each volume has such a working file: its final name with
  // WORK_SUFFIX.
  static constexpr const char* WORK_SUFFIX = ".ostrel-part";
  bool Create(const std::string& path);
  // Copies a module to the front of the output, before Begin. Refused when
  // the archive would start beyond the range the module searches, when
  // the module itself contains the signature (the module would find that
  // first and take it for its archive), or when the module is signed.
  bool AppendModule(const std::string& modulePath);
  // Puts a translation block (pack/translation_block.h) behind the module,
  // before Begin. Refused when the module would not find it: the module
  // already holds the marker, or the block starts beyond the module's
  // search or pushes the archive beyond it.
  bool AppendTranslationBlock(const std::string& block);
  // Writes the signature and the archive header.
  bool Begin(const ArchiveOptions& options);
  // The comment ("CMT" block): text in the system's code page, stored as
  // given when it is plain ASCII (or not valid text), else as UTF-16; only
  // directly after Begin, since the module looks for it only there. An
  // empty text writes nothing.
  bool AddComment(const std::string& text);
  bool AddFolder(const PackEntry& entry);
  bool AddFile(const PackEntry& entry, DataSource& source);
  // The same with the data packed ahead: the source is read again only
  // when the entry falls back to storing.
  bool AddFile(const PackEntry& entry, DataSource& source, const PrepackedData& prepacked);
  // Solid archives: the next packed entry starts a stream of its own, of
  // the given bytes in all, rather than continuing the one before. Groups
  // of entries packed so can be packed (and are decoded) independently.
  void StartSolidGroup(uint64_t bytes);
  // Writes the end block and closes the file; with volumes, every volume
  // takes its name here.
  bool Finish();
  // The volumes written, the output first (one name without volumes).
  const std::vector<std::string>& VolumeNames() const { return FinalNames; }

  // What the last AddFile stored: its method code (METHOD_STORE when the
  // data went in as it was) and the bytes its data area takes.
  uint8_t LastMethodCode() const { return LastMethod; }
  uint64_t LastPackedSize() const { return LastPacked; }

  const std::string& Error() const { return ErrorText; }
  int ExitCode() const { return ErrorCode; }
  // Problems that did not stop the archive (a file that shrank while read).
  const std::vector<std::string>& Warnings() const { return WarningTexts; }
  uint64_t ArchiveOffset() const { return SignatureOffset; }
  const std::string& OutputPath() const { return Path; }
  const std::string& WorkingPath() const { return WorkPath; }

 private:
  bool Fail(int exitCode, std::string text);
  bool FailWrite();
  bool Write(const void* data, size_t size);
  bool SeekTo(uint64_t offset);
  bool PrepareEntry(const PackEntry& entry, EntryHeaderFields& fields);
  // Block headers go out in clear or, with encrypted headers, as salt and
  // encrypted header; HeaderRoom is what one of size bytes takes in the file.
  size_t HeaderRoom(size_t size) const;
  bool WriteBlockHeader(const std::vector<uint8_t>& header);
  EntryHeaderFields ServiceFields(const char* name, size_t size) const;
  bool WriteServiceBlock(const char* name, const void* data, size_t size, uint32_t attributes = 0);
  bool WriteIntegrityRecord();
  // Volumes. VolumeRoom is what the current volume still takes before its
  // closing blocks; MakeRoom starts the next volume when fewer than size
  // bytes are left; CutVolume ends the part of the entry being written and
  // goes on with its next part in the next volume.
  uint64_t VolumeRoom();
  size_t ClosingRoom() const;
  bool MakeRoom(uint64_t size);
  bool EndVolume(bool last);
  bool OpenWorkFile();
  bool StartVolume();
  bool CutVolume();
  bool PatchPartHeader(uint16_t extraFlags, uint64_t unpacked, uint32_t crc);
  // Entry bytes to the file, cut where the volume is full.
  bool WriteEntryBytes(const uint8_t* data, size_t size);
  // An entry's data area: StartData begins it (encrypted with salt, in clear
  // for null), WriteData adds bytes, FinishData writes what the cipher still
  // holds. DataWritten counts the bytes the area takes in the file.
  void StartData(const uint8_t* salt);
  bool WriteData(const void* data, size_t size);
  bool FinishData();
  // Copies the source to the output as it is; counts and CRCs what it copied.
  bool CopyStored(DataSource& source, uint64_t limit, uint64_t& copied, uint32_t& crc, const char* name);
  // Packs the source; packed counts the encoder's bytes (before padding).
  bool EncodePacked(DataSource& source, uint64_t limit, uint64_t& unpacked, uint64_t& packed, uint32_t& crc,
                    bool solid, const char* name);
  bool WritePrepacked(const PrepackedData& prepacked, uint64_t& unpacked, uint64_t& packed, uint32_t& crc,
                      const char* name);
  bool AddFileData(const PackEntry& entry, DataSource& source, const PrepackedData* prepacked);

  std::string Path;
  std::string WorkPath;
  std::FILE* File = nullptr;
  bool Finished = false;
  bool Begun = false;
  bool EntryWritten = false;
  bool AnyPackedEntry = false;
  ArchiveOptions Options;
  uint64_t SignatureOffset = 0;
  std::string ErrorText;
  int ErrorCode = 0;
  std::vector<std::string> WarningTexts;
  std::vector<uint8_t> Buffer;
  std::vector<uint8_t> Packed;
  CbcStreamEncryptor DataCipher;
  bool DataEncrypted = false;
  uint64_t DataWritten = 0;
  std::vector<uint8_t> Sealed;        // encrypted bytes on their way to the file
  std::vector<uint8_t> SealedHeader;  // an encrypted header on its way
  uint16_t ArchiveFlags = 0;          // of the first volume's archive header
  uint16_t VolumeNumber = 0;          // of the volume being written
  std::vector<std::string> FinishedWork;  // volumes written, under their working names
  std::vector<std::string> FinalNames;    // and the names they take
  // The file entry whose data is on its way: its header as it will be
  // written, where its current part's header and data begin, the CRC of
  // the part's stored bytes, and whether it went on into a later volume.
  bool PartOpen = false;
  EntryHeaderFields PartFields;
  uint64_t PartHeaderStart = 0;
  uint64_t PartDataStart = 0;
  uint32_t PartCrc = 0xFFFFFFFFu;
  bool PartsSpanned = false;
  uint8_t LastMethod = METHOD_STORE;
  uint64_t LastPacked = 0;
};
