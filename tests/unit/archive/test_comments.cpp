// Guards the archive comment as the SFX script reader receives it: 8-bit
// bytes delivered exactly, UTF-16 converted and cut at its first zero unit,
// no comment from the old layout or from a "CMT" block in the wrong place or
// of size 0, a damaged comment that yields nothing, and the archive position
// kept across GetComment.
#include <gtest/gtest.h>

#include "archive/comment_reader.h"
#include "platform/charset.h"
#include "tests/unit/archive/archive_test_util.h"

namespace archive_test {
namespace {

// Checks what GetComment delivers for archives whose comment is 8-bit, UTF-16, empty, damaged,
// misplaced or in the old layout. The helper writes the blocks a test supplies, adds a file and an
// end block, opens the saved archive and hands the text back through a ByteArray. OpenArchive has
// to come first, as it identifies the archive and leaves the position after the archive header.
// GetComment must return to that position whether or not it finds a comment, because the walk over
// the blocks starts there.
class Comments : public ArchiveTest {
 protected:
  // The archive: a comment block (when given) and one file after it.
  bool Comment(const std::function<void(KivWriter&)>& blocks, ByteArray& text, uint16_t flags = 0) {
    KivWriter writer = ArchiveStart(flags);
    blocks(writer);
    writer.Entry(KivStoredFile("a.txt", "hello"));
    writer.End(KivEndBlock());
    ArchiveFile archive;
    if (!archive.OpenArchive(Save(writer).c_str(), nullptr)) {
      ADD_FAILURE() << "not opened";
      return false;
    }
    const uint64_t position = archive.GetPosition();
    const bool result = GetComment(archive, text);
    // Checked before the result is returned, so the cases without a comment are held to it as
    // well.
    EXPECT_EQ(position, archive.GetPosition());
    return result;
  }
};

TEST_F(Comments, EightBitCommentIsDeliveredExactly) {
  std::string text;
  for (int i = 0; i < 100; i++) text += static_cast<char>('A' + i % 26);
  // The 8-bit text is taken by its length, not up to a terminator, so all 100 bytes must arrive;
  // UTF-16 text is treated differently and ends at its first zero unit.
  text[50] = 0;  // a zero byte inside is kept and counted
  text[60] = static_cast<char>(0xE9);
  ByteArray comment;
  EXPECT_TRUE(Comment([&](KivWriter& w) { w.Entry(KivComment(text)); }, comment));
  EXPECT_EQ(text, Str(comment));
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(Comments, Utf16CommentIsConverted) {
  struct Case {
    const char* What;
    KivBytes Data;
    std::string Expected;
  };
  const Case cases[] = {
      {"Path", {'P', 0, 'a', 0, 't', 0, 'h', 0}, "Path"},
      {"cut at the first zero unit", {'a', 0, 'b', 0, 0, 0, 'c', 0}, "ab"},
      {"odd last byte is no unit", {'x', 0, 'y', 0, 'z'}, "xy"},
      {"only a zero unit", {0, 0}, ""},
  };
  for (const Case& c : cases) {
    ResetTestReporter();
    KivEntryBlock block = KivComment("");
    // The attribute, not the content, marks the data as UTF-16; the bytes in the cases are low
    // byte first.
    block.Attributes = COMMENT_UNICODE;
    block.Data = c.Data;
    ByteArray comment;
    const bool got = Comment([&](KivWriter& w) { w.Entry(block); }, comment);
    // A comment whose text comes out empty counts as none: the last case has 2 bytes of data, yet
    // GetComment returns false.
    EXPECT_EQ(!c.Expected.empty(), got) << c.What;
    EXPECT_EQ(c.Expected, Str(comment)) << c.What;
  }
}

TEST_F(Comments, Utf16TextBeyondAsciiArrivesInTheAnsiCodePage) {
  KivEntryBlock block = KivComment("Title=\xC3\xA9t\xC3\xA9", true);  // "Title=été"
  ByteArray comment;
  ASSERT_TRUE(Comment([&](KivWriter& w) { w.Entry(block); }, comment));
  const std::string text = Str(comment);
  EXPECT_EQ(0u, text.find("Title="));
  char expected[64];
  // The expected bytes come from the same conversion at run time, because the code page, and with
  // it the form of the accented letters, depends on the system.
  ASSERT_TRUE(WideToAnsi(u"Title=\x00E9t\x00E9", expected, sizeof expected));
  EXPECT_EQ(std::string(expected), text);
}

TEST_F(Comments, NoCommentCases) {
  struct Case {
    const char* What;
    std::function<void(KivWriter&)> Blocks;
  };
  const Case cases[] = {
      {"no comment block", [](KivWriter&) {}},
      {"comment of size 0", [](KivWriter& w) { w.Entry(KivComment("")); }},
      {"comment after the first file",
       [](KivWriter& w) {
         // The comment has to stand before the first file; one that follows a file is not picked
         // up, although its block is intact.
         w.Entry(KivStoredFile("first.txt", "x"));
         w.Entry(KivComment("Path=x"));
       }},
      {"comment whose data is damaged",
       [](KivWriter& w) {
         KivEntryBlock block = KivComment("Path=x");
         // The stated CRC no longer matches the data, while the header stays valid, so the block
         // is still found by name and fails only when its data is checked.
         block.DataCrc = 1;
         w.Entry(block);
       }},
  };
  for (const Case& c : cases) {
    ResetTestReporter();
    ByteArray comment;
    EXPECT_FALSE(Comment(c.Blocks, comment)) << c.What;
    EXPECT_EQ(0u, comment.Size()) << c.What;
    // Even the damaged comment stays silent: the caller just gets no text.
    EXPECT_TRUE(ErrorLines().empty()) << c.What;
  }
}

TEST_F(Comments, OldLayoutGivesNoCommentEvenBesideACmtBlock) {
  KivWriter writer;
  writer.Marker();
  KivArchiveBlock header;
  header.Flags = ARCHIVE_OLD_COMMENT;
  // The old comment block lies inside the archive header, ahead of any separate block.
  header.Extra = KivOldCommentBlock("Path=old");
  writer.Archive(header);
  writer.Entry(KivComment("Path=new"));
  writer.Entry(KivStoredFile("a.txt", "hello"));
  ArchiveFile archive;
  ASSERT_TRUE(archive.OpenArchive(Save(writer).c_str(), nullptr));
  // HasComment only says that some comment was announced; GetComment can still return false, as it
  // does here.
  EXPECT_TRUE(archive.HasComment);
  const uint64_t position = archive.GetPosition();
  ByteArray comment;
  EXPECT_FALSE(GetComment(archive, comment));
  EXPECT_EQ(0u, comment.Size());
  // GetComment read the old block and gave up there, without going on to the "CMT" block behind
  // it.
  EXPECT_EQ(BLOCK_OLD_COMMENT, archive.LastBlockType);
  EXPECT_EQ(position, archive.GetPosition());
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(Comments, TheWalkAfterReadingTheCommentStartsAfterTheArchiveHeader) {
  KivWriter writer = ArchiveStart();
  writer.Entry(KivComment("Silent=1"));
  writer.Entry(KivStoredFile("a.txt", "hello"));
  ArchiveFile archive;
  ASSERT_TRUE(archive.OpenArchive(Save(writer).c_str(), nullptr));
  ByteArray comment;
  ASSERT_TRUE(GetComment(archive, comment));
  EXPECT_EQ("Silent=1", Str(comment));
  // The comment was already read once, but the restored position makes its block the first of the
  // walk again.
  ASSERT_GT(archive.ReadBlock(), 0);
  EXPECT_EQ(BLOCK_SERVICE, archive.LastBlockType);
  archive.SkipToNextBlock();
  ASSERT_GT(archive.ReadBlock(), 0);
  EXPECT_STREQ("a.txt", archive.CurrentFile.EntryName);
}

}  // namespace
}  // namespace archive_test
