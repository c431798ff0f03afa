// Guards the archive writer against the module's own reader: every header it
// writes must pass the reader's CRC checks, and names (both forms), times
// (with the 100-ns remainder), sizes (64-bit ones too), attributes, stored
// data and the comment must come back exactly as they went in.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "archive/kiv_signature.h"
#include "app/message_table.h"
#include "archive/comment_reader.h"
#include "pack/archive_writer.h"
#include "platform/charset.h"
#include "platform/crc32.h"
#include "tests/support/kiv_writer.h"
#include "tests/unit/pack/pack_test_util.h"

namespace {

// Writes small archives with ArchiveWriter into a scratch folder, reads them back through
// ReadBack, and compares each recorded field with what went in. The tests follow the writer's
// order of calls: Create, then a module and a translation block if wanted, Begin, the comment,
// files and folders, and Finish. The writer sits in an inner scope, so it is destroyed before its
// output is opened or checked. ReadBack keeps parallel vectors, so index i means the same block in
// all of them, and a comment takes index 0. A few tests call the header, name and time builders
// directly, or plug in a fake source or encoder.
constexpr FileTimeValue TICKS_PER_SECOND = 10000000ull;
// 2021-03-04 around noon UTC, as a file time.
constexpr FileTimeValue BASE_TIME = 132592500000000000ull;

// The size is only a promise to the writer and may differ from what the source delivers. The mode
// is octal: 0100644 is a regular file with rw-r--r--, and it is stored as the attributes because
// the host is Unix.
PackEntry FileEntry(const std::string& name, uint64_t size, FileTimeValue time = BASE_TIME, uint32_t mode = 0100644) {
  PackEntry entry;
  entry.Name = name;
  entry.Size = size;
  entry.ModifiedTime = time;
  entry.HostSystem = HOST_UNIX;
  entry.Attributes = mode;
  return entry;
}

// 040755 carries the directory type bit in the Unix mode, and IsFolder is set beside it, so the
// entry says it is a folder in both ways.
PackEntry FolderEntry(const std::string& name) {
  PackEntry entry = FileEntry(name, 0, BASE_TIME, 040755);
  entry.IsFolder = true;
  return entry;
}

// The source gets a pointer into content, which has to outlive the AddFile call. The promised size
// is the string's real length, so the entry never counts as short.
bool AddText(ArchiveWriter& writer, const std::string& name, const std::string& content) {
  MemorySource source(content.data(), content.size());
  return writer.AddFile(FileEntry(name, content.size()), source);
}

// Starts from all ones and inverts at the end, as CRC-32 is usually defined. For no bytes at all
// the result is ~0xFFFFFFFF = 0, which is also the value expected of an empty file.
uint32_t CrcOf(const std::string& data) { return ~Crc32Update(0xFFFFFFFFu, data.data(), data.size()); }

// Runs the conversion that the stored 8-bit name is compared against. No buffer length is passed,
// so the names given here must fit in NAME_SIZE bytes.
std::string OemOf(const std::string& ansi) {
  char oem[NAME_SIZE];
  AnsiToOem(ansi.c_str(), oem);
  return oem;
}

class ArchiveWriterTest : public ::testing::Test {
 protected:
  // The code page data is set up before any test converts a name, and the shared reporter is reset
  // so that an exit code from an earlier test cannot show up in this one.
  void SetUp() override {
    InitCodePageInfo();
    ResetTestReporter();
  }
  ScratchFolder Scratch;
};

TEST_F(ArchiveWriterTest, StoredArchiveReadsBackField_by_field) {
  const std::string path = Scratch.File("a.kiv");
  const std::string script = "Path=Program\r\nSilent=1\r\nText=\xE9t\xE9\x00z\r\n";
  {
    ArchiveWriter writer;
    ASSERT_TRUE(writer.Create(path));
    ASSERT_TRUE(writer.Begin(ArchiveOptions()));
    ASSERT_TRUE(writer.AddComment(std::string(script.data(), script.size())));
    ASSERT_TRUE(AddText(writer, "docs/readme.txt", "hello world\n"));
    ASSERT_TRUE(AddText(writer, "docs/empty.txt", ""));
    // The folder follows files that lie inside it; the reader must return the entries in the order
    // they were added.
    ASSERT_TRUE(writer.AddFolder(FolderEntry("docs")));
    ASSERT_TRUE(writer.AddFolder(FolderEntry("empty folder")));
    ASSERT_TRUE(writer.Finish());
  }
  const ReadArchive r = ReadBack(path);
  ASSERT_TRUE(r.Identified);
  EXPECT_TRUE(r.SawEnd);
  EXPECT_FALSE(r.BrokenHeader);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.SfxOffset, 0u);
  EXPECT_TRUE(r.HasComment);
  // The comment block, two files and two folders. The integrity record is not among them, because
  // ReadBack counts it apart.
  ASSERT_EQ(r.Types.size(), 5u);
  EXPECT_EQ(r.Types[0], BLOCK_SERVICE);
  EXPECT_EQ(r.Names[0], "CMT");

