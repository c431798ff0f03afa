// Guards the filters end to end: the LZ encoder with filters on packs x86
// executables (generated ones and this test's own ELF file) and 16-bit
// PCM-like sound into streams with filter records, and the module's decoder,
// running our programs in its filter machine, restores them exactly: at
// every level, fed whole or in odd pieces, and as solid entries that reuse
// the filter numbers of the ones before. The filtered streams are smaller
// than the unfiltered ones, or the filters would not be worth it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>

#include "pack/filter_programs.h"
#include "pack/lz_encoder.h"
#include "tests/unit/unpack/lz_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// x86-like machine code behind a PE header: calls to a set of functions
// from all over the image, with filler instructions in between.
Bytes FakeExecutable(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes v(0x200, 0);
  v[0] = 'M', v[1] = 'Z', v[0x3C] = 0x80;
  v[0x80] = 'P', v[0x81] = 'E', v[0x84] = 0x4C, v[0x85] = 0x01;
  uint32_t functions[64];
  for (auto& f : functions) f = random() % uint32_t(n);
  static const uint8_t filler[][3] = {{0x8B, 0x45, 0xFC}, {0x89, 0xE5, 0x90}, {0x83, 0xC4, 0x10}, {0x31, 0xC0, 0x5D}};
  while (v.size() < n) {
    if (random() % 3 == 0) {
      const uint32_t target = functions[random() % 64];
      const uint32_t rel = target - uint32_t(v.size() + 5);
      v.push_back(random() % 8 == 0 ? 0xE9 : 0xE8);
      for (int k = 0; k < 4; k++) v.push_back(uint8_t(rel >> (8 * k)));
    } else {
      const uint8_t* f = filler[random() % 4];
      v.insert(v.end(), f, f + 3);
    }
  }
  v.resize(n);
  return v;
}

Bytes Pcm(size_t frames, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes v;
  v.reserve(frames * 4);
  for (size_t t = 0; t < frames; t++) {
    for (int c = 0; c < 2; c++) {
      const double x = double(t) * (c ? 0.0071 : 0.0113);
      const int s = int(12000 * std::sin(x) + 3000 * std::sin(x * 3.7) + int(random() % 96) - 48);
      v.push_back(uint8_t(s));
      v.push_back(uint8_t(s >> 8));
    }
  }
  return v;
}

Bytes OwnExecutable() {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Pack(const Bytes& data, LzLevel level, bool filters, size_t piece = 0, LzEncoderStats* stats = nullptr) {
  LzEncoder encoder(level);
  encoder.SetFilters(filters);
  VectorByteSink sink;
  encoder.StartEntry(false);
  if (piece == 0) piece = data.size();
  for (size_t at = 0; at < data.size(); at += piece)
    encoder.Encode(data.data() + at, std::min(piece, data.size() - at), sink);
  encoder.FinishEntry(sink);
  EXPECT_TRUE(encoder.Ok());
  if (stats) *stats = encoder.Stats();
  return sink.Bytes;
}

}  // namespace

class VmFilterRoundTrip : public ::testing::TestWithParam<LzLevel> {};

TEST_P(VmFilterRoundTrip, ExecutableThroughTheDecoder) {
  const Bytes exe = FakeExecutable(1200000, 1);
  LzEncoderStats stats;
  const Bytes filtered = Pack(exe, GetParam(), true, 0, &stats);
  EXPECT_EQ(stats.FilterRecords, (exe.size() + X86_FILTER_BLOCK - 1) / X86_FILTER_BLOCK);
  DecodeHarness h;
  EXPECT_TRUE(h.Decode(filtered, int64_t(exe.size()), false) == exe);
  const Bytes plain = Pack(exe, GetParam(), false);
  EXPECT_LT(filtered.size(), plain.size());
}

TEST_P(VmFilterRoundTrip, SoundThroughTheDecoder) {
  const Bytes sound = Pcm(400000, 2);
  LzEncoderStats stats;
  const Bytes filtered = Pack(sound, GetParam(), true, 0, &stats);
  EXPECT_GT(stats.FilterRecords, 10u);
  DecodeHarness h;
  EXPECT_TRUE(h.Decode(filtered, int64_t(sound.size()), false) == sound);
  const Bytes plain = Pack(sound, GetParam(), false);
  EXPECT_LT(filtered.size() * 10, plain.size() * 9);
}

INSTANTIATE_TEST_SUITE_P(Levels, VmFilterRoundTrip, ::testing::Values(LzLevel::Fast, LzLevel::Normal, LzLevel::Best));

TEST(VmFilterRoundTripMore, OwnElfFile) {
  const Bytes exe = OwnExecutable();
  ASSERT_GT(exe.size(), 100000u);
  ASSERT_TRUE(IsX86Executable(exe.data(), exe.size()));
  LzEncoderStats stats;
  const Bytes filtered = Pack(exe, LzLevel::Normal, true, 0, &stats);
  EXPECT_GT(stats.FilterRecords, 0u);
  DecodeHarness h;
  EXPECT_TRUE(h.Decode(filtered, int64_t(exe.size()), false) == exe);
  const Bytes plain = Pack(exe, LzLevel::Normal, false);
  EXPECT_LT(filtered.size(), plain.size());
}

TEST(VmFilterRoundTripMore, OddPiecesGiveTheSameStream) {
  const Bytes exe = FakeExecutable(700000, 3);
  const Bytes whole = Pack(exe, LzLevel::Fast, true);
  EXPECT_EQ(Pack(exe, LzLevel::Fast, true, 4099), whole);
  EXPECT_EQ(Pack(exe, LzLevel::Fast, true, 70001), whole);
}

TEST(VmFilterRoundTripMore, SolidEntriesReuseTheFilterNumbers) {
  // Executable, sound, text, executable again, as one solid stream: the
  // later entries reuse the definitions (the decoder must still have
  // them), and each entry's x86 blocks use positions counted from its own
  // start.
  std::string words;
  while (words.size() < 200000) words += "solid entries share one window and one set of filters. ";
  const std::vector<Bytes> entries = {FakeExecutable(500000, 4), Pcm(100000, 5), Bytes(words.begin(), words.end()),
                                      FakeExecutable(900000, 6), Pcm(30000, 7)};
  LzEncoder encoder(LzLevel::Normal);
  encoder.SetFilters(true);
  std::vector<Bytes> packed;
  for (size_t i = 0; i < entries.size(); i++) {
    VectorByteSink sink;
    encoder.EncodeEntry(entries[i].data(), entries[i].size(), i > 0, sink);
    packed.push_back(sink.Bytes);
  }
  EXPECT_GT(encoder.Stats().FilterRecords, 10u);
  DecodeHarness h;
  for (size_t i = 0; i < entries.size(); i++)
    EXPECT_TRUE(h.Decode(packed[i], int64_t(entries[i].size()), i > 0) == entries[i]) << i;
}

TEST(VmFilterRoundTripMore, EntryEncoderUsesFilters) {
  // The archive writer's encoder has them on.
  LzEntryEncoder entryEncoder(LzLevel::Fast);
  const Bytes exe = FakeExecutable(400000, 8);
  std::vector<uint8_t> out;
  entryEncoder.StartEntry(exe.size(), false);
  entryEncoder.Encode(exe.data(), exe.size(), out);
  entryEncoder.FinishEntry(out);
  DecodeHarness h;
  EXPECT_TRUE(h.Decode(out, int64_t(exe.size()), false) == exe);
  EXPECT_LT(out.size(), Pack(exe, LzLevel::Fast, false).size());
}
