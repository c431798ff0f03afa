// File and service block headers: parsing into a FileHeader, the three name
// encodings, the extended time field and the header check.
#include <cstring>

#include "report/error_reporter.h"
#include "archive/archive_file.h"
#include "platform/file_system.h"
#include "platform/charset.h"

namespace {

// "- ???" is appended to a damaged service block's name so that it no longer
// matches the name it was looked for by.
constexpr char DAMAGED_NAME_MARK[] = "- ???";

// Room for an ANSI form of a 1023-unit name before it is cut to a name
// buffer: on a system whose ANSI code page is UTF-8, a unit takes up to three
// bytes (a surrogate pair four for two units).
constexpr size_t WIDE_TO_ANSI_ROOM = 3 * NAME_SIZE + 4;

// Zeros after the name field in the work buffer: a terminator and more
// than the longest UTF-8 sequence a decoder reads past a lead byte.
constexpr uint32_t NAME_WORK_PAD = 16;

// Copies text into destination (NAME_SIZE bytes), cut at a character
// boundary when it does not fit, and terminated.
void CopyNameCut(char* destination, const char* text) {
  const char* end = text;
  const char* const limit = text + (NAME_SIZE - 1);
  while (*end != 0) {
    const char* next = StepChar(end);
    if (next == end || next > limit) break;
    end = next;
  }
  const size_t length = static_cast<size_t>(end - text);
  std::memcpy(destination, text, length);
  destination[length] = 0;
}

void ReplaceSlashes(char* name) {
  char* const end = name + std::strlen(name);
  // Stepping by characters keeps a trail byte of a multibyte character from
  // being taken for a separator.
  for (char* p = name; p < end && *p != 0;) {
    if (*p == '/') *p = '\\';
    char* const next = StepChar(p);
    if (next == p) break;
    p = next;
  }
}

void ReplaceSlashesWide(WideChar* name) {
  for (WideChar* p = name; *p != 0; p++)
    if (*p == u'/') *p = u'\\';
}

// Parses the extended time field into the four times of the header.
void ParseExtendedTime(BlockBuffer& buffer, FileHeader& header) {
  TimeRecord* const times[4] = {&header.ModifiedTime, &header.CreatedTime, &header.AccessedTime,
                                &header.ArchivedTime};
  const uint16_t word = buffer.Get16();
  for (int i = 0; i < 4; i++) {
    const unsigned mode = (word >> ((3 - i) * 4)) & 0xF;
    if ((mode & EXTTIME_PRESENT) == 0) continue;
    const uint32_t base = i == 0 ? header.DosTime : buffer.Get32();
    TimeRecord& time = *times[i];
    TimeFromDos(time, base);
    if (mode & EXTTIME_ONE_SECOND) time.Second++;
    // The bytes given are the most significant ones of a 24-bit count of
    // 100-ns units.
    const unsigned count = mode & EXTTIME_COUNT_MASK;
    uint32_t remainder = 0;
    for (unsigned j = 0; j < count; j++) remainder |= static_cast<uint32_t>(buffer.Get8()) << (8 * (j + 3 - count));
    time.Remainder = static_cast<int32_t>(remainder);
  }
}

void Normalise(FileHeader& header) {
  if (header.UnpackVersion < UNPACK_VERSION_FOLDER_BY_ATTRIBUTES && (header.Attributes & ATTRIBUTE_DIRECTORY))
    header.BlockFlags |= ENTRY_DIRECTORY;
  if (header.HostSystem > HOST_LAST_KNOWN)
    header.Attributes = header.IsDirectory() ? ATTRIBUTE_DIRECTORY : ATTRIBUTE_ARCHIVE;
  ReplaceSlashes(header.EntryName);
  ReplaceSlashesWide(header.EntryNameWide);
}

// Whether a name is UTF-8 beyond ASCII: every sequence complete, shortest
// and no surrogate. Names made on a Unix host without the Unicode flag are
// in the host's encoding, which today is UTF-8; a name in an old 8-bit
// code page practically never passes this test.
bool IsUtf8BeyondAscii(const uint8_t* text) {
  bool beyondAscii = false;
  for (const uint8_t* p = text; *p != 0;) {
    if (*p < 0x80) {
      p++;
      continue;
    }
    beyondAscii = true;
    int continuation;
    uint32_t value;
    if (*p >= 0xC2 && *p <= 0xDF) {
      continuation = 1;
      value = *p & 0x1Fu;
    } else if (*p >= 0xE0 && *p <= 0xEF) {
      continuation = 2;
      value = *p & 0x0Fu;
    } else if (*p >= 0xF0 && *p <= 0xF4) {
      continuation = 3;
      value = *p & 0x07u;
    } else {
      return false;
    }
    for (int k = 1; k <= continuation; k++) {
      if ((p[k] & 0xC0) != 0x80) return false;
      value = (value << 6) | (p[k] & 0x3Fu);
    }
    const uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (value < smallest[continuation] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    p += 1 + continuation;
  }
  return beyondAscii;
}

// A name stored as UTF-8: its UTF-16 form, and the 8-bit name made from it
// (in the OEM code page, as the header's own 8-bit names are).
void TakeUtf8Name(FileHeader& header, const uint8_t* text) {
  DecodeUtf8Name(reinterpret_cast<const char*>(text), header.EntryNameWide, NAME_SIZE - 1);
  char ansi[WIDE_TO_ANSI_ROOM];
  if (!WideToAnsi(header.EntryNameWide, ansi, sizeof(ansi))) ansi[0] = 0;
  CopyNameCut(header.EntryName, ansi);
  AnsiToOem(header.EntryName, header.EntryName);
}

}  // namespace

void ApplyHostAttributes(FileHeader& header) {
  // A Unix host stores its permission bits: the back end decides what they
  // become (the Linux module keeps them, Windows takes the fixed values).
  if (header.HostSystem == HOST_UNIX)
    header.Attributes = HostUnixAttributes(header.Attributes, header.IsDirectory());
  else if (header.HostSystem > HOST_UNIX)
    header.Attributes = header.IsDirectory() ? ATTRIBUTE_DIRECTORY : ATTRIBUTE_ARCHIVE;
}

void DecodeUtf8Name(const char* text, WideChar* destination, size_t capacity) {
  if (capacity == 0) return;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  size_t out = 0;
  for (;;) {
    const uint32_t lead = *p;
    if (lead == 0) break;
    uint32_t value;
    int continuation;
    if (lead < 0x80) {
      value = lead;
      continuation = 0;
    } else if ((lead >> 5) == 0x6) {
      value = lead & 0x1F;
      continuation = 1;
    } else if ((lead >> 4) == 0xE) {
      value = lead & 0x0F;
      continuation = 2;
    } else if ((lead >> 3) == 0x1E) {
      value = lead & 0x07;
      continuation = 3;
    } else {
      break;  // a continuation byte as lead, or 0xF8 and above
    }
    bool valid = true;
    for (int k = 1; k <= continuation; k++) {
      // The terminator fails this test too, so a cut sequence ends here.
      if ((p[k] & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      value = (value << 6) | (p[k] & 0x3F);
    }
    if (!valid || value > 0x10FFFF) break;
    const size_t units = value > 0xFFFF ? 2 : 1;
    if (out + units > capacity - 1) break;
    if (units == 1) {
      destination[out++] = static_cast<WideChar>(value);
    } else {
      destination[out++] = static_cast<WideChar>(0xD800 + ((value - 0x10000) >> 10));
      destination[out++] = static_cast<WideChar>(0xDC00 + (value & 0x3FF));
    }
    p += 1 + continuation;
  }
  destination[out] = 0;
}

void DecodeUnicodeName(const uint8_t* name, size_t nameSize, const uint8_t* encoded, size_t encodedCount,
                       WideChar* destination, size_t capacity) {
  if (capacity == 0) return;
  // Every operand and every name byte is fetched through these two, which
  // give 0 past the bytes that exist: a command stream cut short, or a copy
  // run longer than the name, reads zeros and nothing outside the header.
  auto code = [&](size_t index) -> uint32_t { return index < encodedCount ? encoded[index] : 0; };
  auto nameByte = [&](size_t index) -> uint32_t { return index < nameSize ? name[index] : 0; };

  size_t pos = 0;
  size_t out = 0;
  const uint32_t high = code(pos++) << 8;
  uint32_t flags = 0;
  int flagBits = 0;
  while (pos < encodedCount && out < capacity) {
    if (flagBits == 0) {
      flags = code(pos++);
      flagBits = 8;
    }
    switch (flags >> 6) {
      case 0:
        destination[out++] = static_cast<WideChar>(code(pos++));
        break;
      case 1:
        destination[out++] = static_cast<WideChar>(code(pos++) + high);
        break;
      case 2:
        destination[out++] = static_cast<WideChar>(code(pos) + (code(pos + 1) << 8));
        pos += 2;
        break;
      default: {
        const uint32_t length = code(pos++);
        if (length & 0x80) {
          const uint32_t correction = code(pos++);
          for (uint32_t n = (length & 0x7F) + 2; n > 0 && out < capacity; n--, out++)
            destination[out] = static_cast<WideChar>(((nameByte(out) + correction) & 0xFF) + high);
        } else {
          for (uint32_t n = length + 2; n > 0 && out < capacity; n--, out++)
            destination[out] = static_cast<WideChar>(nameByte(out));
        }
        break;
      }
    }
    flags = (flags << 2) & 0xFF;
    flagBits -= 2;
  }
  if (out >= capacity) out = capacity - 1;
  destination[out] = 0;
}

bool ParseEntryHeader(BlockBuffer& buffer, FileHeader& header, ArchiveFile& archive) {
  const bool isFile = header.BlockType == BLOCK_FILE;
  header.PackedSizeLow = buffer.Get32();
  header.UnpackedSizeLow = buffer.Get32();
  header.HostSystem = buffer.Get8();
  header.DataCrc = buffer.Get32();
  header.DosTime = buffer.Get32();
  header.UnpackVersion = buffer.Get8();
  header.MethodCode = buffer.Get8();
  header.NameLength = buffer.Get16();
  header.Attributes = buffer.Get32();

  const uint16_t flags = header.BlockFlags;
  // The fields every such header must hold: the fixed part, the high sizes,
  // the name and the salt. A header too small for them cannot be parsed
  // into anything trustworthy, whatever its CRC says.
  const uint32_t required = ENTRY_FIXED_SIZE + ((flags & ENTRY_LARGE) ? ENTRY_LARGE_SIZES_SIZE : 0) +
                            header.NameLength + ((flags & ENTRY_SALT) ? ENTRY_SALT_SIZE : 0);
  if (header.HeaderSize < required) return false;

  if (flags & ENTRY_LARGE) {
    header.PackedSizeHigh = buffer.Get32();
    header.UnpackedSizeHigh = buffer.Get32();
  } else {
    header.PackedSizeHigh = 0;
    header.UnpackedSizeHigh = 0;
    if (header.UnpackedSizeLow == UNPACKED_SIZE_UNKNOWN_LOW) {
      header.UnpackedSizeLow = 0;
      header.UnpackedSizeHigh = 0x7FFFFFFF;
    }
  }
  const uint64_t packed = (static_cast<uint64_t>(header.PackedSizeHigh) << 32) | header.PackedSizeLow;
  const uint64_t unpacked = (static_cast<uint64_t>(header.UnpackedSizeHigh) << 32) | header.UnpackedSizeLow;
  // No file holds 2^63 bytes: such a packed size is damage.
  if (packed > static_cast<uint64_t>(INT64_MAX)) return false;
  header.PackedSize = static_cast<int64_t>(packed);
  header.UnpackedSize = static_cast<int64_t>(unpacked);

  // The name field goes into a work buffer followed by zeros, so that every
  // byte a decoder may look at past the field is a defined zero: the name
  // decoders stop at the first zero, and none looks further past it than a
  // UTF-8 sequence is long. Of a field longer than the buffer only the start
  // is taken, but the whole field is passed over, so the fields after it are
  // read from where they are.
  uint8_t work[NAME_WORK_SIZE];
  const uint32_t taken = header.NameLength < NAME_FIELD_MAX ? header.NameLength : NAME_FIELD_MAX;
  const uint32_t zeros = NAME_WORK_SIZE - taken < NAME_WORK_PAD ? NAME_WORK_SIZE - taken : NAME_WORK_PAD;
  std::memset(work + taken, 0, zeros);
  buffer.GetBytes(work, taken);
  buffer.Skip(header.NameLength - taken);
  const size_t textLength = std::strlen(reinterpret_cast<const char*>(work));
  {
    const size_t copy = textLength < NAME_SIZE - 1 ? textLength : NAME_SIZE - 1;
    std::memcpy(header.EntryName, work, copy);
    header.EntryName[copy] = 0;
  }

  if (!isFile) {
    // What lies between the name and the salt. The high sizes come before
    // the name, so they are not part of it.
    const int32_t size = static_cast<int32_t>(header.HeaderSize) - ENTRY_FIXED_SIZE - header.NameLength -
                         ((flags & ENTRY_LARGE) ? ENTRY_LARGE_SIZES_SIZE : 0) -
                         ((flags & ENTRY_SALT) ? ENTRY_SALT_SIZE : 0);
    if (size > 0) {
      header.ServiceData.Resize(static_cast<size_t>(size));
      buffer.GetBytes(header.ServiceData.Data(), static_cast<uint32_t>(size));
    } else {
      // A block without service data must not show the previous block's.
      header.ServiceData.Clear();
    }
  } else if (flags & ENTRY_UNICODE_NAME) {
    if (textLength == taken) {
      // No zero byte in the field: it is UTF-8.
      TakeUtf8Name(header, work);
    } else {
      // The 8-bit name, a zero byte, then the compact encoding.
      DecodeUnicodeName(work, taken, work + textLength + 1, taken - textLength - 1, header.EntryNameWide,
                        NAME_SIZE);
    }
    if (header.EntryNameWide[0] == 0) header.BlockFlags &= static_cast<uint16_t>(~ENTRY_UNICODE_NAME);
  } else if (header.HostSystem == HOST_UNIX && IsUtf8BeyondAscii(work)) {
    // Read as if the flag were set, so that the name reaches the file
    // system through its UTF-16 form.
    TakeUtf8Name(header, work);
    if (header.EntryNameWide[0] != 0) header.BlockFlags |= ENTRY_UNICODE_NAME;
  } else {
    header.EntryNameWide[0] = 0;
  }

  if (isFile) Normalise(header);

  if (flags & ENTRY_SALT) buffer.GetBytes(header.Salt, ENTRY_SALT_SIZE);

  TimeFromDos(header.ModifiedTime, header.DosTime);
  header.CreatedTime = TimeRecord();
  header.AccessedTime = TimeRecord();
  header.ArchivedTime = TimeRecord();
  if (flags & ENTRY_EXTENDED_TIME) ParseExtendedTime(buffer, header);

  int64_t next = archive.NextBlock;
  if (__builtin_add_overflow(next, header.PackedSize, &next)) next = -1;
  archive.NextBlock = next;

  // The header check. Under encrypted headers a mismatch means a wrong
  // password or damage, which the block reader reports once for the whole
  // block; a name decrypted with the wrong key is noise and is not shown.
  const uint16_t computed = buffer.HeaderCrc((flags & ENTRY_OLD_COMMENT) != 0);
  const bool encrypted = archive.HeadersEncrypted &&
                         archive.BlockStart >= static_cast<int64_t>(archive.SfxOffset) + ENCRYPTED_HEADERS_START;
  if (computed != header.HeaderCrc && !encrypted) {
    if (!isFile) {
      const size_t length = std::strlen(header.EntryName);
      const size_t room = NAME_SIZE - 1 - length;
      std::strncat(header.EntryName, DAMAGED_NAME_MARK, room);
    }
    if (!archive.LookingAhead) {
      archive.BrokenHeader = true;
      SetExitCode(EXITCODE_WARNING);
      ReportError(LoadMessage(MSG_FILE_HEADER_CORRUPT), OemToAnsiShared(header.EntryName));
    }
  }
  return true;
}
