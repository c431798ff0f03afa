// Guards archives with encrypted block headers: the salt and the padding to
// 16 in the block positions, the password taken from the settings or asked
// once, a wrong password failing the first block with the archive's name and
// closing it, a cancelled prompt ending the process, a salt cut short, both
// key switches (CryptVersion below and from 36 on), and the end block in
// reserved space that is accepted when it ends in zeros.
#include <gtest/gtest.h>

#include "archive/comment_reader.h"
#include "tests/unit/archive/archive_test_util.h"

namespace archive_test {
namespace {

const uint8_t HEADER_SALT[8] = {1, 2, 3, 4, 5, 6, 7, 8};

class EncryptedHeaders : public ArchiveTest {
 protected:
  // Marker and archive header in clear, everything after encrypted with
  // password; cryptVersion picks the key switch.
  static KivWriter Start(const std::string& password, uint8_t cryptVersion = 36) {
    KivWriter writer;
    writer.Marker();
    KivArchiveBlock header;
    header.Flags = ARCHIVE_ENCRYPTED_HEADERS | ARCHIVE_CRYPT_VERSION;
    header.CryptVersion = cryptVersion;
    writer.Archive(header);
    writer.EncryptHeaders(HeaderCipher(password, cryptVersion >= 36), HEADER_SALT);
    return writer;
  }

  static KivWriter Typical(const std::string& password, uint8_t cryptVersion = 36) {
    KivWriter writer = Start(password, cryptVersion);
    writer.Entry(KivComment("Path=x"));
    writer.Entry(KivStoredFile("dir\\file.txt", "encrypted headers"));
    writer.End(KivEndBlock());
    return writer;
  }

