// Test helpers for the PPM model: a byte feed that stands in for the
// Unpacker's input (a bit reader buffer refilled the way RefillInput does),
// a model decoder over it, and deterministic corpora of the three kinds the
// model must handle (prose, source code, binary data).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "unpack/bit_reader.h"
#include "unpack/context_model.h"

// Packed bytes fed through a BitReader buffer: the first refill loads as
// much as fits, later ones move the unread rest to the front once more than
// half the buffer is used, as the Unpacker does. Reading past the data gives
// the zeros the buffer starts with.
class PpmByteFeed {
 public:
  explicit PpmByteFeed(const std::vector<uint8_t>& packed) : Packed(packed) { Refill(this); }

  static bool Refill(void* self) {
    PpmByteFeed& f = *static_cast<PpmByteFeed*>(self);
    BitReader& in = f.Input;
    const int32_t kept = f.End - in.BytePos;
    if (kept < 0) return false;
    if (in.BytePos > 0x4000) {
      std::memmove(in.Buffer, in.Buffer + in.BytePos, size_t(kept));
      std::memset(in.Buffer + kept, 0, size_t(BIT_READER_BUFFER_SIZE - kept));
      in.BytePos = 0;
      f.End = kept;
    }
    size_t n = size_t(BIT_READER_BUFFER_SIZE - f.End);
    if (n > f.Packed.size() - f.Next) n = f.Packed.size() - f.Next;
    if (n > 0) std::memcpy(in.Buffer + f.End, f.Packed.data() + f.Next, n);
    f.Next += n;
    f.End += int32_t(n);
    return true;
  }

  void Attach(ContextModel& model) { model.AttachInput(&Input, &PpmByteFeed::Refill, this); }
  // Packed bytes consumed so far.
  size_t Consumed() const { return Next - size_t(End - Input.BytePos); }

  BitReader Input;

 private:
  const std::vector<uint8_t>& Packed;
  size_t Next = 0;
  int32_t End = 0;
};

// Decodes count bytes of one block that starts at the feed's position;
// stops early at the first -1 (which then ends the result).
inline std::vector<int> DecodePpmBlock(ContextModel& model, PpmByteFeed& feed, size_t count, int& escapeByte,
                                       bool& started) {
  feed.Attach(model);
  started = model.StartBlock(escapeByte);
  std::vector<int> result;
  if (!started) return result;
  result.reserve(count);
  for (size_t i = 0; i < count; i++) {
    const int c = model.NextByte();
    result.push_back(c);
    if (c < 0) break;
  }
  return result;
}

// ---- Corpora ----
//
// The streams in tests/data/ppm were made from these generators (see
// test_ppm_golden.cpp): a generator that changes its output means making
// those streams anew.

