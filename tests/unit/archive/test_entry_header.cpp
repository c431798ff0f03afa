// Guards the parsing of file and service headers: 64-bit and unknown sizes,
// the three name forms (8-bit, UTF-8, compact Unicode) as a whole header
// delivers them, the salt and the extended time to 100 ns, normalising and
// host attributes, names longer than the work buffer, service data, and the
// header CRC rules (a damaged file header warns; a damaged service block is
// renamed so that it is not found by name).
#include <gtest/gtest.h>

#include "platform/file_system.h"

#include "platform/charset.h"
#include "tests/unit/archive/archive_test_util.h"

namespace archive_test {
namespace {

class EntryHeader : public ArchiveTest {
 protected:
  // Writes one entry after the archive header and reads it back; the
  // archive stays open for further checks.
  int32_t ReadOne(const KivEntryBlock& entry) {
    KivWriter writer = ArchiveStart();
    writer.Entry(entry);
    writer.End(KivEndBlock());
    if (!OpenAndIdentify(Archive, Save(writer))) return -1;
    return Archive.ReadBlock();
  }
  ArchiveFile Archive;
};

TEST_F(EntryHeader, FixedFieldsAreTaken) {
  KivEntryBlock entry = KivStoredFile("dir\\file.txt", "hello world");
  entry.HostSystem = HOST_WIN32;
  entry.DosTime = 0x58EF6D7Du;
  entry.UnpackVersion = 29;
  entry.MethodCode = METHOD_STORE;
  entry.Attributes = 0x21;
  entry.Flags = ENTRY_SOLID;
  ASSERT_GT(ReadOne(entry), 0);
  const FileHeader& h = Archive.CurrentFile;
  EXPECT_EQ(11, h.PackedSize);
  EXPECT_EQ(11, h.UnpackedSize);
  EXPECT_EQ(HOST_WIN32, h.HostSystem);
  EXPECT_EQ(~Crc32Update(0xFFFFFFFFu, "hello world", 11), h.DataCrc);
  EXPECT_EQ(29, h.UnpackVersion);
  EXPECT_EQ(METHOD_STORE, h.MethodCode);
  EXPECT_EQ(0x21u, h.Attributes);
  EXPECT_EQ(ENTRY_SOLID, h.BlockFlags);
  EXPECT_STREQ("dir\\file.txt", h.EntryName);
  EXPECT_EQ(u"", Wide(h.EntryNameWide));
  // 2024-07-15 13:43:58
  EXPECT_EQ(2024, h.ModifiedTime.Year);
  EXPECT_EQ(7, h.ModifiedTime.Month);
  EXPECT_EQ(15, h.ModifiedTime.Day);
  EXPECT_EQ(13, h.ModifiedTime.Hour);
  EXPECT_EQ(43, h.ModifiedTime.Minute);
  EXPECT_EQ(58, h.ModifiedTime.Second);
  EXPECT_EQ(0, h.CreatedTime.Year);
  // The file position is the start of the packed data.
  EXPECT_EQ(static_cast<uint64_t>(Archive.NextBlock - 11), Archive.GetPosition());
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(EntryHeader, SizesAre64BitAndUnknownSizeHasItsOwnValue) {
  struct Case {
    bool Large;
    uint64_t Packed, Unpacked;
    int64_t ExpectedUnpacked;
  };
  const Case cases[] = {
      {true, 0x100000005ull, 0x300000007ull, 0x300000007ll},
      {true, 5, 0xFFFFFFFFull, 0xFFFFFFFFll},  // with ENTRY_LARGE 0xFFFFFFFF is a size
      {false, 5, 0xFFFFFFFFull, UNKNOWN_UNPACKED_SIZE},
  };
  for (const Case& c : cases) {
    ResetTestReporter();
    ArchiveFile archive;
    KivWriter writer = ArchiveStart();
    KivEntryBlock entry = KivStoredFile("a", "12345");
    if (c.Large)
      entry.SetLargeSizes(c.Packed, c.Unpacked);
    else {
      entry.PackedSize = c.Packed;
      entry.UnpackedSize = c.Unpacked;
    }
    const size_t at = writer.Entry(entry);
    ASSERT_TRUE(OpenAndIdentify(archive, Save(writer)));
    ASSERT_GT(archive.ReadBlock(), 0);
    EXPECT_EQ(static_cast<int64_t>(c.Packed), archive.CurrentFile.PackedSize);
    EXPECT_EQ(c.ExpectedUnpacked, archive.CurrentFile.UnpackedSize);
    EXPECT_EQ(static_cast<int64_t>(at) + archive.CurrentFile.HeaderSize + static_cast<int64_t>(c.Packed),
              archive.NextBlock);
  }
}

TEST_F(EntryHeader, NameFormsTable) {
  struct Case {
    const char* What;
    std::function<void(KivEntryBlock&)> Name;
    std::string Expected8;  // in the OEM code page, as the header holds it
    std::u16string ExpectedWide;
    bool UnicodeFlag;
  };
  const Case cases[] = {
      {"8-bit", [](KivEntryBlock& e) { e.SetName("plain.txt"); }, "plain.txt", u"", false},
      {"UTF-8 without zero byte", [](KivEntryBlock& e) { e.SetNameUtf8("abc"); }, "abc", u"abc", true},
      {"UTF-8 emoji", [](KivEntryBlock& e) { e.SetNameUtf8("x\xF0\x9F\x98\x80"); }, "x_", u"x\xD83D\xDE00", true},
      {"UTF-8 invalid from the start clears the flag",
       [](KivEntryBlock& e) { e.SetNameUtf8("\xC3\x41"); }, "", u"", false},
      {"compact copy run", [](KivEntryBlock& e) { e.SetNameCompactRaw("abc", {0x00, 0xC0, 0x01}); }, "abc",
       u"abc", true},
      {"compact with high byte",
       [](KivEntryBlock& e) { e.SetNameCompactRaw("x", KivCompactName(0x04).WithHigh(0x10).Bytes()); }, "x",
       u"\x0410", true},
      {"compact plain encoder",
       [](KivEntryBlock& e) { e.SetNameCompact("a?c", KivUtf16("a\xD0\x96" "c")); }, "a?c",
       u"a\x0416" u"c", true},
      {"slashes become backslashes in both forms",
       [](KivEntryBlock& e) { e.SetNameCompact("d/e/f", u"d/e/f"); }, "d\\e\\f", u"d\\e\\f", true},
  };
  for (const Case& c : cases) {
    ResetTestReporter();
    ArchiveFile archive;
    KivWriter writer = ArchiveStart();
    KivEntryBlock entry = KivStoredFile("", "data");
    c.Name(entry);
    writer.Entry(entry);
    ASSERT_TRUE(OpenAndIdentify(archive, Save(writer))) << c.What;
    ASSERT_GT(archive.ReadBlock(), 0) << c.What;
    if (std::string(c.What) != "UTF-8 emoji") {
      EXPECT_EQ(c.Expected8, archive.CurrentFile.EntryName) << c.What;
    } else {
      // The emoji has no OEM form; only its stand-in character differs
      // between systems.
      EXPECT_EQ('x', archive.CurrentFile.EntryName[0]) << c.What;
      EXPECT_GE(std::strlen(archive.CurrentFile.EntryName), 2u) << c.What;
    }
    EXPECT_EQ(c.ExpectedWide, Wide(archive.CurrentFile.EntryNameWide)) << c.What;
    EXPECT_EQ(c.UnicodeFlag, (archive.CurrentFile.BlockFlags & ENTRY_UNICODE_NAME) != 0) << c.What;
    EXPECT_TRUE(ErrorLines().empty()) << c.What;
  }
}

// Archives made on a Unix host store names in the host's encoding, UTF-8,
// without the Unicode flag: such a name that is valid UTF-8 is read as
// UTF-8; anything else keeps the OEM reading.
TEST_F(EntryHeader, UnixHostNamesWithoutTheFlagThatAreUtf8) {
  const struct {
    const char* What;
    uint8_t Host;
    const char* Stored;
    std::u16string ExpectedWide;
  } cases[] = {
      {"UTF-8 from a Unix host", HOST_UNIX, "caf\xC3\xA9/\xE2\x82\xAC.txt", u"caf\x00E9\\\x20AC.txt"},
      {"ASCII stays 8-bit", HOST_UNIX, "plain.txt", u""},
      {"Latin-1 is no UTF-8", HOST_UNIX, "caf\xE9.txt", u""},
      {"overlong form is no UTF-8", HOST_UNIX, "a\xC0\xAF", u""},
      {"surrogate is no UTF-8", HOST_UNIX, "a\xED\xA0\x80", u""},
      {"other hosts keep the OEM reading", HOST_WIN32, "caf\xC3\xA9.txt", u""},
  };
  for (const auto& c : cases) {
    ResetTestReporter();
    ArchiveFile archive;
    KivWriter writer = ArchiveStart();
    KivEntryBlock entry = KivStoredFile("", "data");
    entry.HostSystem = c.Host;
    entry.SetName(c.Stored);
    writer.Entry(entry);
    ASSERT_TRUE(OpenAndIdentify(archive, Save(writer))) << c.What;
    ASSERT_GT(archive.ReadBlock(), 0) << c.What;
    EXPECT_EQ(c.ExpectedWide, Wide(archive.CurrentFile.EntryNameWide)) << c.What;
    EXPECT_EQ(!c.ExpectedWide.empty(), (archive.CurrentFile.BlockFlags & ENTRY_UNICODE_NAME) != 0) << c.What;
    if (c.ExpectedWide.empty()) {
      std::string stored = c.Stored;
      for (char& ch : stored)
        if (ch == '/') ch = '\\';
      EXPECT_EQ(stored, archive.CurrentFile.EntryName) << c.What;
    }
  }
}

TEST_F(EntryHeader, HostileCompactRunReadsOnlyZerosPastTheNameField) {
  // The 8-bit name "ab", then a run of 129 copied and one of 129 corrected
  // name bytes. The field is "ab", 0 and 5 encoded bytes (8 bytes); every
  // name byte asked for past it reads as 0, so the corrected run yields
  // exactly 0 + 0x41 for each unit, never a byte from outside the header.
  KivEntryBlock entry = KivStoredFile("", "data");
  entry.SetNameCompactRaw("ab", KivCompactName(0x00).Copy(129).CopyCorrected(129, 0x41).Bytes());
  ASSERT_EQ(8u, entry.NameField.size());
  ASSERT_GT(ReadOne(entry), 0);
  const WideChar* wide = Archive.CurrentFile.EntryNameWide;
  // Unit 2 is the field's zero byte: the name ends there.
  EXPECT_EQ(u"ab", Wide(wide));
  EXPECT_STREQ("ab", Archive.CurrentFile.EntryName);
  for (int i = 3; i < 8; i++) EXPECT_EQ(entry.NameField[i], wide[i]) << i;
  for (int i = 8; i < 129; i++) ASSERT_EQ(0, wide[i]) << i;
  for (int i = 129; i < 258; i++) ASSERT_EQ(0x41, wide[i]) << i;
  EXPECT_EQ(0, wide[258]);
}

TEST_F(EntryHeader, NameFieldLongerThanTheWorkBufferIsPassedOverWhole) {
  // A 5000-byte name field followed by a salt and an extended time: the
  // fields after the name are read from where they are.
  KivEntryBlock entry = KivStoredFile("", "data");
  entry.NameField = KivBytes(5000, 'n');
  entry.Flags |= ENTRY_SALT;
  for (int i = 0; i < 8; i++) entry.Salt[i] = static_cast<uint8_t>(0xA0 + i);
  entry.SetExtTime(KivExtTime{true, false, 0, 0x123456, 3});
  ASSERT_GT(ReadOne(entry), 0);
  EXPECT_EQ(NAME_SIZE - 1, std::strlen(Archive.CurrentFile.EntryName));
  EXPECT_EQ(0, std::memcmp(entry.Salt, Archive.CurrentFile.Salt, 8));
  EXPECT_EQ(0x123456, Archive.CurrentFile.ModifiedTime.Remainder);
  EXPECT_TRUE(ErrorLines().empty());
  EXPECT_FALSE(Archive.BrokenHeader);
}

TEST_F(EntryHeader, ExtendedTimesTo100Nanoseconds) {
  const uint32_t dos = 0x58EF6D7Du;  // seconds field 58
  struct Case {
    const char* What;
    KivBytes Field;
    int ModifiedSecond;
    int32_t ModifiedRemainder;
    int CreatedYear;
    int32_t CreatedRemainder;
  };
  KivBytes created = {0x00, 0x08};  // creation present, no remainder bytes
  KivPut32(created, 0x29210000u);   // 2000-09-01 00:00:00
  KivBytes all = {0xFF, 0xFF};      // all four present, +1 s, 3 bytes each
  for (int i = 0; i < 4; i++) {
    if (i > 0) KivPut32(all, dos);
    // Lowest byte first: c bytes go to bits 8 * (3 - c) and up.
    all.push_back(static_cast<uint8_t>(0x50 + i));
    all.push_back(0x34);
    all.push_back(0x12);
  }
  const Case cases[] = {
      {"0x9000 with one byte", {0x00, 0x90, 0xFF}, 58, 0xFF0000, 0, 0},
      {"0xC000 adds a second", {0x00, 0xC0}, 59, 0, 0, 0},
      {"0x0000 keeps the DOS time", {0x00, 0x00}, 58, 0, 0, 0},
      {"creation time with its own base", created, 58, 0, 2000, 0},
      {"all four with three bytes", all, 59, 0x123450, 2024, 0x123451},
  };
  for (const Case& c : cases) {
    ResetTestReporter();
    ArchiveFile archive;
    KivWriter writer = ArchiveStart();
    KivEntryBlock entry = KivStoredFile("a", "x");
    entry.DosTime = dos;
    entry.Flags |= ENTRY_EXTENDED_TIME;
    entry.ExtTime = c.Field;
    writer.Entry(entry);
    ASSERT_TRUE(OpenAndIdentify(archive, Save(writer))) << c.What;
    ASSERT_GT(archive.ReadBlock(), 0) << c.What;
    const FileHeader& h = archive.CurrentFile;
    EXPECT_EQ(2024, h.ModifiedTime.Year) << c.What;
    EXPECT_EQ(c.ModifiedSecond, h.ModifiedTime.Second) << c.What;
    EXPECT_EQ(c.ModifiedRemainder, h.ModifiedTime.Remainder) << c.What;
    EXPECT_EQ(c.CreatedYear, h.CreatedTime.Year) << c.What;
    EXPECT_EQ(c.CreatedRemainder, h.CreatedTime.Remainder) << c.What;
    if (std::string(c.What) == "all four with three bytes") {
      EXPECT_EQ(0x123452, h.AccessedTime.Remainder);
      EXPECT_EQ(0x123453, h.ArchivedTime.Remainder);
      EXPECT_EQ(59, h.ArchivedTime.Second);
    } else {
      EXPECT_EQ(0, h.AccessedTime.Year) << c.What;
      EXPECT_EQ(0, h.ArchivedTime.Year) << c.What;
    }
    EXPECT_TRUE(ErrorLines().empty()) << c.What;
  }
}

TEST_F(EntryHeader, NormalisingAndHostAttributes) {
  struct Case {
    const char* What;
    uint8_t Host;
    uint8_t Version;
    uint32_t Attributes;
    bool Folder;
    uint32_t ParsedAttributes;
    bool ParsedFolder;
    uint32_t AfterHostRule;
  };
  const Case cases[] = {
      {"windows file", HOST_WIN32, 29, 0x01, false, 0x01, false, 0x01},
      {"unix file", HOST_UNIX, 29, 0x81A4, false, 0x81A4, false, 0x20},
      {"unix folder", HOST_UNIX, 29, 0x41ED, true, 0x41ED, true, 0x10},
      {"unknown host file", 6, 29, 0x1234, false, 0x20, false, 0x20},
      {"unknown host folder", 9, 29, 0x1234, true, 0x10, true, 0x10},
      {"old version folder by attribute", HOST_MSDOS, 15, 0x10, false, 0x10, true, 0x10},
      {"version 20 does not look at the attribute", HOST_MSDOS, 20, 0x10, false, 0x10, false, 0x10},
  };
  for (const Case& c : cases) {
    ResetTestReporter();
    ArchiveFile archive;
    KivWriter writer = ArchiveStart();
    KivEntryBlock entry = c.Folder ? KivFolder("f") : KivStoredFile("f", "x");
    entry.HostSystem = c.Host;
    entry.UnpackVersion = c.Version;
    entry.Attributes = c.Attributes;
    writer.Entry(entry);
    ASSERT_TRUE(OpenAndIdentify(archive, Save(writer))) << c.What;
    ASSERT_GT(archive.ReadBlock(), 0) << c.What;
    FileHeader& h = archive.CurrentFile;
    EXPECT_EQ(c.ParsedAttributes, h.Attributes) << c.What;
    EXPECT_EQ(c.ParsedFolder, h.IsDirectory()) << c.What;
    ApplyHostAttributes(h);
    // Unix permission bits are the back end's to map (kept on Linux, the
    // fixed 0x20 / 0x10 on Windows).
    const uint32_t expected = c.Host == HOST_UNIX ? HostUnixAttributes(c.Attributes, c.Folder) : c.AfterHostRule;
    EXPECT_EQ(expected, h.Attributes) << c.What;
  }
}

TEST_F(EntryHeader, VolumeLabelTest) {
  FileHeader h;
  h.HostSystem = HOST_MSDOS;
  h.Attributes = ATTRIBUTE_VOLUME_LABEL;
  EXPECT_TRUE(h.IsVolumeLabel());
  h.HostSystem = HOST_UNIX;
  EXPECT_FALSE(h.IsVolumeLabel());
}

TEST_F(EntryHeader, DamagedFileHeaderWarnsAndIsStillReturned) {
  KivEntryBlock entry = KivStoredFile("broken.txt", "x");
  entry.BadCrc = true;
  ASSERT_GT(ReadOne(entry), 0);
  EXPECT_STREQ("broken.txt", Archive.CurrentFile.EntryName);
  EXPECT_TRUE(Archive.BrokenHeader);
  EXPECT_EQ(EXITCODE_WARNING, ExitCode());
  ASSERT_EQ(1u, ErrorLines().size());
  EXPECT_EQ("The file \"broken.txt\" header is corrupt", ErrorLines()[0]);
}

TEST_F(EntryHeader, DamagedServiceBlockIsRenamedAndNotFound) {
  KivWriter writer = ArchiveStart();
  KivEntryBlock comment = KivComment("Title=x");
  comment.BadCrc = true;
  writer.Entry(comment);
  writer.End(KivEndBlock());
  ASSERT_TRUE(OpenAndIdentify(Archive, Save(writer)));
  // The look-ahead of Identify met the block, took no comment from it, and
  // left the report to the walk.
  EXPECT_FALSE(Archive.HasComment);
  EXPECT_TRUE(ErrorLines().empty());
  EXPECT_FALSE(Archive.BrokenHeader);
  EXPECT_EQ(0, Archive.FindService("CMT"));
  ASSERT_EQ(1u, ErrorLines().size());
  EXPECT_EQ("The file \"CMT- ???\" header is corrupt", ErrorLines()[0]);
  EXPECT_TRUE(Archive.BrokenHeader);
  EXPECT_EQ(EXITCODE_WARNING, ExitCode());
}

TEST_F(EntryHeader, OldCommentFlagChecksOnlyTheParsedFields) {
  // Bytes after the parsed fields are not covered when ENTRY_OLD_COMMENT is
  // set: a header whose trailing bytes change keeps its check.
  KivEntryBlock entry = KivStoredFile("a.txt", "x");
  entry.Flags |= ENTRY_OLD_COMMENT;
  entry.Extra = {'o', 'l', 'd'};
  KivWriter writer = ArchiveStart();
  const size_t at = writer.Entry(entry);
  const size_t extraAt = at + KivEntryHeaderBytes(entry).size() - 3;
  writer.Patch(extraAt, "X", 1);
  ASSERT_TRUE(OpenAndIdentify(Archive, Save(writer)));
  ASSERT_GT(Archive.ReadBlock(), 0);
  EXPECT_FALSE(Archive.BrokenHeader);
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(EntryHeader, ServiceDataSaltAndLargeSizes) {
  KivEntryBlock stream = KivService("STM", "content");
  for (char16_t unit : std::u16string(u":s")) KivPut16(stream.ServiceData, unit);
  stream.Flags |= ENTRY_SALT;
  for (int i = 0; i < 8; i++) stream.Salt[i] = static_cast<uint8_t>(i + 1);
  stream.SetLargeSizes(7, 7);
  ASSERT_GT(ReadOne(stream), 0);
  const FileHeader& h = Archive.CurrentService;
  ASSERT_EQ(4u, h.ServiceData.Size());
  EXPECT_EQ(':', h.ServiceData[0]);
  EXPECT_EQ('s', h.ServiceData[2]);
  EXPECT_EQ(0, std::memcmp(stream.Salt, h.Salt, 8));
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(EntryHeader, ServiceBlockWithoutServiceDataShowsNoneFromTheBlockBefore) {
  KivWriter writer = ArchiveStart();
  KivEntryBlock first = KivService("STM", "a");
  first.ServiceData = {':', 0, 'x', 0};
  writer.Entry(first);
  writer.Entry(KivService("STM", "b"));
  ASSERT_TRUE(OpenAndIdentify(Archive, Save(writer)));
  ASSERT_GT(Archive.ReadBlock(), 0);
  EXPECT_EQ(4u, Archive.CurrentService.ServiceData.Size());
  Archive.SkipToNextBlock();
  ASSERT_GT(Archive.ReadBlock(), 0);
  EXPECT_EQ(0u, Archive.CurrentService.ServiceData.Size());
}

}  // namespace
}  // namespace archive_test
