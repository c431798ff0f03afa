// Guards the compact Unicode name encoder: whatever the name, the module's
// decoder must rebuild exactly the UTF-16 name from the 8-bit name and the
// encoding, and mostly-ASCII names must stay cheap (the copy runs).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "pack/unicode_name_encoder.h"
#include "platform/charset.h"

namespace {

struct Encoded {
  std::string Oem;
  std::u16string Wide;
  std::vector<uint8_t> Bytes;
};

Encoded EncodeName(const std::string& utf8) {
  Encoded e;
  char oem[NAME_SIZE];
  AnsiToOem(utf8.c_str(), oem);
  e.Oem = oem;
  WideChar wide[NAME_SIZE] = {};
  EXPECT_TRUE(AnsiToWide(utf8.c_str(), wide, NAME_SIZE)) << utf8;
  e.Wide = wide;
  EncodeUnicodeName(reinterpret_cast<const uint8_t*>(e.Oem.data()), e.Oem.size(), wide, e.Wide.size(), e.Bytes);
  return e;
}

std::u16string Decode(const std::string& oem, const std::vector<uint8_t>& bytes) {
  WideChar out[NAME_SIZE];
  DecodeUnicodeName(reinterpret_cast<const uint8_t*>(oem.data()), oem.size(), bytes.data(), bytes.size(), out,
                    NAME_SIZE);
  return std::u16string(out);
}

TEST(UnicodeNameEncoder, DecoderRebuildsEveryKindOfName) {
  const std::string names[] = {
      "plain.txt",
      "docs\\caf\xC3\xA9 cr\xC3\xA8me.txt",                       // Latin-1, in CP437
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80.txt",  // Cyrillic, not in CP437
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\\\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88",  // CJK, two high bytes
      "\xF0\x9F\x98\x80x\xF0\x9F\x98\x80.png",                    // surrogate pairs: 8-bit name is shorter
      "\xCE\xB1\xCE\xB2\xCE\xB3-\xC3\xA9-\xD0\x96-\xE2\x82\xAC",  // mixed high bytes
      std::string(300, 'a') + "\xC3\xA9" + std::string(200, 'b'),  // runs longer than one command
      "\xC3\xA9",
  };
  for (const std::string& name : names) {
    const Encoded e = EncodeName(name);
    EXPECT_EQ(Decode(e.Oem, e.Bytes), e.Wide) << name;
  }
}

TEST(UnicodeNameEncoder, MostlyAsciiNamesCostAFewBytes) {
  // 25 units: an ASCII run, one unit, another run: high byte, one flag byte
  // and three commands.
  const Encoded e = EncodeName("docs\\readme-\xD0\x96-final.txt");
  EXPECT_LE(e.Bytes.size(), 6u);
  EXPECT_EQ(Decode(e.Oem, e.Bytes), e.Wide);
}

TEST(UnicodeNameEncoder, CorrectedRunsServeAlphabetsUnderOneHighByte) {
  // Units under one high byte whose low bytes follow the 8-bit name at a
  // constant distance (here 0) take one corrected run: high byte 0x04, one
  // flag byte, the run of 4 and its correction.
  const std::u16string wide = u"\u0430\u0431\u0432\u0433";
  const uint8_t name[] = {0x30, 0x31, 0x32, 0x33};
  std::vector<uint8_t> bytes;
  EncodeUnicodeName(name, sizeof name, reinterpret_cast<const WideChar*>(wide.data()), wide.size(), bytes);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x04, 0xC0, 0x82, 0x00}));
  EXPECT_EQ(Decode(std::string(name, name + 4), bytes), wide);
}

TEST(UnicodeNameEncoder, NameUnrelatedToTheUnitsStillDecodes) {
  const std::u16string wide = u"xyz\u4E2D";
  std::vector<uint8_t> bytes;
  EncodeUnicodeName(reinterpret_cast<const uint8_t*>("abc"), 3, reinterpret_cast<const WideChar*>(wide.data()),
                    wide.size(), bytes);
  EXPECT_EQ(Decode("abc", bytes), wide);
}

}  // namespace
