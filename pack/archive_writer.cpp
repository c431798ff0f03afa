// The archive writer; see archive_writer.h for the layout it produces.
#include "pack/archive_writer.h"

#include "archive/kiv_signature.h"
#include "platform/translation_key.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <string>

#include "report/error_reporter.h"
#include "crypt/key_setup.h"
#include "extract/volume_switch.h"
#include "pack/unicode_name_encoder.h"
#include "platform/charset.h"
#include "platform/crc32.h"
#include "platform/time_record.h"

namespace {

// Data moves through one buffer of this size.
constexpr size_t COPY_BUFFER_SIZE = 1 << 20;
// Without ENTRY_LARGE the reader takes an unpacked size of 0xFFFFFFFF as
// "unknown", so that size already needs the 64-bit fields.
constexpr uint64_t LARGE_SIZE_FROM = 0xFFFFFFFFull;
// The largest packed size the 32-bit field holds.
constexpr uint64_t MAX_SMALL_SIZE = 0xFFFFFFFFull;
constexpr int DOS_FIRST_YEAR = 1980;
constexpr int DOS_LAST_YEAR = 2107;

void Put16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Starts a header with room for the CRC and the size.
std::vector<uint8_t> StartHeader(uint8_t type, uint16_t flags) {
  std::vector<uint8_t> header;
  Put16(header, 0);
  header.push_back(type);
  Put16(header, flags);
  Put16(header, 0);
  return header;
}

// Sets HeaderSize, then the CRC over everything after the CRC field (the
// size field is inside that range, so it must be set first).
void FinishHeader(std::vector<uint8_t>& header) {
  const uint16_t size = static_cast<uint16_t>(header.size());
  header[OFFSET_HEADER_SIZE] = static_cast<uint8_t>(size);
  header[OFFSET_HEADER_SIZE + 1] = static_cast<uint8_t>(size >> 8);
  const uint16_t crc = HeaderCheck(header.data() + HEADER_CRC_START, header.size() - HEADER_CRC_START);
  header[OFFSET_HEADER_CRC] = static_cast<uint8_t>(crc);
  header[OFFSET_HEADER_CRC + 1] = static_cast<uint8_t>(crc >> 8);
}

std::string Format(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

}  // namespace

std::vector<uint8_t> BuildEntryHeader(const EntryHeaderFields& fields) {
  std::vector<uint8_t> header = StartHeader(fields.BlockType, fields.Flags);
  Put32(header, static_cast<uint32_t>(fields.PackedSize));
  Put32(header, static_cast<uint32_t>(fields.UnpackedSize));
  header.push_back(fields.HostSystem);
  Put32(header, fields.DataCrc);
  Put32(header, fields.DosTime);
  header.push_back(fields.UnpackVersion);
  header.push_back(fields.MethodCode);
  Put16(header, static_cast<uint16_t>(fields.NameField.size()));
  Put32(header, fields.Attributes);
  if (fields.Flags & ENTRY_LARGE) {
    Put32(header, static_cast<uint32_t>(fields.PackedSize >> 32));
    Put32(header, static_cast<uint32_t>(fields.UnpackedSize >> 32));
  }
  header.insert(header.end(), fields.NameField.begin(), fields.NameField.end());
  if (fields.Flags & ENTRY_SALT) header.insert(header.end(), fields.Salt, fields.Salt + ENTRY_SALT_SIZE);
  if (fields.Flags & ENTRY_EXTENDED_TIME) header.insert(header.end(), fields.ExtTime.begin(), fields.ExtTime.end());
  FinishHeader(header);
  return header;
}

std::vector<uint8_t> BuildArchiveHeader(uint16_t flags, uint8_t cryptVersion) {
  std::vector<uint8_t> header = StartHeader(BLOCK_ARCHIVE, flags);
  Put16(header, 0);  // the two reserved fields
  Put32(header, 0);
  if (flags & ARCHIVE_CRYPT_VERSION) header.push_back(cryptVersion);
  FinishHeader(header);
  return header;
}

std::vector<uint8_t> BuildEndBlock(uint16_t flags, uint16_t volumeNumber) {
  std::vector<uint8_t> header = StartHeader(BLOCK_END, flags);
  if (flags & END_VOLUME_NUMBER) Put16(header, volumeNumber);
  FinishHeader(header);
  return header;
}

bool MakeNameField(const std::string& name, std::vector<uint8_t>& field, bool& unicode, std::string& error) {
  field.clear();
  unicode = false;
  if (name.empty()) {
    error = "An entry without a name cannot be stored";
    return false;
  }
  // The module keeps every name in buffers of NAME_SIZE characters, in its
  // 8-bit form as well; a longer name would come back cut.
  if (name.size() > NAME_SIZE - 1 || std::memchr(name.data(), 0, name.size()) != nullptr) {
    error = Format("The name %s is too long to be stored (at most %d bytes)", name.c_str(), int(NAME_SIZE - 1));
    return false;
  }
  char ansi[NAME_SIZE];
  std::memcpy(ansi, name.c_str(), name.size() + 1);
  for (char* p = ansi; *p != 0; ++p)
    if (*p == '/') *p = '\\';
  char oem[NAME_SIZE];
  AnsiToOem(ansi, oem);
  const size_t oemSize = std::strlen(oem);
  field.assign(oem, oem + oemSize);
  // The module drops a Unicode name that the 8-bit name carries exactly, so
  // one is stored only where it adds something.
  if (IsPrintableAscii(ansi)) return true;
  WideChar wide[NAME_SIZE] = {};
  if (!AnsiToWide(ansi, wide, NAME_SIZE)) {
    error = Format("The name %s is not valid text in the system code page and cannot be stored", name.c_str());
    field.clear();
    return false;
  }
  field.push_back(0);
  EncodeUnicodeName(reinterpret_cast<const uint8_t*>(oem), oemSize, wide, WideLength(wide), field);
  if (field.size() > static_cast<size_t>(NAME_FIELD_MAX)) {
    error = Format("The name %s is too long to be stored", name.c_str());
    field.clear();
    return false;
  }
  unicode = true;
  return true;
}

void EncodeModifiedTime(FileTimeValue utc, uint32_t& dosTime, std::vector<uint8_t>& extTime) {
  extTime.clear();
  TimeRecord time;
  if (utc != 0) TimeFromFileTime(time, utc);
  if (utc == 0 || time.Year < DOS_FIRST_YEAR) {
    time = TimeRecord();
    time.Year = DOS_FIRST_YEAR;
    time.Month = 1;
    time.Day = 1;
  } else if (time.Year > DOS_LAST_YEAR) {
    time = TimeRecord();
    time.Year = DOS_LAST_YEAR;
    time.Month = 12;
    time.Day = 31;
    time.Hour = 23;
    time.Minute = 59;
    time.Second = 58;
  }
  dosTime = TimeToDos(time);
  const bool oddSecond = (time.Second & 1) != 0;
  const uint32_t remainder = static_cast<uint32_t>(time.Remainder) & 0xFFFFFF;
  if (!oddSecond && remainder == 0) return;
  // The c bytes stored are the c most significant bytes of the 24-bit
  // remainder, lowest of them first; low bytes that are zero are left out.
  int count = 0;
  if (remainder & 0xFF)
    count = 3;
  else if (remainder & 0xFF00)
    count = 2;
  else if (remainder & 0xFF0000)
    count = 1;
  unsigned nibble = EXTTIME_PRESENT | static_cast<unsigned>(count);
  if (oddSecond) nibble |= EXTTIME_ONE_SECOND;
  Put16(extTime, static_cast<uint16_t>(nibble << 12));  // the modification time's group
  for (int j = 0; j < count; ++j) extTime.push_back(static_cast<uint8_t>(remainder >> (8 * (j + 3 - count))));
}

FileSource::~FileSource() {
  if (File) std::fclose(File);
}

bool FileSource::Open() {
  if (!File) File = std::fopen(Path.c_str(), "rb");
  return File != nullptr;
}

int64_t FileSource::Read(uint8_t* buffer, size_t size) {
  if (!Open()) return -1;
  const size_t got = std::fread(buffer, 1, size, File);
  if (got == 0 && std::ferror(File)) return -1;
  return static_cast<int64_t>(got);
}

bool FileSource::Rewind() {
  if (!Open()) return false;
  std::clearerr(File);
  return std::fseek(File, 0, SEEK_SET) == 0;
}

int64_t MemorySource::Read(uint8_t* buffer, size_t size) {
  const size_t count = size < Size - Position ? size : Size - Position;
  std::memcpy(buffer, Data + Position, count);
  Position += count;
  return static_cast<int64_t>(count);
}

ArchiveWriter::~ArchiveWriter() {
  if (File) std::fclose(File);
  if (Finished) return;
  if (!WorkPath.empty()) std::remove(WorkPath.c_str());
  for (const std::string& work : FinishedWork) std::remove(work.c_str());
}

bool ArchiveWriter::Fail(int exitCode, std::string text) {
  if (ErrorText.empty()) {
    ErrorText = std::move(text);
    ErrorCode = exitCode;
  }
  return false;
}

bool ArchiveWriter::FailWrite() {
  return Fail(EXITCODE_WRITE, Format(LoadMessage(MSG_WRITE_ERROR), Path.c_str()));
}

bool ArchiveWriter::Write(const void* data, size_t size) {
  if (!ErrorText.empty() || !File) return false;
  if (size != 0 && std::fwrite(data, 1, size, File) != size) return FailWrite();
  return true;
}

bool ArchiveWriter::SeekTo(uint64_t offset) {
  if (!ErrorText.empty() || !File) return false;
  if (fseeko(File, static_cast<off_t>(offset), SEEK_SET) != 0) return FailWrite();
  return true;
}

bool ArchiveWriter::Create(const std::string& path) {
  Path = path;
  // The archive is written under a name of its own beside the output and
  // renamed over it only when complete, so a run that fails leaves a file
  // of that name as it was.
  return OpenWorkFile();
}

// Opens the working file of the volume named Path.
bool ArchiveWriter::OpenWorkFile() {
  WorkPath = Path + WORK_SUFFIX;
  // A file of that name is what an interrupted run left, or a link someone
  // put there: it goes, and the new one is made afresh, never written
  // through. Read as well: the integrity record sums what was written.
  unlink(WorkPath.c_str());
  const int fd = open(WorkPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  File = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
  if (fd >= 0 && !File) {
    close(fd);
    std::remove(WorkPath.c_str());
  }
  if (!File) {
    WorkPath.clear();  // nothing of ours to delete
    return Fail(EXITCODE_CREATE, Format(LoadMessage(MSG_CANNOT_CREATE), Path.c_str()));
  }
  return true;
}

bool IsSignedPortableExecutable(const std::vector<uint8_t>& bytes) {
  auto at16 = [&](size_t i) { return i + 2 <= bytes.size() ? uint32_t(bytes[i] | bytes[i + 1] << 8) : 0u; };
  auto at32 = [&](size_t i) { return i + 4 <= bytes.size() ? at16(i) | at16(i + 2) << 16 : 0u; };
  if (at16(0) != 0x5A4D) return false;  // "MZ"
  const size_t pe = at32(0x3C);
  if (at32(pe) != 0x00004550) return false;  // "PE\0\0"
  // The optional header follows the 20-byte file header; its data
  // directories start at 96 (PE32) or 112 (PE32+), the certificate table
  // being the fifth, 8 bytes each.
  const size_t optional = pe + 24;
  const uint32_t magic = at16(optional);
  if (magic != 0x10B && magic != 0x20B) return false;
  const size_t certificates = optional + (magic == 0x10B ? 96 : 112) + 4 * 8;
  return at32(certificates + 4) != 0;
}

bool ArchiveWriter::AppendModule(const std::string& modulePath) {
  if (!File || !ErrorText.empty()) return false;
  if (Begun) return Fail(EXITCODE_FATAL, "The module must come before the archive");
  std::FILE* module = std::fopen(modulePath.c_str(), "rb");
  if (!module) return Fail(EXITCODE_OPEN, Format(LoadMessage(MSG_CANNOT_OPEN), modulePath.c_str()));
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t got;
  // Reading stops once the module is too large to be used anyway.
  while (bytes.size() <= SIGNATURE_SEARCH_LIMIT && (got = std::fread(chunk, 1, sizeof chunk, module)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  const bool readFailed = std::ferror(module) != 0;
  std::fclose(module);
  if (readFailed) return Fail(EXITCODE_FATAL, Format(LoadMessage(MSG_READ_ERROR), modulePath.c_str()));
  if (IsSignedPortableExecutable(bytes))
    return Fail(EXITCODE_FATAL, Format("The module %s is signed: a signature covers the file as it is, and anything "
                                       "put behind it breaks it. Sign the installer last, after ostrel-pack has made it",
                                       modulePath.c_str()));
  const uint64_t start = static_cast<uint64_t>(ftello(File)) + bytes.size();
  // The module reads its first 7 bytes and, when they are not the signature,
  // searches from offset 7 up to SIGNATURE_SEARCH_LIMIT; its first match is
  // taken for the archive. So the signature we are about to write must start
  // inside that range and no earlier match may exist, in the module or across
  // its end into the signature.
  if (start > SIGNATURE_SEARCH_LIMIT)
    return Fail(EXITCODE_FATAL, Format("The module %s is too large: the archive behind it would start beyond offset "
                                       "%u, the last one the module searches",
                                       modulePath.c_str(), unsigned(SIGNATURE_SEARCH_LIMIT)));
  std::vector<uint8_t> probe(bytes);
  probe.insert(probe.end(), SIGNATURE, SIGNATURE + SIGNATURE_SIZE);
  for (size_t i = 0; i + SIGNATURE_SIZE < probe.size(); ++i) {
    if (std::memcmp(probe.data() + i, SIGNATURE, SIGNATURE_SIZE) == 0)
      return Fail(EXITCODE_FATAL, Format("The module %s contains the archive signature at offset %zu: it would take that "
                                         "for its archive",
                                         modulePath.c_str(), i));
  }
  return Write(bytes.data(), bytes.size());
}

bool ArchiveWriter::AppendTranslationBlock(const std::string& block) {
  if (!File || !ErrorText.empty()) return false;
  if (Begun) return Fail(EXITCODE_FATAL, "The translations must come before the archive");
  const off_t start = ftello(File);
  if (start < 0 || std::fflush(File) != 0 || !SeekTo(0)) return FailWrite();
  // The module searches its file from the first byte: a marker in the
  // module would be taken for the block.
  std::vector<uint8_t> module(static_cast<size_t>(start));
  if (!module.empty() && std::fread(module.data(), 1, module.size(), File) != module.size()) return FailWrite();
  if (!SeekTo(static_cast<uint64_t>(start))) return false;
  for (size_t i = 0; i + TRANSLATION_MARKER_SIZE <= module.size(); ++i)
    if (IsTranslationMarkerAt(module.data() + i))
      return Fail(EXITCODE_FATAL, Format("The module holds a translation block already (at offset %zu)", i));
  if (static_cast<uint64_t>(start) > TRANSLATION_SEARCH_REACH)
    return Fail(EXITCODE_FATAL, Format("The module is too large for translations: they would start beyond offset %u, "
                                       "the last one the module searches",
                                       unsigned(TRANSLATION_SEARCH_REACH)));
  if (static_cast<uint64_t>(start) + block.size() > SIGNATURE_SEARCH_LIMIT)
    return Fail(EXITCODE_FATAL, Format("The module and its translations are too large: the archive behind them would "
                                       "start beyond offset %u, the last one the module searches",
                                       unsigned(SIGNATURE_SEARCH_LIMIT)));
  return Write(block.data(), block.size());
}

bool ArchiveWriter::Begin(const ArchiveOptions& options) {
  if (!File || !ErrorText.empty()) return false;
  Options = options;
  if (Options.Solid && !Options.Encoder) Options.Solid = false;  // stored entries form no stream
  if (Options.Solid && Options.SolidSize != 0) Options.Encoder->ExpectStreamSize(Options.SolidSize);
  if (Options.Password != nullptr) {
    // The module reads at most 127 characters of a password, so a longer
    // one could never be typed in full.
    const size_t length = std::strlen(Options.Password);
    if (length == 0 || length > static_cast<size_t>(CRYPT_PASSWORD_SIZE - 1))
      return Fail(EXITCODE_FATAL, Format("The password must have 1 to %d bytes", CRYPT_PASSWORD_SIZE - 1));
    if (Options.CryptVersion != UNPACK_VERSION_29 && Options.CryptVersion != UNPACK_VERSION_36)
      return Fail(EXITCODE_FATAL, "The encryption version must be 29 or 36");
  } else if (Options.EncryptHeaders) {
    return Fail(EXITCODE_FATAL, "Encrypted headers need a password");
  }
  if (Options.VolumeSize != 0 && Options.VolumeSize < MIN_VOLUME_SIZE)
    return Fail(EXITCODE_FATAL, Format("A volume must hold at least %u bytes", unsigned(MIN_VOLUME_SIZE)));
  uint16_t flags = Options.Solid ? ARCHIVE_SOLID : 0;
  if (Options.VolumeSize != 0) {
    flags |= ARCHIVE_VOLUME | ARCHIVE_FIRST_VOLUME;
    if (!Options.OldNumbering) flags |= ARCHIVE_NEW_NUMBERING;
  }
  if (Options.EncryptHeaders) {
    flags |= ARCHIVE_ENCRYPTED_HEADERS;
    // Without the byte the reader takes version 0, which keys headers as 29
    // does.
    if (Options.CryptVersion >= UNPACK_VERSION_36) flags |= ARCHIVE_CRYPT_VERSION;
  }
  SignatureOffset = static_cast<uint64_t>(ftello(File));
  ArchiveFlags = flags;
  const std::vector<uint8_t> header = BuildArchiveHeader(flags, Options.CryptVersion);
  Begun = Write(SIGNATURE, SIGNATURE_SIZE) && Write(header.data(), header.size());
  return Begun;
}

size_t ArchiveWriter::HeaderRoom(size_t size) const {
  return Options.EncryptHeaders ? EncryptedHeaderSize(size) : size;
}

bool ArchiveWriter::WriteBlockHeader(const std::vector<uint8_t>& header) {
  if (!Options.EncryptHeaders) return Write(header.data(), header.size());
  if (!EncryptBlockHeader(header, Options.Password, Options.CryptVersion, SealedHeader))
    return Fail(EXITCODE_FATAL, "The system's random source gives no bytes for the salts");
  return Write(SealedHeader.data(), SealedHeader.size());
}

void ArchiveWriter::StartData(const uint8_t* salt) {
  DataEncrypted = salt != nullptr;
  DataWritten = 0;
  if (DataEncrypted) DataCipher.Start(Options.Password, salt, Options.CryptVersion);
}

bool ArchiveWriter::WriteData(const void* data, size_t size) {
  if (!DataEncrypted) {
    DataWritten += size;
    return WriteEntryBytes(static_cast<const uint8_t*>(data), size);
  }
  Sealed.clear();
  DataCipher.Encrypt(static_cast<const uint8_t*>(data), size, Sealed);
  DataWritten += Sealed.size();
  return WriteEntryBytes(Sealed.data(), Sealed.size());
}

bool ArchiveWriter::FinishData() {
  if (!DataEncrypted) return true;
  Sealed.clear();
  DataCipher.Finish(Sealed);
  DataWritten += Sealed.size();
  DataEncrypted = false;
  return WriteEntryBytes(Sealed.data(), Sealed.size());
}

// The cipher chain runs on across a cut: the module decrypts a split
// entry's parts as one stream, wherever the cut falls.
bool ArchiveWriter::WriteEntryBytes(const uint8_t* data, size_t size) {
  while (size > 0) {
    const uint64_t room = PartOpen ? VolumeRoom() : UINT64_MAX;
    if (room == 0) {
      if (!CutVolume()) return false;
      continue;
    }
    const size_t count = room < size ? static_cast<size_t>(room) : size;
    if (!Write(data, count)) return false;
    PartCrc = Crc32Update(PartCrc, data, count);
    data += count;
    size -= count;
  }
  return true;
}

bool ArchiveWriter::AddComment(const std::string& text) {
  if (!Begun) return Fail(EXITCODE_FATAL, "The archive has not been started");
  if (EntryWritten) return Fail(EXITCODE_FATAL, "The comment must come before the first entry");
  if (text.empty()) return true;
  if (text.size() >= (LARGE_SIZE_FROM - AES_BLOCK_SIZE) / 2) return Fail(EXITCODE_FATAL, "The comment is too large");
  // Plain ASCII, and text that is not valid in the system's code page, go
  // out as the 8-bit bytes given (Attributes bit 0 clear). Other text goes
  // out as UTF-16, which every module turns into its own code page: a
  // script written in UTF-8 shows its accents on Windows too.
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::vector<WideChar> wide(text.size() + 1);
  if (ascii || text.find('\0') != std::string::npos || !AnsiToWide(text.c_str(), wide.data(), wide.size()))
    return WriteServiceBlock(SERVICE_COMMENT, text.data(), text.size());
  const size_t units = std::char_traits<WideChar>::length(wide.data());
  std::vector<uint8_t> bytes(units * 2);
  WideToLeBytes(wide.data(), bytes.data(), units);
  return WriteServiceBlock(SERVICE_COMMENT, bytes.data(), bytes.size(), COMMENT_UNICODE);
}

// A stored service block. Under encrypted headers its data is encrypted as
// well. Otherwise it stays in clear: the module reads the script before it
// has any reason to ask for a password, and an encrypted comment without
// one is read as none.
//
// Service blocks are written whole, never cut: a volume keeps room for its
// closing ones, and the data of the others is small. Their cipher is their
// own, so that one written between two parts of an entry (the record that
// closes a volume) leaves the entry's chain as it was.
bool ArchiveWriter::WriteServiceBlock(const char* name, const void* data, size_t size, uint32_t attributes) {
  EntryHeaderFields fields = ServiceFields(name, size);
  fields.Attributes = attributes;
  fields.DataCrc = ~Crc32Update(0xFFFFFFFFu, data, size);
  if (Options.EncryptHeaders && !GenerateSalt(fields.Salt))
    return Fail(EXITCODE_FATAL, "The system's random source gives no bytes for the salts");
  const std::vector<uint8_t> header = BuildEntryHeader(fields);
  if (!WriteBlockHeader(header)) return false;
  if (!Options.EncryptHeaders) return Write(data, size);
  CbcStreamEncryptor cipher;
  std::vector<uint8_t> sealed;
  cipher.Start(Options.Password, fields.Salt, Options.CryptVersion);
  cipher.Encrypt(static_cast<const uint8_t*>(data), size, sealed);
  cipher.Finish(sealed);
  return Write(sealed.data(), sealed.size());
}

// A service block's header fields, all but its data CRC and salt.
EntryHeaderFields ArchiveWriter::ServiceFields(const char* name, size_t size) const {
  EntryHeaderFields fields;
  fields.BlockType = BLOCK_SERVICE;
  fields.PackedSize = size;
  fields.UnpackedSize = size;
  fields.NameField.assign(name, name + std::strlen(name));
  if (Options.EncryptHeaders) {
    fields.Flags |= ENTRY_ENCRYPTED | ENTRY_SALT;
    fields.UnpackVersion = Options.CryptVersion;
    fields.PackedSize = PaddedSize(size);
  }
  return fields;
}

// ---------------------------------------------------------------------------
// Volumes.

size_t ArchiveWriter::ClosingRoom() const {
  size_t room = HeaderRoom(BuildEndBlock(END_NEXT_VOLUME | END_VOLUME_NUMBER).size());
  if (Options.IntegrityRecord) {
    const EntryHeaderFields record = ServiceFields(SERVICE_INTEGRITY, INTEGRITY_RECORD_SIZE);
    room += HeaderRoom(BuildEntryHeader(record).size()) + static_cast<size_t>(record.PackedSize);
  }
  return room;
}

uint64_t ArchiveWriter::VolumeRoom() {
  if (Options.VolumeSize == 0) return UINT64_MAX;
  const uint64_t used = static_cast<uint64_t>(ftello(File)) - SignatureOffset + ClosingRoom();
  return used >= Options.VolumeSize ? 0 : Options.VolumeSize - used;
}

bool ArchiveWriter::MakeRoom(uint64_t size) {
  if (VolumeRoom() >= size) return true;
  if (!EndVolume(false) || !StartVolume()) return false;
  if (VolumeRoom() >= size) return true;
  return Fail(EXITCODE_FATAL, Format("A volume of %llu bytes has no room for an entry header of %llu bytes",
                                     static_cast<unsigned long long>(Options.VolumeSize),
                                     static_cast<unsigned long long>(size)));
}

// The integrity record covers this volume's bytes alone; the end block
// numbers the volume and says whether another follows.
bool ArchiveWriter::EndVolume(bool last) {
  if (Options.IntegrityRecord && !WriteIntegrityRecord()) return false;
  if (Options.VolumeSize == 0) return WriteBlockHeader(BuildEndBlock(0));
  return WriteBlockHeader(BuildEndBlock(END_VOLUME_NUMBER | (last ? 0 : END_NEXT_VOLUME), VolumeNumber));
}

// Closes the volume just ended and starts the next one: signature,
// archive header (a volume, not the first) and the record's promise.
bool ArchiveWriter::StartVolume() {
  const int closed = std::fclose(File);
  File = nullptr;
  FinishedWork.push_back(WorkPath);
  FinalNames.push_back(Path);
  WorkPath.clear();
  if (closed != 0) return FailWrite();
  char next[NAME_SIZE];
  if (Path.size() >= sizeof next) return Fail(EXITCODE_CREATE, Format(LoadMessage(MSG_CANNOT_CREATE), Path.c_str()));
  std::memcpy(next, Path.c_str(), Path.size() + 1);
  if (!NextVolumeName(next, Options.OldNumbering))
    return Fail(EXITCODE_CREATE, Format("The name of the volume after %s would be too long", Path.c_str()));
  Path = next;
  if (!OpenWorkFile()) return false;
  VolumeNumber++;
  SignatureOffset = 0;
  const std::vector<uint8_t> header =
      BuildArchiveHeader(static_cast<uint16_t>(ArchiveFlags & ~ARCHIVE_FIRST_VOLUME), Options.CryptVersion);
  if (!Write(SIGNATURE, SIGNATURE_SIZE) || !Write(header.data(), header.size())) return false;
  if (!Options.IntegrityRecord) return true;
  const uint8_t promise = INTEGRITY_KIND_PROMISE;
  return WriteServiceBlock(SERVICE_INTEGRITY, &promise, sizeof promise);
}

// Writes the current part's header over the room kept for it: its size
// and the CRC given, the flags added; the file position is kept.
bool ArchiveWriter::PatchPartHeader(uint16_t extraFlags, uint64_t unpacked, uint32_t crc) {
  const uint64_t end = static_cast<uint64_t>(ftello(File));
  EntryHeaderFields fields = PartFields;
  fields.Flags |= extraFlags;
  fields.PackedSize = end - PartDataStart;
  fields.UnpackedSize = unpacked;
  fields.DataCrc = crc;
  const std::vector<uint8_t> header = BuildEntryHeader(fields);
  return SeekTo(PartHeaderStart) && WriteBlockHeader(header) && SeekTo(end);
}

// The part in this volume is done: it continues, its CRC covers its own
// stored bytes. The next part's header gets its room in the next volume.
bool ArchiveWriter::CutVolume() {
  if (!PatchPartHeader(ENTRY_CONTINUES, PartFields.UnpackedSize, ~PartCrc)) return false;
  PartOpen = false;  // the closing blocks are no part of the entry
  if (!EndVolume(false) || !StartVolume()) return false;
  PartFields.Flags |= ENTRY_CONTINUED;
  PartsSpanned = true;
  PartHeaderStart = static_cast<uint64_t>(ftello(File));
  PartDataStart = PartHeaderStart + HeaderRoom(BuildEntryHeader(PartFields).size());
  PartCrc = 0xFFFFFFFFu;
  PartOpen = true;
  if (VolumeRoom() < PartDataStart - PartHeaderStart + 1)
    return Fail(EXITCODE_FATAL, "A volume has no room for the header of a continued entry");
  return SeekTo(PartDataStart);
}

// The fields every entry shares: name, time, host and attributes.
bool ArchiveWriter::PrepareEntry(const PackEntry& entry, EntryHeaderFields& fields) {
  if (!Begun) return Fail(EXITCODE_FATAL, "The archive has not been started");
  if (!ErrorText.empty()) return false;
  bool unicode = false;
  std::string error;
  if (!MakeNameField(entry.Name, fields.NameField, unicode, error)) return Fail(EXITCODE_FATAL, error);
  if (unicode) fields.Flags |= ENTRY_UNICODE_NAME;
  EncodeModifiedTime(entry.ModifiedTime, fields.DosTime, fields.ExtTime);
  if (!fields.ExtTime.empty()) fields.Flags |= ENTRY_EXTENDED_TIME;
  fields.HostSystem = entry.HostSystem;
  fields.Attributes = entry.Attributes;
  if (!EntryWritten && Options.IntegrityRecord) {
    // After the comment, which the module looks for right after the
    // archive header, and before anything the promise is to cover.
    const uint8_t promise = INTEGRITY_KIND_PROMISE;
    if (!WriteServiceBlock(SERVICE_INTEGRITY, &promise, sizeof promise)) return false;
  }
  EntryWritten = true;
  return true;
}

bool ArchiveWriter::AddFolder(const PackEntry& entry) {
  EntryHeaderFields fields;
  fields.Flags = ENTRY_DIRECTORY;
  if (!PrepareEntry(entry, fields)) return false;
  const std::vector<uint8_t> header = BuildEntryHeader(fields);
  return MakeRoom(HeaderRoom(header.size())) && WriteBlockHeader(header);
}

bool ArchiveWriter::CopyStored(DataSource& source, uint64_t limit, uint64_t& copied, uint32_t& crc,
                               const char* name) {
  Buffer.resize(COPY_BUFFER_SIZE);
  copied = 0;
  crc = 0xFFFFFFFFu;
  while (copied < limit) {
    const uint64_t left = limit - copied;
    const int64_t got = source.Read(Buffer.data(), left < Buffer.size() ? static_cast<size_t>(left) : Buffer.size());
    if (got < 0) return Fail(EXITCODE_FATAL, Format(LoadMessage(MSG_READ_ERROR), name));
    if (got == 0) break;
    crc = Crc32Update(crc, Buffer.data(), static_cast<size_t>(got));
    if (!WriteData(Buffer.data(), static_cast<size_t>(got))) return false;
    copied += static_cast<uint64_t>(got);
  }
  return true;
}

namespace {

// Reads the source through the encoder as one entry. Each piece the encoder
// gives is appended to packed, and drain takes it on (or leaves it there, to
// collect the whole entry); false when drain fails or, with readFailed,
// when the source cannot be read.
template <class Drain>
bool PackThrough(EntryEncoder& encoder, DataSource& source, uint64_t limit, bool solid, std::vector<uint8_t>& buffer,
                 std::vector<uint8_t>& packed, uint64_t& unpacked, uint32_t& crc, bool& readFailed, Drain drain) {
  buffer.resize(COPY_BUFFER_SIZE);
  unpacked = 0;
  crc = 0xFFFFFFFFu;
  readFailed = false;
  encoder.StartEntry(limit, solid);
  while (unpacked < limit) {
    const uint64_t left = limit - unpacked;
    const int64_t got = source.Read(buffer.data(), left < buffer.size() ? static_cast<size_t>(left) : buffer.size());
    if (got < 0) {
      readFailed = true;
      return false;
    }
    if (got == 0) break;
    crc = Crc32Update(crc, buffer.data(), static_cast<size_t>(got));
    unpacked += static_cast<uint64_t>(got);
    encoder.Encode(buffer.data(), static_cast<size_t>(got), packed);
    if (!drain()) return false;
  }
  encoder.FinishEntry(packed);
  return drain();
}

}  // namespace

void PrepackEntry(EntryEncoder& encoder, DataSource& source, uint64_t limit, bool solid, PrepackedData& result) {
  std::vector<uint8_t> buffer;
  result.Packed.clear();
  result.Solid = solid;
  PackThrough(encoder, source, limit, solid, buffer, result.Packed, result.Unpacked, result.Crc, result.ReadFailed,
              [] { return true; });
  result.EncoderOk = encoder.Ok();
}

bool ArchiveWriter::EncodePacked(DataSource& source, uint64_t limit, uint64_t& unpacked, uint64_t& packed,
                                 uint32_t& crc, bool solid, const char* name) {
  packed = 0;
  Packed.clear();
  bool readFailed = false;
  const bool ok = PackThrough(*Options.Encoder, source, limit, solid, Buffer, Packed, unpacked, crc, readFailed, [&] {
    const bool written = WriteData(Packed.data(), Packed.size());
    packed += Packed.size();
    Packed.clear();
    return written;
  });
  if (readFailed) return Fail(EXITCODE_FATAL, Format(LoadMessage(MSG_READ_ERROR), name));
  return ok;
}

bool ArchiveWriter::WritePrepacked(const PrepackedData& prepacked, uint64_t& unpacked, uint64_t& packed,
                                   uint32_t& crc, const char* name) {
  if (prepacked.ReadFailed) return Fail(EXITCODE_FATAL, Format(LoadMessage(MSG_READ_ERROR), name));
  unpacked = prepacked.Unpacked;
  packed = prepacked.Packed.size();
  crc = prepacked.Crc;
  return WriteData(prepacked.Packed.data(), prepacked.Packed.size());
}

bool ArchiveWriter::AddFile(const PackEntry& entry, DataSource& source) {
  return AddFileData(entry, source, nullptr);
}

bool ArchiveWriter::AddFile(const PackEntry& entry, DataSource& source, const PrepackedData& prepacked) {
  if (Options.Encoder == nullptr || entry.Size == 0 || prepacked.Solid != (Options.Solid && AnyPackedEntry))
    return Fail(EXITCODE_FATAL, "Internal error: data packed ahead for an archive that cannot take it");
  return AddFileData(entry, source, &prepacked);
}

void ArchiveWriter::StartSolidGroup(uint64_t bytes) {
  if (!Options.Solid) return;
  AnyPackedEntry = false;
  Options.Encoder->ExpectStreamSize(bytes);
}

bool ArchiveWriter::AddFileData(const PackEntry& entry, DataSource& source, const PrepackedData* prepacked) {
  EntryHeaderFields fields;
  const bool encrypted = Options.Password != nullptr;
  // The flag fixes the header's length before the data is known, so it
  // also covers the padding that may carry an encrypted size past 32 bits.
  if (entry.Size >= LARGE_SIZE_FROM || (encrypted && PaddedSize(entry.Size) > MAX_SMALL_SIZE))
    fields.Flags |= ENTRY_LARGE;
  if (encrypted) {
    fields.Flags |= ENTRY_ENCRYPTED | ENTRY_SALT;
    if (!GenerateSalt(fields.Salt))
      return Fail(EXITCODE_FATAL, "The system's random source gives no bytes for the salts");
  }
  if (!PrepareEntry(entry, fields)) return false;
  const char* name = entry.Name.c_str();
  const bool packs = Options.Encoder && entry.Size > 0;
  const bool solid = packs && Options.Solid && AnyPackedEntry;
  if (solid) fields.Flags |= ENTRY_SOLID;
  // The size the header promises; parts written before the end carry it.
  fields.UnpackedSize = entry.Size;
  // The header goes in last, over room kept for it: its length is fixed
  // already (name and flags are), so the final one fits in its place. A
  // volume too full for the header and a first byte of data is closed
  // before it.
  const size_t headerSize = BuildEntryHeader(fields).size();
  if (!MakeRoom(HeaderRoom(headerSize) + (entry.Size > 0 ? 1 : 0))) return false;
  PartHeaderStart = static_cast<uint64_t>(ftello(File));
  PartDataStart = PartHeaderStart + HeaderRoom(headerSize);
  PartsSpanned = false;
  if (!SeekTo(PartDataStart)) return false;
  const uint64_t dataStart = PartDataStart;
  const uint8_t* dataSalt = encrypted ? fields.Salt : nullptr;
  // Both decoder versions read the same packed data, so an encrypted entry
  // can record the version that selects its key set-up.
  const auto startAttempt = [&](uint8_t method, uint8_t version) {
    PartFields = fields;
    PartFields.MethodCode = method;
    PartFields.UnpackVersion = encrypted ? Options.CryptVersion : version;
    PartCrc = 0xFFFFFFFFu;
    PartOpen = true;
    StartData(dataSalt);
  };

  uint64_t unpacked = 0, packed = 0;
  uint32_t crc = 0xFFFFFFFFu;
  bool stored = true;
  bool fellBack = false;
  if (packs) {
    startAttempt(Options.Encoder->MethodCode(), Options.Encoder->UnpackVersion());
    const bool packedOk = prepacked != nullptr ? WritePrepacked(*prepacked, unpacked, packed, crc, name)
                                               : EncodePacked(source, entry.Size, unpacked, packed, crc, solid, name);
    if (!packedOk || !FinishData()) return false;
    const bool encoderOk = prepacked != nullptr ? prepacked->EncoderOk : Options.Encoder->Ok();
    if (!encoderOk && (Options.Solid || PartsSpanned)) return Fail(EXITCODE_FATAL, Format("Packing %s failed", name));
    if (Options.Solid || PartsSpanned || (encoderOk && packed < unpacked)) {
      // Parts already in earlier volumes stay as they are, even where the
      // packing did not shrink the data.
      stored = false;
      if (Options.Solid) AnyPackedEntry = true;
    } else {
      // It did not shrink: store it instead, over the packed bytes. The
      // stored copy starts its own chain from the same salt.
      if (!source.Rewind()) return Fail(EXITCODE_FATAL, Format(LoadMessage(MSG_READ_ERROR), name));
      if (!SeekTo(dataStart)) return false;
      fellBack = true;
    }
  }
  if (stored) {
    startAttempt(METHOD_STORE, fields.UnpackVersion);
    if (!CopyStored(source, entry.Size, unpacked, crc, name) || !FinishData()) return false;
  }
  PartOpen = false;
  if (unpacked < entry.Size)
    WarningTexts.push_back(Format("%s became shorter while it was read: %llu of %llu bytes stored", name,
                                  static_cast<unsigned long long>(unpacked),
                                  static_cast<unsigned long long>(entry.Size)));
  const uint64_t dataEnd = static_cast<uint64_t>(ftello(File));
  if (fellBack) {
    // The stored copy is shorter than the packed bytes it overwrote.
    if (std::fflush(File) != 0) return FailWrite();
    std::error_code error;
    std::filesystem::resize_file(WorkPath, dataEnd, error);
    if (error) return FailWrite();
  }

  // A solid entry must keep its packed stream even where it grew; past 32
  // bits a header without the high halves would be wrong.
  if ((fields.Flags & ENTRY_LARGE) == 0 && dataEnd - PartDataStart > MAX_SMALL_SIZE)
    return Fail(EXITCODE_FATAL, Format("%s packs to more than 4 GB, which this archive cannot record", name));
  LastMethod = PartFields.MethodCode;
  LastPacked = DataWritten;
  if (BuildEntryHeader(PartFields).size() != headerSize)
    return Fail(EXITCODE_FATAL, Format("Internal error: the header of %s changed size", name));
  // The last (or only) part carries the whole file's CRC.
  return PatchPartHeader(0, unpacked, ~crc);
}

// Sums the archive as it stands, from the signature to the end, and writes
// the record of it there. Headers were patched in place after their data,
// so the sum is taken from the file, not from the bytes on their way out.
bool ArchiveWriter::WriteIntegrityRecord() {
  if (!ErrorText.empty() || std::fflush(File) != 0) return FailWrite();
  const off_t end = ftello(File);
  if (end < 0 || !SeekTo(SignatureOffset)) return FailWrite();
  uint32_t crc = 0xFFFFFFFFu;
  // A buffer of its own: a volume may be closed while Buffer still holds
  // the entry data on its way out.
  std::vector<uint8_t> chunk(1 << 20);
  for (uint64_t left = static_cast<uint64_t>(end) - SignatureOffset; left > 0;) {
    const size_t want = left < chunk.size() ? static_cast<size_t>(left) : chunk.size();
    if (std::fread(chunk.data(), 1, want, File) != want) return FailWrite();
    crc = Crc32Update(crc, chunk.data(), want);
    left -= want;
  }
  if (!SeekTo(static_cast<uint64_t>(end))) return false;
  uint8_t record[INTEGRITY_RECORD_SIZE];
  record[0] = INTEGRITY_KIND_CRC32;
  const uint64_t count = static_cast<uint64_t>(end) - SignatureOffset;
  for (int i = 0; i < 8; i++) record[1 + i] = static_cast<uint8_t>(count >> (8 * i));
  crc = ~crc;
  for (int i = 0; i < 4; i++) record[9 + i] = static_cast<uint8_t>(crc >> (8 * i));
  return WriteServiceBlock(SERVICE_INTEGRITY, record, sizeof record);
}

bool ArchiveWriter::Finish() {
  if (!Begun) return Fail(EXITCODE_FATAL, "The archive has not been started");
  if (!EndVolume(true)) return false;
  const int closed = std::fclose(File);
  File = nullptr;
  if (closed != 0) return FailWrite();
  FinishedWork.push_back(WorkPath);
  FinalNames.push_back(Path);
  WorkPath.clear();
  // Every volume is complete before any takes its name.
  for (size_t i = 0; i < FinishedWork.size(); i++) {
    std::error_code error;
    std::filesystem::rename(FinishedWork[i], FinalNames[i], error);
    if (error) return Fail(EXITCODE_CREATE, Format(LoadMessage(MSG_CANNOT_CREATE), FinalNames[i].c_str()));
  }
  Finished = true;
  return true;
}