  // Names go in with slashes and are stored with backslashes.
  EXPECT_EQ(r.Names[1], "docs\\readme.txt");
  // A plain ASCII name has no second form: the wide name stays empty and the flag checked next is
  // clear.
  EXPECT_TRUE(r.WideNames[1].empty());
  EXPECT_EQ(r.Flags[1] & ENTRY_UNICODE_NAME, 0);
  EXPECT_EQ(r.Data[1], "hello world\n");
  EXPECT_EQ(r.Crcs[1], CrcOf("hello world\n"));
  EXPECT_EQ(r.PackedSizes[1], 12);
  EXPECT_EQ(r.UnpackedSizes[1], 12);
  EXPECT_EQ(r.Methods[1], METHOD_STORE);
  EXPECT_EQ(r.Hosts[1], HOST_UNIX);
  EXPECT_EQ(r.Attributes[1], 0100644u);
  EXPECT_EQ(r.Flags[1] & ENTRY_DIRECTORY, 0);

  EXPECT_EQ(r.Names[2], "docs\\empty.txt");
  EXPECT_EQ(r.UnpackedSizes[2], 0);
  // An empty file has no bytes to sum, so its CRC is 0.
  EXPECT_EQ(r.Crcs[2], 0u);

  EXPECT_EQ(r.Names[3], "docs");
  EXPECT_EQ(r.Flags[3] & ENTRY_DIRECTORY, ENTRY_DIRECTORY);
  EXPECT_EQ(r.Attributes[3], 040755u);
  EXPECT_EQ(r.PackedSizes[3], 0);
  EXPECT_EQ(r.Names[4], "empty folder");

  // The comment comes back through the module's comment reader byte for
  // byte, zero byte and all.
  ArchiveFile archive;
  ASSERT_TRUE(archive.OpenArchive(path.c_str(), nullptr));
  ByteArray comment;
  ASSERT_TRUE(GetComment(archive, comment));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(comment.Data()), comment.Size()), script);
}

// A comment beyond ASCII goes out as UTF-16 with the comment's Unicode
// flag, so that a module in any code page shows its accents; ASCII and
// bytes that are no valid text stay 8-bit as given.
TEST_F(ArchiveWriterTest, CommentBeyondAsciiIsStoredAsUtf16) {
  // Stored is what the data area must hold. The first script has 12 characters in its first line
  // and 8 in its second, line ends included: 20 UTF-16 units, 40 bytes, low byte first. The length
  // is spelled out because the literal is full of zero bytes. In the last script 0xE9 is followed
  // by a carriage return, which is not valid UTF-8, so the bytes are kept as they are.
  const struct {
    std::string Script;
    bool Unicode;
    std::string Stored;
  } cases[] = {
      {"Title=Caf\xC3\xA9\r\nText=\xE6\x97\xA5\r\n", true,
       std::string("T\0i\0t\0l\0e\0=\0C\0a\0f\0\xE9\0\r\0\n\0T\0e\0x\0t\0=\0\xE5\x65\r\0\n\0", 40)},
      {"Title=Cafe\r\n", false, "Title=Cafe\r\n"},
      {"Title=Caf\xE9\r\n", false, "Title=Caf\xE9\r\n"},
  };
  for (const auto& c : cases) {
    // All three cases use one name, so each finished archive takes the place of the one before.
    const std::string path = Scratch.File("comment.kiv");
    {
      ArchiveWriter writer;
      ASSERT_TRUE(writer.Create(path));
      ASSERT_TRUE(writer.Begin(ArchiveOptions()));
      ASSERT_TRUE(writer.AddComment(c.Script));
      ASSERT_TRUE(writer.Finish());
    }
    const ReadArchive r = ReadBack(path);
    // Only the comment block is left to count, as no file is added.
    ASSERT_EQ(r.Types.size(), 1u);
    // For the comment block the Unicode flag lives in the attributes field, not in the block
    // flags.
    EXPECT_EQ(r.Attributes[0] & COMMENT_UNICODE, c.Unicode ? COMMENT_UNICODE : 0u) << c.Script;
    EXPECT_EQ(r.Data[0], c.Stored);
    ArchiveFile archive;
    ASSERT_TRUE(archive.OpenArchive(path.c_str(), nullptr));
    ByteArray comment;
    ASSERT_TRUE(GetComment(archive, comment));
    // Whichever form was stored, the reader must return the script exactly as it was given to
    // AddComment; the UTF-16 case has to turn back into UTF-8.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(comment.Data()), comment.Size()), c.Script);
  }
}