  char Password[CRYPT_PASSWORD_SIZE] = {};
};

TEST_F(EncryptedHeaders, BlocksAreSaltPaddedHeaderAndData) {
  for (const uint8_t version : {uint8_t{29}, uint8_t{36}}) {
    ResetTestReporter();
    std::snprintf(Password, sizeof Password, "%s", "pass word");
    ArchiveFile archive(Password);
    ASSERT_TRUE(OpenAndIdentify(archive, Save(Typical("pass word", version))));
    EXPECT_TRUE(archive.HeadersEncrypted);
    EXPECT_TRUE(archive.HasComment) << int(version);

    ASSERT_GT(archive.ReadBlock(), 0);
    EXPECT_STREQ("CMT", archive.CurrentService.EntryName);
    EXPECT_EQ(0, std::memcmp(HEADER_SALT, archive.HeaderSalt, 8));
    const int64_t padded = (archive.CurrentService.HeaderSize + 15) / 16 * 16;
    EXPECT_EQ(archive.BlockStart + 8 + padded + 6, archive.NextBlock);
    archive.SkipToNextBlock();
    ASSERT_GT(archive.ReadBlock(), 0);
    EXPECT_STREQ("dir\\file.txt", archive.CurrentFile.EntryName);
    // The data follows the padded header directly.
    EXPECT_EQ(static_cast<uint64_t>(archive.NextBlock - 17), archive.GetPosition());
    char data[17];
    ASSERT_EQ(17, archive.Read(data, 17));
    EXPECT_EQ(0, std::memcmp(data, "encrypted headers", 17));
    archive.SkipToNextBlock();
    ASSERT_GT(archive.ReadBlock(), 0);
    EXPECT_EQ(BLOCK_END, archive.LastBlockType);
    archive.SkipToNextBlock();
    EXPECT_EQ(0, archive.ReadBlock());
    EXPECT_TRUE(ErrorLines().empty());
      }
}

TEST_F(EncryptedHeaders, PasswordIsAskedOnceWhenTheSettingsHaveNone) {
  g_TestFrontEnd.Password = "pw";
  const std::string path = Save(Typical("pw"));
  ArchiveFile archive(Password);
  ASSERT_TRUE(archive.OpenArchive(path.c_str(), nullptr));
  // The comment look-ahead needed the first encrypted block already, and
  // the answer went into the settings' buffer.
  EXPECT_STREQ("pw", Password);
  // Asked again, the prompt would now cancel and end the process.
  g_TestFrontEnd.Password.clear();
  ByteArray comment;
  EXPECT_TRUE(GetComment(archive, comment));
  EXPECT_EQ("Path=x", Str(comment));
}

TEST_F(EncryptedHeaders, WrongPasswordFailsTheFirstBlockAndClosesTheArchive) {
  std::snprintf(Password, sizeof Password, "%s", "wrong");
  const std::string path = Save(Typical("right"));
  ArchiveFile archive(Password);
  ASSERT_TRUE(archive.Open(path.c_str(), nullptr));
  // Identify itself succeeds; its look-ahead met the bad block.
  EXPECT_TRUE(archive.Identify(true));
  EXPECT_FALSE(archive.IsOpen());
  EXPECT_TRUE(archive.BrokenHeader);
  EXPECT_EQ(EXITCODE_CRC, ExitCode());
  ASSERT_EQ(1u, ErrorLines().size());
  EXPECT_EQ("CRC failed in the encrypted file " + path + " (wrong password ?)", ErrorLines()[0]);
  // A closed archive has no further blocks and no comment.
  EXPECT_EQ(0, archive.ReadBlock());
  ByteArray comment;
  archive.HasComment = true;
  EXPECT_FALSE(GetComment(archive, comment));
  EXPECT_EQ(1u, ErrorLines().size());
}

TEST_F(EncryptedHeaders, CancelledPromptEndsTheProcess) {
  const std::string path = Save(Typical("pw"));
  EXPECT_EXIT(
      {
        ArchiveFile archive;
        archive.Open(path.c_str(), nullptr);
        archive.Identify(false);
      },
      ::testing::ExitedWithCode(EXITCODE_USER_BREAK), "");
}

TEST_F(EncryptedHeaders, SaltCutShortIsTheQuietEnd) {
  KivWriter writer = Start("pw");
  writer.Raw(HEADER_SALT, 5);
  std::snprintf(Password, sizeof Password, "%s", "pw");
  ArchiveFile archive(Password);
  ASSERT_TRUE(OpenAndIdentify(archive, Save(writer)));
  EXPECT_EQ(0, archive.ReadBlock());
  EXPECT_TRUE(archive.IsOpen());
  EXPECT_TRUE(ErrorLines().empty());
  EXPECT_EQ(EXITCODE_SUCCESS, ExitCode());
}

TEST_F(EncryptedHeaders, EndBlockInReservedSpaceIsAcceptedWhenItEndsInZeros) {
  // An end block of HeaderSize 32 whose first unit is a proper encrypted
  // header and whose second unit was never encrypted: the check fails, and
  // only the zeros at its end save it.
  for (const bool zeros : {true, false}) {
    ResetTestReporter();
    KivWriter writer = Start("pw");
    KivBytes first = {0, 0, BLOCK_END, END_RESERVED_SPACE, 0, 32, 0};
    first.resize(16, 0);
    EncryptWithPassword("pw", HEADER_SALT, true, first.data(), first.size());
    writer.Raw(HEADER_SALT, 8);
    writer.Raw(first);
    KivBytes second(16, 0);
    if (!zeros) second[12] = 1;
    writer.Raw(second);
    std::snprintf(Password, sizeof Password, "%s", "pw");
    ArchiveFile archive(Password);
    ASSERT_TRUE(OpenAndIdentify(archive, Save(writer)));
    const int32_t read = archive.ReadBlock();
    if (zeros) {
      EXPECT_EQ(32, read);
      EXPECT_EQ(BLOCK_END, archive.LastBlockType);
      EXPECT_TRUE(archive.IsOpen());
      EXPECT_EQ(static_cast<uint64_t>(SIGNATURE_SIZE + ARCHIVE_HEADER_SIZE_CRYPT + 8 + 32), archive.GetPosition());
      EXPECT_TRUE(ErrorLines().empty());
    } else {
      EXPECT_EQ(0, read);
      EXPECT_FALSE(archive.IsOpen());
      EXPECT_EQ(1u, ErrorLines().size());
    }
  }
}

}  // namespace
}  // namespace archive_test
