// Guards ReadServiceData: stored data into memory and into a file, the
// checks before any data is touched (header CRC, method, version, empty
// data, missing password, a stored size that cannot be), the data CRC that
// empties the array, encrypted stored data, and packed data going through a
// decoder of its own.
#include <gtest/gtest.h>

#include "tests/unit/archive/archive_test_util.h"

namespace archive_test {
namespace {

class ServiceData : public ArchiveTest {
 protected:
  // Writes the block after the archive header, opens, reads it.
  bool ReadBlockOf(const KivEntryBlock& block) {
    KivWriter writer = ArchiveStart();
    writer.Entry(block);
    writer.End(KivEndBlock());
    if (!OpenAndIdentify(Archive, Save(writer))) return false;
    return Archive.ReadBlock() > 0 && Archive.LastBlockType == BLOCK_SERVICE;
  }
  char Password[CRYPT_PASSWORD_SIZE] = {};
  ArchiveFile Archive{Password};
};

TEST_F(ServiceData, StoredDataIntoMemory) {
  ASSERT_TRUE(ReadBlockOf(KivService("ACL", "0123456789")));
  ByteArray data;
  EXPECT_TRUE(Archive.ReadServiceData(&data, nullptr));
  EXPECT_EQ("0123456789", Str(data));
  EXPECT_EQ(EXITCODE_SUCCESS, ExitCode());
  // The extraction run's next block follows.
  Archive.SkipToNextBlock();
  EXPECT_GT(Archive.ReadBlock(), 0);
  EXPECT_EQ(BLOCK_END, Archive.LastBlockType);
}

TEST_F(ServiceData, StoredDataIntoAFile) {
  ASSERT_TRUE(ReadBlockOf(KivService("STM", "stream content")));
  const std::string path = Folder / "stream.out";
  FileObject output;
  ASSERT_TRUE(output.Create(path.c_str(), nullptr));
  EXPECT_TRUE(Archive.ReadServiceData(nullptr, &output));
  output.Close();
  std::string written;
  ASSERT_TRUE(ReadWholeFile(path, written));
  EXPECT_EQ("stream content", written);
}

TEST_F(ServiceData, RefusalsBeforeAnyDataIsRead) {
  struct Case {
    const char* What;
    std::function<void(KivEntryBlock&)> Damage;
    int ExitCode;
  };
  const Case cases[] = {
      {"unknown method", [](KivEntryBlock& b) { b.MethodCode = 0x36; }, EXITCODE_SUCCESS},
      {"method below store", [](KivEntryBlock& b) { b.MethodCode = 0x2F; }, EXITCODE_SUCCESS},
      {"version above 36", [](KivEntryBlock& b) { b.UnpackVersion = 37; }, EXITCODE_SUCCESS},
      {"encrypted without a password", [](KivEntryBlock& b) { b.Flags |= ENTRY_ENCRYPTED; }, EXITCODE_SUCCESS},
      {"stored data longer than its packed form", [](KivEntryBlock& b) { b.UnpackedSize = 0xFFFFFFF0u; },
       EXITCODE_CRC},
  };
  for (const Case& c : cases) {
    ResetTestReporter();
    KivEntryBlock block = KivService("ACL", "0123456789");
    c.Damage(block);
    ArchiveFile archive;
    KivWriter writer = ArchiveStart();
    writer.Entry(block);
    ASSERT_TRUE(OpenAndIdentify(archive, Save(writer))) << c.What;
    ASSERT_GT(archive.ReadBlock(), 0) << c.What;
    const uint64_t position = archive.GetPosition();
    ByteArray data;
    data.Append("keep", 4);
    EXPECT_FALSE(archive.ReadServiceData(&data, nullptr)) << c.What;
    EXPECT_EQ("keep", Str(data)) << c.What;
    EXPECT_EQ(position, archive.GetPosition()) << c.What;
    EXPECT_EQ(c.ExitCode, ExitCode()) << c.What;
    EXPECT_TRUE(ErrorLines().empty()) << c.What;
  }
}

TEST_F(ServiceData, DamagedHeaderIsRefusedWithTheCrcCode) {
  KivEntryBlock block = KivService("ACL", "0123456789");
  block.BadCrc = true;
  ASSERT_TRUE(ReadBlockOf(block));
  EXPECT_STREQ("ACL- ???", Archive.CurrentService.EntryName);
  EXPECT_EQ(EXITCODE_WARNING, ExitCode());
  ByteArray data;
  EXPECT_FALSE(Archive.ReadServiceData(&data, nullptr));
  EXPECT_EQ(EXITCODE_CRC, ExitCode());
  EXPECT_EQ(1u, ErrorLines().size());  // only the block reader's line
}

TEST_F(ServiceData, EmptyDataIsTrueWithoutTouchingTheArray) {
  ASSERT_TRUE(ReadBlockOf(KivService("ACL", "")));
  ByteArray data;
  data.Append("keep", 4);
  EXPECT_TRUE(Archive.ReadServiceData(&data, nullptr));
  EXPECT_EQ("keep", Str(data));
}

TEST_F(ServiceData, WrongDataCrcEmptiesTheArray) {
  KivEntryBlock block = KivService("ACL", "0123456789");
  block.DataCrc = 0x12345678;
  ASSERT_TRUE(ReadBlockOf(block));
  ByteArray data;
  EXPECT_FALSE(Archive.ReadServiceData(&data, nullptr));
  EXPECT_EQ(0u, data.Size());
  EXPECT_EQ(EXITCODE_CRC, ExitCode());
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(ServiceData, EncryptedStoredDataIsDecryptedWithTheArchivePassword) {
  std::snprintf(Password, sizeof Password, "%s", "secret");
  const std::string plain = "encrypted service text";  // 22 bytes, padded to 32
  KivEntryBlock block = KivService("ACL", plain);
  block.Flags |= ENTRY_ENCRYPTED | ENTRY_SALT;
  for (int i = 0; i < 8; i++) block.Salt[i] = static_cast<uint8_t>(0x30 + i);
  block.UnpackVersion = 36;
  block.Data.resize(32, 0);
  EncryptWithPassword("secret", block.Salt, true, block.Data.data(), block.Data.size());
  block.UnpackedSize = plain.size();
  block.DataCrc = ~Crc32Update(0xFFFFFFFFu, plain.data(), plain.size());
  ASSERT_TRUE(ReadBlockOf(block));
  ByteArray data;
  EXPECT_TRUE(Archive.ReadServiceData(&data, nullptr));
  EXPECT_EQ(plain, Str(data));

  // The same block read with another password fails its data check.
  ResetTestReporter();
  std::snprintf(Password, sizeof Password, "%s", "other");
  ArchiveFile second(Password);
  ASSERT_TRUE(OpenAndIdentify(second, Folder / "test.kiv"));
  ASSERT_GT(second.ReadBlock(), 0);
  EXPECT_FALSE(second.ReadServiceData(&data, nullptr));
  EXPECT_EQ(EXITCODE_CRC, ExitCode());
}

TEST_F(ServiceData, PackedDataGoesThroughADecoder) {
  // Version 20 is not decoded: nothing is written, so the data CRC of the
  // announced text fails. Version 29 with a stream that is not LZ data fails
  // the same way; neither may write outside the array.
  for (const uint8_t version : {uint8_t{20}, uint8_t{29}}) {
    ResetTestReporter();
    KivEntryBlock block = KivService("ACL", "not really packed data");
    block.MethodCode = METHOD_NORMAL;
    block.UnpackVersion = version;
    block.UnpackedSize = 100;
    ArchiveFile archive;
    KivWriter writer = ArchiveStart();
    writer.Entry(block);
    ASSERT_TRUE(OpenAndIdentify(archive, Save(writer)));
    ASSERT_GT(archive.ReadBlock(), 0);
    ByteArray data;
    EXPECT_FALSE(archive.ReadServiceData(&data, nullptr)) << int(version);
    EXPECT_EQ(0u, data.Size());
    EXPECT_EQ(EXITCODE_CRC, ExitCode());
  }
}

TEST_F(ServiceData, DataContinuingInAnAbsentVolumeFails) {
  KivEntryBlock block = KivService("ACL", "first part");
  block.Flags |= ENTRY_CONTINUES;
  block.DataCrc = ~Crc32Update(0xFFFFFFFFu, "first part", 10);
  ASSERT_TRUE(ReadBlockOf(block));
  ByteArray data;
  EXPECT_FALSE(Archive.ReadServiceData(&data, nullptr));
  EXPECT_TRUE(Archive.ServiceStream.VolumeSwitchFailed);
  // The packed bytes of the part were summed for the volume switch's check.
  EXPECT_EQ(block.DataCrc, ~Archive.ServiceStream.PartDataCrc);
}

}  // namespace
}  // namespace archive_test
