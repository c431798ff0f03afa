// Guards the seven standard filters as a NATIVE command runs them through
// RunFilterProgram: the examples of each filter, their size limits (and
// where the output then points), and parameters that would reach outside
// the VM memory. RGB and AUDIO are also checked against packer-side models
// written here, so that decoding what such a model encodes gives the
// original back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "tests/unit/unpack/test_filter_support.h"
#include "unpack/standard_filters.h"

using namespace filter_test;

namespace {

using Bytes = std::vector<uint8_t>;

struct NativeRun {
  FilterVm Vm;
  FilterProgram Program;
  // Runs the standard filter on data with R[4] = data size and the other
  // registers as given (R[0], R[1], R[6] matter); returns the output block.
  Bytes Go(uint32_t kind, const Bytes& data, uint32_t r0 = 0, uint32_t r1 = 0, uint32_t r6 = 0,
           uint32_t sizeOverride = 0xFFFFFFFF) {
    const uint32_t size = sizeOverride != 0xFFFFFFFF ? sizeOverride : uint32_t(data.size());
    SetCommands(Program, {});
    Program.Commands[0].Operation = VM_NATIVE;
    Program.Commands[0].ArgA.Value = kind;
    Program.Commands.Append(Cmd(VM_RET));
    Program.CommandCount = 2;
    Program.InitRegisters[0] = r0;
    Program.InitRegisters[1] = r1;
    Program.InitRegisters[3] = PARAM_AREA_BASE;
    Program.InitRegisters[4] = size;
    Program.InitRegisters[6] = r6;
    SetParams(Program, size);
    Vm.AllocateMemory();
    Vm.CopyIntoVm(0, data.data(), uint32_t(data.size()));
    Vm.RunFilterProgram(Program);
    return Bytes(Program.OutputData, Program.OutputData + Program.OutputSize);
  }
};

}  // namespace

TEST(StandardFilters, E8Examples) {
  NativeRun run;
  // Base 0, E8 05 00 00 00 at 0: offset 1, 5 < 16 MB, stored 5 - 1.
  EXPECT_EQ(run.Go(FILTER_E8, {0xE8, 0x05, 0x00, 0x00, 0x00, 0x90}), (Bytes{0xE8, 4, 0, 0, 0, 0x90}));
  // E8 FC FF FF FF with base 10: a = -4, a + 11 >= 0, stored a + 16 MB.
  EXPECT_EQ(run.Go(FILTER_E8, {0xE8, 0xFC, 0xFF, 0xFF, 0xFF, 0x90}, 0, 0, 10),
            (Bytes{0xE8, 0xFC, 0xFF, 0xFF, 0x00, 0x90}));
  // a negative and a + offset still negative: unchanged.
  EXPECT_EQ(run.Go(FILTER_E8, {0xE8, 0x00, 0x00, 0x00, 0xF0, 0x90}, 0, 0, 10),
            (Bytes{0xE8, 0x00, 0x00, 0x00, 0xF0, 0x90}));
  // a at 16 MB or above: unchanged.
  EXPECT_EQ(run.Go(FILTER_E8, {0xE8, 0x00, 0x00, 0x00, 0x01, 0x90}), (Bytes{0xE8, 0, 0, 0, 1, 0x90}));
}

TEST(StandardFilters, E8E9AndTheE9Byte) {
  const Bytes data = {0xE9, 0x10, 0x00, 0x00, 0x00, 0xE8, 0x10, 0x00, 0x00, 0x00, 0x90};
  NativeRun e8, e8e9;
  // E8 leaves the E9 and converts the call at 5 (offset 6).
  EXPECT_EQ(e8.Go(FILTER_E8, data), (Bytes{0xE9, 0x10, 0, 0, 0, 0xE8, 0x0A, 0, 0, 0, 0x90}));
  // E8E9 converts both: offsets 1 and 6.
  EXPECT_EQ(e8e9.Go(FILTER_E8E9, data), (Bytes{0xE9, 0x0F, 0, 0, 0, 0xE8, 0x0A, 0, 0, 0, 0x90}));
}