TEST_F(ArchiveWriterTest, EveryHeaderCarriesItsOwnCrc) {
  const std::string path = Scratch.File("crc.kiv");
  {
    ArchiveWriter writer;
    ASSERT_TRUE(writer.Create(path));
    ASSERT_TRUE(writer.Begin(ArchiveOptions()));
    ASSERT_TRUE(AddText(writer, "x", "12345"));
    ASSERT_TRUE(writer.Finish());
  }
  const std::string bytes = ReadFile(path);
  // Checks one header at a byte offset. The first two bytes hold the check value, low byte first,
  // and it covers the rest of the header, hence at + 2 and size - 2. The header's own length sits
  // at offsets 5 and 6. The casts to uint8_t keep bytes of 0x80 and up from being sign-extended
  // before they are joined.
  auto check = [&](size_t at, size_t size) {
    const uint16_t stored = static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
    EXPECT_EQ(stored, HeaderCheck(bytes.data() + at + 2, size - 2)) << "block at " << at;
    EXPECT_EQ(static_cast<uint8_t>(bytes[at + 5]) | (static_cast<uint8_t>(bytes[at + 6]) << 8), static_cast<int>(size));
  };
  // Signature, archive header, the promise of the integrity record ("SUM")
  // and its byte, the file's header and data, the record's header and
  // data, the end block.
  ASSERT_EQ(bytes.size(), 7u + 13u + 35u + 1u + 33u + 5u + 35u + 13u + 7u);
  EXPECT_EQ(bytes.compare(0, 7, std::string(reinterpret_cast<const char*>(SIGNATURE), 7)), 0);
  // The offsets are running sums of the sizes above: 7 + 13 = 20, then 20 + 35 + 1 = 56, 56 + 33 +
  // 5 = 94 and 94 + 35 + 13 = 142. The file header is 32 fixed bytes plus the one-letter name; a
  // time that needed the extended field would make it longer and shift all that follows.
  check(7, 13);
  check(20, 35);
  check(56, 33);
  check(94, 35);
  check(142, 7);
  // The block type is the third byte of a header: 142 + 2 = 144.
  EXPECT_EQ(static_cast<uint8_t>(bytes[144]), BLOCK_END);
}

