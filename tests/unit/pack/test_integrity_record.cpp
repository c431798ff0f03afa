// Guards the integrity record: the writer ends every archive with the
// CRC-32 and the count of its bytes up to the record, the module's walk
// before the run finds it, takes the files' sizes, and calls the archive
// damaged when any byte before the record or of the record itself changed;
// an archive without the record is not judged.
#include <gtest/gtest.h>

#include <string>

#include "extract/archive_preflight.h"
#include "pack/archive_writer.h"
#include "tests/unit/pack/pack_test_util.h"

namespace {

const char PASSWORD[] = "integrity";

class IntegrityRecordTest : public ::testing::Test {
 protected:
  // Two files of 1000 and 3 bytes and a folder, behind a comment.
  std::string Write(const ArchiveOptions& options) {
    const std::string path = Scratch.File("archive.kiv");
    ArchiveWriter writer;
    EXPECT_TRUE(writer.Create(path));
    EXPECT_TRUE(writer.Begin(options));
    EXPECT_TRUE(writer.AddComment("Title=x"));
    const std::string big(1000, 'b');
    const std::pair<const char*, const std::string*> files[] = {{"big.txt", &big}, {"small.txt", nullptr}};
    for (const auto& file : files) {
      const std::string content = file.second != nullptr ? *file.second : "abc";
      PackEntry entry;
      entry.Name = file.first;
      entry.Size = content.size();
      entry.Attributes = 0100644;
      MemorySource source(content.data(), content.size());
      EXPECT_TRUE(writer.AddFile(entry, source));
    }
    PackEntry folder;
    folder.Name = "docs";
    folder.IsFolder = true;
    folder.Attributes = 040755;
    EXPECT_TRUE(writer.AddFolder(folder));
    EXPECT_TRUE(writer.Finish());
    return path;
  }

  ArchivePreflight Inspect(const std::string& path) {
    ResetTestReporter();
    g_TestFrontEnd.Password = PASSWORD;
    ArchivePreflight preflight;
    EXPECT_TRUE(InspectArchive(path.c_str(), nullptr, preflight));
    // The walk reports nothing: the run that follows does.
    EXPECT_TRUE(g_TestFrontEnd.Lines.empty());
    return preflight;
  }

  ScratchFolder Scratch;
};

TEST_F(IntegrityRecordTest, WrittenLastAndFoundWithTheFilesSizes) {
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted headers" : "clear");
    ArchiveOptions options;
    if (encrypted) {
      options.Password = PASSWORD;
      options.EncryptHeaders = true;
    }
    const std::string path = Write(options);
    const ArchivePreflight preflight = Inspect(path);
    EXPECT_TRUE(preflight.HasRecord);
    EXPECT_FALSE(preflight.Damaged);
    EXPECT_EQ(preflight.UnpackedBytes, 1003u);
    if (!encrypted) {
      // The promise after the comment, the record at the end.
      const ReadArchive back = ReadBack(path);
      EXPECT_EQ(back.IntegrityBlocks, 2);
      EXPECT_TRUE(back.HasComment);
    }
  }
}

TEST_F(IntegrityRecordTest, AnyChangedByteIsDamage) {
  const std::string clean = ReadFile(Write(ArchiveOptions()));
  const size_t recordData = clean.size() - 7 - INTEGRITY_RECORD_SIZE;
  struct Case {
    const char* What;
    size_t Offset;
  };
  const Case cases[] = {
      {"the signature's last byte", 6},
      {"the archive header", 10},
      {"a file's data", clean.find(std::string(1000, 'b')) + 500},
      {"the last file's data", clean.find("abc") + 1},
      {"the record's count", recordData + 2},
      {"the record's CRC", recordData + 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::string damaged = clean;
    damaged[c.Offset] = static_cast<char>(damaged[c.Offset] ^ 0x01);
    const std::string path = Scratch.File("damaged.kiv");
    WriteFile(path, damaged);
    ResetTestReporter();
    ArchivePreflight preflight;
    // A damaged signature or archive header leaves no archive to inspect
    // at all; the run refuses it as well.
    if (!InspectArchive(path.c_str(), nullptr, preflight)) {
      EXPECT_LT(c.Offset, 20u);
      continue;
    }
    EXPECT_TRUE(preflight.HasRecord);
    EXPECT_TRUE(preflight.Damaged);
  }
}

// A download that broke off lost the record with its end; the promise
// before the first entry tells that one was due.
TEST_F(IntegrityRecordTest, AnArchiveCutShortIsDamage) {
  const std::string clean = ReadFile(Write(ArchiveOptions()));
  // In a file's data, at the last file's data, in the record itself.
  const size_t cuts[] = {clean.find(std::string(1000, 'b')) + 500, clean.find("abc"), clean.size() - 7 - 5};
  for (const size_t cut : cuts) {
    SCOPED_TRACE(cut);
    const std::string path = Scratch.File("cut.kiv");
    WriteFile(path, clean.substr(0, cut));
    const ArchivePreflight preflight = Inspect(path);
    EXPECT_TRUE(preflight.HasRecord);
    EXPECT_TRUE(preflight.Damaged);
  }
}

TEST_F(IntegrityRecordTest, AnArchiveWithoutTheRecordIsNotJudged) {
  ArchiveOptions options;
  options.IntegrityRecord = false;
  std::string bytes = ReadFile(Write(options));
  bytes[bytes.find("abc")] ^= 0x01;
  const std::string path = Scratch.File("plain.kiv");
  WriteFile(path, bytes);
  const ArchivePreflight preflight = Inspect(path);
  EXPECT_FALSE(preflight.HasRecord);
  EXPECT_FALSE(preflight.Damaged);
  EXPECT_EQ(preflight.UnpackedBytes, 1003u);
}

}  // namespace
