// Guards the header password of an archive object that has no settings of
// its own (the comment reader's): the answer to the prompt is kept inside
// the object, and it must be gone from that memory once the object is
// destroyed.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>

#include "tests/unit/archive/archive_test_util.h"

namespace archive_test {
namespace {

class HeaderPasswordWipe : public ArchiveTest {};

TEST_F(HeaderPasswordWipe, OwnPasswordIsZeroedWithTheObject) {
  const std::string password = "wipe me 0123";
  KivWriter writer;
  writer.Marker();
  KivArchiveBlock header;
  header.Flags = ARCHIVE_ENCRYPTED_HEADERS | ARCHIVE_CRYPT_VERSION;
  header.CryptVersion = 36;
  writer.Archive(header);
  const uint8_t salt[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  writer.EncryptHeaders(HeaderCipher(password), salt);
  writer.Entry(KivStoredFile("a.txt", "data"));
  writer.End(KivEndBlock());
  const std::string path = Save(writer);

  g_TestFrontEnd.Password = password;
  alignas(ArchiveFile) unsigned char storage[sizeof(ArchiveFile)];
  ArchiveFile* archive = new (storage) ArchiveFile();
  ASSERT_TRUE(OpenAndIdentify(*archive, path));
  ASSERT_GT(archive->ReadBlock(), 0);
  ASSERT_EQ(BLOCK_FILE, archive->LastBlockType);
  const auto holds = [&] {
    return std::search(storage, storage + sizeof storage, password.begin(), password.end()) != storage + sizeof storage;
  };
  ASSERT_TRUE(holds()) << "the answer is expected inside the object while it lives";
  archive->~ArchiveFile();
  EXPECT_FALSE(holds());
}

}  // namespace
}  // namespace archive_test