class TestRandom {
 public:
  explicit TestRandom(uint64_t seed) : State(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t Next() {
    State ^= State << 13;
    State ^= State >> 7;
    State ^= State << 17;
    return uint32_t(State >> 16);
  }
  uint32_t Below(uint32_t n) { return Next() % n; }

 private:
  uint64_t State;
};

// Prose: sentences of words drawn with a skewed distribution from a fixed
// vocabulary, with punctuation, capitals and paragraphs.
inline std::vector<uint8_t> SyntheticText(size_t size, uint64_t seed) {
  TestRandom r(seed);
  std::vector<std::string> words;
  const char* syllables[] = {"an", "ber", "co", "de", "el", "fra", "gi", "ho", "in", "ja", "ka", "lo",
                             "men", "no", "or", "pre", "qu", "ri", "st", "tu", "un", "ve", "wa", "xy",
                             "ze", "th", "sh", "ing", "tion", "er", "ly", "ed"};
  TestRandom w(7);
  for (int i = 0; i < 3000; i++) {
    std::string word;
    const int n = 1 + int(w.Below(3)) + (w.Below(4) == 0 ? 1 : 0);
    for (int k = 0; k < n; k++) word += syllables[w.Below(32)];
    words.push_back(word);
  }
  std::vector<uint8_t> out;
  out.reserve(size);
  bool sentenceStart = true;
  while (out.size() < size) {
    // Skewed: small indices far more often.
    const uint32_t a = r.Below(3000), b = r.Below(3000);
    std::string word = words[(a * b) / 3000];
    if (sentenceStart) word[0] = char(word[0] - 32);
    sentenceStart = false;
    for (char ch : word) out.push_back(uint8_t(ch));
    const uint32_t p = r.Below(100);
    if (p < 8) {
      out.push_back('.');
      sentenceStart = true;
      if (r.Below(6) == 0) {
        out.push_back('\n');
        out.push_back('\n');
        continue;
      }
    } else if (p < 14) {
      out.push_back(',');
    }
    out.push_back(' ');
  }
  out.resize(size);
  return out;
}

// Source code: this project's own sources, concatenated (repeated if need
// be); synthetic text when the tree is not at hand.
inline std::vector<uint8_t> SourceCorpus(size_t size) {
  static const char* files[] = {"unpack/context_model.cpp", "unpack/unit_allocator.cpp", "unpack/lz_decoder.cpp",
                                "unpack/context_model.h",   "pack/lz_encoder.cpp",       "pack/archive_writer.cpp",
                                "pack/ppm_encoder.cpp",     "unpack/unpack_stream.cpp",  "archive/archive_file.cpp"};
  std::vector<uint8_t> all;
  for (const char* f : files) {
    std::ifstream in(std::string(OSTREL_TEST_DATA) + "/../../" + f, std::ios::binary);
    all.insert(all.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (all.size() < 1024) return SyntheticText(size, 99);
  std::vector<uint8_t> out;
  out.reserve(size);
  while (out.size() < size) out.insert(out.end(), all.begin(), all.end());
  out.resize(size);
  return out;
}

// Binary: records with counters and small integers, machine-code-like byte
// patterns, zero runs, noise, and blocks repeated from far back.
inline std::vector<uint8_t> BinaryCorpus(size_t size, uint64_t seed) {
  TestRandom r(seed);
  std::vector<uint8_t> out;
  out.reserve(size + 4096);
  uint32_t counter = 0x1000;
  while (out.size() < size) {
    switch (r.Below(6)) {
      case 0:  // a table of little-endian records
        for (int i = 0, n = 16 + int(r.Below(64)); i < n; i++) {
          counter += 1 + r.Below(16);
          for (int k = 0; k < 4; k++) out.push_back(uint8_t(counter >> (8 * k)));
          out.push_back(uint8_t(r.Below(4)));
          out.push_back(0);
        }
        break;
      case 1:  // opcode-like bytes with small operands
        for (int i = 0, n = 32 + int(r.Below(256)); i < n; i++) {
          static const uint8_t ops[] = {0x8B, 0x89, 0xE8, 0x83, 0xC3, 0x55, 0x48, 0x0F, 0x74, 0xFF};
          out.push_back(ops[r.Below(10)]);
          if (r.Below(2)) out.push_back(uint8_t(r.Below(32) * 4));
        }
        break;
      case 2:  // zeros
        out.insert(out.end(), 16 + r.Below(600), 0);
        break;
      case 3:  // noise
        for (int i = 0, n = 16 + int(r.Below(200)); i < n; i++) out.push_back(uint8_t(r.Next()));
        break;
      default:  // a repeat of earlier data
        if (out.size() > 1024) {
          const size_t length = 32 + r.Below(700);
          const size_t from = r.Below(uint32_t(out.size() - length));
          for (size_t i = 0; i < length; i++) out.push_back(out[from + i]);
        }
        break;
    }
  }
  out.resize(size);
  return out;
}

inline std::vector<uint8_t> RandomBytes(size_t size, uint64_t seed) {
  TestRandom r(seed);
  std::vector<uint8_t> out(size);
  for (auto& b : out) b = uint8_t(r.Next());
  return out;
}
