// Guards the "best" method's streams of LZ and PPM blocks: each segment
// goes to the coder that packs it smaller, and the module's own decoder
// (the Unpacker, reading the entry as an extraction does) restores every
// entry: switches both ways inside one entry, entries that end in either
// kind of block, solid entries that start in either kind after an entry
// that ended in either kind, a PPM model that fills its memory and restarts
// inside the mix, and filter records in LZ and in PPM blocks of one entry.
// Also the model copy that the PPM trials run on, and the model sizes best
// chooses.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "pack/filter_programs.h"
#include "pack/ppm_encoder.h"
#include "tests/unit/unpack/lz_test_support.h"
#include "tests/unit/unpack/ppm_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes Slice(const Bytes& data, size_t from, size_t size) {
  return Bytes(data.begin() + long(from), data.begin() + long(from + size));
}

// One entry's stream and the coder of each of its segments in order: 'L'
// or 'P'.
struct PackedEntry {
  Bytes Stream;
  std::string Coders;
};

// Fed in pieces well below a segment, so that each call decides one
// segment at most and the order of the choices shows (unless the filters
// hold bytes back: then '?' for each segment of a call that decided more).
PackedEntry Pack(LzOrPpmEntryEncoder& encoder, const Bytes& data, bool solid) {
  PackedEntry p;
  uint64_t lz = encoder.Segments().LzSegments, ppm = encoder.Segments().PpmSegments;
  auto note = [&] {
    const LzOrPpmEntryEncoder::Counts& c = encoder.Segments();
    if (c.LzSegments + c.PpmSegments - lz - ppm > 1) {
      p.Coders.append(size_t(c.LzSegments + c.PpmSegments - lz - ppm), '?');
      lz = c.LzSegments;
      ppm = c.PpmSegments;
    }
    for (; lz < c.LzSegments; lz++) p.Coders += 'L';
    for (; ppm < c.PpmSegments; ppm++) p.Coders += 'P';
  };
  constexpr size_t PIECE = LzOrPpmEntryEncoder::MIX_SEGMENT / 4;
  encoder.StartEntry(data.size(), solid);
  for (size_t at = 0; at < data.size(); at += PIECE) {
    encoder.Encode(data.data() + at, std::min(PIECE, data.size() - at), p.Stream);
    note();
  }
  encoder.FinishEntry(p.Stream);
  note();
  EXPECT_TRUE(encoder.Ok());
  return p;
}

void ExpectDecodes(DecodeHarness& h, const PackedEntry& p, const Bytes& data, bool solid) {
  const Bytes got = h.Decode(p.Stream, int64_t(data.size()), solid);
  ASSERT_EQ(got.size(), data.size());
  size_t same = 0;
  while (same < got.size() && got[same] == data[same]) same++;
  EXPECT_EQ(same, data.size()) << "first difference at " << same;
}

PpmSettings Settings(int order, int megabytes) {
  PpmSettings s;
  s.Order = order;
  s.MegaBytes = megabytes;
  return s;
}

// Prose goes to PPM; noise, a verbatim repeat of earlier prose and binary
// records go to LZ.
const Bytes& Prose() {
  static const Bytes text = SyntheticText(200000, 1);
  return text;
}

}  // namespace