TEST(StandardFilters, E8SkipsAddressBytesAndShortTails) {
  NativeRun run;
  // The second E8 is an address byte of the first call, never an opcode.
  EXPECT_EQ(run.Go(FILTER_E8, {0xE8, 0xE8, 0x00, 0x00, 0x00, 0x90}), (Bytes{0xE8, 0xE7, 0, 0, 0, 0x90}));
  // An opcode whose four address bytes would pass the block's end is not
  // converted: the scan needs pos + 4 < size.
  EXPECT_EQ(run.Go(FILTER_E8, {0x90, 0xE8, 0x05, 0x00, 0x00}), (Bytes{0x90, 0xE8, 5, 0, 0}));
  EXPECT_EQ(run.Go(FILTER_E8, {0xE8, 0x05, 0x00, 0x00, 0x00}), (Bytes{0xE8, 4, 0, 0, 0}));
  for (uint32_t size = 0; size <= 4; size++) {
    Bytes data(size, 0xE8);
    EXPECT_EQ(run.Go(FILTER_E8E9, data), data) << size;
  }
}

// The opcode scan takes many bytes a step; beside the rule applied byte by
// byte, on blocks crowded with opcodes (runs of them, calls back to back,
// opcodes among address bytes) whose sizes and bases end steps at every
// offset, and with addresses on both sides of every limit of the rule.
TEST(StandardFilters, E8ScanAgreesWithTheByteRule) {
  const auto byteRule = [](Bytes data, bool alsoE9, uint32_t base) {
    for (uint32_t pos = 0; pos + 4 < data.size(); pos++) {
      if (data[pos] != 0xE8 && !(alsoE9 && data[pos] == 0xE9)) continue;
      const uint32_t offset = pos + 1 + base;
      uint32_t a = 0;
      for (int k = 3; k >= 0; k--) a = (a << 8) | data[pos + 1 + k];
      if (int32_t(a) < 0) {
        if (int32_t(a + offset) >= 0) a += 0x1000000;
      } else if (a < 0x1000000) {
        a -= offset;
      }
      for (int k = 0; k < 4; k++) data[pos + 1 + k] = uint8_t(a >> (8 * k));
      pos += 4;
    }
    return data;
  };
  std::mt19937 random(7);
  const uint8_t picks[] = {0xE8, 0xE9, 0xE8, 0x00, 0xFF, 0xFE, 0x01, 0x90};
  NativeRun run;
  for (uint32_t size = 0; size < 120; size++) {
    for (bool alsoE9 : {false, true}) {
      Bytes data(size + 3000 * (size % 3 == 0));
      for (auto& b : data) b = random() % 3 ? picks[random() % 8] : uint8_t(random());
      const uint32_t base = random() % 4 == 0 ? 0xFFFFFFF0u + random() % 32 : random() % 0x2000000;
      EXPECT_EQ(run.Go(alsoE9 ? FILTER_E8E9 : FILTER_E8, data, 0, 0, base), byteRule(data, alsoE9, base))
          << size << " " << alsoE9;
    }
  }
}

TEST(StandardFilters, InPlaceFiltersStopAtTheirLimit) {
  NativeRun run;
  Bytes data(0x3C000, 0);
  data[0] = 0xE8;
  data[1] = 0x05;
  Bytes out = run.Go(FILTER_E8, data);
  ASSERT_EQ(out.size(), data.size());
  EXPECT_EQ(out[1], 0x05);  // untouched
  data.resize(0x3BFFF);
  out = run.Go(FILTER_E8, data);
  EXPECT_EQ(out[1], 0x04);
}

namespace {

// Sets n bits of a 16-byte bundle at bit p, bit 0 being bit 0 of byte 0.
void PutBundleBits(uint8_t* bundle, uint32_t p, uint32_t n, uint32_t value) {
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t bit = p + i;
    if ((value >> i) & 1)
      bundle[bit / 8] |= uint8_t(1 << (bit % 8));
    else
      bundle[bit / 8] &= uint8_t(~(1 << (bit % 8)));
  }
}
uint32_t GetBits(const uint8_t* bundle, uint32_t p, uint32_t n) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < n; i++) v |= uint32_t((bundle[(p + i) / 8] >> ((p + i) % 8)) & 1) << i;
  return v;
}

}  // namespace

