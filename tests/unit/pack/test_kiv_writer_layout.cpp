// Guards the test writer of crafted archives: the bytes it lays down must be
// the block layout field by field, because every reader test built on it
// trusts that a header it did not break is a good one.
#include <gtest/gtest.h>

#include "platform/crc32.h"
#include "tests/support/kiv_writer.h"

namespace {

// Little-endian, low byte first. There is no bounds check, so at + 1 must lie inside b.
uint16_t Get16(const KivBytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t Get32(const KivBytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// Skips the first two bytes because they hold the stored check value itself. end is an exclusive
// offset from the start of the header and must be at least 2, or end - 2 wraps around.
uint16_t CrcOf(const KivBytes& b, size_t end) { return HeaderCheck(b.data() + 2, end - 2); }

TEST(KivWriterLayout, ArchiveHeaderIsThirteenBytesWithItsCrc) {
  const KivBytes h = KivArchiveHeaderBytes(KivArchiveBlock());
  ASSERT_EQ(h.size(), 13u);
  EXPECT_EQ(h[2], BLOCK_ARCHIVE);
  EXPECT_EQ(Get16(h, 5), 13);
  EXPECT_EQ(Get16(h, 0), CrcOf(h, h.size()));

  // The flag makes the header one byte longer: the version lands at offset 13, right behind the
  // fixed fields.
  KivArchiveBlock crypt;
  crypt.Flags = ARCHIVE_CRYPT_VERSION;
  crypt.CryptVersion = 36;
  const KivBytes c = KivArchiveHeaderBytes(crypt);
  ASSERT_EQ(c.size(), 14u);
  EXPECT_EQ(c[13], 36);
}

TEST(KivWriterLayout, OldCommentArchiveHeaderChecksOnlyThirteenBytes) {
  KivArchiveBlock block;
  block.Flags = ARCHIVE_OLD_COMMENT;
  block.Extra = KivOldCommentBlock("old text");
  const KivBytes h = KivArchiveHeaderBytes(block);
  // The size field counts the embedded comment block, while the CRC stops at the 13 fixed bytes.
  EXPECT_EQ(Get16(h, 5), h.size());
  EXPECT_EQ(Get16(h, 0), CrcOf(h, 13));
  EXPECT_EQ(h[13 + 2], BLOCK_OLD_COMMENT);
}

TEST(KivWriterLayout, StoredFileFieldsSitAtTheirOffsets) {
  KivEntryBlock e = KivStoredFile("dir\\a.txt", "hello");
  e.HostSystem = HOST_UNIX;
  e.Attributes = 0x81A4;
  const KivBytes h = KivEntryHeaderBytes(e);
  ASSERT_EQ(h.size(), 32u + 9u);
  EXPECT_EQ(h[OFFSET_BLOCK_TYPE], BLOCK_FILE);
  EXPECT_EQ(Get16(h, OFFSET_HEADER_SIZE), h.size());
  EXPECT_EQ(Get32(h, OFFSET_PACKED_SIZE_LOW), 5u);
  EXPECT_EQ(Get32(h, OFFSET_UNPACKED_SIZE_LOW), 5u);
  EXPECT_EQ(h[OFFSET_HOST_SYSTEM], HOST_UNIX);
  // Crc32Update carries the raw running value, so the caller starts from all ones and inverts the
  // result.
  EXPECT_EQ(Get32(h, OFFSET_DATA_CRC), ~Crc32Update(0xFFFFFFFFu, "hello", 5));
  EXPECT_EQ(h[OFFSET_METHOD_CODE], METHOD_STORE);
  EXPECT_EQ(Get16(h, OFFSET_NAME_LENGTH), 9);
  EXPECT_EQ(Get32(h, OFFSET_ATTRIBUTES), 0x81A4u);
  EXPECT_EQ(std::string(h.begin() + 32, h.end()), "dir\\a.txt");
  EXPECT_EQ(Get16(h, 0), CrcOf(h, h.size()));
}

TEST(KivWriterLayout, LargeSizesSplitIntoLowAndHighHalves) {
  KivEntryBlock e = KivStoredFile("big", "");
  // 0x123456789 splits into low 0x23456789 and high 1, 0x500000000 into low 0 and high 5. The two
  // high halves take offsets 32 to 39, which pushes the name to 40.
  e.SetLargeSizes(0x123456789ull, 0x500000000ull);
  const KivBytes h = KivEntryHeaderBytes(e);
  EXPECT_EQ(Get16(h, OFFSET_BLOCK_FLAGS) & ENTRY_LARGE, ENTRY_LARGE);
  EXPECT_EQ(Get32(h, OFFSET_PACKED_SIZE_LOW), 0x23456789u);
  EXPECT_EQ(Get32(h, OFFSET_UNPACKED_SIZE_LOW), 0u);
  EXPECT_EQ(Get32(h, 32), 1u);
  EXPECT_EQ(Get32(h, 36), 5u);
  EXPECT_EQ(std::string(h.begin() + 40, h.end()), "big");
}

TEST(KivWriterLayout, OverridesReplaceOnlyTheirField) {
  KivEntryBlock e = KivStoredFile("a", "x");
  const KivBytes good = KivEntryHeaderBytes(e);
  e.BadCrc = true;
  const KivBytes bad = KivEntryHeaderBytes(e);
  // The complement differs from the good value in every bit, so a broken CRC can't match by
  // chance.
  EXPECT_EQ(Get16(bad, 0), static_cast<uint16_t>(~Get16(good, 0)));
  EXPECT_TRUE(std::equal(good.begin() + 2, good.end(), bad.begin() + 2));

  e.BadCrc = false;
  e.HeaderSize = 5;
  e.NameLength = 200;
  // Only the declared sizes lie: the bytes laid down stay as many as before, and the CRC is taken
  // over all of them with the false values in place. A reader therefore passes the CRC check and
  // meets the bad size itself.
  const KivBytes odd = KivEntryHeaderBytes(e);
  EXPECT_EQ(odd.size(), good.size());
  EXPECT_EQ(Get16(odd, OFFSET_HEADER_SIZE), 5);
  EXPECT_EQ(Get16(odd, OFFSET_NAME_LENGTH), 200);
  EXPECT_EQ(Get16(odd, 0), CrcOf(odd, odd.size()));
}

TEST(KivWriterLayout, OldCommentEntryCrcStopsAtTheParsedFields) {
  KivEntryBlock e = KivStoredFile("a", "x");
  e.Flags |= ENTRY_OLD_COMMENT;
  e.Extra = {1, 2, 3, 4};
  const KivBytes h = KivEntryHeaderBytes(e);
  EXPECT_EQ(Get16(h, 0), CrcOf(h, h.size() - 4));
}

// The documented examples of the extended time field.
TEST(KivWriterLayout, ExtendedTimeWordAndRemainderBytes) {
  KivExtTime t[4];
  t[0].Present = true;
  t[0].Remainder = 0xFF0000;
  t[0].RemainderBytes = 1;
  // The first time owns the top nibble of the word: 8 for present plus 1 remainder byte gives
  // 0x9000, stored as 00 90. With one byte kept of the 24-bit remainder, it is the highest, FF.
  EXPECT_EQ(KivEncodeExtTime(t), (KivBytes{0x00, 0x90, 0xFF}));

  KivExtTime s[4];
  s[0].Present = true;
  s[0].PlusOneSecond = true;
  // Present is 8 and the extra second 4, so the nibble is C.
  EXPECT_EQ(KivEncodeExtTime(s), (KivBytes{0x00, 0xC0}));

  KivExtTime all[4];
  all[0].Present = true;
  all[0].Remainder = 0x123456;
  all[0].RemainderBytes = 3;
  all[2].Present = true;
  all[2].BaseDosTime = 0x11223344;
  // Nibbles B (8 + 3 bytes) for time 0 and 8 for time 2 make 0xB080. The remainder follows low
  // byte first, then the base time of entry 2; entry 0 writes no base time.
  EXPECT_EQ(KivEncodeExtTime(all), (KivBytes{0x80, 0xB0, 0x56, 0x34, 0x12, 0x44, 0x33, 0x22, 0x11}));
}

TEST(KivWriterLayout, CompactNameCommandsPackFourToAFlagByte) {
  // The documented examples: a run of three copies, and command 1 with high byte 4.
  EXPECT_EQ(KivCompactName(0).Copy(3).Bytes(), (KivBytes{0x00, 0xC0, 0x01}));
  EXPECT_EQ(KivCompactName(4).WithHigh(0x10).Bytes(), (KivBytes{0x04, 0x40, 0x10}));
  // Five commands: the fifth opens a second flag byte.
  const KivBytes b = KivCompactName(4).Low('a').WithHigh(1).Unit(0x2345).CopyCorrected(5, 7).Low('z').Bytes();
  // 0x1B is 00 01 10 11, the first four commands from the top bits down. The corrected copy stores
  // 0x80 plus length minus 2, so 5 becomes 0x83, followed by the correction 7.
  EXPECT_EQ(b, (KivBytes{0x04, 0x1B, 'a', 1, 0x45, 0x23, 0x83, 7, 0x00, 'z'}));
}

TEST(KivWriterLayout, NameFormsSetTheUnicodeFlag) {
  KivEntryBlock e;
  e.SetNameUtf8("\xC3\xA9t\xC3\xA9");
  EXPECT_TRUE(e.Flags & ENTRY_UNICODE_NAME);
  EXPECT_EQ(e.NameField.size(), 5u);
  e.SetNameCompact("?t?", KivUtf16("\xD0\x96t\xD0\x96"));
  // After the plain name and a zero come the shared high byte 04 and the flags 0x44, 01 00 01 00:
  // U+0416 takes the high byte, t does not. The last two bits are unused.
  EXPECT_EQ(e.NameField, (KivBytes{'?', 't', '?', 0, 0x04, 0x44, 0x16, 't', 0x16}));
  // Reusing the same block shows that a plain name clears the flag the earlier forms set.
  e.SetName("plain");
  EXPECT_FALSE(e.Flags & ENTRY_UNICODE_NAME);
}

TEST(KivWriterLayout, WriterPlacesBlocksBackToBack) {
  KivWriter w;
  // Leading filler proves that the returned offsets count from the start of Bytes, not from the
  // marker.
  w.Fill(100, 0xCC);
  const size_t marker = w.Marker();
  const size_t archive = w.Archive(KivArchiveBlock());
  const size_t file = w.Entry(KivStoredFile("a", "12345"));
  KivRawBlock unknown;
  unknown.Flags = BLOCK_HAS_DATA;
  unknown.Data = KivBytes(10, 0xEE);
  const size_t raw = w.Block(unknown);
  const size_t end = w.End(KivEndBlock());
  EXPECT_EQ(marker, 100u);
  EXPECT_EQ(archive, 107u);
  EXPECT_EQ(file, 120u);
  // The entry takes 32 fixed bytes, a one-byte name and 5 bytes of data.
  EXPECT_EQ(raw, 120u + 33u + 5u);
  EXPECT_EQ(Get32(w.Bytes, raw + 7), 10u);
  EXPECT_EQ(end, raw + 11u + 10u);
  EXPECT_EQ(w.Size(), end + 7u);
}

TEST(KivWriterLayout, EncryptedHeadersCarrySaltAndPadding) {
  KivWriter w;
  w.Marker();
  w.Archive(KivArchiveBlock());
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  size_t seen = 0;
  // A plain XOR stands in for the cipher, as only the size handed over and the layout matter here.
  w.EncryptHeaders([&](const uint8_t*, uint8_t* data, size_t size) {
    seen = size;
    for (size_t i = 0; i < size; ++i) data[i] ^= 0x5A;
  }, salt);
  const size_t at = w.Entry(KivStoredFile("abc", "xy"));
  EXPECT_EQ(seen, 48u);  // 35 header bytes padded to 48
  // The returned offset points at the salt, not at the header behind it.
  EXPECT_EQ(w.Bytes[at], 1);
  // 8 bytes of salt, 48 of padded header, and the 2 data bytes without padding.
  EXPECT_EQ(w.Size(), at + 8 + 48 + 2);
}

}  // namespace
