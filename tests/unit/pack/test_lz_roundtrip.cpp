// Guards the LZ encoder against the decoder: every level packs text, runs,
// random bytes, empty and one-byte inputs, and a few megabytes of mixed data
// into streams the decoder restores exactly, alone and as solid entries
// that continue one another's window and tables, fed whole or in pieces.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "pack/lz_encoder.h"
#include "tests/unit/unpack/lz_test_support.h"

namespace {

std::vector<uint8_t> Text(size_t n, uint32_t seed) {
  static const char* words[] = {"the ", "window ", "of ", "packed ", "data ", "moves ", "forward, ",
                                "and ", "every ", "match ", "refers ", "back\n", "into ", "it. "};
  std::mt19937 random(seed);
  std::string s;
  while (s.size() < n) s += words[random() % 14];
  s.resize(n);
  return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> Random(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(random());
  return v;
}

// Text, runs, random stretches, structured records with 16-byte strides and
// repeats from far back, mixed so that every symbol class occurs.
std::vector<uint8_t> Mixed(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> v;
  v.reserve(n + 70000);
  while (v.size() < n) {
    switch (random() % 6) {
      case 0: {
        const auto t = Text(1000 + random() % 20000, random());
        v.insert(v.end(), t.begin(), t.end());
        break;
      }
      case 1:
        v.insert(v.end(), 100 + random() % 5000, uint8_t(random()));
        break;
      case 2: {
        const auto r = Random(100 + random() % 3000, random());
        v.insert(v.end(), r.begin(), r.end());
        break;
      }
      case 3:
        for (uint32_t i = 0, k = random() % 2000; i < k; i++) {
          const uint32_t value = i * 3 + 0x1000;
          const uint8_t record[16] = {uint8_t(value), uint8_t(value >> 8), 0, 0, 'R', 'E', 'C', 0,
                                      uint8_t(i), 0, 0, 0, 0xFF, 0xFF, 0, 1};
          v.insert(v.end(), record, record + 16);
        }
        break;
      default:
        if (v.size() > 1000) {
          const size_t from = random() % (v.size() - 500);
          const size_t len = std::min<size_t>(500 + random() % 60000, v.size() - from);
          std::vector<uint8_t> copy(v.begin() + from, v.begin() + from + len);
          v.insert(v.end(), copy.begin(), copy.end());
        }
        break;
    }
  }
  v.resize(n);
  return v;
}

std::vector<uint8_t> Pack(LzEncoder& encoder, const std::vector<uint8_t>& data, bool solid,
                          size_t piece = 0) {
  VectorByteSink sink;
  if (piece == 0) {
    encoder.EncodeEntry(data.data(), data.size(), solid, sink);
  } else {
    encoder.StartEntry(solid);
    for (size_t at = 0; at < data.size(); at += piece)
      encoder.Encode(data.data() + at, std::min(piece, data.size() - at), sink);
    encoder.FinishEntry(sink);
  }
  return sink.Bytes;
}

const LzLevel LEVELS[] = {LzLevel::Fast, LzLevel::Normal, LzLevel::Best};

class LzRoundTrip : public ::testing::TestWithParam<LzLevel> {};

void ExpectSame(const std::vector<uint8_t>& out, const std::vector<uint8_t>& data) {
  ASSERT_EQ(out.size(), data.size());
  size_t i = 0;
  while (i < data.size() && out[i] == data[i]) i++;
  EXPECT_EQ(i, data.size()) << "first difference at " << i;
}

}  // namespace

TEST_P(LzRoundTrip, SeparateEntries) {
  const std::vector<std::vector<uint8_t>> inputs = {
      {}, {'x'}, {0, 0}, Text(100000, 1), std::vector<uint8_t>(300000, 0), Random(200000, 2),
      Text(17, 3), Mixed(400000, 4),
  };
  const size_t randomIndex = 5;
  for (size_t i = 0; i < inputs.size(); i++) {
    const std::vector<uint8_t>& data = inputs[i];
    LzEncoder encoder(GetParam());
    const std::vector<uint8_t> packed = Pack(encoder, data, false);
    DecodeHarness h;
    ExpectSame(h.Decode(packed, int64_t(data.size()), false), data);
    if (i == randomIndex) {
      EXPECT_LT(packed.size(), data.size() + data.size() / 50);  // little overhead on noise
    } else if (data.size() > 1000) {
      EXPECT_LT(packed.size(), data.size() / 2);
    }
  }
}

TEST_P(LzRoundTrip, SolidEntriesContinueEachOther) {
  std::vector<std::vector<uint8_t>> entries = {
      Text(5000, 10), Text(3000, 10), {}, {'a'}, Random(70000, 11), Text(5000, 10), Mixed(300000, 12),
      std::vector<uint8_t>(1000, 'z'), {}, Text(200, 13),
  };
  LzEncoder encoder(GetParam());
  DecodeHarness h;
  size_t solidTotal = 0;
  for (size_t i = 0; i < entries.size(); i++) {
    const std::vector<uint8_t> packed = Pack(encoder, entries[i], i > 0);
    solidTotal += packed.size();
    ExpectSame(h.Decode(packed, int64_t(entries[i].size()), i > 0), entries[i]);
  }
  // Repeated text in later entries costs little: the solid stream must beat
  // packing each entry alone.
  size_t aloneTotal = 0;
  for (const auto& e : entries) {
    LzEncoder alone(GetParam());
    aloneTotal += Pack(alone, e, false).size();
  }
  EXPECT_LT(solidTotal, aloneTotal);
}

TEST_P(LzRoundTrip, SeveralMegabytesFedInPieces) {
  // Larger than the encoder's buffer of two windows, so the history slides.
  const std::vector<uint8_t> data = Mixed(10 * 1024 * 1024, 20);
  LzEncoder encoder(GetParam());
  const std::vector<uint8_t> packed = Pack(encoder, data, false, 65536 + 17);
  DecodeHarness h;
  ExpectSame(h.Decode(packed, int64_t(data.size()), false), data);
  // The same data fed whole gives the same stream.
  LzEncoder whole(GetParam());
  EXPECT_TRUE(Pack(whole, data, false) == packed);
}

TEST_P(LzRoundTrip, SolidAfterNonSolidRestarts) {
  LzEncoder encoder(GetParam());
  DecodeHarness h;
  const auto a = Text(20000, 30), b = Text(20000, 31), c = Mixed(100000, 32);
  ExpectSame(h.Decode(Pack(encoder, a, false), int64_t(a.size()), false), a);
  ExpectSame(h.Decode(Pack(encoder, b, true), int64_t(b.size()), true), b);
  ExpectSame(h.Decode(Pack(encoder, c, false), int64_t(c.size()), false), c);
  ExpectSame(h.Decode(Pack(encoder, a, true), int64_t(a.size()), true), a);
}

INSTANTIATE_TEST_SUITE_P(Levels, LzRoundTrip, ::testing::ValuesIn(LEVELS));