TEST(StandardFilters, ItaniumBranchSlots) {
  std::mt19937 random(7);
  Bytes data(48);
  for (auto& b : data) b = uint8_t(random());
  // Bundle 0: template 0x10 (slot mask 4: slot 2 only), slot 2 opcode 5.
  data[0] = uint8_t((data[0] & 0xE0) | 0x10);
  PutBundleBits(&data[0], 87 + 37, 4, 5);
  PutBundleBits(&data[0], 87 + 13, 20, 0x12345);
  PutBundleBits(&data[0], 46 + 37, 4, 5);  // slot 1 is not a branch slot here
  PutBundleBits(&data[0], 46 + 13, 20, 0x11111);
  // Bundle 1: template 0x16 (mask 7), slot 0 opcode 5, slot 1 opcode 4.
  data[16] = uint8_t((data[16] & 0xE0) | 0x16);
  PutBundleBits(&data[16], 5 + 37, 4, 5);
  PutBundleBits(&data[16], 5 + 13, 20, 0x00003);
  PutBundleBits(&data[16], 46 + 37, 4, 4);
  PutBundleBits(&data[16], 87 + 37, 4, 5);
  PutBundleBits(&data[16], 87 + 13, 20, 0xABCDE);
  // Bundle 2 lies beyond pos + 21 < 48: never touched.
  data[32] = uint8_t((data[32] & 0xE0) | 0x16);
  PutBundleBits(&data[32], 5 + 37, 4, 5);

  Bytes want = data;
  const uint32_t filePos = 0x50;  // bundle number 5
  PutBundleBits(&want[0], 87 + 13, 20, (0x12345 - 5) & 0xFFFFF);
  PutBundleBits(&want[16], 5 + 13, 20, (0x00003 - 6) & 0xFFFFF);
  PutBundleBits(&want[16], 87 + 13, 20, (0xABCDE - 6) & 0xFFFFF);

  NativeRun run;
  const Bytes out = run.Go(FILTER_ITANIUM, data, 0, 0, filePos);
  EXPECT_EQ(out, want);
  EXPECT_EQ(GetBits(&out[16], 5 + 13, 20), 0xFFFFDu);
}

TEST(StandardFilters, ItaniumLeavesShortBlocks) {
  Bytes data(21, 0);
  data[0] = 0x10;
  PutBundleBits(&data[0], 87 + 37, 4, 5);
  PutBundleBits(&data[0], 87 + 13, 20, 0x100);
  NativeRun run;
  EXPECT_EQ(run.Go(FILTER_ITANIUM, data, 0, 0, 0x100), data);
  data.push_back(0);
  EXPECT_NE(run.Go(FILTER_ITANIUM, data, 0, 0, 0x100), data);
}

TEST(StandardFilters, DeltaExample) {
  NativeRun run;
  EXPECT_EQ(run.Go(FILTER_DELTA, {0x01, 0x02, 0x03, 0x04}, 2), (Bytes{0xFF, 0xFD, 0xFD, 0xF9}));
  EXPECT_EQ(VmRead32(run.Vm.Memory + PARAM_AREA_BASE + PARAM_OUTPUT_POS), 4u);
}

TEST(StandardFilters, DeltaWithMoreChannelsThanBytes) {
  NativeRun run;
  // Each channel holds one byte; extra channels give nothing and the loop
  // does not run over four billion of them.
  EXPECT_EQ(run.Go(FILTER_DELTA, {1, 2, 3}, 0xFFFFFFFF), (Bytes{0xFF, 0xFE, 0xFD}));
  EXPECT_EQ(run.Go(FILTER_DELTA, {1, 2, 3}, 0), (Bytes{0xFF, 0xFE, 0xFD}));  // memory as the last run left it
}