// Names that are not plain ASCII carry the compact Unicode form after the
// OEM name; the reader decodes it back to the UTF-16 name.
TEST_F(ArchiveWriterTest, NonAsciiNamesGetTheUnicodeForm) {
  // Covers two-byte and three-byte UTF-8, a character that needs a surrogate pair in UTF-16, and a
  // control character: the tab is ASCII, yet it must get the Unicode form too.
  struct Case {
    const char* Utf8;
  } cases[] = {
      {"caf\xC3\xA9/cr\xC3\xA8me.txt"},
      {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82/\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt"},
      {"smile \xF0\x9F\x98\x80.png"},
      {"tab\there"},
  };
  const std::string path = Scratch.File("names.kiv");
  {
    ArchiveWriter writer;
    ASSERT_TRUE(writer.Create(path));
    ASSERT_TRUE(writer.Begin(ArchiveOptions()));
    for (const Case& c : cases) ASSERT_TRUE(AddText(writer, c.Utf8, "data")) << writer.Error();
    ASSERT_TRUE(writer.Finish());
  }
  const ReadArchive r = ReadBack(path);
  ASSERT_TRUE(r.Identified);
  EXPECT_FALSE(r.BrokenHeader);
  // No comment was added, so entry i is case i.
  ASSERT_EQ(r.Names.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string stored = cases[i].Utf8;
    // The expected names are built from the input by the same change of separator that the writer
    // makes.
    for (char& ch : stored)
      if (ch == '/') ch = '\\';
    EXPECT_EQ(r.Flags[i] & ENTRY_UNICODE_NAME, ENTRY_UNICODE_NAME) << stored;
    EXPECT_EQ(r.WideNames[i], KivUtf16(stored)) << stored;
    // The 8-bit name must equal what AnsiToOem makes of the same bytes, whether or not the code
    // page can show them.
    EXPECT_EQ(r.Names[i], OemOf(stored)) << stored;
  }
}

// Calls MakeNameField directly, without an archive. The bounds are in bytes: 1023 pass and 1024 do
// not.
TEST_F(ArchiveWriterTest, NamesThatCannotComeBackAreRefused) {
  std::vector<uint8_t> field;
  bool unicode = false;
  std::string error;
  EXPECT_FALSE(MakeNameField("", field, unicode, error));
  EXPECT_FALSE(MakeNameField(std::string(1024, 'a'), field, unicode, error));
  EXPECT_TRUE(MakeNameField(std::string(1023, 'a'), field, unicode, error));
  EXPECT_FALSE(unicode);
  // The literal is split because a hex escape takes in every hex digit after it, and the b of
  // "byte" would be read as part of \xFF.
  EXPECT_FALSE(MakeNameField("bad\xFF" "byte", field, unicode, error));  // not UTF-8
  EXPECT_FALSE(error.empty());
  // 341 three-byte characters are 1023 bytes: the largest such name.
  std::string cjk;
  for (int i = 0; i < 341; ++i) cjk += "\xE4\xB8\xAD";
  EXPECT_TRUE(MakeNameField(cjk, field, unicode, error));
  EXPECT_TRUE(unicode);
  // Only 342 characters, but 1024 bytes, so it is refused.
  EXPECT_FALSE(MakeNameField(cjk + "a", field, unicode, error));
}

// Modification times keep the odd second and the 100-ns remainder in the
// extended time field; the reader gives back the same local time.
TEST_F(ArchiveWriterTest, TimesComeBackWithTheirRemainder) {
  // The DOS time counts in steps of two seconds, so an odd second and any remainder need the
  // extended field. The remainder takes up to three bytes, and zero bytes at its low end are left
  // out: 1234567 is 0x12D687 and needs all three, 0x120000 needs only the top one, 0x3400 the
  // upper two. 9999999 is the largest remainder below a full second.
  const FileTimeValue times[] = {
      BASE_TIME,                              // even second, no remainder: no extended time
      BASE_TIME + TICKS_PER_SECOND,           // odd second
      BASE_TIME + 1234567,                    // three remainder bytes
      BASE_TIME + TICKS_PER_SECOND + 0x120000, // odd, one byte
      BASE_TIME + 0x3400,                     // two bytes
      BASE_TIME + 9999999,
  };
  const std::string path = Scratch.File("times.kiv");
  {
    ArchiveWriter writer;
    ASSERT_TRUE(writer.Create(path));
    ASSERT_TRUE(writer.Begin(ArchiveOptions()));
    for (size_t i = 0; i < std::size(times); ++i) {
      MemorySource source("x", 1);
      ASSERT_TRUE(writer.AddFile(FileEntry("t" + std::to_string(i), 1, times[i]), source));
    }
    ASSERT_TRUE(writer.Finish());
  }
  const ReadArchive r = ReadBack(path);
  ASSERT_EQ(r.Times.size(), std::size(times));
  EXPECT_FALSE(r.BrokenHeader);
  for (size_t i = 0; i < std::size(times); ++i) {
    TimeRecord expected;
    // The expected value comes from the module's own conversion, so both sides are local times and
    // the test does not depend on the machine's time zone.
    TimeFromFileTime(expected, times[i]);
    EXPECT_TRUE(TimesEqual(r.Times[i], expected)) << "time " << i << ": second " << r.Times[i].Second << " remainder "
                                                  << r.Times[i].Remainder << ", expected " << expected.Second << " "
                                                  << expected.Remainder;
    FileTimeValue back = 0;
    TimeToFileTime(r.Times[i], back);
    // Converting back must give the exact tick count, which also catches a loss that the
    // comparison of records might share on both sides.
    EXPECT_EQ(back, times[i]) << "time " << i;
  }
  // The flag is set only where it is needed: the first time fits the DOS field exactly, the others
  // do not.
  EXPECT_EQ(r.Flags[0] & ENTRY_EXTENDED_TIME, 0);
  for (size_t i = 1; i < std::size(times); ++i) EXPECT_EQ(r.Flags[i] & ENTRY_EXTENDED_TIME, ENTRY_EXTENDED_TIME);
}

// The DOS date packs the year since 1980 from bit 25, the month from bit 21 and the day from bit
// 16, so January 1st of 1980 is (1 << 21) | (1 << 16).
TEST_F(ArchiveWriterTest, TimesOutsideDosRangeAreClamped) {
  uint32_t dos = 0;
  std::vector<uint8_t> ext;
  EncodeModifiedTime(0, dos, ext);
  EXPECT_EQ(dos, (1u << 21) | (1u << 16));  // 1980-01-01 00:00:00
  EXPECT_TRUE(ext.empty());
  EncodeModifiedTime(TICKS_PER_SECOND * 86400 * 365, dos, ext);  // 1602
  EXPECT_EQ(dos, (1u << 21) | (1u << 16));
  // Three times the base is some 1260 years after 1601, well past the last year the seven-bit
  // field can hold, 1980 + 127 = 2107.
  EncodeModifiedTime(BASE_TIME * 3, dos, ext);  // beyond 2107
  TimeRecord last;
  TimeFromDos(last, dos);
  EXPECT_EQ(last.Year, 2107);
  // Seconds are stored halved, so the last one that can be expressed is 29 * 2 = 58.
  EXPECT_EQ(last.Second, 58);
}

// Sizes of 0xFFFFFFFF and up need the 64-bit fields: without them the reader
// takes 0xFFFFFFFF for "size unknown".
TEST_F(ArchiveWriterTest, LargeSizesUseTheHighFields) {
  EntryHeaderFields fields;
  fields.Flags = ENTRY_LARGE;
  fields.PackedSize = 5ull << 30;
  // 5 GiB is 0x140000000. A reader that ignored the high half would see 0x40000000, or 1 GiB, and
  // look for the next block in the wrong place.
  fields.UnpackedSize = 5ull << 30;
  fields.NameField = {'b', 'i', 'g'};
  const std::vector<uint8_t> header = BuildEntryHeader(fields);
  // 32 fixed bytes, two 4-byte high halves and the three letters of the name.
  ASSERT_EQ(header.size(), 32u + 8u + 3u);

  // A sparse archive file: the header, a hole of 5 GiB for the data, the end
  // block. The reader must take the 64-bit size and find the end block.
  const std::string path = Scratch.File("big.kiv");
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const std::vector<uint8_t> archive = BuildArchiveHeader(0);
    const std::vector<uint8_t> end = BuildEndBlock(0);
    std::fwrite(SIGNATURE, 1, SIGNATURE_SIZE, file);
    std::fwrite(archive.data(), 1, archive.size(), file);
    std::fwrite(header.data(), 1, header.size(), file);
    // Seeking past the end writes nothing; the end block written afterwards extends the file, and
    // the gap reads as zeros.
    ASSERT_EQ(fseeko(file, static_cast<off_t>(fields.PackedSize), SEEK_CUR), 0);
    std::fwrite(end.data(), 1, end.size(), file);
    ASSERT_EQ(std::fclose(file), 0);
  }
  // ReadBack loads data areas only below 1 << 24 bytes, so these 5 GiB are skipped by seeking and
  // never held in memory.
  const ReadArchive r = ReadBack(path);
  ASSERT_EQ(r.UnpackedSizes.size(), 1u);
  EXPECT_EQ(r.UnpackedSizes[0], static_cast<int64_t>(5ull << 30));
  EXPECT_EQ(r.PackedSizes[0], static_cast<int64_t>(5ull << 30));
  EXPECT_TRUE(r.SawEnd);
  EXPECT_FALSE(r.BrokenHeader);
}

