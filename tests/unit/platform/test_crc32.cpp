// Guards the CRC-32: the known check value, the header check, and that the
// table way and the folding way agree for every length and alignment around
// the folding's lane sizes, from any running value.
#include <gtest/gtest.h>

#include <vector>

#include "platform/cpu_features.h"
#include "platform/crc32.h"

namespace {

uint32_t BitwiseCrc(uint32_t crc, const uint8_t* p, size_t size) {
  for (size_t i = 0; i < size; i++) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; bit++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

TEST(Crc32Test, CheckValueAndHeaderCheck) {
  for (Crc32Implementation way : {CRC32_SLICING, CRC32_FOLDING}) {
    if (way == CRC32_FOLDING && !GetCpuFeatures().Clmul) continue;
    SetCrc32Implementation(way);
    EXPECT_EQ(~Crc32Update(0xFFFFFFFFu, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(HeaderCheck("123456789", 9), 0x3926);
  }
  SetCrc32Implementation(CRC32_BEST);
}

TEST(Crc32Test, EveryWayAgreesWithTheBitwiseDefinition) {
  std::vector<uint8_t> data(5000);
  uint32_t seed = 12345;
  for (uint8_t& byte : data) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 24);
  }
  const Crc32Implementation ways[] = {CRC32_SLICING, CRC32_FOLDING};
  for (Crc32Implementation way : ways) {
    if (way == CRC32_FOLDING && !GetCpuFeatures().Clmul) continue;
    SetCrc32Implementation(way);
    for (size_t offset : {0u, 1u, 7u}) {
      for (size_t size = 0; size < 300; size++) {
        const uint32_t start = static_cast<uint32_t>(size * 2654435761u);
        ASSERT_EQ(Crc32Update(start, data.data() + offset, size), BitwiseCrc(start, data.data() + offset, size))
            << "way " << way << " offset " << offset << " size " << size;
      }
      ASSERT_EQ(Crc32Update(0xFFFFFFFFu, data.data() + offset, 4000),
                BitwiseCrc(0xFFFFFFFFu, data.data() + offset, 4000));
    }
  }
  SetCrc32Implementation(CRC32_BEST);
}

}  // namespace
