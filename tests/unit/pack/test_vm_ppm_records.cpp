// Guards filter records inside PPM blocks (the escape byte, then 3): the
// framing read byte by byte from the model (short bodies, the one-byte and
// the two-byte size extension) queues runs the window flush carries out
// exactly as for LZ records, definitions made in a PPM block serve an LZ
// block of the same entry, and a stream that breaks off inside a record
// ends the entry with what was decoded before it.
#include <gtest/gtest.h>

#include <string>

#include "pack/ppm_encoder.h"
#include "tests/unit/unpack/lz_test_support.h"
#include "tests/unit/unpack/test_filter_support.h"

using namespace filter_test;

namespace {

using Bytes = std::vector<uint8_t>;

struct PpmScript {
  PpmEncoder E;
  Bytes Out;
  PpmScript() { E.StartBlock(true, 6, 4, 2, false, Out); }
  void Lits(const std::string& text) {
    for (char c : text) EXPECT_TRUE(E.EncodeLiteral(uint8_t(c), Out));
  }
  void Record(const RecordBody& r) {
    EXPECT_TRUE(E.EncodeSymbol(uint8_t(E.EscapeByte), Out));
    EXPECT_TRUE(E.EncodeSymbol(3, Out));
    for (uint8_t b : r.Framed()) EXPECT_TRUE(E.EncodeSymbol(b, Out));
  }
  Bytes Finish() {
    EXPECT_TRUE(E.EncodeEnd(Out));
    return Out;
  }
};

Bytes Invert(std::string s) {
  Bytes out(s.begin(), s.end());
  for (auto& b : out) b = uint8_t(~b);
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

TEST(VmPpmRecords, RecordsOfEveryFramingSize) {
  struct SizeCase {
    const char* Name;
    size_t Extra;  // bytes of extra parameter data, to grow the body
  };
  const SizeCase cases[] = {{"body in the flag byte", 0}, {"one-byte size", 100}, {"two-byte size", 900}};
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    PpmScript s;
    s.Lits("abc");
    RecordBody r;
    r.Number(1).Offset(1).Size(4).Code(InvertProgram());
    if (c.Extra) r.Data(Bytes(c.Extra, 0x44));
    s.Record(r);
    s.Lits("0123456789");
    const Bytes packed = s.Finish();
    DecodeHarness h;
    EXPECT_EQ(h.Decode(packed, 13, false), Cat({Text("abc0"), Invert("1234"), Text("56789")}));
  }
  // The short case: a reuse record of two bytes, the size in the flag byte.
  PpmScript s;
  s.Lits("ab");
  RecordBody define, reuse;
  define.Number(1).Offset(0).Size(2).Code(InvertProgram());
  reuse.Offset(1);
  ASSERT_LE(reuse.Bytes().size(), 6u);
  s.Record(define);
  s.Lits("cd");
  s.Record(reuse);
  s.Lits("efg");
  DecodeHarness h;
  EXPECT_EQ(h.Decode(s.Finish(), 7, false), Cat({Text("ab"), Invert("cd"), Text("e"), Invert("fg")}));
}

TEST(VmPpmRecords, DefinitionsServeTheLzBlockThatFollows) {
  // A PPM block defines filter 0 and filters a block; after a new-block
  // code an LZ block reuses the number.
  PpmScript s;
  s.Lits("xy");
  RecordBody define;
  define.Number(1).Offset(0).Size(3).Code(InvertProgram());
  s.Record(define);
  s.Lits("abc");
  ASSERT_TRUE(s.E.EncodeNewBlock(s.Out));
  UniformStream lz;
  lz.Header();
  RecordBody reuse;
  reuse.Offset(1).Size(2);
  lz.Literal('d');
  lz.Symbol(257);
  for (uint8_t b : reuse.Framed()) lz.W.Put(b, 8);
  for (char c : std::string("efg")) lz.Literal(uint8_t(c));
  lz.EndEntry(false);
  Bytes packed = s.Out;
  packed.insert(packed.end(), lz.W.Bytes.begin(), lz.W.Bytes.end());
  DecodeHarness h;
  EXPECT_EQ(h.Decode(packed, 9, false), Cat({Text("xy"), Invert("abc"), Text("de"), Invert("fg")}));
}

TEST(VmPpmRecords, StreamEndingInsideARecordEndsTheEntry) {
  PpmScript s;
  s.Lits("abcdef");
  RecordBody r;
  r.Number(1).Offset(0).Size(4).Code(InvertProgram()).Data(Bytes(300, 0x55));
  s.Record(r);
  s.Lits("ghij");
  const Bytes whole = s.Finish();
  // Cut into the record's body: the model runs dry (-1) inside it.
  for (size_t keep : {whole.size() / 2, whole.size() * 2 / 3}) {
    const Bytes cut(whole.begin(), whole.begin() + keep);
    DecodeHarness h;
    const Bytes out = h.Decode(cut, 10, false);
    EXPECT_EQ(out, Text("abcdef")) << keep;
  }
}