// A source that promises more than it gives: the entry records what was
// stored, the flag follows the promised size, and a warning says so.
class ShortSource : public DataSource {
 public:
  // Gives at most ten bytes on the first call, fewer if the buffer is smaller, and then 0 for the
  // end of the data.
  int64_t Read(uint8_t* buffer, size_t size) override {
    if (Given) return 0;
    Given = true;
    const size_t n = size < 10 ? size : 10;
    std::memset(buffer, 'z', n);
    return static_cast<int64_t>(n);
  }
  // After a rewind the same bytes can be read again from the start.
  bool Rewind() override {
    Given = false;
    return true;
  }
  bool Given = false;
};

TEST_F(ArchiveWriterTest, SizeOfFourGigabytesTakesTheLargeLayout) {
  const std::string path = Scratch.File("short.kiv");
  {
    ArchiveWriter writer;
    ASSERT_TRUE(writer.Create(path));
    ASSERT_TRUE(writer.Begin(ArchiveOptions()));
    ShortSource source;
    // Promises 0xFFFFFFFF bytes, the smallest size that needs the large layout, and delivers ten.
    // AddFile still succeeds, since a short source is a warning and not a failure.
    ASSERT_TRUE(writer.AddFile(FileEntry("shrunk", 0xFFFFFFFFull), source));
    ASSERT_EQ(writer.Warnings().size(), 1u);
    ASSERT_TRUE(writer.Finish());
  }
  const ReadArchive r = ReadBack(path);
  ASSERT_EQ(r.Flags.size(), 1u);
  EXPECT_EQ(r.Flags[0] & ENTRY_LARGE, ENTRY_LARGE);
  // The size fields hold the ten bytes really stored; had the promise been left there, the reader
  // would miss the end block.
  EXPECT_EQ(r.UnpackedSizes[0], 10);
  EXPECT_EQ(r.Data[0], std::string(10, 'z'));
  EXPECT_TRUE(r.SawEnd);
}

