// Guards the "ppmd" entry encoder: its streams decode, by the PPM steps of
// the LZ decoder (escape codes 0 new block, 2 end, 4 match, 5 run, other
// codes the escape byte itself), to the entry's bytes; escape bytes in the
// data, runs, long repeats, a change of escape byte between chunks, empty
// and tiny entries, and solid entries that continue the model and the
// window of the ones before. Each entry's stream must end exactly where the
// decoder stops reading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/ppm_encoder.h"
#include "tests/unit/unpack/ppm_test_support.h"

namespace {

// The PPM side of the LZ decoder, over whole output history instead of a
// window (the distances the encoder uses stay inside 4 MB anyway).
struct PpmStreamDecoder {
  ContextModel Model;
  int Escape = 2;
  std::vector<uint8_t> History;
  int Blocks = 0, Runs = 0, Matches = 0, EscapedLiterals = 0;

  // Decodes one entry; false when the stream breaks off before its end code.
  bool DecodeEntry(const std::vector<uint8_t>& packed, bool solid, std::vector<uint8_t>& out, size_t& consumed) {
    if (!solid) {
      Escape = 2;
      History.clear();
    }
    PpmByteFeed feed(packed);
    feed.Attach(Model);
    const size_t start = History.size();
    bool ok = Run(feed);
    consumed = feed.Consumed();
    out.assign(History.begin() + long(start), History.end());
    return ok;
  }

 private:
  bool StartBlock(PpmByteFeed& feed) {
    // ReadBlockHeader: the PPM switch bit must be there (these streams have
    // no LZ blocks).
    if ((feed.Input.Buffer[feed.Input.BytePos] & 0x80) == 0) return false;
    Blocks++;
    return Model.StartBlock(Escape);
  }

  bool Run(PpmByteFeed& feed) {
    if (!StartBlock(feed)) return false;
    for (;;) {
      const int c = Model.NextByte();
      if (c < 0) return false;
      if (c != Escape) {
        History.push_back(uint8_t(c));
        continue;
      }
      const int code = Model.NextByte();
      switch (code) {
        case -1:
          return false;
        case PPM_CODE_NEW_BLOCK:
          if (!StartBlock(feed)) return false;
          break;
        case PPM_CODE_END:
          return true;
        case PPM_CODE_MATCH: {
          uint32_t distance = 0;
          for (int i = 0; i < 3; i++) {
            const int b = Model.NextByte();
            if (b < 0) return false;
            distance = distance << 8 | uint32_t(b);
          }
          const int length = Model.NextByte();
          if (length < 0) return false;
          Copy(distance + 2, uint32_t(length) + 32);
          Matches++;
          break;
        }
        case PPM_CODE_RUN: {
          const int length = Model.NextByte();
          if (length < 0) return false;
          Copy(1, uint32_t(length) + 4);
          Runs++;
          break;
        }
        default:
          History.push_back(uint8_t(Escape));
          EscapedLiterals++;
          break;
      }
    }
  }

  void Copy(uint32_t distance, uint32_t length) {
    EXPECT_LE(distance, History.size());
    if (distance > History.size()) return;
    for (uint32_t i = 0; i < length; i++) History.push_back(History[History.size() - distance]);
  }
};

std::vector<uint8_t> Pack(PpmEntryEncoder& encoder, const std::vector<uint8_t>& data, bool solid,
                          size_t piece = 100000) {
  std::vector<uint8_t> packed, out;
  encoder.StartEntry(data.size(), solid);
  for (size_t at = 0; at < data.size(); at += piece) {
    const size_t n = data.size() - at < piece ? data.size() - at : piece;
    encoder.Encode(data.data() + at, n, out);
    packed.insert(packed.end(), out.begin(), out.end());
    out.clear();
  }
  encoder.FinishEntry(out);
  packed.insert(packed.end(), out.begin(), out.end());
  EXPECT_TRUE(encoder.Ok());
  return packed;
}

void ExpectRoundTrip(PpmStreamDecoder& decoder, const std::vector<uint8_t>& packed, const std::vector<uint8_t>& data,
                     bool solid) {
  std::vector<uint8_t> out;
  size_t consumed = 0;
  EXPECT_TRUE(decoder.DecodeEntry(packed, solid, out, consumed));
  ASSERT_EQ(out.size(), data.size());
  size_t same = 0;
  while (same < out.size() && out[same] == data[same]) same++;
  EXPECT_EQ(same, data.size()) << "first difference at " << same;
  EXPECT_EQ(consumed, packed.size());
}

// Data the model predicts badly, with long runs of one byte and blocks
// repeated from further back than a small model remembers: what runs and
// matches are for.
std::vector<uint8_t> RunsAndRepeats() {
  std::vector<uint8_t> data = RandomBytes(700000, 21);
  data.insert(data.end(), 5000, 0);
  std::vector<uint8_t> repeat(data.begin() + 1000, data.begin() + 60000);
  data.insert(data.end(), repeat.begin(), repeat.end());
  data.insert(data.end(), 700, 0xFF);
  const std::vector<uint8_t> tail = RandomBytes(50000, 22);
  data.insert(data.end(), tail.begin(), tail.end());
  return data;
}

}  // namespace

