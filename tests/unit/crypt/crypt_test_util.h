// Helpers shared by the cryptography tests: the known-answer files, hex
// text, a plain reference SHA-1 written for the tests, and a fixture that
// runs a test once per block-routine variant.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "crypt/aes_decryptor.h"
#include "crypt/sha1.h"

namespace crypt_test {

using Bytes = std::vector<uint8_t>;

inline Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline std::string ToHex(const uint8_t* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; i++) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}
inline std::string ToHex(const Bytes& data) { return ToHex(data.data(), data.size()); }

// The tab-separated rows of a known-answer file in tests/data; lines that
// start with '#' are comments.
inline std::vector<std::vector<std::string>> ReadVectorFile(const char* name) {
  std::vector<std::vector<std::string>> rows;
  const std::string path = std::string(OSTREL_TEST_DATA) + "/" + name;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return rows;
  }
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) text.append(chunk, n);
  std::fclose(file);

  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    size_t f = 0;
    while (true) {
      const size_t tab = line.find('\t', f);
      fields.push_back(line.substr(f, tab == std::string::npos ? std::string::npos : tab - f));
      if (tab == std::string::npos) break;
      f = tab + 1;
    }
    rows.push_back(fields);
  }
  return rows;
}

// Digest words as the 20 bytes of the standard notation (each word
// big-endian).
inline std::string DigestHex(const uint32_t digest[5]) {
  uint8_t bytes[20];
  for (int k = 0; k < 5; k++) {
    for (int b = 0; b < 4; b++) bytes[4 * k + b] = uint8_t(digest[k] >> (24 - 8 * b));
  }
  return ToHex(bytes, 20);
}

// A deliberately plain SHA-1 (FIPS 180-4, 80-word schedule, no tricks) to
// check the module's transforms against. ReferenceBlock also reports
// W[64..79], the words the in-place mode leaves behind.
struct ReferenceSha1 {
  uint32_t H[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  uint64_t Length = 0;
  uint8_t Pending[64];
  size_t PendingSize = 0;

  static uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

  static void Block(uint32_t h[5], const uint8_t* block, uint32_t lastWords[16]) {
    uint32_t w[80];
    for (int t = 0; t < 16; t++) {
      w[t] = (uint32_t(block[4 * t]) << 24) | (uint32_t(block[4 * t + 1]) << 16) |
             (uint32_t(block[4 * t + 2]) << 8) | block[4 * t + 3];
    }
    for (int t = 16; t < 80; t++) w[t] = Rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; t++) {
      uint32_t f, k;
      if (t < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999u;
      } else if (t < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1u;
      } else if (t < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDCu;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6u;
      }
      const uint32_t temp = Rol(a, 5) + f + e + k + w[t];
      e = d;
      d = c;
      c = Rol(b, 30);
      b = a;
      a = temp;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    if (lastWords != nullptr) std::memcpy(lastWords, w + 64, 64);
  }

  // The 64 bytes the in-place mode leaves in a block: W[64 + k] at 4k,
  // little-endian.
  static Bytes InPlaceImage(const uint8_t* block) {
    uint32_t h[5] = {0, 0, 0, 0, 0};
    uint32_t words[16];
    Block(h, block, words);
    Bytes out(64);
    for (int k = 0; k < 16; k++) {
      for (int b = 0; b < 4; b++) out[4 * k + b] = uint8_t(words[k] >> (8 * b));
    }
    return out;
  }

  void Update(const uint8_t* data, size_t size) {
    Length += size;
    for (size_t i = 0; i < size; i++) {
      Pending[PendingSize++] = data[i];
      if (PendingSize == 64) {
        Block(H, Pending, nullptr);
        PendingSize = 0;
      }
    }
  }

  void Final(uint32_t digest[5]) {
    const uint64_t bits = Length * 8;
    const uint8_t one = 0x80, zero = 0;
    Update(&one, 1);
    while (PendingSize != 56) Update(&zero, 1);
    uint8_t count[8];
    for (int i = 0; i < 8; i++) count[i] = uint8_t(bits >> (56 - 8 * i));
    Update(count, 8);
    std::memcpy(digest, H, 20);
  }
};

inline std::string ReferenceDigestHex(const Bytes& data) {
  ReferenceSha1 ref;
  ref.Update(data.data(), data.size());
  uint32_t digest[5];
  ref.Final(digest);
  return DigestHex(digest);
}

// Deterministic filler bytes for tests (a small LCG, so runs repeat).
inline Bytes Pattern(size_t size, uint32_t seed) {
  Bytes out(size);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; i++) {
    x = x * 1103515245u + 12345u;
    out[i] = uint8_t(x >> 16);
  }
  return out;
}

// Runs a test once with the portable SHA-1 transform and once with the
// instruction one (skipped where the processor lacks it), and puts the
// automatic choice back afterwards.
class Sha1Variants : public ::testing::TestWithParam<Sha1Implementation> {
 protected:
  void SetUp() override {
    if (!SetSha1Implementation(GetParam())) GTEST_SKIP() << "no SHA instructions here";
  }
  void TearDown() override { SetSha1Implementation(SHA1_IMPL_AUTO); }
};

class AesVariants : public ::testing::TestWithParam<AesImplementation> {
 protected:
  void SetUp() override {
    if (!SetAesImplementation(GetParam())) GTEST_SKIP() << "no AES instructions here";
  }
  void TearDown() override { SetAesImplementation(AES_IMPL_AUTO); }
};

inline std::string Sha1VariantName(const ::testing::TestParamInfo<Sha1Implementation>& info) {
  return info.param == SHA1_IMPL_HARDWARE ? "Hardware" : "Portable";
}
inline std::string AesVariantName(const ::testing::TestParamInfo<AesImplementation>& info) {
  return info.param == AES_IMPL_HARDWARE ? "Hardware" : "Portable";
}

}  // namespace crypt_test
