// The raw Kiv block writer of the tests; see kiv_writer.h for what it is for.
#include "tests/support/kiv_writer.h"

#include "archive/kiv_signature.h"

#include <cstdio>
#include <cstring>

#include "platform/crc32.h"

// Stores the low byte first whatever the host's byte order, so 0x1234 goes out as 34 12.
void KivPut16(KivBytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void KivPut32(KivBytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Overwrites bytes already in place, with no bounds check: at + 1 must lie inside out.
static void Set16(KivBytes& out, size_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

static void Append(KivBytes& out, const KivBytes& more) { out.insert(out.end(), more.begin(), more.end()); }

static KivBytes BytesOf(const std::string& text) { return KivBytes(text.begin(), text.end()); }

// The common header with room for the CRC and the size, filled in by Finish.
static KivBytes StartHeader(uint8_t type, uint16_t flags) {
  // Seven bytes: check at 0, type at 2, flags at 3, size at 5. Finish patches offsets 0 and 5, so
  // this order must not change.
  KivBytes header;
  KivPut16(header, 0);
  header.push_back(type);
  KivPut16(header, flags);
  KivPut16(header, 0);
  return header;
}

// Appends Extra, sets HeaderSize (the size field is inside the checked range,
// so it goes first) and then the CRC over [2, crcEnd), crcEnd 0 meaning all.
static void Finish(KivBytes& header, const KivHeaderFields& fields, size_t crcEnd) {
  Append(header, fields.Extra);
  // Extra is already appended and therefore counted. The cast keeps 16 bits, so a header of 65536
  // bytes or more wraps.
  Set16(header, 5, fields.HeaderSize ? *fields.HeaderSize : static_cast<uint16_t>(header.size()));
  if (crcEnd == 0 || crcEnd > header.size()) crcEnd = header.size();
  uint16_t crc = HeaderCheck(header.data() + 2, crcEnd - 2);
  // The flipped check is applied first, so an explicit HeaderCrc wins when both are set.
  if (fields.BadCrc) crc = static_cast<uint16_t>(~crc);
  if (fields.HeaderCrc) crc = *fields.HeaderCrc;
  Set16(header, 0, crc);
}

// The fixed fields take 7 + 2 + 4 = 13 bytes. CryptVersion would sit at offset 13, just outside
// the shortened check range, and an embedded comment in Extra follows it.
KivBytes KivArchiveHeaderBytes(const KivArchiveBlock& block) {
  KivBytes header = StartHeader(BLOCK_ARCHIVE, block.Flags);
  KivPut16(header, block.Reserved1);
  KivPut32(header, block.Reserved2);
  if (block.Flags & ARCHIVE_CRYPT_VERSION) header.push_back(block.CryptVersion);
  // With an embedded old-layout comment the reader checks only 13 bytes.
  Finish(header, block, (block.Flags & ARCHIVE_OLD_COMMENT) ? OLD_COMMENT_HEADER_SIZE : 0);
  return header;
}

// Fields go out in the order the reader parses them, and the presence of the optional ones hangs
// on Flags alone. With ENTRY_OLD_COMMENT the header's length is taken before Finish adds Extra, so
// Extra counts in HeaderSize but not in the CRC.
KivBytes KivEntryHeaderBytes(const KivEntryBlock& block) {
  // Overridden sizes change only the header fields; the data area is still written as Data holds
  // it.
  const uint64_t packed = block.PackedSize ? *block.PackedSize : block.Data.size();
  const uint64_t unpacked = block.UnpackedSize ? *block.UnpackedSize : block.Data.size();
  const uint32_t crc = block.DataCrc ? *block.DataCrc
                                     : ~Crc32Update(0xFFFFFFFFu, block.Data.data(), block.Data.size());
  KivBytes header = StartHeader(block.BlockType, block.Flags);
  // Only the low halves go here. Without ENTRY_LARGE the high halves are dropped: a size of
  // 0x100000005 is then written as 5.
  KivPut32(header, static_cast<uint32_t>(packed));
  KivPut32(header, static_cast<uint32_t>(unpacked));
  header.push_back(block.HostSystem);
  KivPut32(header, crc);
  KivPut32(header, block.DosTime);
  header.push_back(block.UnpackVersion);
  header.push_back(block.MethodCode);
  // Counts the whole name field, so for a compact name the zero byte and the encoding are
  // included.
  KivPut16(header, block.NameLength ? *block.NameLength : static_cast<uint16_t>(block.NameField.size()));
  KivPut32(header, block.Attributes);
  if (block.Flags & ENTRY_LARGE) {
    KivPut32(header, static_cast<uint32_t>(packed >> 32));
    KivPut32(header, static_cast<uint32_t>(unpacked >> 32));
  }
  Append(header, block.NameField);
  Append(header, block.ServiceData);
  if (block.Flags & ENTRY_SALT) header.insert(header.end(), block.Salt, block.Salt + ENTRY_SALT_SIZE);
  if (block.Flags & ENTRY_EXTENDED_TIME) Append(header, block.ExtTime);
  // ENTRY_OLD_COMMENT: the check covers the parsed fields, not what follows.
  Finish(header, block, (block.Flags & ENTRY_OLD_COMMENT) ? header.size() : 0);
  return header;
}

// Replaces the field and clears the flag, so of several name helpers called on one block the last
// decides.
void KivEntryBlock::SetName(const std::string& name8) {
  NameField = BytesOf(name8);
  Flags &= static_cast<uint16_t>(~ENTRY_UNICODE_NAME);
}

void KivEntryBlock::SetNameUtf8(const std::string& utf8) {
  NameField = BytesOf(utf8);
  Flags |= ENTRY_UNICODE_NAME;
}

void KivEntryBlock::SetNameCompact(const std::string& name8, const std::u16string& wide) {
  SetNameCompactRaw(name8, KivEncodeCompactPlain(wide));
}

void KivEntryBlock::SetNameCompactRaw(const std::string& name8, const KivBytes& encoded) {
  NameField = BytesOf(name8);
  NameField.push_back(0);
  Append(NameField, encoded);
  Flags |= ENTRY_UNICODE_NAME;
}

// Leaves Data alone, so the header can announce far more bytes than follow it.
void KivEntryBlock::SetLargeSizes(uint64_t packed, uint64_t unpacked) {
  Flags |= ENTRY_LARGE;
  PackedSize = packed;
  UnpackedSize = unpacked;
}

void KivEntryBlock::SetExtTime(const KivExtTime& modified, const KivExtTime& created,
                               const KivExtTime& accessed, const KivExtTime& archived) {
  const KivExtTime times[4] = {modified, created, accessed, archived};
  ExtTime = KivEncodeExtTime(times);
  Flags |= ENTRY_EXTENDED_TIME;
}

// Adds to Flags but replaces Attributes, so set further attributes after this call.
void KivEntryBlock::MakeFolder() {
  Flags |= ENTRY_DIRECTORY;
  Attributes = ATTRIBUTE_DIRECTORY;
}

// Needs two passes, since the flag word precedes the data and describes all four times. When no
// time is present the result is just two zero bytes.
KivBytes KivEncodeExtTime(const KivExtTime times[4]) {
  KivBytes out;
  uint16_t word = 0;
  for (int i = 0; i < 4; ++i) {
    const KivExtTime& t = times[i];
    if (!t.Present) continue;
    unsigned nibble = EXTTIME_PRESENT | (static_cast<unsigned>(t.RemainderBytes) & EXTTIME_COUNT_MASK);
    if (t.PlusOneSecond) nibble |= EXTTIME_ONE_SECOND;
    // The modification time takes the top four bits (shift 12) and the archiving time the lowest
    // (shift 0).
    word |= static_cast<uint16_t>(nibble << ((3 - i) * 4));
  }
  KivPut16(out, word);
  for (int i = 0; i < 4; ++i) {
    const KivExtTime& t = times[i];
    if (!t.Present) continue;
    if (i != 0) KivPut32(out, t.BaseDosTime);
    // The stored bytes are the most significant ones of the 24-bit count.
    const int count = t.RemainderBytes & EXTTIME_COUNT_MASK;
    // For Remainder 0x123456 and count 2 the shifts are 8 and 16, giving 34 12; the lowest byte,
    // 56, is lost. The same mask is used in the flag word, so the announced count matches the
    // bytes stored.
    for (int j = 0; j < count; ++j) out.push_back(static_cast<uint8_t>(t.Remainder >> (8 * (j + 3 - count))));
  }
  return out;
}

KivCompactName::KivCompactName(uint8_t highByte) { Encoded.push_back(highByte); }

// Each command takes the next two bits of the current flag byte, from the
// top; a fresh flag byte is placed before the command that needs it, which
// is where the decoder looks for it.
void KivCompactName::Command(int command) {
  if (FlagBits == 0) {
    // An index, not a pointer, because later appends may move the buffer. Commands 0, 1, 2, 3 in a
    // row fill the byte with 00 01 10 11, which is 0x1B; the fifth command opens a new one.
    FlagIndex = Encoded.size();
    Encoded.push_back(0);
    FlagBits = 8;
  }
  FlagBits -= 2;
  Encoded[FlagIndex] |= static_cast<uint8_t>(command << FlagBits);
}

KivCompactName& KivCompactName::Low(uint8_t low) {
  Command(0);
  Encoded.push_back(low);
  return *this;
}

KivCompactName& KivCompactName::WithHigh(uint8_t low) {
  Command(1);
  Encoded.push_back(low);
  return *this;
}

KivCompactName& KivCompactName::Unit(uint16_t unit) {
  Command(2);
  KivPut16(Encoded, unit);
  return *this;
}

// The length is stored less 2, so 2 becomes 0 and 129 becomes 127. The mask wraps counts outside
// that range: 130 is written like 2.
KivCompactName& KivCompactName::Copy(int count) {
  Command(3);
  Encoded.push_back(static_cast<uint8_t>((count - 2) & 0x7F));
  return *this;
}

KivCompactName& KivCompactName::CopyCorrected(int count, uint8_t correction) {
  Command(3);
  // The top bit marks the corrected form: a count of 5 gives 0x83, then the correction byte.
  Encoded.push_back(static_cast<uint8_t>(0x80 | ((count - 2) & 0x7F)));
  Encoded.push_back(correction);
  return *this;
}

// Takes no command bits, so a later command still lands in the flag byte already open.
KivCompactName& KivCompactName::RawByte(uint8_t byte) {
  Encoded.push_back(byte);
  return *this;
}

// The first unit of 0x100 or more supplies the shared high byte; units with another high byte are
// written in full. For 0416 0061 20AC the commands are 1, 0, 2, and the result is 04 48 16 61 AC
// 20. Empty text gives a single zero byte.
KivBytes KivEncodeCompactPlain(const std::u16string& wide) {
  uint8_t high = 0;
  for (char16_t unit : wide) {
    if (unit >= 0x100) {
      high = static_cast<uint8_t>(unit >> 8);
      break;
    }
  }
  KivCompactName name(high);
  for (char16_t unit : wide) {
    if (unit < 0x100)
      name.Low(static_cast<uint8_t>(unit));
    else if ((unit >> 8) == high)
      name.WithHigh(static_cast<uint8_t>(unit));
    else
      name.Unit(unit);
  }
  return name.Bytes();
}

// Decodes without validating: a stray continuation byte becomes a unit of its own value, and a
// sequence cut off by the end of the text yields the bits gathered so far.
std::u16string KivUtf16(const std::string& utf8) {
  std::u16string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const uint8_t lead = static_cast<uint8_t>(utf8[i]);
    uint32_t value = lead;
    int follow = 0;
    if (lead >= 0xF0) {
      value = lead & 0x07;
      follow = 3;
    } else if (lead >= 0xE0) {
      value = lead & 0x0F;
      follow = 2;
    } else if (lead >= 0xC0) {
      value = lead & 0x1F;
      follow = 1;
    }
    ++i;
    for (int k = 0; k < follow && i < utf8.size(); ++k, ++i) value = (value << 6) | (static_cast<uint8_t>(utf8[i]) & 0x3F);
    if (value >= 0x10000) {
      // Splits the value into a surrogate pair: U+1F600 leaves 0xF600, which gives D83D DE00.
      value -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(value));
    }
  }
  return out;
}

// Sizes and the data CRC stay unset until the header is built, so a test may still change Data in
// the returned block.
KivEntryBlock KivStoredFile(const std::string& name8, const std::string& content) {
  KivEntryBlock block;
  block.SetName(name8);
  block.Data = BytesOf(content);
  return block;
}

KivEntryBlock KivFolder(const std::string& name8) {
  KivEntryBlock block;
  block.SetName(name8);
  block.MakeFolder();
  return block;
}

KivEntryBlock KivService(const std::string& name, const std::string& content) {
  KivEntryBlock block;
  block.BlockType = BLOCK_SERVICE;
  block.SetName(name);
  // Clears the default archive attribute; KivComment sets its own bit here for UTF-16 text.
  block.Attributes = 0;
  block.Data = BytesOf(content);
  return block;
}

KivEntryBlock KivStream(const std::string& streamName, const std::string& content) {
  KivEntryBlock block = KivService(SERVICE_STREAM, content);
  // The stream name lies outside NameField, so NameLength covers only the service name.
  for (char16_t unit : KivUtf16(streamName)) KivPut16(block.ServiceData, unit);
  return block;
}

KivEntryBlock KivComment(const std::string& text, bool utf16) {
  KivEntryBlock block = KivService(SERVICE_COMMENT, text);
  if (utf16) {
    // KivService has already stored the text as given; it must go before the UTF-16 form is added.
    block.Data.clear();
    for (char16_t unit : KivUtf16(text)) KivPut16(block.Data, unit);
    block.Attributes = COMMENT_UNICODE;
  }
  return block;
}

// The 7 common and 6 opaque bytes make up the 13 that are checked. The text counts in the size
// field but not in the CRC.
KivBytes KivOldCommentBlock(const std::string& text) {
  KivBytes block = StartHeader(BLOCK_OLD_COMMENT, 0);
  block.insert(block.end(), 6, 0);
  Append(block, BytesOf(text));
  KivHeaderFields fields;
  Finish(block, fields, OLD_COMMENT_HEADER_SIZE);
  return block;
}

// The source must not point into Bytes itself, because the insertion may move the buffer.
size_t KivWriter::Raw(const void* data, size_t size) {
  const size_t at = Bytes.size();
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  Bytes.insert(Bytes.end(), bytes, bytes + size);
  return at;
}

size_t KivWriter::Fill(size_t count, uint8_t byte) {
  const size_t at = Bytes.size();
  Bytes.insert(Bytes.end(), count, byte);
  return at;
}

size_t KivWriter::Marker() { return Raw(SIGNATURE, SIGNATURE_SIZE); }

// Takes the header by value because padding and encryption change it. The data area is never
// encrypted here. With a cipher set, the returned offset is that of the salt, so the header itself
// begins 8 bytes later.
size_t KivWriter::WriteHeader(KivBytes header, const KivBytes& data) {
  const size_t at = Bytes.size();
  if (Cipher) {
    Bytes.insert(Bytes.end(), Salt, Salt + HEADER_SALT_SIZE);
    // Rounds up to whole units: 30 bytes become 32, and 32 stay 32. CRC and HeaderSize were fixed
    // earlier and leave the padding out.
    header.resize((header.size() + HEADER_CRYPT_UNIT - 1) / HEADER_CRYPT_UNIT * HEADER_CRYPT_UNIT, 0);
    Cipher(Salt, header.data(), header.size());
  }
  Append(Bytes, header);
  Append(Bytes, data);
  return at;
}

size_t KivWriter::Archive(const KivArchiveBlock& block) {
  return WriteHeader(KivArchiveHeaderBytes(block), KivBytes());
}

size_t KivWriter::Entry(const KivEntryBlock& block) {
  return WriteHeader(KivEntryHeaderBytes(block), block.Data);
}

size_t KivWriter::End(const KivEndBlock& block) {
  KivBytes header = StartHeader(BLOCK_END, block.Flags);
  if (block.Flags & END_DATA_CRC) KivPut32(header, block.DataCrc);
  if (block.Flags & END_VOLUME_NUMBER) KivPut16(header, block.VolumeNumber);
  Finish(header, block, 0);
  return WriteHeader(header, KivBytes());
}

size_t KivWriter::Block(const KivRawBlock& block) {
  KivBytes header = StartHeader(block.BlockType, block.Flags);
  // The flag governs only the size field; Data is appended to the archive either way.
  if (block.Flags & BLOCK_HAS_DATA)
    KivPut32(header, block.DataSize ? *block.DataSize : static_cast<uint32_t>(block.Data.size()));
  Append(header, block.Body);
  Finish(header, block, 0);
  return WriteHeader(header, block.Data);
}

// Every later header uses this one salt. An empty cipher switches encryption off again.
void KivWriter::EncryptHeaders(const KivHeaderCipher& cipher, const uint8_t salt[8]) {
  Cipher = cipher;
  std::memcpy(Salt, salt, 8);
}

void KivWriter::Patch(size_t offset, const void* data, size_t size) {
  // Writing past the end grows the buffer: 4 bytes at offset 12 of a 10-byte buffer make it 16,
  // with zeros at 10 and 11.
  if (offset + size > Bytes.size()) Bytes.resize(offset + size, 0);
  std::memcpy(Bytes.data() + offset, data, size);
}

bool KivWriter::Save(const std::string& path) const {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = std::fwrite(Bytes.data(), 1, Bytes.size(), file) == Bytes.size();
  // Closing comes first so that it happens even after a short write; it can also fail itself when
  // buffered bytes are flushed.
  return std::fclose(file) == 0 && ok;
}