// (Packed for max, which follows the data segment by segment.)
TEST(BestMixedStream, SwitchesInsideOneEntry) {
  const Bytes mixed = Join({Prose(), RandomBytes(100000, 2), Slice(Prose(), 0, 150000), SyntheticText(100000, 3),
                            BinaryCorpus(150000, 4)});
  struct Case {
    const char* Name;
    Bytes Data;
    PpmSettings Ppm;
    char First, Last;
    uint64_t MinSwitches;
    bool Restarts;  // the model fills its memory on the way
  } cases[] = {
      {"both ways, ends in LZ", mixed, PpmSettings(), 'P', 'L', 3, false},
      {"ends in PPM", Join({RandomBytes(70000, 5), SyntheticText(120000, 6)}), PpmSettings(), 'L', 'P', 1, false},
      {"a model of 1 MB restarts", mixed, Settings(6, 1), 'P', 'L', 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    LzOrPpmEntryEncoder encoder(c.Ppm, MixGoal::Max);
    const PackedEntry p = Pack(encoder, c.Data, false);
    SCOPED_TRACE(p.Coders);
    EXPECT_EQ(p.Coders.front(), c.First);
    EXPECT_EQ(p.Coders.back(), c.Last);
    EXPECT_GE(encoder.Segments().Switches, c.MinSwitches);
    EXPECT_EQ(encoder.Ppm().Model().MemoryRestarts > 0, c.Restarts);
    DecodeHarness h;
    ExpectDecodes(h, p, c.Data, false);
  }
}

// A solid entry after one that ended in PPM finds the decoder waiting for
// a block header (PPM without reset, keeping the model, or LZ); after one
// that ended in LZ it goes on in LZ with the tables in force, or leaves
// them by a new-table mark for a PPM header. Copies reach into earlier
// entries. A non-solid entry in between starts everything afresh. (Packed
// for max, which follows the data segment by segment: best leaves short
// tails of prose to LZ.)
TEST(BestMixedStream, SolidEntriesStartInEitherKind) {
  struct Entry {
    Bytes Data;
    bool Solid;
    char First, Last;
  } entries[] = {
      {Join({Prose(), RandomBytes(70000, 11), SyntheticText(100000, 12)}), false, 'P', 'P'},
      {Join({SyntheticText(100000, 13), RandomBytes(70000, 14)}), true, 'P', 'L'},
      {Join({SyntheticText(100000, 15), BinaryCorpus(70000, 16), SyntheticText(100000, 17)}), true, 'P', 'P'},
      {Join({RandomBytes(70000, 18), Slice(Prose(), 10000, 100000)}), true, 'L', 'L'},
      {Slice(Prose(), 0, 70000), true, 'L', 'L'},
      {SyntheticText(100000, 19), false, 'P', 'P'},
      {Join({BinaryCorpus(100000, 20), SyntheticText(3000, 21)}), true, 'L', 'P'},
  };
  LzOrPpmEntryEncoder encoder(Settings(8, 4), MixGoal::Max);
  DecodeHarness h;
  for (size_t i = 0; i < sizeof(entries) / sizeof(entries[0]); i++) {
    const Entry& e = entries[i];
    SCOPED_TRACE(i);
    const PackedEntry p = Pack(encoder, e.Data, e.Solid);
    SCOPED_TRACE(p.Coders);
    EXPECT_EQ(p.Coders.front(), e.First);
    EXPECT_EQ(p.Coders.back(), e.Last);
    ExpectDecodes(h, p, e.Data, e.Solid);
  }
}

// Best takes PPM only for segments it packs clearly smaller, and on no
// more than its share of the stream, since PPM decodes many times slower:
// fewer PPM segments than max, which takes every segment PPM packs smaller
// at all, and a larger stream for it.
TEST(BestMixedStream, BestBoundsThePpmShare) {
  const Bytes data = Join({Prose(), RandomBytes(60000, 31), Slice(Prose(), 0, 100000), SyntheticText(90000, 32),
                           BinaryCorpus(100000, 33), SyntheticText(50000, 34)});
  LzOrPpmEntryEncoder best(Settings(8, 8)), max(Settings(8, 8), MixGoal::Max);
  const PackedEntry b = Pack(best, data, false), m = Pack(max, data, false);
  SCOPED_TRACE(b.Coders + " best, max " + m.Coders);
  const uint64_t ppm = best.Segments().PpmSegments, all = ppm + best.Segments().LzSegments;
  EXPECT_GT(ppm, 0u);
  EXPECT_LT(ppm, max.Segments().PpmSegments);
  // The share is checked before each segment: one more may go over it.
  EXPECT_LE(ppm * 100, all * LzOrPpmEntryEncoder::BEST_PPM_SHARE_PERCENT + 100);
  EXPECT_GT(b.Stream.size(), m.Stream.size());
  DecodeHarness hb, hm;
  ExpectDecodes(hb, b, data, false);
  ExpectDecodes(hm, m, data, false);
}

// An x86 executable (by its header) of prose and noise: the filter records
// of the blocks in the prose go out in PPM blocks (escape code 3), those in
// the noise in LZ blocks.
TEST(BestMixedStream, FilterRecordsInBothKinds) {
  Bytes exe(0x200, 0);
  exe[0] = 'M', exe[1] = 'Z', exe[0x3C] = 0x80;
  exe[0x80] = 'P', exe[0x81] = 'E', exe[0x84] = 0x4C, exe[0x85] = 0x01;
  exe = Join({exe, SyntheticText(550000, 31), RandomBytes(350000, 32), SyntheticText(150000, 33)});
  ASSERT_TRUE(IsX86Executable(exe.data(), exe.size()));
  LzOrPpmEntryEncoder encoder{PpmSettings()};
  const PackedEntry p = Pack(encoder, exe, false);
  const uint64_t records = (exe.size() + X86_FILTER_BLOCK - 1) / X86_FILTER_BLOCK;
  EXPECT_GT(encoder.LzStats().FilterRecords, 0u);
  EXPECT_LT(encoder.LzStats().FilterRecords, records);
  DecodeHarness h;
  ExpectDecodes(h, p, exe, false);
}

// A trial codes on a copy of the model: from the same bytes on, the copy
// must code exactly as the original, also where the model restarts, and
// whatever the copy's memory held before.
TEST(BestMixedStream, CopiedModelCodesAlike) {
  const Bytes first = SyntheticText(300000, 41), next = BinaryCorpus(400000, 42);
  PpmEncoder original, copy;
  Bytes a, b;
  original.StartBlock(true, 8, 1, 2, false, a);
  copy.StartBlock(true, 8, 1, 2, false, b);
  for (uint8_t byte : RandomBytes(200000, 43)) ASSERT_TRUE(copy.EncodeLiteral(byte, b));
  for (uint8_t byte : first) ASSERT_TRUE(original.EncodeLiteral(byte, a));
  const uint32_t restartsBefore = original.Model.MemoryRestarts;
  copy.CopyFrom(original);
  a.clear();
  b.clear();
  for (uint8_t byte : next) {
    ASSERT_TRUE(original.EncodeLiteral(byte, a));
    ASSERT_TRUE(copy.EncodeLiteral(byte, b));
  }
  ASSERT_TRUE(original.EncodeEnd(a));
  ASSERT_TRUE(copy.EncodeEnd(b));
  EXPECT_GT(original.Model.MemoryRestarts, restartsBefore);
  EXPECT_TRUE(a == b);
}

// What the user leaves open is sized by the stream: the memory grows with
// the data up to a cap (best's keeps the installer small, max's is larger);
// given values stay as they are.
TEST(BestMixedStream, ModelSizedByTheStream) {
  struct Case {
    MixGoal Goal;
    int Order, MegaBytes;
    uint64_t Bytes;
    int WantOrder, WantMegaBytes;
  } cases[] = {
      {MixGoal::Best, 0, 0, 0, 6, 1},
      {MixGoal::Best, 0, 0, 100000, 6, 2},
      {MixGoal::Best, 0, 0, 1 << 20, 6, 5},
      {MixGoal::Best, 0, 0, 64u << 20, 6, 24},
      {MixGoal::Best, 12, 0, 64u << 20, 12, 24},
      {MixGoal::Best, 17, 0, 1 << 20, 16, 15},
      {MixGoal::Best, 0, 3, 64u << 20, 6, 3},
      {MixGoal::Best, 6, 256, 1000, 6, 256},
      {MixGoal::Max, 0, 0, 1 << 20, 12, 11},
      {MixGoal::Max, 0, 0, 64u << 20, 12, 128},
      {MixGoal::Max, 8, 0, 1 << 20, 8, 7},
      {MixGoal::Max, 0, 3, 64u << 20, 12, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Order) + " " + std::to_string(c.MegaBytes) + " " + std::to_string(c.Bytes) +
                 (c.Goal == MixGoal::Max ? " max" : " best"));
    const PpmSettings s = BestPpmSettings(Settings(c.Order, c.MegaBytes), c.Bytes, c.Goal);
    EXPECT_EQ(s.Order, c.WantOrder);
    EXPECT_EQ(s.MegaBytes, c.WantMegaBytes);
  }
}