TEST(PpmEntryEncoder, KindsOfData) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Data;
    int Order;
    int MegaBytes;
  } cases[] = {
      {"text in three chunks", SyntheticText(2500000, 31), 6, 16},
      {"source", SourceCorpus(400000), 8, 4},
      {"binary", BinaryCorpus(600000, 32), 16, 2},
      {"runs and repeats", RunsAndRepeats(), 6, 1},
      {"every byte, escape byte often", RandomBytes(100000, 33), 2, 1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    PpmSettings settings;
    settings.Order = c.Order;
    settings.MegaBytes = c.MegaBytes;
    PpmEntryEncoder encoder(settings);
    const std::vector<uint8_t> packed = Pack(encoder, c.Data, false);
    PpmStreamDecoder decoder;
    ExpectRoundTrip(decoder, packed, c.Data, false);
  }
}

TEST(PpmEntryEncoder, RunsAndMatchesWhereTheyPay) {
  const std::vector<uint8_t> data = RunsAndRepeats();
  PpmSettings settings;
  settings.MegaBytes = 1;  // restarts long before the repeat comes
  PpmEntryEncoder with(settings);
  settings.Matches = false;
  PpmEntryEncoder without(settings);
  const std::vector<uint8_t> a = Pack(with, data, false);
  const std::vector<uint8_t> b = Pack(without, data, false);
  PpmStreamDecoder decoder;
  ExpectRoundTrip(decoder, a, data, false);
  EXPECT_GT(decoder.Runs, 0);
  EXPECT_GT(decoder.Matches, 0);
  EXPECT_LT(a.size(), b.size());
  // On prose the model predicts well: copies must not cost anything there.
  const std::vector<uint8_t> text = SyntheticText(600000, 34);
  const std::vector<uint8_t> textWith = Pack(with, text, false);
  PpmStreamDecoder textDecoder;
  ExpectRoundTrip(textDecoder, textWith, text, false);
  EXPECT_LE(textWith.size(), Pack(without, text, false).size());
}

// The escape byte is the rarest byte of the first chunk, and a later chunk
// full of it gets a new block with a new escape byte.
TEST(PpmEntryEncoder, EscapeByteFollowsTheData) {
  std::vector<uint8_t> data(1 << 20);
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i % 7 == 0 ? 2 : 'a' + i % 13);
  std::vector<uint8_t> second(1 << 20);
  for (size_t i = 0; i < second.size(); i++) second[i] = uint8_t(i % 251);
  data.insert(data.end(), second.begin(), second.end());
  PpmEntryEncoder encoder{PpmSettings()};
  const std::vector<uint8_t> packed = Pack(encoder, data, false, 1 << 16);
  PpmStreamDecoder decoder;
  ExpectRoundTrip(decoder, packed, data, false);
  EXPECT_EQ(decoder.Blocks, 2);
  EXPECT_NE(decoder.Escape, 2);
}

TEST(PpmEntryEncoder, EmptyAndTinyEntries) {
  for (const std::vector<uint8_t>& data :
       {std::vector<uint8_t>(), std::vector<uint8_t>{2}, std::vector<uint8_t>{'x'}, std::vector<uint8_t>(5, 2)}) {
    PpmEntryEncoder encoder{PpmSettings()};
    PpmStreamDecoder decoder;
    ExpectRoundTrip(decoder, Pack(encoder, data, false), data, false);
  }
}

// Solid entries: the model and the window go on from entry to entry; each
// entry starts with a block header that keeps the model.
TEST(PpmEntryEncoder, SolidEntriesContinueTheModel) {
  const std::vector<uint8_t> entries[] = {
      SyntheticText(300000, 41), std::vector<uint8_t>(), BinaryCorpus(200000, 42),
      SyntheticText(300000, 41),  // the first again: matches reach back
      std::vector<uint8_t>{2, 2, 2}, SourceCorpus(150000),
  };
  PpmSettings settings;
  settings.Order = 8;
  settings.MegaBytes = 2;
  PpmEntryEncoder encoder(settings);
  PpmStreamDecoder decoder;
  std::vector<size_t> sizes;
  for (size_t i = 0; i < sizeof(entries) / sizeof(entries[0]); i++) {
    SCOPED_TRACE(i);
    const std::vector<uint8_t> packed = Pack(encoder, entries[i], i > 0);
    sizes.push_back(packed.size());
    ExpectRoundTrip(decoder, packed, entries[i], i > 0);
  }
  // The repeated text costs a fraction of its first appearance.
  EXPECT_LT(sizes[3], sizes[0] / 3);
}
