// Guards the data stream between archive and output: ReadPacked never
// passing PackedLeft, the packed-part CRC of split entries, an absent next
// volume, decryption in place across calls without writing past the
// caller's buffer, WriteUnpacked into a file, into memory (dropping what
// does not fit, and everything after it) and with CheckOnly / NoOutputCrc,
// the stored copy writing only the unpacked size, progress, and the
// keep-alive poll that ends the process on Cancel.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "report/error_reporter.h"
#include "archive/archive_file.h"
#include "crypt/key_setup.h"
#include "platform/crc32.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_front_end.h"
#include "tests/unit/archive/archive_test_util.h"
#include "unpack/unpack_stream.h"

namespace {

using archive_test::EncryptWithPassword;

// Gives the running CRC as the stream keeps it: seeded with 0xFFFFFFFF and not inverted at the
// end, so it can be compared directly with OutputCrc and PartDataCrc. No bytes give the seed
// itself.
uint32_t Crc(const std::string& bytes) { return Crc32Update(0xFFFFFFFFu, bytes.data(), bytes.size()); }

// Each test gets its own stream, archive and folder. Members are destroyed in reverse order, so
// the folder goes last, after the archive object whose file lies in it.
class UnpackStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetTestReporter(); }

  // Opens a file holding bytes as the stream's archive, positioned at 0.
  void OpenArchive(const std::string& bytes) {
    const std::string path = Folder / "packed.bin";
    // A failed ASSERT here leaves only this helper, not the test that called it, which would then
    // go on without an attached archive.
    ASSERT_TRUE(WriteWholeFile(path, bytes));
    ASSERT_TRUE(Archive.Open(path.c_str(), nullptr));
    Stream.AttachFiles(&Archive, nullptr);
  }

  // Returns the bytes read, or an empty string both at the end of the data (0) and on failure
  // (-1). A test that must tell these apart passes result.
  std::string Read(int32_t count, int32_t* result = nullptr) {
    std::vector<uint8_t> buffer(count > 0 ? count : 1);
    const int32_t r = Stream.ReadPacked(buffer.data(), count);
    if (result != nullptr) *result = r;
    return r > 0 ? std::string(reinterpret_cast<char*>(buffer.data()), r) : std::string();
  }

  TempFolder Folder;
  ArchiveFile Archive;
  UnpackStream Stream;
};

// The file holds 16 bytes and the caller asks for 16, so PackedLeft alone limits the read to 10.
// Once it is used up, the next call returns 0, not -1.
TEST_F(UnpackStreamTest, ReadPackedStopsAtPackedLeft) {
  OpenArchive("0123456789ABCDEF");
  Stream.PackedLeft = 10;
  int32_t r = 0;
  EXPECT_EQ("0123456789", Read(16, &r));
  EXPECT_EQ(10, r);
  EXPECT_EQ(0, Stream.PackedLeft);
  EXPECT_EQ(10, Stream.TotalPacked);
  EXPECT_EQ("", Read(16, &r));
  EXPECT_EQ(0, r);
  // Only what was handed out was read from the file.
  EXPECT_EQ(10u, Archive.GetPosition());
}

TEST_F(UnpackStreamTest, ReadsInPiecesAndStopsAtTheEndOfTheFile) {
  OpenArchive("0123456789");
  Stream.PackedLeft = 100;  // a header that promises more than the file has
  EXPECT_EQ("0123", Read(4));
  EXPECT_EQ("456789", Read(32));
  EXPECT_EQ("", Read(32));
  // PackedLeft falls by what the file delivered, not by what was asked for: 100 - 4 - 6 = 90.
  EXPECT_EQ(90, Stream.PackedLeft);
}

TEST_F(UnpackStreamTest, NoOpenArchiveIsAFailure) {
  uint8_t buffer[16];
  EXPECT_EQ(-1, Stream.ReadPacked(buffer, 16));
  OpenArchive("abc");
  Archive.Close();
  // With 3 bytes still due, the failure cannot be put down to an entry that has nothing left. The
  // archive is still attached here, but closed.
  Stream.PackedLeft = 3;
  EXPECT_EQ(-1, Stream.ReadPacked(buffer, 16));
}

