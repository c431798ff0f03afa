// Guards ReadBlock and the searches built on it: the end of the archive
// (quiet, or unexpected with its warning), headers too small or that do not
// advance, unknown block types with and without a data area, the end block's
// fields, FindBlock and FindService, and that no damaged or cut archive can
// make the walk loop or read outside its buffers.
#include <gtest/gtest.h>

#include "tests/unit/archive/archive_test_util.h"

namespace archive_test {
namespace {

// Builds small archives in memory, some damaged or cut on purpose, then saves and walks them block
// by block to check what the reader reports and where it stops. A KivWriter collects the blocks,
// OpenAndIdentify takes in the archive header, and ReadBlock then leaves the position at a block's
// data, so SkipToNextBlock has to run before the following read. Outcomes are judged from
// ReadBlock's return value, the records left in the ArchiveFile, and the reporter's error lines
// and exit code. The reporter keeps its state between archives, so loops that check it reset it
// for each case.
class BlockReader : public ArchiveTest {
 protected:
  // Reads every block with SkipToNextBlock in between; the types seen.
  static std::vector<uint8_t> Walk(ArchiveFile& archive, int limit = 1000) {
    std::vector<uint8_t> types;
    // The limit turns a walk that never advances into a test failure instead of a hang.
    for (int i = 0; i < limit; i++) {
      // A return of 0 covers the quiet end, an unexpected end and a broken header alike; the tests
      // tell them apart by the reporter and BrokenHeader.
      if (archive.ReadBlock() == 0) return types;
      types.push_back(archive.LastBlockType);
      archive.SkipToNextBlock();
    }
    ADD_FAILURE() << "the walk did not end";
    return types;
  }
};

TEST_F(BlockReader, LastBlockEndingAtTheFileEndIsTheQuietEnd) {
  KivWriter writer = ArchiveStart();
  writer.Entry(KivStoredFile("a.txt", "hello"));
  ArchiveFile archive;
  ASSERT_TRUE(OpenAndIdentify(archive, Save(writer)));
  // No end block was written, so the walk stops where the 5 data bytes and the file end together.
  // The archive header is not in the list because identifying the archive already consumed it.
  EXPECT_EQ(std::vector<uint8_t>{BLOCK_FILE}, Walk(archive));
  EXPECT_TRUE(ErrorLines().empty());
  EXPECT_EQ(EXITCODE_SUCCESS, ExitCode());
  EXPECT_FALSE(archive.BrokenHeader);
}

TEST_F(BlockReader, PackedSizePastTheFileEndIsAnUnexpectedEnd) {
  // The second size lies beyond where the system lets a file position go:
  // still the same warning, never a fatal seek failure.
  for (const uint64_t packed : {uint64_t{1000}, uint64_t{0x4000000000000000ull}}) {
    ResetTestReporter();
    KivWriter writer = ArchiveStart();
    KivEntryBlock entry = KivStoredFile("a.txt", "hello");
    // Only the stated packed size changes; the file still holds the 5 bytes of "hello". Both sizes
    // leave room in an int64_t for BlockStart and HeaderSize, so NextBlock is a valid number that
    // merely lies past the file's end.
    entry.SetLargeSizes(packed, 5);
    writer.Entry(entry);
    ArchiveFile archive;
    ASSERT_TRUE(OpenAndIdentify(archive, Save(writer)));
    // The header itself is whole, so this read succeeds; the missing data shows only at the read
    // after the skip.
    ASSERT_GT(archive.ReadBlock(), 0);
    EXPECT_EQ(static_cast<int64_t>(packed), archive.CurrentFile.PackedSize);
    EXPECT_EQ(archive.BlockStart + archive.CurrentFile.HeaderSize + static_cast<int64_t>(packed),
              archive.NextBlock);
    archive.SkipToNextBlock();
    EXPECT_EQ(0, archive.ReadBlock());
    ASSERT_EQ(1u, ErrorLines().size());
    EXPECT_EQ("Unexpected end of archive", ErrorLines()[0]);
    EXPECT_EQ(EXITCODE_WARNING, ExitCode());
  }
}

TEST_F(BlockReader, StructurallyBrokenHeadersEndTheWalk) {
  struct Case {
    const char* What;
    std::function<void(KivWriter&)> Write;
  };
  const Case cases[] = {
      {"HeaderSize 5",
       [](KivWriter& w) {
         KivRawBlock block;
         // A plain block header takes 7 bytes, so a size of 5 cannot hold even the fields common
         // to the blocks.
         block.HeaderSize = 5;
         w.Block(block);
       }},
      {"HeaderSize 0 on an end block",
       [](KivWriter& w) {
         KivEndBlock end;
         // With a size of 0 the next block would start where this one does, and the walk would
         // read it forever.
         end.HeaderSize = 0;
         w.End(end);
       }},
      {"packed size of 2^63 and more",
       [](KivWriter& w) {
         KivEntryBlock entry = KivStoredFile("a.txt", "x");
         // 2^63 does not fit in the signed 64-bit PackedSize and would turn negative, sending the
         // walk backwards.
         entry.SetLargeSizes(0x8000000000000000ull, 1);
         w.Entry(entry);
       }},
      {"packed size that overflows the next block's offset",
       [](KivWriter& w) {
         KivEntryBlock entry = KivStoredFile("a.txt", "x");
         // This is the largest int64_t, valid as a size by itself; adding BlockStart and
         // HeaderSize to it is what overflows.
         entry.SetLargeSizes(0x7FFFFFFFFFFFFFFFull, 1);
         w.Entry(entry);
       }},
      {"file header shorter than its fixed fields",
       [](KivWriter& w) {
         KivEntryBlock entry = KivStoredFile("a.txt", "x");
         // The fixed fields of a file header take 32 bytes, so 20 ends in the middle of them.
         entry.HeaderSize = 20;
         w.Entry(entry);
       }},
      {"name field reaching past the header",
       [](KivWriter& w) {
         KivEntryBlock entry = KivStoredFile("a.txt", "x");
         // The name is really 5 bytes long; the length field claims 400, far more than the header
         // holds.
         entry.NameLength = 400;
         w.Entry(entry);
       }},
      {"salt reaching past the header",
       [](KivWriter& w) {
         KivEntryBlock entry = KivStoredFile("a.txt", "x");
         entry.Flags |= ENTRY_SALT;
         // 32 bytes of fixed fields, 5 of the name "a.txt" and only 4 of the 8 salt bytes.
         entry.HeaderSize = 32 + 5 + 4;
         w.Entry(entry);
       }},
  };
  for (const Case& c : cases) {
    ResetTestReporter();
    KivWriter writer = ArchiveStart();
    c.Write(writer);
    // A valid entry follows, so a return of 0 below cannot come from reaching the end of the file.
    writer.Entry(KivStoredFile("after.txt", "never reached"));
    ArchiveFile archive;
    ASSERT_TRUE(OpenAndIdentify(archive, Save(writer))) << c.What;
    // Identify's look-ahead met the block and left the report to the walk.
    EXPECT_TRUE(ErrorLines().empty()) << c.What;
    EXPECT_EQ(EXITCODE_SUCCESS, ExitCode()) << c.What;
    EXPECT_EQ(0, archive.ReadBlock()) << c.What;
    EXPECT_TRUE(archive.BrokenHeader) << c.What;
    ASSERT_EQ(1u, ErrorLines().size()) << c.What;
    EXPECT_EQ("The file \"???\" header is corrupt", ErrorLines()[0]) << c.What;
    // A broken structure counts as a CRC error, more severe than the plain warning given for a
    // missing end.
    EXPECT_EQ(EXITCODE_CRC, ExitCode()) << c.What;
  }
}

TEST_F(BlockReader, UnknownBlocksArePassedOverWithTheirDataArea) {
  KivWriter writer = ArchiveStart();
  KivRawBlock withData;
  withData.BlockType = 0x77;
  withData.Flags = BLOCK_HAS_DATA;
  withData.Data = KivBytes(1000, 0xEE);
  const size_t first = writer.Block(withData);
  KivRawBlock plain;
  plain.BlockType = 0x7F;
  plain.Body = {1, 2, 3};
  const size_t second = writer.Block(plain);
  writer.Entry(KivStoredFile("a.txt", "hello"));

  ArchiveFile archive;
  ASSERT_TRUE(OpenAndIdentify(archive, Save(writer)));
  // 7 bytes of common fields plus the 4-byte data size that BLOCK_HAS_DATA adds; the 1000 data
  // bytes count towards NextBlock but not towards the header size returned.
  ASSERT_EQ(11, archive.ReadBlock());
  EXPECT_EQ(0x77, archive.LastBlockType);
  EXPECT_EQ(static_cast<int64_t>(first), archive.BlockStart);
  EXPECT_EQ(static_cast<int64_t>(first) + 11 + 1000, archive.NextBlock);
  archive.SkipToNextBlock();
  // 7 bytes of common fields and 3 of body. Without BLOCK_HAS_DATA the body belongs to the header,
  // so the next block follows directly.
  ASSERT_EQ(10, archive.ReadBlock());
  EXPECT_EQ(static_cast<int64_t>(second) + 10, archive.NextBlock);
  archive.SkipToNextBlock();
  ASSERT_GT(archive.ReadBlock(), 0);
  EXPECT_EQ(BLOCK_FILE, archive.LastBlockType);
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(BlockReader, EndBlockFieldsAndFlags) {
  KivWriter writer = ArchiveStart();
  KivEndBlock end;
  end.Flags = END_NEXT_VOLUME | END_DATA_CRC | END_VOLUME_NUMBER;
  end.DataCrc = 0x12345678;
  end.VolumeNumber = 7;
  writer.End(end);
  ArchiveFile archive;
  ASSERT_TRUE(OpenAndIdentify(archive, Save(writer)));
  // 7 bytes of common fields, 4 for the data CRC and 2 for the volume number; the last two are
  // there because their flags are set.
  ASSERT_EQ(13, archive.ReadBlock());
  EXPECT_EQ(BLOCK_END, archive.LastBlockType);
  EXPECT_EQ(END_NEXT_VOLUME | END_DATA_CRC | END_VOLUME_NUMBER, archive.EndHeader.BlockFlags);
  EXPECT_EQ(0x12345678u, archive.EndHeader.DataCrc);
  EXPECT_EQ(7, archive.EndHeader.VolumeNumber);
  EXPECT_EQ(archive.EndHeader.HeaderCrc, archive.ComputedHeaderCrc);
}

TEST_F(BlockReader, FindBlockAndFindService) {
  KivWriter writer = ArchiveStart();
  // A name that merely begins with "CMT" must not match, so the search has to go on to the third
  // entry.
  writer.Entry(KivService("CMTX", "not it"));
  writer.Entry(KivStoredFile("a.txt", "hello"));
  writer.Entry(KivService("CMT", "it"));
  const size_t endAt = writer.End(KivEndBlock());
  writer.Entry(KivService("ACL", "after the end"));
  const std::string path = Save(writer);

  ArchiveFile archive;
  ASSERT_TRUE(OpenAndIdentify(archive, path));
  EXPECT_GT(archive.FindService("CMT"), 0);
  EXPECT_STREQ("CMT", archive.CurrentService.EntryName);
  // Packed data of the block found starts at the file position.
  EXPECT_EQ(static_cast<uint64_t>(archive.NextBlock - 2), archive.GetPosition());
  archive.SkipToNextBlock();
  EXPECT_EQ(0, archive.FindService("ACL"));  // the end block stops the search
  // A failed search leaves BlockStart at the last block it read, here the end block that stopped
  // it.
  EXPECT_EQ(static_cast<int64_t>(endAt), archive.BlockStart);

  // Searches run forward from the current position, so each new one from the start needs its own
  // freshly opened archive.
  ArchiveFile second;
  ASSERT_TRUE(OpenAndIdentify(second, path));
  EXPECT_GT(second.FindBlock(BLOCK_FILE), 0);
  EXPECT_STREQ("a.txt", second.CurrentFile.EntryName);
  second.SkipToNextBlock();
  EXPECT_EQ(0, second.FindBlock(BLOCK_FILE));
  ArchiveFile third;
  ASSERT_TRUE(OpenAndIdentify(third, path));
  // The wanted type is compared before the end block stops the search, so the end block itself can
  // be found.
  EXPECT_GT(third.FindBlock(BLOCK_END), 0);
  EXPECT_EQ(static_cast<int64_t>(endAt), third.BlockStart);
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(BlockReader, FindBlockKeepsTheDialogAliveOverLongRuns) {
  KivWriter writer = ArchiveStart();
  // The search has to read and reject 300 headers without data before it reaches the file.
  for (int i = 0; i < 300; i++) writer.Entry(KivService("XX", ""));
  writer.Entry(KivStoredFile("a.txt", "hello"));
  ArchiveFile archive;
  ASSERT_TRUE(OpenAndIdentify(archive, Save(writer)));
  EXPECT_GT(archive.FindBlock(BLOCK_FILE), 0);
}

// Every cut of a small archive, and every single damaged byte of it, gives a
// walk that ends, whatever it reports on its way.
TEST_F(BlockReader, CutAndDamagedArchivesAlwaysEndTheWalk) {
  KivWriter writer = ArchiveStart();
  KivEntryBlock large = KivStoredFile("big.bin", "0123456789");
  // The blocks together exercise the optional parts of a header: 64-bit sizes, extended times, a
  // compact name and a data area, so that cuts and damage fall inside each of them.
  large.SetLargeSizes(10, 10);
  large.SetExtTime(KivExtTime{true, true, 0, 0x123456, 3}, KivExtTime{true, false, 0x58EF6D7Du, 0xAB, 1});
  writer.Entry(large);
  KivEntryBlock unicode = KivStoredFile("x", "abc");
  unicode.SetNameCompactRaw("name", KivCompactName(0x04).Copy(4).WithHigh(0x10).Bytes());
  writer.Entry(unicode);
  writer.Entry(KivComment("Path=x"));
  KivRawBlock raw;
  raw.Flags = BLOCK_HAS_DATA;
  raw.Data = {1, 2, 3};
  writer.Block(raw);
  writer.End(KivEndBlock());
  const KivBytes whole = writer.Bytes;

  // Starting right after the archive header keeps the archive identifiable in each round, even
  // when no block is left behind it.
  for (size_t cut = SIGNATURE_SIZE + ARCHIVE_HEADER_SIZE; cut < whole.size(); cut++) {
    KivWriter part;
    part.Raw(whole.data(), cut);
    ArchiveFile archive;
    ASSERT_TRUE(OpenAndIdentify(archive, Save(part))) << cut;
    Walk(archive);
  }
  for (size_t at = SIGNATURE_SIZE + ARCHIVE_HEADER_SIZE; at < whole.size(); at++) {
    // All bits clear, all bits set and only the top bit set: this drives size and length fields to
    // zero, to their maximum and across the sign bit. Where the byte already has the value, the
    // archive is simply walked undamaged.
    for (const uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x80}}) {
      KivWriter damaged;
      damaged.Raw(whole);
      damaged.Patch(at, &value, 1);
      ArchiveFile archive;
      ASSERT_TRUE(OpenAndIdentify(archive, Save(damaged))) << at;
      // The result is not compared, since the damage decides which blocks are seen; Walk itself
      // fails the test if the end is not reached.
      Walk(archive);
      // The records never hold an unterminated name.
      EXPECT_LT(std::strlen(archive.CurrentFile.EntryName), NAME_SIZE);
      EXPECT_LT(std::u16string(archive.CurrentFile.EntryNameWide).size(), NAME_SIZE);
    }
  }
}

}  // namespace
}  // namespace archive_test