// An installer: module bytes first, the archive right behind them.
TEST_F(ArchiveWriterTest, ModuleGoesInFrontAndTheReaderFindsTheArchive) {
  const std::string module = Scratch.File("module.bin");
  // The filler is one repeated byte, so it cannot contain the archive signature and be taken for
  // the start of the archive.
  WriteFile(module, std::string(65536, '\x90'));
  const std::string path = Scratch.File("setup");
  {
    ArchiveWriter writer;
    ASSERT_TRUE(writer.Create(path));
    ASSERT_TRUE(writer.AppendModule(module));
    ASSERT_TRUE(writer.Begin(ArchiveOptions()));
    ASSERT_TRUE(writer.AddComment("Silent=1\n"));
    ASSERT_TRUE(AddText(writer, "f", "abc"));
    ASSERT_TRUE(writer.Finish());
    EXPECT_EQ(writer.ArchiveOffset(), 65536u);
  }
  const ReadArchive r = ReadBack(path);
  ASSERT_TRUE(r.Identified);
  EXPECT_EQ(r.SfxOffset, 65536u);
  EXPECT_TRUE(r.HasComment);
  ASSERT_EQ(r.Names.size(), 2u);
  // Index 0 is the comment, so the file's data is at 1.
  EXPECT_EQ(r.Data[1], "abc");
  EXPECT_TRUE(r.SawEnd);
}

TEST_F(ArchiveWriterTest, ModulesThatWouldHideTheArchiveAreRefused) {
  // The module's size is the archive's offset. At exactly SIGNATURE_SEARCH_LIMIT the reader still
  // finds the archive; one byte more is too far. A signature within the module would be found
  // before the real one, even when it is the module's last seven bytes.
  struct Case {
    const char* What;
    std::string Bytes;
    bool Accepted;
  } cases[] = {
      {"largest module", std::string(SIGNATURE_SEARCH_LIMIT, 'M'), true},
      {"one byte too large", std::string(SIGNATURE_SEARCH_LIMIT + 1, 'M'), false},
      {"signature inside", std::string(100, 'M') + std::string(reinterpret_cast<const char*>(SIGNATURE), 7) + "tail",
       false},
      {"signature at its end", std::string(100, 'M') + std::string(reinterpret_cast<const char*>(SIGNATURE), 7), false},
  };
  for (const Case& c : cases) {
    const std::string module = Scratch.File("m");
    WriteFile(module, c.Bytes);
    const std::string path = Scratch.File("out");
    // The output name is shared by the cases, and a failed run leaves an older file in place.
    // Without this removal the accepted first case would make the later check for a missing file
    // fail.
    std::remove(path.c_str());
    {
      ArchiveWriter writer;
      ASSERT_TRUE(writer.Create(path));
      // The chain stops at the first refusal. Which of the three calls refuses is left open; only
      // the overall result and the exit code count.
      const bool ok = writer.AppendModule(module) && writer.Begin(ArchiveOptions()) && writer.Finish();
      EXPECT_EQ(ok, c.Accepted) << c.What << ": " << writer.Error();
      if (!ok) {
        EXPECT_EQ(writer.ExitCode(), EXITCODE_FATAL) << c.What;
      }
    }
    // A refused installer leaves nothing behind.
    EXPECT_EQ(access(path.c_str(), F_OK) == 0, c.Accepted) << c.What;
    if (c.Accepted) {
      const ReadArchive r = ReadBack(path);
      EXPECT_TRUE(r.Identified) << c.What;
      // The one accepted case has a module of exactly this size.
      EXPECT_EQ(r.SfxOffset, SIGNATURE_SEARCH_LIMIT) << c.What;
    }
  }
}

