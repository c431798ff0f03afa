// LZ encoder and decoder speed and ratio per level, as a Markdown table.
//
//   bench/lz_bench FILE...     (no FILE: 8 MB of generated mixed data)
//
// Built with the native tree: cmake --build build/native --target lz_bench.
// Decoding runs the module's Unpacker over a temporary file into memory,
// the way an extraction with a memory target does; each figure is the best
// of three runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "report/front_end.h"
#include "archive/archive_file.h"
#include "pack/lz_encoder.h"
#include "unpack/unpack_stream.h"
#include "unpack/unpacker.h"

namespace {

// The steady clock never runs backwards, so a change to the system time during a run cannot
// distort a figure.
double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Appends blocks of 2000 steps, each block of one randomly drawn kind: words, mostly zeros, random
// bytes or slowly counting records. The fixed seed gives the same bytes on every run, which keeps
// results comparable.
std::vector<uint8_t> Generated(size_t n) {
  std::mt19937 random(1);
  static const char* words[] = {"the ", "window ", "of ", "packed ", "data ", "moves ", "forward, ",
                                "and ", "every ", "match ", "refers ", "back\n", "into ", "it. "};
  std::vector<uint8_t> v;
  while (v.size() < n) {
    const uint32_t kind = random() % 4;
    for (int i = 0; i < 2000; i++) {
      if (kind == 0) {
        const std::string word = words[random() % 14];
        v.insert(v.end(), word.begin(), word.end());
      }
      // The second draw happens only when the first is divisible by 7, so about six bytes in seven
      // are zero.
      if (kind == 1) v.push_back(uint8_t(random() % 7 ? 0 : random()));
      if (kind == 2) v.push_back(uint8_t(random()));
      if (kind == 3) {
        // Four successive records share one value: at sizes 1600, 1604, 1608 and 1612 x is 100,
        // and each appends 100, 0, 0, 0.
        const uint32_t x = uint32_t(v.size()) / 16;
        v.push_back(uint8_t(x)), v.push_back(uint8_t(x >> 8)), v.push_back(0), v.push_back(0);
      }
    }
  }
  // The size is tested only between blocks, so the last one can overshoot n.
  v.resize(n);
  return v;
}

// Decodes packed into out through a temporary file; false on a mismatch.
bool Decode(const std::vector<uint8_t>& packed, std::vector<uint8_t>& out, const std::string& path) {
  // Mode "wb" truncates, so nothing remains of a longer stream from an earlier call.
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(packed.data(), 1, packed.size(), f);
  std::fclose(f);
  ArchiveFile archive;
  if (!archive.Open(path.c_str(), nullptr)) return false;
  UnpackStream stream;
  stream.ShowProgress = false;
  stream.PackedLeft = int64_t(packed.size());
  stream.AttachFiles(&archive, nullptr);
  stream.AttachMemoryTarget(out.data(), uint32_t(out.size()));
  Unpacker decoder(&stream);
  decoder.AttachWindow();
  decoder.ExpectedSize = int64_t(out.size());
  decoder.Decompress(29, false);
  // Compares only the byte count; the caller compares the contents.
  const bool whole = stream.TotalUnpacked == out.size();
  archive.Close();
  return whole;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;
  for (int i = 1; i < argc; i++) {
    std::ifstream file(argv[i], std::ios::binary);
    // The empty braces make a default iterator, which marks the end of the stream.
    inputs.emplace_back(argv[i], std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), {}));
  }
  // 8 << 20 is 8388608 bytes, printed as 8.4 because the table counts in units of 1e6.
  if (inputs.empty()) inputs.emplace_back("generated mixed", Generated(8 << 20));
  char pattern[] = "/tmp/ostrel-lz-bench-XXXXXX";
  // Creates the file and fills in the X characters of pattern; the descriptor is not needed, since
  // Decode opens the file by name.
  const int fd = mkstemp(pattern);
  if (fd >= 0) close(fd);
  const std::string path = pattern;

  std::printf("| input | MB | level | packed %% | encode MB/s | decode MB/s |\n|---|---|---|---|---|---|\n");
  // Indexed by the same number that is cast to LzLevel, so the order must match that enum.
  const char* names[] = {"fast", "normal", "best"};
  for (const auto& input : inputs) {
    const std::vector<uint8_t>& data = input.second;
    const double mb = double(data.size()) / 1e6;
    for (int level = 0; level < 3; level++) {
      double encode = 1e9, decode = 1e9;
      std::vector<uint8_t> packed;
      for (int run = 0; run < 3; run++) {
        LzEncoder encoder(static_cast<LzLevel>(level));
        VectorByteSink sink;
        const auto start = std::chrono::steady_clock::now();
        encoder.EncodeEntry(data.data(), data.size(), false, sink);
        encode = std::min(encode, Seconds(start));
        // Must come before the break below, or the last level would leave packed empty.
        packed.swap(sink.Bytes);
        if (level == 2) break;  // slow enough to measure once
      }
      std::vector<uint8_t> out(data.size());
      for (int run = 0; run < 3; run++) {
        const auto start = std::chrono::steady_clock::now();
        if (!Decode(packed, out, path) || out != data) {
          std::fprintf(stderr, "%s: level %s does not decode back\n", input.first.c_str(), names[level]);
          return 1;
        }
        // The time covers writing the temporary file and comparing the output as well as decoding.
        decode = std::min(decode, Seconds(start));
      }
      std::printf("| %s | %.1f | %s | %.1f | %.1f | %.1f |\n", input.first.c_str(), mb, names[level],
                  100.0 * double(packed.size()) / double(data.size()), mb / encode, mb / decode);
    }
  }
  std::remove(path.c_str());
  return 0;
}