TEST_F(UnpackStreamTest, PartCrcIsKeptOnlyForEntriesThatContinue) {
  FileHeader header;
  Stream.EntryHeader = &header;
  OpenArchive("part one of the data");

  // The first 8 bytes, "part one", are read while the header has no continuation flag, so the part
  // CRC must keep its seed.
  Stream.PackedLeft = 8;
  Read(8);
  EXPECT_EQ(0xFFFFFFFFu, Stream.PartDataCrc);

  // The flag counts from the next read on. The CRC then covers just the 12 bytes of that read, not
  // the 8 before them.
  header.BlockFlags = ENTRY_CONTINUES;
  Stream.PackedLeft = 12;
  Read(12);
  EXPECT_EQ(Crc(" of the data"), Stream.PartDataCrc);
}

TEST_F(UnpackStreamTest, ContinuingIntoAnAbsentVolumeFails) {
  OpenArchive("last bytes of this part");
  Archive.CurrentFile.BlockFlags = ENTRY_CONTINUES;
  // The part has 10 bytes but 32 are asked for, so the stream has to look for the next volume.
  // When that fails, the whole call returns -1, although 10 bytes were at hand.
  Stream.PackedLeft = 10;
  Stream.ContinuesInNext = true;
  uint8_t buffer[32];
  EXPECT_EQ(-1, Stream.ReadPacked(buffer, 32));
  EXPECT_TRUE(Stream.VolumeSwitchFailed);
  // Without the flag an entry simply ends with its part.
  Stream.VolumeSwitchFailed = false;
  Stream.ContinuesInNext = false;
  // The file has 23 bytes, so 5 are there to read even after the 10 of the failed call.
  Stream.PackedLeft = 5;
  EXPECT_EQ(5, Stream.ReadPacked(buffer, 32));
  EXPECT_FALSE(Stream.VolumeSwitchFailed);
}