// A translation block goes between the module and the archive, where the
// module's search finds it; a block it would not find is refused.
TEST_F(ArchiveWriterTest, TranslationBlocksTheModuleWouldNotFindAreRefused) {
  // A marker line followed by one message, whose text LoadMessage must return at the end of the
  // test.
  const std::string block = "***messages**\r\n009537bf=\"Nicht genug Speicher\"\r\n";
  // The marker inside a module would be met before the real block. The third module ends one byte
  // beyond the translation search. In the last case module and block together come to
  // SIGNATURE_SEARCH_LIMIT plus the length of the block's real text, so the block itself can be
  // found but the archive behind it cannot.
  struct Case {
    const char* What;
    std::string Module;
    std::string Block;
    bool Accepted;
  } cases[] = {
      {"small module", std::string(1000, 'M'), block, true},
      {"marker inside the module", std::string(100, 'M') + "***messages**" + std::string(100, 'M'), block, false},
      {"block beyond the search", std::string(TRANSLATION_SEARCH_REACH + 1, 'M'), block, false},
      // Sized by the limit, which the sanitizer tree raises.
      {"archive pushed beyond the search", std::string(500000, 'M'),
       block + std::string(SIGNATURE_SEARCH_LIMIT - 500000, 'x'), false},
  };
  for (const Case& c : cases) {
    const std::string module = Scratch.File("m");
    WriteFile(module, c.Module);
    const std::string path = Scratch.File("out");
    // Clears the previous case's output, so that the check for the file speaks of this case alone.
    std::remove(path.c_str());
    {
      ArchiveWriter writer;
      ASSERT_TRUE(writer.Create(path));
      const bool ok = writer.AppendModule(module) && writer.AppendTranslationBlock(c.Block) &&
                      writer.Begin(ArchiveOptions()) && writer.Finish();
      EXPECT_EQ(ok, c.Accepted) << c.What << ": " << writer.Error();
      if (!ok) {
        EXPECT_EQ(writer.ExitCode(), EXITCODE_FATAL) << c.What;
      }
    }
    EXPECT_EQ(access(path.c_str(), F_OK) == 0, c.Accepted) << c.What;
    if (!c.Accepted) continue;
    const ReadArchive r = ReadBack(path);
    EXPECT_TRUE(r.Identified) << c.What;
    // The archive starts right behind the block, with no filler between them.
    EXPECT_EQ(r.SfxOffset, c.Module.size() + c.Block.size()) << c.What;
    std::string name = path;
    for (char& ch : name)
      if (ch == '/') ch = '\\';
    // Goes through the module's own search instead of looking at the bytes, which proves that the
    // block can be found and its text used.
    LoadMessageTable(g_MessageTable, name.c_str());
    EXPECT_STREQ(LoadMessage(MSG_NO_MEMORY), "Nicht genug Speicher") << c.What;
    // The table is global; freeing it keeps this translation out of later cases and tests.
    FreeMessageTable(g_MessageTable);
  }
}

TEST_F(ArchiveWriterTest, MisuseAndFailuresReportTheModulesExitCodes) {
  {
    ArchiveWriter writer;
    // Create does not make missing folders, so it fails here with the code for a file that cannot
    // be created.
    EXPECT_FALSE(writer.Create(Scratch.File("missing/folder/x.kiv")));
    EXPECT_EQ(writer.ExitCode(), EXITCODE_CREATE);
    EXPECT_NE(writer.Error().find("Cannot create"), std::string::npos);
  }
  {
    ArchiveWriter writer;
    ASSERT_TRUE(writer.Create(Scratch.File("late.kiv")));
    ASSERT_TRUE(writer.Begin(ArchiveOptions()));
    ASSERT_TRUE(AddText(writer, "a", "a"));
    // The module looks for its script only right after the archive header.
    EXPECT_FALSE(writer.AddComment("Silent=1"));
  }
  // Finish was never called, so the writer's destruction at the end of the scope has to remove
  // what it had written.
  EXPECT_NE(access(Scratch.File("late.kiv").c_str(), F_OK), 0) << "an unfinished archive is deleted";
  {
    // A run that fails leaves an older file of the output's name untouched.
    const std::string old = Scratch.File("old.kiv");
    WriteFile(old, "previous archive");
    {
      ArchiveWriter writer;
      ASSERT_TRUE(writer.Create(old));
      ASSERT_TRUE(writer.Begin(ArchiveOptions()));
      // The empty name makes the run fail after output has begun, and the scope ends without
      // Finish.
      EXPECT_FALSE(writer.AddFolder(FolderEntry("")));
    }
    EXPECT_EQ(ReadFile(old), "previous archive");
    // The partial file beside the target must be gone as well.
    EXPECT_NE(access((old + ".ostrel-part").c_str(), F_OK), 0);
  }
  {
    ArchiveWriter writer;
    ASSERT_TRUE(writer.Create(Scratch.File("m.kiv")));
    EXPECT_FALSE(writer.AppendModule(Scratch.File("no-such-module")));
    // A module that cannot be read reports the code for opening, distinct from the one for
    // creating the output.
    EXPECT_EQ(writer.ExitCode(), EXITCODE_OPEN);
  }
}

// Stand-ins for packing methods: the writer's side of the seam.
class FakeEncoder : public EntryEncoder {
 public:
  explicit FakeEncoder(bool shrink) : Shrink(shrink) {}
  uint8_t MethodCode() const override { return METHOD_NORMAL; }
  uint8_t UnpackVersion() const override { return UNPACK_VERSION_29; }
  // Recorded so that a test can tell whether, and with which size, the writer announced a solid
  // stream.
  void ExpectStreamSize(uint64_t bytes) override { StreamSizes.push_back(bytes); }
  void StartEntry(uint64_t, bool solid) override { SolidStarts.push_back(solid); }
  // Appends to out and leaves what is already there. The index starts again with each call, so
  // halving is exact only when the data arrives in pieces of even length.
  void Encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out) override {
    // Shrinking: every second byte. Growing: every byte twice.
    for (size_t i = 0; i < size; ++i) {
      if (Shrink && i % 2 == 1) continue;
      out.push_back(data[i]);
      if (!Shrink) out.push_back(data[i]);
    }
  }
  // One closing byte per entry: 1000 bytes shrink to 500 + 1 = 501 or grow to 2000 + 1 = 2001.
  void FinishEntry(std::vector<uint8_t>& out) override { out.push_back(0xEE); }
  bool Shrink;
  std::vector<bool> SolidStarts;
  std::vector<uint64_t> StreamSizes;
};

