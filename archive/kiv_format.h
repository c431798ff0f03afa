// The Kiv block format: every constant of the on-disk layout in one place.
//
// Both the reader (archive/archive_file.h) and the writing side of the packer
// build on these numbers, so a change here changes what both agree on. All
// multi-byte numbers of the format are little-endian; offsets are byte
// offsets from the first byte of the block they belong to.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Archive start.

// The 7 bytes every archive starts with: "Kiv!" 0x1A 0x07 0x00.
constexpr int SIGNATURE_SIZE = 7;
// The signature is "Kiv!" 0x1A 0x07 0x00. The module must never hold its
// seven bytes in a row, or its own search would find that copy before the
// archive: module code compares the first byte on its own and the other six
// as stored inverted. Writers and tests take the whole signature from
// archive/kiv_signature.h, which module code does not include.
constexpr uint8_t SIGNATURE_FIRST = 'K';
constexpr uint8_t SIGNATURE_REST_INVERTED[SIGNATURE_SIZE - 1] = {
    static_cast<uint8_t>(~'i'), static_cast<uint8_t>(~'v'), static_cast<uint8_t>(~'!'),
    static_cast<uint8_t>(~0x1A), static_cast<uint8_t>(~0x07), static_cast<uint8_t>(~0x00)};

// The module is searched for the signature in one read of this many bytes
// less SIGNATURE_SEARCH_MARGIN, so an archive whose signature starts after
// offset SIGNATURE_SEARCH_LIMIT (0x7FFF0) is not found.
// Instrumented builds (the sanitizer tree) make modules larger than the
// format leaves room for ahead of the archive; that tree alone searches
// further, so that its end-to-end tests still run real installers.
#ifndef OSTREL_SIGNATURE_SEARCH_SIZE
#define OSTREL_SIGNATURE_SEARCH_SIZE 0x80000
#endif
constexpr uint32_t SIGNATURE_SEARCH_SIZE = OSTREL_SIGNATURE_SEARCH_SIZE;
constexpr uint32_t SIGNATURE_SEARCH_MARGIN = 16;
constexpr uint32_t SIGNATURE_SEARCH_LIMIT = SIGNATURE_SEARCH_SIZE - SIGNATURE_SEARCH_MARGIN;

// A translation block between the module and the archive is looked for in
// windows of 8192 bytes that overlap by 16, at most 64 of them: the range
// of the signature search. Trees that search further for the archive search
// as far for the block.
constexpr uint32_t TRANSLATION_SEARCH_WINDOW = 8192;
constexpr uint32_t TRANSLATION_SEARCH_OVERLAP = 16;
constexpr int TRANSLATION_SEARCH_WINDOWS = static_cast<int>(SIGNATURE_SEARCH_SIZE / TRANSLATION_SEARCH_WINDOW);
// The last offset at which the search can find the block's marker.
constexpr uint32_t TRANSLATION_SEARCH_REACH =
    TRANSLATION_SEARCH_WINDOWS * (TRANSLATION_SEARCH_WINDOW - TRANSLATION_SEARCH_OVERLAP);

// ---------------------------------------------------------------------------
// Common header: the first 7 bytes of every block header.

constexpr int COMMON_HEADER_SIZE = 7;
constexpr int OFFSET_HEADER_CRC = 0;    // 2 bytes: low 16 bits of the header CRC
constexpr int OFFSET_BLOCK_TYPE = 2;    // 1 byte
constexpr int OFFSET_BLOCK_FLAGS = 3;   // 2 bytes
constexpr int OFFSET_HEADER_SIZE = 5;   // 2 bytes: the whole header, common header included
// The header CRC covers the bytes from this offset to the end of the header.
constexpr int HEADER_CRC_START = 2;

// Block types.
enum : uint8_t {
  BLOCK_ARCHIVE = 0x73,
  BLOCK_FILE = 0x74,
  BLOCK_OLD_COMMENT = 0x75,
  BLOCK_OLD_AV = 0x76,
  BLOCK_SIGN = 0x79,
  BLOCK_SERVICE = 0x7A,
  BLOCK_END = 0x7B,
};

// A block of an unknown type with this flag carries a 32-bit data size right
// after the common header; its data area of that size follows the header.
constexpr uint16_t BLOCK_HAS_DATA = 0x8000;
constexpr int OFFSET_UNKNOWN_DATA_SIZE = 7;  // 4 bytes

// ---------------------------------------------------------------------------
// Archive header (BLOCK_ARCHIVE), directly after the signature.