TEST(StandardFilters, BehindTheBlockFiltersSetTheOutputFirst) {
  // At 0x1E000 bytes and above RGB, AUDIO and DELTA only point the output
  // behind the block; UPCASE leaves the output as set up.
  for (uint32_t kind : {FILTER_RGB, FILTER_AUDIO, FILTER_DELTA, FILTER_UPCASE}) {
    NativeRun run;
    Bytes data(0x1E000, 0x11);
    run.Vm.AllocateMemory();
    std::memset(run.Vm.Memory + 0x1E000, 0x5A, 0x1E000);
    const Bytes out = run.Go(kind, data, 6, 0);
    ASSERT_EQ(out.size(), data.size()) << kind;
    if (kind == FILTER_UPCASE) {
      EXPECT_EQ(out[0], 0x11) << kind;
    } else {
      EXPECT_EQ(out[0], 0x5A) << kind;
    }
  }
}

TEST(StandardFilters, UpcaseExample) {
  NativeRun run;
  EXPECT_EQ(run.Go(FILTER_UPCASE, {0x68, 0x02, 0x69, 0x02, 0x02, 0x6A}), (Bytes{0x68, 0x49, 0x02, 0x6A}));
  EXPECT_EQ(VmRead32(run.Vm.Memory + PARAM_AREA_BASE + PARAM_OUTPUT_SIZE), 4u);
  EXPECT_EQ(VmRead32(run.Vm.Memory + PARAM_AREA_BASE + PARAM_OUTPUT_POS), 6u);
}

TEST(StandardFilters, UpcaseWithALoneEscapeAtTheEnd) {
  NativeRun run;
  run.Vm.AllocateMemory();
  // The byte behind the block is taken as the escaped letter; it is where
  // the output starts, so by then it holds the first output byte.
  const Bytes out = run.Go(FILTER_UPCASE, {0x61, 0x02, 0x62, 0x63}, 0, 0, 0, 2);
  EXPECT_EQ(out, (Bytes{0x61, 0x41}));
}

TEST(StandardFilters, RgbFirstRowUsesTheLeftNeighbourOnly) {
  NativeRun run;
  // Width 9 (R0 = 12): every byte of a 9-byte block lies in the first row.
  EXPECT_EQ(run.Go(FILTER_RGB, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 12, 0),
            (Bytes{0xFB, 0xFC, 0xF5, 0xF4, 0xF7, 0xE8, 0xEB, 0xF1, 0xD9}));
}

TEST(StandardFilters, RgbParametersOutsideTheImageAreRefused) {
  for (uint32_t r0 : {0u, 2u, 0x80000003u, 0xFFFFFFFFu}) {
    NativeRun run;
    run.Vm.AllocateMemory();
    std::memset(run.Vm.Memory, 0x33, 64);
    const Bytes out = run.Go(FILTER_RGB, Bytes(30, 1), r0, 0);
    EXPECT_EQ(out, Bytes(30, 0x33)) << r0;  // behind the block, untouched
  }
  NativeRun run;
  run.Vm.AllocateMemory();
  std::memset(run.Vm.Memory, 0x33, 64);
  EXPECT_EQ(run.Go(FILTER_RGB, Bytes(30, 1), 12, 3), Bytes(30, 0x33));
  // Tiny blocks with a valid width finish (the colour pass needs 3 bytes).
  for (uint32_t size = 0; size < 4; size++) run.Go(FILTER_RGB, Bytes(size, 1), 12, 2);
}

