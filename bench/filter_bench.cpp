// What the packer's filters gain: packed size of each file without and with
// filters (x86 calls for executables, channel delta for fixed-width
// records), and the decoder's speed on both streams, as a Markdown table.
//
//   bench/filter_bench [--level fast|normal|best] FILE...
//     (no FILE: the executables /usr/bin/bash, /usr/bin/ls, /usr/bin/cmake
//      where present, and 4 MB of generated 16-bit stereo sound)
//
// Built with the native tree: cmake --build build/native --target filter_bench.
// Decoding runs the module's Unpacker over a temporary file into memory;
// the figure is the best of three runs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "report/front_end.h"
#include "archive/archive_file.h"
#include "pack/filter_programs.h"
#include "pack/lz_encoder.h"
#include "unpack/unpack_stream.h"
#include "unpack/unpacker.h"

namespace {

using Bytes = std::vector<uint8_t>;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Builds interleaved 16-bit stereo, four bytes per step of t, as input for the channel delta
// filter. The seed is fixed, so the noise repeats from run to run and tables stay comparable.
Bytes Sound(size_t bytes) {
  std::mt19937 random(1);
  Bytes v;
  for (size_t t = 0; v.size() < bytes; t++) {
    for (int c = 0; c < 2; c++) {
      // Each channel has its own pitch, so a sample lies close to the previous one of its own
      // channel but not to its neighbour in the byte stream.
      const double x = double(t) * (c ? 0.0071 : 0.0113);
      // The sum stays within about -15048 to 15047, so it fits a signed 16-bit sample without
      // clipping.
      const int s = int(12000 * std::sin(x) + 3000 * std::sin(x * 3.7) + int(random() % 96) - 48);
      // Low byte first: -2 becomes 0xFE 0xFF.
      v.push_back(uint8_t(s));
      v.push_back(uint8_t(s >> 8));
    }
  }
  // The loop adds four bytes at a time and can overshoot by up to three; a request for 10 bytes
  // makes 12 and is cut back here.
  v.resize(bytes);
  return v;
}

// Each call has its own encoder, so the runs with and without filters share no history or
// statistics. records may be null when the count is not wanted.
Bytes Pack(const Bytes& data, LzLevel level, bool filters, uint64_t* records) {
  LzEncoder encoder(level);
  encoder.SetFilters(filters);
  VectorByteSink sink;
  encoder.EncodeEntry(data.data(), data.size(), false, sink);
  if (records) *records = encoder.Stats().FilterRecords;
  return sink.Bytes;
}

// Decodes packed into memory; returns seconds, or -1 when the output differs.
double Decode(const Bytes& packed, const Bytes& original) {
  char path[] = "/tmp/ostrel-filter-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return -1;
  if (write(fd, packed.data(), packed.size()) != ssize_t(packed.size())) return -1;
  close(fd);
  double best = 1e9;
  // The spare byte keeps the buffer from being empty for an empty input and leaves room for an
  // excess byte, which the length check below would notice.
  Bytes target(original.size() + 1);
  // Archive, stream and decoder are made anew each round, so every round starts at the beginning
  // of the file with no earlier window contents. The clock starts only after this setup.
  for (int round = 0; round < 3; round++) {
    ArchiveFile archive;
    if (!archive.Open(path, nullptr)) return -1;
    UnpackStream stream;
    stream.PackedLeft = int64_t(packed.size());
    stream.ShowProgress = false;
    stream.AttachFiles(&archive, nullptr);
    stream.AttachMemoryTarget(target.data(), uint32_t(target.size()));
    Unpacker decoder(&stream);
    decoder.AttachWindow();
    decoder.ExpectedSize = int64_t(original.size());
    const auto start = std::chrono::steady_clock::now();
    decoder.Decompress(LzEncoder::UNPACK_VERSION, false);
    best = std::min(best, Seconds(start));
    const size_t got = size_t(stream.MemoryTargetPos - target.data());
    // The length is compared first, so memcmp runs only when both buffers hold got bytes. The -1
    // is below any real time and ends the rounds.
    if (got != original.size() || std::memcmp(target.data(), original.data(), got) != 0) best = -1;
    archive.Close();
    if (best < 0) break;
  }
  unlink(path);
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  LzLevel level = LzLevel::Normal;
  const char* levelName = "normal";
  std::vector<std::pair<std::string, Bytes>> inputs;
  for (int i = 1; i < argc; i++) {
    // Packing starts after this loop, so the option applies to every file wherever it stands. As
    // the last argument, with no value after it, it is taken as a file name.
    if (std::strcmp(argv[i], "--level") == 0 && i + 1 < argc) {
      levelName = argv[++i];
      level = std::strcmp(levelName, "fast") == 0 ? LzLevel::Fast
              : std::strcmp(levelName, "best") == 0 ? LzLevel::Best : LzLevel::Normal;
      continue;
    }
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 2;
    }
    inputs.emplace_back(argv[i], Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  if (inputs.empty()) {
    for (const char* name : {"/usr/bin/bash", "/usr/bin/ls", "/usr/bin/cmake"}) {
      // A default file that cannot be opened is skipped, whereas one named by the user ends the
      // run.
      std::ifstream in(name, std::ios::binary);
      if (in) inputs.emplace_back(name, Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    inputs.emplace_back("(16-bit stereo sound, generated)", Sound(4 << 20));
  }

  std::printf("Level %s.\n\n", levelName);
  std::printf("| file | size | packed without filters | packed with filters | gain | filter records | decode without | decode with |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
  // Summing bytes weights the total gain by size; it is not the mean of the rows' percentages.
  uint64_t totalPlain = 0, totalFiltered = 0;
  for (const auto& input : inputs) {
    const Bytes& data = input.second;
    uint64_t records = 0;
    const Bytes plain = Pack(data, level, false, nullptr);
    const Bytes filtered = Pack(data, level, true, &records);
    totalPlain += plain.size();
    totalFiltered += filtered.size();
    char speed[2][64];
    const Bytes* streams[2] = {&plain, &filtered};
    for (int k = 0; k < 2; k++) {
      // Speed counts unpacked bytes for both streams, which keeps the two columns comparable:
      // 4194304 bytes in 0.02 s print as 210 MB/s.
      const double seconds = Decode(*streams[k], data);
      if (seconds < 0)
        std::snprintf(speed[k], sizeof speed[k], "MISMATCH");
      else
        std::snprintf(speed[k], sizeof speed[k], "%.0f MB/s", double(data.size()) / seconds / 1e6);
    }
    // Gain is relative to the unfiltered stream: 1000 bytes down to 900 is 10.0%, and a filtered
    // stream that grew shows a negative figure.
    std::printf("| %s | %zu | %zu | %zu | %.1f%% | %llu | %s | %s |\n", input.first.c_str(), data.size(),
                plain.size(), filtered.size(), 100.0 * (1.0 - double(filtered.size()) / double(plain.size())),
                static_cast<unsigned long long>(records), speed[0], speed[1]);
  }
  std::printf("| **total** | | %llu | %llu | %.1f%% | | | |\n", static_cast<unsigned long long>(totalPlain),
              static_cast<unsigned long long>(totalFiltered),
              100.0 * (1.0 - double(totalFiltered) / double(totalPlain)));
  return 0;
}
