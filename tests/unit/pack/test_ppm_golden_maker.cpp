// Makes the known PPM streams of tests/data/ppm that test_ppm_golden.cpp
// (test_unpack) decodes: run by hand, with
//   test_pack --gtest_also_run_disabled_tests --gtest_filter='PpmGoldenMaker.*'
// only when the model or a corpus generator changed on purpose. It checks
// nothing itself; the decoder's test is the check.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pack/ppm_encoder.h"
#include "tests/unit/unpack/ppm_test_support.h"

TEST(PpmGoldenMaker, DISABLED_WriteStreams) {
  struct Golden {
    const char* Name;
    std::vector<uint8_t> Data;
    int Order;
    int MegaBytes;
    size_t Split;    // a second block without reset starts here (0: none)
    int SecondEscape;
  } streams[] = {
      {"text_o6_1m", SyntheticText(150000, 11), 6, 1, 0, 0},
      {"binary_o16_1m", BinaryCorpus(250000, 12), 16, 1, 0, 0},
      {"text_o64_1m", SyntheticText(120000, 13), 64, 1, 0, 0},
      {"noise_o2_1m", RandomBytes(60000, 14), 2, 1, 0, 0},
      {"text_o8_2m_two_blocks", SyntheticText(100000, 15), 8, 2, 60000, 0x11},
  };
  for (const Golden& g : streams) {
    PpmEncoder encoder;
    std::vector<uint8_t> out;
    encoder.StartBlock(true, g.Order, g.MegaBytes, 2, false, out);
    const size_t first = g.Split ? g.Split : g.Data.size();
    for (size_t i = 0; i < first; i++) ASSERT_TRUE(encoder.EncodeSymbol(g.Data[i], out));
    encoder.Coder.Flush(out);
    if (g.Split) {
      encoder.StartBlock(false, g.Order, g.MegaBytes, g.SecondEscape, false, out);
      for (size_t i = first; i < g.Data.size(); i++) ASSERT_TRUE(encoder.EncodeSymbol(g.Data[i], out));
      encoder.Coder.Flush(out);
    }
    const std::string path = std::string(OSTREL_TEST_DATA) + "/ppm/" + g.Name + ".ppm";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(out.data(), 1, out.size(), file);
    std::fclose(file);
    std::printf("%s: %zu bytes, %u restarts\n", g.Name, out.size(), encoder.Model.MemoryRestarts);
  }
}