namespace {

// Packer side of RGB: colour differences against green, then per colour
// the difference between the predicted and the actual byte. Widths are
// multiples of 3, so the upper neighbours are of the same colour and
// already decoded when the filter reaches them.
Bytes EncodeRgb(const Bytes& image, uint32_t width, uint32_t red) {
  const uint32_t size = uint32_t(image.size());
  Bytes t = image;
  for (uint32_t i = red; i + 2 < size; i += 3) {
    t[i] = uint8_t(t[i] - t[i + 1]);
    t[i + 2] = uint8_t(t[i + 2] - t[i + 1]);
  }
  Bytes out;
  for (uint32_t c = 0; c < 3; c++) {
    int prev = 0;
    for (uint32_t i = c; i < size; i += 3) {
      int predicted = prev;
      if (int64_t(i) - int64_t(width) >= 3) {
        const int u = t[i - width], ul = t[i - width - 3];
        const int p = prev + u - ul;
        const int pa = std::abs(p - prev), pb = std::abs(p - u), pc = std::abs(p - ul);
        predicted = (pa <= pb && pa <= pc) ? prev : (pb <= pc ? u : ul);
      }
      out.push_back(uint8_t(predicted - t[i]));
      prev = t[i];
    }
  }
  return out;
}

// Packer side of AUDIO, following the decoder's predictor state.
Bytes EncodeAudio(const Bytes& sound, uint32_t channels) {
  const uint32_t size = uint32_t(sound.size());
  Bytes out;
  for (uint32_t c = 0; c < channels; c++) {
    uint32_t prevByte = 0;
    int prevDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    uint32_t dif[7] = {};
    uint32_t count = 0;
    for (uint32_t i = c; i < size; i += channels) {
      d3 = d2;
      d2 = prevDelta - d1;
      d1 = prevDelta;
      const uint32_t predicted =
          ((8 * prevByte + uint32_t(k1 * d1) + uint32_t(k2 * d2) + uint32_t(k3 * d3)) >> 3) & 0xFF;
      const uint8_t cur = uint8_t(predicted - sound[i]);
      out.push_back(cur);
      const uint32_t value = predicted - cur;
      prevDelta = int8_t(uint8_t(value - prevByte));
      prevByte = value;
      const int d = int8_t(cur) * 8;
      const int e[7] = {d, d - d1, d + d1, d - d2, d + d2, d - d3, d + d3};
      for (int j = 0; j < 7; j++) dif[j] += uint32_t(std::abs(e[j]));
      if ((count & 31) == 0) {
        int smallest = 0;
        for (int j = 1; j < 7; j++)
          if (dif[j] < dif[smallest]) smallest = j;
        for (auto& x : dif) x = 0;
        int* k[3] = {&k1, &k2, &k3};
        if (smallest > 0) {
          int& kk = *k[(smallest - 1) / 2];
          if (smallest % 2 == 1 && kk >= -16) kk--;
          if (smallest % 2 == 0 && kk < 16) kk++;
        }
      }
      count++;
    }
  }
  return out;
}

}  // namespace

TEST(StandardFilters, RgbDecodesWhatThePackerModelEncodes) {
  std::mt19937 random(11);
  const uint32_t width = 3 * 40;
  Bytes image(width * 30);
  // A smooth picture with noise, so that all three predictions get chosen.
  for (uint32_t i = 0; i < image.size(); i++) {
    const uint32_t x = (i % width) / 3, y = i / width, c = i % 3;
    image[i] = uint8_t(x * (c + 1) + y * 2 + (random() % 5));
  }
  for (uint32_t red = 0; red < 3; red++) {
    NativeRun run;
    EXPECT_EQ(run.Go(FILTER_RGB, EncodeRgb(image, width, red), width + 3, red), image) << red;
  }
}

TEST(StandardFilters, AudioDecodesWhatThePackerModelEncodes) {
  std::mt19937 random(5);
  for (uint32_t channels : {1u, 2u, 4u}) {
    Bytes sound(4000);
    for (uint32_t i = 0; i < sound.size(); i++) {
      const uint32_t t = i / channels;
      sound[i] = uint8_t(128 + 60 * std::sin(double(t) / (7.0 + channels)) + (random() % 3));
    }
    NativeRun run;
    EXPECT_EQ(run.Go(FILTER_AUDIO, EncodeAudio(sound, channels), channels), sound) << channels;
  }
}

TEST(StandardFilters, AudioFirstStepsFollowThePreviousByte) {
  // Source 10 10 10 on one channel: the weights are still 0 (the first
  // adaptation sees equal errors everywhere), so each byte is the previous
  // one minus 0x10.
  NativeRun run;
  EXPECT_EQ(run.Go(FILTER_AUDIO, {0x10, 0x10, 0x10}, 1), (Bytes{0xF0, 0xE0, 0xD0}));
}

TEST(StandardFilters, UnknownKindsDoNothing) {
  NativeRun run;
  EXPECT_EQ(run.Go(0, {1, 2, 3}), (Bytes{1, 2, 3}));
  EXPECT_EQ(run.Go(8, {1, 2, 3}), (Bytes{1, 2, 3}));
  EXPECT_EQ(run.Go(0xFFFFFFFF, {1, 2, 3}), (Bytes{1, 2, 3}));
}
