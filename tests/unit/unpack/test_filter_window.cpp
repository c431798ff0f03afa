// Guards filter records inside the LZ stream and the window flush that runs
// them, through the real decoder: a filtered block replaces its window
// bytes, chained runs on one block write only the final output, a block
// that wraps around the window's end is filtered whole, a flush that meets
// an incomplete block writes up to it and finishes it later, a block one
// wrap ahead (WaitForWrap) is passed over once, filter output is written
// whole past ExpectedSize, definitions carry over to solid entries only,
// a recognised standard program runs natively with the entry's position in
// R6, and hostile programs and records end the entry without a fault.
#include <gtest/gtest.h>

#include "tests/unit/unpack/lz_test_support.h"
#include "tests/unit/unpack/endless_filters_stream.h"
#include "tests/unit/unpack/test_filter_support.h"

using namespace filter_test;

namespace {

using Bytes = std::vector<uint8_t>;

// A stream and the window bytes it decodes to, written side by side.
struct WindowScript {
  UniformStream S;
  ReferenceOutput R;
  WindowScript() { S.Header(); }
  void Lit(uint8_t b) {
    S.Literal(b);
    R.Literal(b);
  }
  void Lits(const char* text) {
    for (const char* p = text; *p; p++) Lit(uint8_t(*p));
  }
  // n more bytes (n >= 27): the alphabet once, then matches repeating it.
  void Fill(size_t n) {
    for (int i = 0; i < 26; i++) Lit(uint8_t('a' + i));
    n -= 26;
    while (n > 0) {
      const uint32_t len = uint32_t(std::min<size_t>(n, 258));
      if (len < 3) {
        for (uint32_t i = 0; i < len; i++) Lit('.');
        break;
      }
      S.Match(len, 26);
      R.Copy(len, 26);
      n -= len;
    }
  }
  void Record(const RecordBody& r) {
    S.Symbol(257);
    for (uint8_t b : r.Framed()) S.W.Put(b, 8);
  }
  size_t Pos() const { return R.Bytes.size(); }
  Bytes Finish() {
    S.EndEntry(false);
    return S.W.Bytes;
  }
};

Bytes Inverted(const Bytes& bytes, size_t from, size_t n) {
  Bytes out(bytes.begin() + from, bytes.begin() + from + n);
  for (auto& b : out) b = uint8_t(~b);
  return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Slice(const Bytes& bytes, size_t from, size_t n) {
  return Bytes(bytes.begin() + from, bytes.begin() + from + n);
}

}  // namespace

TEST(FilterWindow, FilteredBlockReplacesItsBytes) {
  WindowScript w;
  w.Lits("abc");
  RecordBody r;
  r.Number(1).Offset(2).Size(5).Code(InvertProgram());
  w.Record(r);
  w.Lits("0123456789");
  const Bytes packed = w.Finish();
  DecodeHarness h;
  const Bytes out = h.Decode(packed, 13, false);
  // Block: window positions 5 to 9 ("23456"), two bytes after the record.
  EXPECT_EQ(out, Join({Slice(w.R.Bytes, 0, 5), Inverted(w.R.Bytes, 5, 5), Slice(w.R.Bytes, 10, 3)}));
}

TEST(FilterWindow, ChainedRunsWriteOnlyTheFinalOutput) {
  WindowScript w;
  w.Lits("xy");
  RecordBody a, b, c;
  a.Number(1).Offset(0).Size(6).Code(InvertProgram());
  b.Number(2).Offset(0).Size(6).Code(DropFirstProgram());  // 6 = a's output size
  c.Number(1).Offset(0).Size(5);                           // 5 = b's output size
  w.Record(a);
  w.Record(b);
  w.Record(c);
  w.Lits("ABCDEFgh");
  const Bytes packed = w.Finish();
  DecodeHarness h;
  // invert, drop the first byte, invert again: "BCDEF".
  EXPECT_EQ(h.Decode(packed, 9, false), Join({Slice(w.R.Bytes, 0, 2), Bytes{'B', 'C', 'D', 'E', 'F'},
                                              Slice(w.R.Bytes, 8, 2)}));
}

TEST(FilterWindow, RunOnTheSameBlockWithAnotherSizeIsNotChained) {
  WindowScript w;
  w.Lits("xy");
  RecordBody a, b;
  a.Number(1).Offset(0).Size(6).Code(InvertProgram());
  b.Number(2).Offset(0).Size(4).Code(DropFirstProgram());  // not a's output size
  w.Record(a);
  w.Record(b);
  w.Lits("ABCDEFgh");
  const Bytes packed = w.Finish();
  DecodeHarness h;
  // The second run's block has been written by the first: it never runs.
  EXPECT_EQ(h.Decode(packed, 10, false), Join({Slice(w.R.Bytes, 0, 2), Inverted(w.R.Bytes, 2, 6),
                                               Slice(w.R.Bytes, 8, 2)}));
}

TEST(FilterWindow, BlockAcrossTheWindowEndWaitsAndIsFilteredWhole) {
  // A block of 5000 bytes from 1000 before the window's end: the flush
  // that comes when the window is full stops at the block (it is not
  // complete), decoding wraps around, and the final flush filters it as
  // one piece.
  WindowScript w;
  w.Fill(WINDOW_SIZE - 1000);
  RecordBody r;
  r.Number(1).Offset(0).Size(5000).Code(InvertProgram());
  w.Record(r);
  w.Fill(6000);
  const Bytes packed = w.Finish();
  const size_t total = w.Pos();
  DecodeHarness h;
  const Bytes out = h.Decode(packed, int64_t(total), false);
  ASSERT_EQ(out.size(), total);
  const Bytes want = Join({Slice(w.R.Bytes, 0, WINDOW_SIZE - 1000), Inverted(w.R.Bytes, WINDOW_SIZE - 1000, 5000),
                           Slice(w.R.Bytes, WINDOW_SIZE + 4000, total - WINDOW_SIZE - 4000)});
  EXPECT_TRUE(out == want);
}

TEST(FilterWindow, BlockOneWrapAheadIsPassedOverOnce) {
  // 100 bytes decoded, none written: a block 50 bytes into the next wrap
  // (offset beyond the free space before the unwritten data) must not be
  // taken for window position 50 of this wrap.
  WindowScript w;
  w.Fill(100);
  RecordBody r;
  r.Number(1).Offset(WINDOW_SIZE - 50).Size(40).Code(InvertProgram());
  w.Record(r);
  w.Fill(WINDOW_SIZE + 200);
  const Bytes packed = w.Finish();
  const size_t total = w.Pos();
  DecodeHarness h;
  const Bytes out = h.Decode(packed, int64_t(total), false);
  ASSERT_EQ(out.size(), total);
  const size_t block = WINDOW_SIZE + 50;
  const Bytes want = Join({Slice(w.R.Bytes, 0, block), Inverted(w.R.Bytes, block, 40),
                           Slice(w.R.Bytes, block + 40, total - block - 40)});
  EXPECT_TRUE(out == want);
}

TEST(FilterWindow, FilterOutputIsWrittenPastTheExpectedSize) {
  WindowScript w;
  w.Lits("abc");
  RecordBody r;
  r.Number(1).Offset(0).Size(5).Code(InvertProgram());
  w.Record(r);
  w.Lits("12345678");
  const Bytes packed = w.Finish();
  DecodeHarness h;
  // Expected 4: the filter's 5 bytes go out whole after the 3 plain ones;
  // the plain bytes behind them are not handed on (nor counted, the count
  // being at the size already).
  const Bytes out = h.Decode(packed, 4, false);
  EXPECT_EQ(out, Join({Slice(w.R.Bytes, 0, 3), Inverted(w.R.Bytes, 3, 5)}));
  EXPECT_EQ(h.Decoder->WrittenSize, 8);
}

TEST(FilterWindow, SolidEntryWritesFilterOutputPastItsSizeAndTheNextGoesOnBehindIt) {
  // The second entry of a solid run decodes more than its size: plain bytes
  // up to the size, then a filtered block lying wholly beyond it. The size
  // counts per entry, so the plain bytes stop at it as in a first entry and
  // the filter's output goes out whole (the entry's CRC then fails). What
  // was decoded for it is used up: the next entry begins behind it.
  UniformStream first;
  first.Header();
  first.Literal('a');
  first.Literal('b');
  first.EndEntry(false);  // the next entry keeps the tables

  UniformStream second;
  second.Literal('c');
  second.Literal('d');
  RecordBody r;
  r.Number(1).Offset(0).Size(4).Code(InvertProgram());
  second.Symbol(257);
  for (uint8_t b : r.Framed()) second.W.Put(b, 8);
  for (char c : std::string("1234xyz")) second.Literal(uint8_t(c));
  second.EndEntry(false);

  UniformStream third;
  third.Literal('Q');
  third.EndEntry(false);

  DecodeHarness h;
  EXPECT_EQ(h.Decode(first.W.Bytes, 2, false), (Bytes{'a', 'b'}));
  EXPECT_EQ(h.Decode(second.W.Bytes, 1, true), Join({Bytes{'c'}, Inverted(Bytes{'1', '2', '3', '4'}, 0, 4)}));
  EXPECT_EQ(h.Decoder->WrittenSize, 6);
  EXPECT_EQ(h.Decode(third.W.Bytes, 1, true), (Bytes{'Q'}));
}

TEST(FilterWindow, DefinitionsCarryOverToSolidEntriesOnly) {
  WindowScript first;
  first.Lits("ab");
  RecordBody define;
  define.Number(1).Offset(0).Size(3).Code(InvertProgram());
  first.Record(define);
  first.Lits("cde");
  first.S.EndEntry(true);  // the next solid entry starts with new tables
  const Bytes packed1 = first.S.W.Bytes;

  // The next entry reuses number 0 with a new size, without code.
  UniformStream second;
  RecordBody reuse;
  reuse.Number(1).Offset(1).Size(2);
  second.Header();
  second.Literal('X');
  second.Symbol(257);
  for (uint8_t b : reuse.Framed()) second.W.Put(b, 8);
  second.Literal('Y');
  second.Literal('Z');
  second.Literal('W');
  second.EndEntry(false);

  DecodeHarness h;
  EXPECT_EQ(h.Decode(packed1, 5, false), (Bytes{'a', 'b', uint8_t(~'c'), uint8_t(~'d'), uint8_t(~'e')}));
  EXPECT_EQ(h.Decode(second.W.Bytes, 4, true), (Bytes{'X', 'Y', uint8_t(~'Z'), uint8_t(~'W')}));
  // Not solid: the definitions are gone, so the record defines number 0
  // anew and wants code it does not have: the entry ends at the record.
  DecodeHarness fresh;
  EXPECT_EQ(fresh.Decode(packed1, 5, false).size(), 5u);
  EXPECT_EQ(fresh.Decode(second.W.Bytes, 4, false), (Bytes{'X'}));
}

TEST(FilterWindow, StandardProgramRunsNativelyWithTheEntryPosition) {
  // Byte code forged to the E8 filter's length and CRC: the block at entry
  // position 3 holds E8 05 00 00 00, so R6 = 3 and the offset is 1 + 3.
  WindowScript w;
  w.Lits("abc");
  RecordBody r;
  r.Number(1).Offset(0).Size(6).Code(ForgeCode(53, 0xAD576887));
  w.Record(r);
  for (uint8_t b : {0xE8, 0x05, 0x00, 0x00, 0x00, 0x90}) w.Lit(b);
  const Bytes packed = w.Finish();
  DecodeHarness h;
  EXPECT_EQ(h.Decode(packed, 9, false), (Bytes{'a', 'b', 'c', 0xE8, 0x01, 0x00, 0x00, 0x00, 0x90}));
}

namespace {

// Programs that misbehave (besides EndlessProgram): writes all over the
// memory, an output window past the memory's end.
Bytes ScribbleProgram() {
  // for r0 = 0 step 4 until it wraps: [r0] = r0, then a huge output pair.
  CodeWriter w;
  w.Put(0, 1);
  w.Opcode(VM_MOV), w.Put(0, 1), w.MemOperand(0), w.RegOperand(0);  // 0
  w.Opcode(VM_ADD), w.Put(0, 1), w.RegOperand(0), w.ImmOperand(4, false);  // 1
  w.Opcode(VM_CMP), w.Put(0, 1), w.RegOperand(0), w.ImmOperand(0x50000, false);  // 2
  w.Opcode(VM_JB), w.ImmOperand(13, false);  // 3: relative -3
  w.Opcode(VM_MOV), w.Put(0, 1), w.AbsOperand(PARAM_AREA_BASE + PARAM_OUTPUT_POS), w.ImmOperand(0x3FF00, false);
  w.Opcode(VM_MOV), w.Put(0, 1), w.AbsOperand(PARAM_AREA_BASE + PARAM_OUTPUT_SIZE), w.ImmOperand(0x200, false);
  w.Opcode(VM_RET);
  return w.Code();
}

}  // namespace

TEST(FilterWindow, HostileProgramsEndCleanly) {
  {
    // Out of budget: the block passes through as the parameter area was
    // set up, and the definition is disabled for later runs.
    WindowScript w;
    w.Lits("ab");
    RecordBody r, again;
    r.Number(1).Offset(0).Size(4).Code(EndlessProgram());
    again.Offset(4);
    w.Record(r);
    w.Record(again);
    w.Lits("cdefghij");
    const Bytes packed = w.Finish();
    DecodeHarness h;
    EXPECT_EQ(h.Decode(packed, 10, false), w.R.Bytes);
  }
  {
    // Writes over the whole memory (parameter area and spare bytes
    // included), then an output window reaching past 0x40000: the block
    // is dropped, the rest is written.
    WindowScript w;
    w.Lits("ab");
    RecordBody r;
    r.Number(1).Offset(0).Size(4).Code(ScribbleProgram());
    w.Record(r);
    w.Lits("cdefgh");
    const Bytes packed = w.Finish();
    DecodeHarness h;
    EXPECT_EQ(h.Decode(packed, 8, false), (Bytes{'a', 'b', 'g', 'h'}));
  }
}

TEST(FilterWindow, FilterWorkIsBoundedPerEntry) {
  // A thousand runs that each take their full step limit: the entry's
  // work ends within the floor's worth of them, the decoder stops without
  // writing more and says so; the entry is not taken for a good one.
  Bytes plain;
  const Bytes packed = EndlessFiltersStream(1000, plain);
  ASSERT_LT(packed.size(), 20000u);
  DecodeHarness h;
  const Bytes out = h.Decode(packed, int64_t(plain.size()), false);
  EXPECT_TRUE(h.Decoder->FilterWorkSpent());
  EXPECT_LT(out.size(), plain.size());
  EXPECT_GE(UnpackerTestAccess::FilterWork(*h.Decoder), FILTER_WORK_FLOOR);
  EXPECT_LE(UnpackerTestAccess::FilterWork(*h.Decoder), FILTER_WORK_FLOOR + FILTER_WORK_PER_BYTE * plain.size());

  // Within the floor such a run is only slow: it passes its block
  // through, and the next entry starts with nothing spent.
  const Bytes one = EndlessFiltersStream(1, plain);
  EXPECT_EQ(h.Decode(one, int64_t(plain.size()), false), plain);
  EXPECT_FALSE(h.Decoder->FilterWorkSpent());
}

TEST(FilterWindow, HostileRecordsEndTheEntry) {
  struct BadRecord {
    const char* Name;
    RecordBody Body;
  };
  std::vector<BadRecord> bad;
  {
    BadRecord b{"number beyond the table", {}};
    b.Body.Number(5).Offset(0);
    bad.push_back(b);
  }
  {
    BadRecord b{"code size 0", {}};
    b.Body.Number(1).Offset(0).Size(3);
    b.Body.W.Number(0);
    bad.push_back(b);
  }
  {
    BadRecord b{"code size 0xFFFF beyond the body", {}};
    b.Body.Number(1).Offset(0).Size(3);
    b.Body.W.Number(0xFFFF);
    for (int i = 0; i < 20; i++) b.Body.W.Put(0x90, 8);
    bad.push_back(b);
  }
  {
    BadRecord b{"data size 0x10000", {}};
    b.Body.Number(1).Offset(0).Size(3).Code(InvertProgram());
    b.Body.Flags |= 0x08;
    b.Body.W.Number(0x10000);
    bad.push_back(b);
  }
  {
    BadRecord b{"body shorter than its fields", {}};
    b.Body.Flags = 0x80 | 0x20 | 0x10;
    b.Body.W.Put(0xFF, 8);  // number field with a 32-bit form, cut short
    bad.push_back(b);
  }
  for (const BadRecord& b : bad) {
    SCOPED_TRACE(b.Name);
    WindowScript w;
    w.Lits("abc");
    w.Record(b.Body);
    w.Lits("defg");
    const Bytes packed = w.Finish();
    DecodeHarness h;
    const Bytes out = h.Decode(packed, 7, false);
    // The entry ends at the record (a queued block is dropped or passed).
    EXPECT_LE(out.size(), 3u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + std::min<size_t>(out.size(), 3)),
              Slice(w.R.Bytes, 0, std::min<size_t>(out.size(), 3)));
  }
}

TEST(FilterWindow, LongRecordBodiesRefillTheInput) {
  // A record body of 40000 bytes (data beyond the 32768-byte input buffer):
  // the reader refills inside the body; the body reader keeps only the first
  // 32768 bytes, so the record's extra data reaches past them and fails.
  WindowScript w;
  w.Lits("ab");
  RecordBody r;
  r.Number(1).Offset(0).Size(2).Code(InvertProgram()).Data(Bytes(0xC000, 0x33));
  w.Record(r);
  w.Lits("cd");
  const Bytes packed = w.Finish();
  DecodeHarness h;
  EXPECT_EQ(h.Decode(packed, 4, false), (Bytes{'a', 'b'}));
  // A body of 20000 bytes of extra data fits: the block is filtered.
  WindowScript ok;
  ok.Lits("ab");
  RecordBody fits;
  fits.Number(1).Offset(0).Size(2).Code(InvertProgram()).Data(Bytes(20000, 0x33));
  ok.Record(fits);
  ok.Lits("cd");
  const Bytes packedOk = ok.Finish();
  DecodeHarness h2;
  EXPECT_EQ(h2.Decode(packedOk, 4, false), (Bytes{'a', 'b', uint8_t(~'c'), uint8_t(~'d')}));
}