constexpr int OFFSET_ARCHIVE_RESERVED1 = 7;   // 2 bytes, ignored
constexpr int OFFSET_ARCHIVE_RESERVED2 = 9;   // 4 bytes, ignored
constexpr int OFFSET_ARCHIVE_CRYPT_VERSION = 13;  // 1 byte, with ARCHIVE_CRYPT_VERSION
constexpr int ARCHIVE_HEADER_SIZE = 13;       // without the CryptVersion byte
constexpr int ARCHIVE_HEADER_SIZE_CRYPT = 14; // with it
// Header encryption of a later version than this is refused.
constexpr uint8_t MAX_CRYPT_VERSION = 36;

enum : uint16_t {
  ARCHIVE_VOLUME = 0x0001,
  ARCHIVE_OLD_COMMENT = 0x0002,
  ARCHIVE_SOLID = 0x0008,
  ARCHIVE_NEW_NUMBERING = 0x0010,
  ARCHIVE_ENCRYPTED_HEADERS = 0x0080,
  ARCHIVE_FIRST_VOLUME = 0x0100,
  ARCHIVE_CRYPT_VERSION = 0x0200,
};

// With ARCHIVE_OLD_COMMENT (and for BLOCK_OLD_COMMENT blocks) only the first
// 13 header bytes are read and checked; the old-layout comment block is
// embedded at SfxOffset + OLD_COMMENT_OFFSET.
constexpr int OLD_COMMENT_HEADER_SIZE = 13;
constexpr int OLD_COMMENT_OFFSET = SIGNATURE_SIZE + ARCHIVE_HEADER_SIZE;  // 20

// Blocks that start at or after SfxOffset + ENCRYPTED_HEADERS_START are
// encrypted when the archive has ARCHIVE_ENCRYPTED_HEADERS: the signature and
// the 13-byte archive header stay in clear.
constexpr int ENCRYPTED_HEADERS_START = SIGNATURE_SIZE + ARCHIVE_HEADER_SIZE;  // 20
// An encrypted header is an 8-byte salt in clear, then the header encrypted in
// units of 16 bytes (HeaderSize rounded up).
constexpr int HEADER_SALT_SIZE = 8;
constexpr int HEADER_CRYPT_UNIT = 16;

// ---------------------------------------------------------------------------
// End-of-archive block (BLOCK_END).

enum : uint16_t {
  END_NEXT_VOLUME = 0x0001,
  END_DATA_CRC = 0x0002,
  END_RESERVED_SPACE = 0x0004,
  END_VOLUME_NUMBER = 0x0008,
};
constexpr int OFFSET_END_DATA_CRC = 7;  // 4 bytes, with END_DATA_CRC
// The volume number (2 bytes, with END_VOLUME_NUMBER) follows at 7, or at 11
// after the data CRC.
// An encrypted end block with END_RESERVED_SPACE whose CRC fails is still
// accepted when the last END_RESERVED_CHECK bytes read are all zero.
constexpr int END_RESERVED_CHECK = 7;

// ---------------------------------------------------------------------------
// File and service blocks (BLOCK_FILE, BLOCK_SERVICE): fixed part.

constexpr int OFFSET_PACKED_SIZE_LOW = 7;     // 4 bytes
constexpr int OFFSET_UNPACKED_SIZE_LOW = 11;  // 4 bytes
constexpr int OFFSET_HOST_SYSTEM = 15;        // 1 byte
constexpr int OFFSET_DATA_CRC = 16;           // 4 bytes
constexpr int OFFSET_DOS_TIME = 20;           // 4 bytes, MS-DOS date and time
constexpr int OFFSET_UNPACK_VERSION = 24;     // 1 byte
constexpr int OFFSET_METHOD_CODE = 25;        // 1 byte
constexpr int OFFSET_NAME_LENGTH = 26;        // 2 bytes
constexpr int OFFSET_ATTRIBUTES = 28;         // 4 bytes
constexpr int ENTRY_FIXED_SIZE = 32;          // the fixed part ends here
// Variable part, in this order: PackedSizeHigh and UnpackedSizeHigh (4 bytes
// each, with ENTRY_LARGE), the name field (NameLength bytes), the service data
// of a service block (the rest up to the salt), the salt (ENTRY_SALT), the
// extended time field (ENTRY_EXTENDED_TIME).
constexpr int ENTRY_LARGE_SIZES_SIZE = 8;
constexpr int ENTRY_SALT_SIZE = 8;