TEST_F(ArchiveWriterTest, PackedEntriesThatDoNotShrinkAreStored) {
  const std::string content(1000, 'q');
  for (bool shrink : {true, false}) {
    const std::string path = Scratch.File(shrink ? "shrink.kiv" : "grow.kiv");
    FakeEncoder encoder(shrink);
    ArchiveOptions options;
    // The options hold a plain pointer, so the encoder is declared outside the writer's scope; its
    // records are also read after the writer is gone.
    options.Encoder = &encoder;
    // A size without the Solid option must have no effect, which the empty StreamSizes at the end
    // confirms.
    options.SolidSize = 2000;  // no solid stream: each entry is one
    {
      ArchiveWriter writer;
      ASSERT_TRUE(writer.Create(path));
      ASSERT_TRUE(writer.Begin(options));
      ASSERT_TRUE(AddText(writer, "a", content));
      ASSERT_TRUE(AddText(writer, "empty", ""));
      ASSERT_TRUE(AddText(writer, "b", content));
      ASSERT_TRUE(writer.Finish());
    }
    const ReadArchive r = ReadBack(path);
    ASSERT_EQ(r.Names.size(), 3u);
    EXPECT_TRUE(r.SawEnd) << "the stored copy must not leave packed bytes behind";
    EXPECT_FALSE(r.BrokenHeader);
    EXPECT_EQ(r.Methods[1], METHOD_STORE);  // nothing to pack
    for (size_t i : {size_t(0), size_t(2)}) {
      EXPECT_EQ(r.UnpackedSizes[i], 1000);
      EXPECT_EQ(r.Crcs[i], CrcOf(content)) << "the CRC is that of the unpacked data";
      EXPECT_EQ(r.Flags[i] & ENTRY_SOLID, 0);
      if (shrink) {
        EXPECT_EQ(r.Methods[i], METHOD_NORMAL);
        EXPECT_EQ(r.PackedSizes[i], 501);
      } else {
        // 2001 packed bytes are more than the 1000 given, so the writer falls back to the plain
        // data and the store method.
        EXPECT_EQ(r.Methods[i], METHOD_STORE);
        EXPECT_EQ(r.Data[i], content);
      }
    }
    // Two starts for three entries: the empty file never reaches the encoder.
    EXPECT_EQ(encoder.SolidStarts, (std::vector<bool>{false, false}));
    EXPECT_TRUE(encoder.StreamSizes.empty());
  }
}

TEST_F(ArchiveWriterTest, SolidArchiveKeepsEveryEntryInTheStream) {
  const std::string path = Scratch.File("solid.kiv");
  FakeEncoder encoder(false);  // even entries that grow stay packed
  ArchiveOptions options;
  options.Encoder = &encoder;
  options.Solid = true;
  // The sum of both contents, 5 + 6 bytes.
  options.SolidSize = 11;
  {
    ArchiveWriter writer;
    ASSERT_TRUE(writer.Create(path));
    ASSERT_TRUE(writer.Begin(options));
    ASSERT_TRUE(AddText(writer, "a", "first"));
    ASSERT_TRUE(AddText(writer, "b", "second"));
    ASSERT_TRUE(writer.Finish());
  }
  const ReadArchive r = ReadBack(path);
  EXPECT_EQ(r.ArchiveFlags & ARCHIVE_SOLID, ARCHIVE_SOLID);
  ASSERT_EQ(r.Names.size(), 2u);
  // The first entry has nothing before it to build on, so only the second one carries the solid
  // flag.
  EXPECT_EQ(r.Flags[0] & ENTRY_SOLID, 0);
  EXPECT_EQ(r.Flags[1] & ENTRY_SOLID, ENTRY_SOLID);
  // "second" grows from 6 to 13 bytes and still keeps its packed form. In a solid stream the
  // entries share the encoder's state, so one cannot be swapped for a stored copy on its own.
  EXPECT_EQ(r.Methods[1], METHOD_NORMAL);
  EXPECT_EQ(encoder.SolidStarts, (std::vector<bool>{false, true}));
  // The encoder learns the stream's size before its first entry.
  EXPECT_EQ(encoder.StreamSizes, (std::vector<uint64_t>{11}));
}

}  // namespace
