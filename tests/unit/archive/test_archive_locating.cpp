// Guards finding the archive inside the module file and reading its archive
// header: the signature search and its limit, the first match winning, the
// archive header check, CryptVersion, the flags, the look-ahead for a comment
// block, and OpenArchive's failure path.
#include <gtest/gtest.h>

#include "tests/unit/archive/archive_test_util.h"

namespace archive_test {
namespace {

// An archive with one stored file, behind `moduleSize` bytes of stand-in
// module code (no byte of which is "K").
KivWriter ModuleWithArchive(size_t moduleSize) {
  // The signature starts at offset moduleSize, which is what tests compare with SfxOffset; 0 gives
  // a plain archive with nothing in front.
  KivWriter writer;
  writer.Fill(moduleSize, 'M');
  writer.Marker();
  writer.Archive(KivArchiveBlock());
  writer.Entry(KivStoredFile("a.txt", "hello"));
  writer.End(KivEndBlock());
  return writer;
}

// Adds nothing to ArchiveTest; it gives the plain tests a suite name of their own, apart from the
// parameterized SignatureSearch.
class ArchiveLocating : public ArchiveTest {};

// Offset is the number of filler bytes before the signature, and Found is whether Identify must
// accept the file.
struct SignatureCase {
  size_t Offset;
  bool Found;
};

class SignatureSearch : public ArchiveTest, public ::testing::WithParamInterface<SignatureCase> {};

TEST_P(SignatureSearch, FindsTheArchiveOnlyWithinTheSearchedRange) {
  const SignatureCase& c = GetParam();
  const std::string path = Save(ModuleWithArchive(c.Offset));
  ArchiveFile archive;
  // Opening is asserted separately from identifying, so that in the case expecting false a file
  // that failed to open can't pass for one without a signature in range.
  ASSERT_TRUE(archive.Open(path.c_str(), nullptr));
  EXPECT_EQ(c.Found, archive.Identify(false));
  if (c.Found) {
    EXPECT_EQ(c.Offset, archive.SfxOffset);
    // The caller goes on right after the archive header.
    EXPECT_EQ(c.Offset + SIGNATURE_SIZE + ARCHIVE_HEADER_SIZE, archive.GetPosition());
    // Reading on from that position must yield the file entry, which shows that the reader is
    // usable and not merely at the right offset.
    EXPECT_GT(archive.ReadBlock(), 0);
    EXPECT_EQ(BLOCK_FILE, archive.LastBlockType);
    EXPECT_STREQ("a.txt", archive.CurrentFile.EntryName);
  }
  // Neither outcome is a reportable failure of its own.
  EXPECT_TRUE(ErrorLines().empty());
  EXPECT_EQ(EXITCODE_SUCCESS, ExitCode());
}

// The limit is inclusive: a signature starting exactly at SIGNATURE_SEARCH_LIMIT is found, one
// starting a byte later is not.
INSTANTIATE_TEST_SUITE_P(Offsets, SignatureSearch,
                         ::testing::Values(SignatureCase{0, true},
                                           // Inside the first 7 bytes read: found too.
                                           SignatureCase{3, true}, SignatureCase{65536, true},
                                           SignatureCase{SIGNATURE_SEARCH_LIMIT, true},
                                           SignatureCase{SIGNATURE_SEARCH_LIMIT + 1, false}));

// Both signatures lie within reach and lead to valid headers, so only the order of the search
// decides. The different entry names show which archive is really being read.
TEST_F(ArchiveLocating, TheFirstOfTwoSignaturesWins) {
  KivWriter writer = ModuleWithArchive(100);
  writer.Fill(5000, 'M');
  const size_t second = writer.Marker();
  writer.Archive(KivArchiveBlock());
  writer.Entry(KivStoredFile("second.txt", "x"));
  // Checks the setup: the second signature must lie behind the first, at 100, or the test would
  // prove nothing.
  ASSERT_GT(second, 100u);
  ArchiveFile archive;
  ASSERT_TRUE(OpenAndIdentify(archive, Save(writer)));
  EXPECT_EQ(100u, archive.SfxOffset);
  ASSERT_GT(archive.ReadBlock(), 0);
  EXPECT_STREQ("a.txt", archive.CurrentFile.EntryName);
}

// The contents are four bytes, fewer than the signature, then an empty file, then 20000 bytes that
// each look like a signature's start but never complete one. The lenient flag must not turn any of
// them into an archive. The reporter is not reset between them, so the final checks cover all
// three.
TEST_F(ArchiveLocating, ShortFilesAndFilesWithoutSignatureAreQuietlyNotArchives) {
  for (const std::string& content : {std::string("Kiv!"), std::string(), std::string(20000, 'K')}) {
    const std::string path = Folder / "short.bin";
    ASSERT_TRUE(WriteWholeFile(path, content));
    ArchiveFile archive;
    ASSERT_TRUE(archive.Open(path.c_str(), nullptr));
    EXPECT_FALSE(archive.Identify(true)) << content.size();
  }
  EXPECT_TRUE(ErrorLines().empty());
  EXPECT_EQ(EXITCODE_SUCCESS, ExitCode());
}

TEST_F(ArchiveLocating, ArchiveHeaderCrcIsReportedAndRefusedUnlessIgnored) {
  KivWriter writer;
  writer.Marker();
  KivArchiveBlock header;
  // Makes the writer store a wrong checksum while the rest of the header stays readable. The solid
  // flag set next lets the lenient pass show that the header's flags were still taken.
  header.BadCrc = true;
  header.Flags = ARCHIVE_SOLID;
  writer.Archive(header);
  writer.Entry(KivStoredFile("a.txt", "hello"));
  const std::string path = Save(writer);

  ArchiveFile strict;
  EXPECT_FALSE(OpenAndIdentify(strict, path, false));
  ASSERT_EQ(1u, ErrorLines().size());
  EXPECT_EQ("The archive header is corrupt", ErrorLines()[0]);

  // Clears the strict pass's line; otherwise the count of 1 below would be 2.
  ResetTestReporter();
  ArchiveFile lenient;
  EXPECT_TRUE(OpenAndIdentify(lenient, path, true));
  // Ignoring the checksum accepts the archive but does not silence the message.
  EXPECT_EQ(1u, ErrorLines().size());
  EXPECT_TRUE(lenient.IsSolid);
  EXPECT_GT(lenient.ReadBlock(), 0);
  EXPECT_EQ(BLOCK_FILE, lenient.LastBlockType);
}

TEST_F(ArchiveLocating, ASignatureFollowedByAnotherBlockIsNoArchive) {
  // No archive header means no flags to trust, so even the lenient caller
  // is refused.
  KivWriter writer;
  writer.Marker();
  writer.Entry(KivStoredFile("a.txt", "hello"));
  ArchiveFile archive;
  // Unlike a file without any signature, this one is reported: the signature was found, but what
  // follows is a file block.
  EXPECT_FALSE(OpenAndIdentify(archive, Save(writer), true));
  ASSERT_EQ(1u, ErrorLines().size());
  EXPECT_EQ("The archive header is corrupt", ErrorLines()[0]);
}

// 36 is the highest version accepted: 29 and 36 identify with a success code, 37 is refused with
// the warning code. ErrorLines collects only highlighted lines, so it must stay empty even for 37.
TEST_F(ArchiveLocating, CryptVersionAbove36IsRefusedWithAWarningOnly) {
  for (const uint8_t version : {uint8_t{29}, uint8_t{36}, uint8_t{37}}) {
    // Each version needs a fresh exit code and pane, or one round's result would show up in the
    // next.
    ResetTestReporter();
    KivWriter writer;
    writer.Marker();
    KivArchiveBlock header;
    header.Flags = ARCHIVE_CRYPT_VERSION;
    header.CryptVersion = version;
    writer.Archive(header);
    writer.Entry(KivStoredFile("a.txt", "hello"));
    ArchiveFile archive;
    const bool identified = OpenAndIdentify(archive, Save(writer));
    EXPECT_EQ(version <= 36, identified) << int(version);
    // Holds for 37 too: the version is read into the header before the archive is refused.
    EXPECT_EQ(version, archive.ArchiveHeader.CryptVersion);
    EXPECT_EQ(version <= 36 ? EXITCODE_SUCCESS : EXITCODE_WARNING, ExitCode()) << int(version);
    EXPECT_TRUE(ErrorLines().empty());
    if (identified) {
      // With the version flag set the header has its longer size, so the reader must stop at the
      // end of that form.
      EXPECT_EQ(static_cast<uint64_t>(SIGNATURE_SIZE + ARCHIVE_HEADER_SIZE_CRYPT), archive.GetPosition());
    }
  }
}

TEST_F(ArchiveLocating, ArchiveFlagsAreTaken) {
  KivWriter writer = ArchiveStart(ARCHIVE_VOLUME | ARCHIVE_SOLID | ARCHIVE_NEW_NUMBERING);
  writer.Entry(KivStoredFile("a.txt", "hello"));
  ArchiveFile archive;
  ASSERT_TRUE(OpenAndIdentify(archive, Save(writer)));
  EXPECT_TRUE(archive.IsVolume);
  EXPECT_TRUE(archive.IsSolid);
  EXPECT_FALSE(archive.HasComment);
  EXPECT_FALSE(archive.HeadersEncrypted);
  // The raw flags are kept whole as well. ARCHIVE_NEW_NUMBERING is checked only here, as it has no
  // member of its own in this test.
  EXPECT_EQ(ARCHIVE_VOLUME | ARCHIVE_SOLID | ARCHIVE_NEW_NUMBERING, archive.ArchiveHeader.BlockFlags);
}

// In the first case the blocks are XYZ, comment, b.txt, so the look-ahead passes XYZ and finds the
// comment. In the second they are XYZ, a.txt, comment, b.txt, and the file ends the search before
// the comment.
TEST_F(ArchiveLocating, CommentLookAheadSeesOnlyTheServiceBlocksAfterTheArchiveHeader) {
  struct Case {
    const char* What;
    bool CommentFirst;  // among the service blocks right after the header
    bool Expected;
  };
  for (const Case& c : {Case{"after another service block", true, true}, Case{"after a file", false, false}}) {
    KivWriter writer = ArchiveStart();
    writer.Entry(KivService("XYZ", "other"));
    if (!c.CommentFirst) writer.Entry(KivStoredFile("a.txt", "hello"));
    writer.Entry(KivComment("Title=x"));
    writer.Entry(KivStoredFile("b.txt", "hello"));
    writer.End(KivEndBlock());
    ArchiveFile archive;
    ASSERT_TRUE(OpenAndIdentify(archive, Save(writer)));
    EXPECT_EQ(c.Expected, archive.HasComment) << c.What;
    // The look-ahead leaves the reader where the archive header ended.
    EXPECT_EQ(SIGNATURE_SIZE + ARCHIVE_HEADER_SIZE, archive.GetPosition()) << c.What;
    // BlockStart and NextBlock must again describe the archive header, not the last block the
    // look-ahead visited; otherwise the next read would skip entries.
    EXPECT_EQ(SIGNATURE_SIZE, archive.BlockStart) << c.What;
    EXPECT_EQ(SIGNATURE_SIZE + ARCHIVE_HEADER_SIZE, archive.NextBlock) << c.What;
  }
}

TEST_F(ArchiveLocating, OldCommentFlagCountsAsComment) {
  KivWriter writer;
  writer.Marker();
  KivArchiveBlock header;
  header.Flags = ARCHIVE_OLD_COMMENT;
  // The old comment sits inside the archive header block itself. The block after it is a file, so
  // HasComment has to come from the flag and not from the look-ahead.
  header.Extra = KivOldCommentBlock("old comment");
  writer.Archive(header);
  writer.Entry(KivStoredFile("a.txt", "hello"));
  ArchiveFile archive;
  ASSERT_TRUE(OpenAndIdentify(archive, Save(writer)));
  EXPECT_TRUE(archive.HasComment);
  EXPECT_TRUE(ErrorLines().empty());
  // Only 13 bytes of the header were read and checked; the next block is
  // the one after the embedded comment.
  ASSERT_GT(archive.ReadBlock(), 0);
  EXPECT_EQ(BLOCK_FILE, archive.LastBlockType);
}

// Identify alone stays silent on a file without a signature; OpenArchive adds the message and
// closes the file. The three parts cover no archive, no file and a good archive.
TEST_F(ArchiveLocating, OpenArchiveReportsAndClosesWhatIsNoArchive) {
  KivWriter writer;
  writer.Fill(1000, 'M');
  const std::string path = Save(writer);
  ArchiveFile archive;
  EXPECT_FALSE(archive.OpenArchive(path.c_str(), nullptr));
  EXPECT_FALSE(archive.IsOpen());
  ASSERT_EQ(1u, ErrorLines().size());
  EXPECT_EQ("The archive is either in unknown format or damaged", ErrorLines()[0]);

  ResetTestReporter();
  ArchiveFile missing;
  EXPECT_FALSE(missing.OpenArchive((Folder / "missing.kiv").c_str(), nullptr));
  ASSERT_EQ(1u, ErrorLines().size());
  // Only part of the text is compared, so the test does not depend on the rest of the message.
  EXPECT_NE(std::string::npos, ErrorLines()[0].find("Cannot open"));

  ResetTestReporter();
  ArchiveFile good;
  // The control case: with 10 bytes in front of the archive, OpenArchive succeeds, leaves the file
  // open and reports nothing.
  EXPECT_TRUE(good.OpenArchive(Save(ModuleWithArchive(10), "good.kiv").c_str(), nullptr));
  EXPECT_TRUE(good.IsOpen());
  EXPECT_TRUE(ErrorLines().empty());
}

}  // namespace
}  // namespace archive_test