enum : uint16_t {
  ENTRY_CONTINUED = 0x0001,
  ENTRY_CONTINUES = 0x0002,
  ENTRY_ENCRYPTED = 0x0004,
  ENTRY_OLD_COMMENT = 0x0008,
  ENTRY_SOLID = 0x0010,
  ENTRY_DIRECTORY = 0x00E0,  // all three bits: the entry is a folder
  ENTRY_LARGE = 0x0100,
  ENTRY_UNICODE_NAME = 0x0200,
  ENTRY_SALT = 0x0400,
  ENTRY_VERSIONED = 0x0800,
  ENTRY_EXTENDED_TIME = 0x1000,
};

// Without ENTRY_LARGE, this unpacked size means "not known": the size is
// taken as UNKNOWN_UNPACKED_SIZE.
constexpr uint32_t UNPACKED_SIZE_UNKNOWN_LOW = 0xFFFFFFFFu;
constexpr int64_t UNKNOWN_UNPACKED_SIZE = 0x7FFFFFFF00000000LL;

// Systems that made an entry. Up to HOST_WIN32 the attributes are
// Windows-style; from HOST_UNIX on they are replaced (ApplyHostAttributes);
// above HOST_LAST_KNOWN the parser replaces them at once.
enum : uint8_t {
  HOST_MSDOS = 0,
  HOST_OS2 = 1,
  HOST_WIN32 = 2,
  HOST_UNIX = 3,
  HOST_MACOS = 4,
  HOST_BEOS = 5,
  HOST_LAST_KNOWN = HOST_BEOS,
};

// Packing methods: stored, then five packed levels.
enum : uint8_t {
  METHOD_STORE = 0x30,
  METHOD_FASTEST = 0x31,
  METHOD_FAST = 0x32,
  METHOD_NORMAL = 0x33,
  METHOD_GOOD = 0x34,
  METHOD_BEST = 0x35,
};

// Unpack versions the decoder handles; versions below 20 mark folders by
// their attributes alone; above MAX_UNPACK_VERSION service data is refused.
constexpr uint8_t UNPACK_VERSION_29 = 29;
constexpr uint8_t UNPACK_VERSION_36 = 36;
constexpr uint8_t MAX_UNPACK_VERSION = 36;
constexpr uint8_t UNPACK_VERSION_FOLDER_BY_ATTRIBUTES = 20;

// File attributes the reader looks at.
constexpr uint32_t ATTRIBUTE_VOLUME_LABEL = 0x08;
constexpr uint32_t ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t ATTRIBUTE_ARCHIVE = 0x20;

// Bit 0 of a "CMT" block's Attributes: the comment is UTF-16 little-endian.
constexpr uint32_t COMMENT_UNICODE = 0x01;

// Extended time field: a 16-bit word, then per time (modification, creation,
// access, archiving) the data its 4-bit group asks for. Group i is
// (word >> ((3 - i) * 4)) & 0xF.
enum : uint8_t {
  EXTTIME_PRESENT = 0x8,    // the time is present
  EXTTIME_ONE_SECOND = 0x4, // one second is added to the base
  EXTTIME_COUNT_MASK = 0x3, // bytes of the 100-ns remainder that follow
};

// Names of service blocks.
constexpr char SERVICE_COMMENT[] = "CMT";
constexpr char SERVICE_SECURITY[] = "ACL";
constexpr char SERVICE_STREAM[] = "STM";
constexpr char SERVICE_AV[] = "AV";
// Ours: the integrity record, the last block before the end block. Its data
// is a kind byte (1: CRC-32), the count of archive bytes from the signature
// up to the record's own block (8 bytes, little-endian) and their CRC-32
// (4 bytes). A block of the same name before the first entry, with the kind
// byte 0 alone, promises the record: an archive cut short, which lost its
// record with its end, is then known to be damaged. A reader that does not
// know the name passes both over.
constexpr char SERVICE_INTEGRITY[] = "SUM";
constexpr uint8_t INTEGRITY_KIND_PROMISE = 0;
constexpr uint8_t INTEGRITY_KIND_CRC32 = 1;
constexpr size_t INTEGRITY_PROMISE_SIZE = 1;
constexpr size_t INTEGRITY_RECORD_SIZE = 13;

// The name work buffer of the parser: at most NAME_FIELD_MAX bytes of a name
// field are taken, followed by one zero byte.
constexpr int NAME_WORK_SIZE = 4096;
constexpr int NAME_FIELD_MAX = NAME_WORK_SIZE - 1;