TEST_F(UnpackStreamTest, DecryptionContinuesAcrossCallsOfSixteenByteMultiples) {
  const uint8_t salt[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  std::string plain(96, 0);
  // Multiplying by the odd number 13 makes all 96 byte values distinct, so a repeated, lost or
  // swapped block would show in the comparison.
  for (size_t i = 0; i < plain.size(); i++) plain[i] = static_cast<char>(i * 13 + 1);
  std::string cipher = plain;
  EncryptWithPassword("pw", salt, true, reinterpret_cast<uint8_t*>(&cipher[0]), cipher.size());
  OpenArchive(cipher);
  Stream.SetDecryption(36, "pw", salt);
  EXPECT_EQ(36, Stream.DecryptVersion);
  Stream.PackedLeft = 96;
  // The 96 bytes arrive as 16, 48 and 32. The result matches only if the decryption state left by
  // one call is carried into the next.
  std::string got = Read(16);
  got += Read(48);
  got += Read(64);  // only 32 left
  EXPECT_EQ(plain, got);
}

TEST_F(UnpackStreamTest, DecryptionNeverWritesPastTheBufferAskedFor) {
  const uint8_t salt[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  std::string plain(48, 'p');
  std::string cipher = plain;
  EncryptWithPassword("pw", salt, false, reinterpret_cast<uint8_t*>(&cipher[0]), cipher.size());
  OpenArchive(cipher);
  Stream.SetDecryption(29, "pw", salt);
  Stream.PackedLeft = 48;
  // A caller that asks for 40 bytes (not a multiple of 16): the bytes past
  // its 40 must stay as they were.
  uint8_t buffer[64];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(40, Stream.ReadPacked(buffer, 40));
  // Only the two whole 16-byte blocks are compared. The third block would reach to byte 48, past
  // the 40 asked for, and the test leaves open what bytes 32 to 39 hold.
  EXPECT_EQ(0, std::memcmp(buffer, plain.data(), 32));
  for (int i = 40; i < 64; i++) EXPECT_EQ(0xEE, buffer[i]) << i;
}

// Both an empty and a null password must leave DecryptVersion at 0 whatever version is passed, and
// the data then comes out as stored.
TEST_F(UnpackStreamTest, EmptyPasswordMeansNoDecryption) {
  OpenArchive("clear text");
  Stream.SetDecryption(36, "", nullptr);
  EXPECT_EQ(0, Stream.DecryptVersion);
  Stream.SetDecryption(29, nullptr, nullptr);
  EXPECT_EQ(0, Stream.DecryptVersion);
  Stream.PackedLeft = 10;
  EXPECT_EQ("clear text", Read(16));
}

TEST_F(UnpackStreamTest, WriteUnpackedToFileAndWithCheckOnly) {
  const std::string path = Folder / "out.bin";
  FileObject output;
  ASSERT_TRUE(output.Create(path.c_str(), nullptr));
  Stream.AttachFiles(nullptr, &output);
  Stream.WriteUnpacked(reinterpret_cast<const uint8_t*>("written "), 8);
  // With CheckOnly the bytes stay out of the file but still count in the size and the CRC: 8 + 7 =
  // 15.
  Stream.CheckOnly = true;
  Stream.WriteUnpacked(reinterpret_cast<const uint8_t*>("checked"), 7);
  output.Close();
  std::string content;
  ASSERT_TRUE(ReadWholeFile(path, content));
  EXPECT_EQ("written ", content);
  EXPECT_EQ(15u, Stream.TotalUnpacked);
  EXPECT_EQ(Crc("written checked"), Stream.OutputCrc);

  // CheckOnly is still set, so this write does not need the output closed above. NoOutputCrc
  // freezes the CRC, while the total still grows from 15 to 24.
  Stream.NoOutputCrc = true;
  Stream.WriteUnpacked(reinterpret_cast<const uint8_t*>("uncounted"), 9);
  EXPECT_EQ(Crc("written checked"), Stream.OutputCrc);
  EXPECT_EQ(24u, Stream.TotalUnpacked);
}

TEST_F(UnpackStreamTest, MemoryTargetDropsWhatDoesNotFitAndEverythingAfter) {
  uint8_t target[12];
  std::memset(target, '.', sizeof target);
  Stream.AttachMemoryTarget(target, 10);
  // Of the 10 bytes of room, 4 are used and 6 remain. The next 8 bytes do not fit and are dropped
  // whole, not cut to 6.
  Stream.WriteUnpacked(reinterpret_cast<const uint8_t*>("abcd"), 4);
  Stream.WriteUnpacked(reinterpret_cast<const uint8_t*>("too long"), 8);
  // This one would fit the room left, but it belongs after the dropped bytes.
  Stream.WriteUnpacked(reinterpret_cast<const uint8_t*>("xy"), 2);
  EXPECT_EQ(0, std::memcmp(target, "abcd......", 10));
  EXPECT_EQ(6u, Stream.MemoryTargetRoom);
  EXPECT_EQ(target + 4, Stream.MemoryTargetPos);
  EXPECT_TRUE(Stream.MemoryTargetFull);
  // The counters describe the unpacked data, not what was stored: 4 + 8 + 2 = 14 bytes, and the
  // CRC includes the dropped ones.
  EXPECT_EQ(14u, Stream.TotalUnpacked);
  EXPECT_EQ(Crc("abcdtoo longxy"), Stream.OutputCrc);

  // An exact fit is taken.
  UnpackStream exact;
  exact.AttachMemoryTarget(target, 4);
  exact.WriteUnpacked(reinterpret_cast<const uint8_t*>("WXYZ"), 4);
  EXPECT_EQ(0, std::memcmp(target, "WXYZ", 4));
  EXPECT_EQ(0u, exact.MemoryTargetRoom);
}

TEST_F(UnpackStreamTest, CopyStoredWritesOnlyTheUnpackedSizeButReadsAllPackedData) {
  struct Case {
    int64_t Size;
    std::string Expected;
  };
  const std::string packed = "stored data with surplus";
  // The packed data is 24 bytes long. A size of 11 cuts off the surplus, -1 sets no limit, 1000
  // cannot yield more than the 24 bytes there are, and 0 writes nothing.
  for (const Case& c : {Case{11, "stored data"}, Case{-1, packed}, Case{1000, packed}, Case{0, ""}}) {
    ResetTestReporter();
    UnpackStream stream;
    ArchiveFile archive;
    const std::string path = Folder / "stored.bin";
    // The bytes after the entry would show up in the position or the output if the copy read
    // beyond PackedLeft.
    ASSERT_TRUE(WriteWholeFile(path, packed + "next block"));
    ASSERT_TRUE(archive.Open(path.c_str(), nullptr));
    uint8_t target[64];
    stream.AttachMemoryTarget(target, sizeof target);
    stream.AttachFiles(&archive, nullptr);
    stream.PackedLeft = static_cast<int64_t>(packed.size());
    stream.CopyStored(c.Size);
    EXPECT_EQ(c.Expected, std::string(reinterpret_cast<char*>(target), stream.MemoryTargetPos - target)) << c.Size;
    EXPECT_EQ(c.Expected.size(), stream.TotalUnpacked);
    EXPECT_EQ(Crc(c.Expected), stream.OutputCrc);
    EXPECT_EQ(0, stream.PackedLeft);
    // The archive must stand right behind the packed data even when less was written, so that
    // whatever follows the entry can be read from there.
    EXPECT_EQ(packed.size(), archive.GetPosition());
  }
}

TEST_F(UnpackStreamTest, CopyStoredOverManyBufferFulls) {
  // Three full buffers and a partial one of 100 bytes. The unpacked size ends 50 bytes early, so
  // the cut falls inside the last, partial buffer.
  std::string packed(3 * STORED_COPY_BUFFER_SIZE + 100, 0);
  for (size_t i = 0; i < packed.size(); i++) packed[i] = static_cast<char>(i % 251);
  OpenArchive(packed);
  const std::string path = Folder / "big.out";
  FileObject output;
  ASSERT_TRUE(output.Create(path.c_str(), nullptr));
  // The null archive leaves the one attached by OpenArchive in place; the copy below still reads
  // from it.
  Stream.AttachFiles(nullptr, &output);
  Stream.PackedLeft = static_cast<int64_t>(packed.size());
  Stream.CopyStored(static_cast<int64_t>(packed.size()) - 50);
  output.Close();
  std::string content;
  ASSERT_TRUE(ReadWholeFile(path, content));
  EXPECT_EQ(packed.substr(0, packed.size() - 50), content);
}

TEST_F(UnpackStreamTest, ProgressIsReportedOnlyWhenShown) {
  OpenArchive(std::string(100, 'x'));
  Stream.ProgressTotal = 200;
  Stream.PackedLeft = 100;
  Read(50);
  // 50 of 200 bytes make 25 percent. The second read would bring it to 50, so an unchanged 25
  // shows that nothing was reported.
  EXPECT_EQ(25, g_TestFrontEnd.LastPercent);
  Stream.ShowProgress = false;
  Read(50);
  EXPECT_EQ(25, g_TestFrontEnd.LastPercent);
}

TEST_F(UnpackStreamTest, ResetCountersRestoresTheInitialState) {
  uint8_t target[4];
  FileHeader header;
  Stream.AttachMemoryTarget(target, 4);
  Stream.EntryHeader = &header;
  // The flags and counters are first moved away from their initial values, so that a field which
  // the reset leaves out fails its check below.
  Stream.CheckOnly = Stream.NoOutputCrc = Stream.ContinuesInNext = Stream.VolumeSwitchFailed = true;
  Stream.ShowProgress = false;
  Stream.OutputCrc = Stream.PartDataCrc = 1;
  Stream.TotalPacked = 5;
  Stream.DecryptVersion = 36;
  Stream.ResetCounters();
  EXPECT_FALSE(Stream.MemoryTarget);
  EXPECT_EQ(nullptr, Stream.EntryHeader);
  EXPECT_EQ(nullptr, Stream.Archive);
  EXPECT_FALSE(Stream.CheckOnly || Stream.NoOutputCrc || Stream.ContinuesInNext || Stream.VolumeSwitchFailed);
  EXPECT_TRUE(Stream.ShowProgress);
  EXPECT_EQ(0xFFFFFFFFu, Stream.OutputCrc);
  EXPECT_EQ(0xFFFFFFFFu, Stream.PartDataCrc);
  EXPECT_EQ(0, Stream.TotalPacked);
  EXPECT_EQ(0, Stream.DecryptVersion);
}

TEST(KeepAlivePoll, DispatchesMessagesAfterTheQuietTimeAndEndsOnCancel) {
  ResetTestReporter();
  KeepAlivePoll();
  std::this_thread::sleep_for(std::chrono::milliseconds(KEEP_ALIVE_QUIET_MS + 50));
  // The count is taken after the wait, so pumping done by the first poll does not matter; exactly
  // one more is expected from the poll that follows the quiet time.
  const int before = g_TestFrontEnd.Pumps;
  KeepAlivePoll();
  EXPECT_EQ(before + 1, g_TestFrontEnd.Pumps);
  // The statement runs in a child process, so neither the exit nor the changed CancelState reaches
  // the other tests. One of the two polls has to end the process; returning from both fails the
  // test.
  EXPECT_EXIT(
      {
        g_ErrorReporter.CancelState = CANCEL_REQUESTED;
        KeepAlivePoll();
        KeepAlivePoll();
      },
      ::testing::ExitedWithCode(EXITCODE_USER_BREAK), "");
}

}  // namespace
