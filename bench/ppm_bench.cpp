// PPM benchmark: packs a corpus the way "ostrel-pack --method ppmd" does and
// times the module's decoder, the Unpacker itself, on the result (and on a
// stream of the plain model without copies: what another PPMd coder of the
// same order and memory makes, so that sizes compare like with like).
//
//   ppm_bench CORPUS ORDER MEGABYTES [REPEATS]
//
// Prints one Markdown table row per stream: the packed size, bits per byte,
// the decoding time and throughput (the best of REPEATS runs) and the time
// the packer took. The packed stream is read from a file through the
// module's UnpackStream into a memory target, as an extraction does apart
// from the output file; every decode is checked against the corpus.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "pack/ppm_encoder.h"
#include "unpack/unpack_stream.h"
#include "unpack/unpacker.h"

namespace {

// Decodes one entry of packed (in file path) into output; false when the
// output is not the corpus.
bool DecodeEntry(const std::string& path, size_t packedSize, std::vector<uint8_t>& output) {
  UnpackStream stream;
  ArchiveFile archive;
  if (!archive.Open(path.c_str(), nullptr)) return false;
  stream.ResetCounters();
  stream.PackedLeft = int64_t(packedSize);
  stream.ShowProgress = false;
  stream.NoOutputCrc = true;
  stream.AttachFiles(&archive, nullptr);
  stream.AttachMemoryTarget(output.data(), uint32_t(output.size()));
  Unpacker unpacker(&stream);
  unpacker.AttachWindow();
  unpacker.ExpectedSize = int64_t(output.size());
  unpacker.Decompress(29, false);
  archive.Close();
  return size_t(stream.MemoryTargetPos - output.data()) == output.size();
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: ppm_bench CORPUS ORDER MEGABYTES [REPEATS]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> corpus((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (corpus.empty()) {
    std::fprintf(stderr, "ppm_bench: cannot read %s\n", argv[1]);
    return 6;
  }
  const int order = std::atoi(argv[2]);
  const int megabytes = std::atoi(argv[3]);
  const int repeats = argc > 4 ? std::atoi(argv[4]) : 3;

  struct Variant {
    const char* Name;
    bool Matches;
  } variants[] = {{"plain model", false}, {"as packed (copies)", true}};
  for (const Variant& v : variants) {
    PpmSettings settings;
    settings.Order = order;
    settings.MegaBytes = megabytes;
    settings.Matches = v.Matches;
    PpmEntryEncoder encoder(settings);
    std::vector<uint8_t> packed;
    const auto t0 = std::chrono::steady_clock::now();
    encoder.StartEntry(corpus.size(), false);
    encoder.Encode(corpus.data(), corpus.size(), packed);
    encoder.FinishEntry(packed);
    const double encodeSeconds = Seconds(t0);

    const std::string path = "/tmp/ostrel-ppm-bench-" + std::to_string(getpid()) + ".bin";
    {
      std::ofstream file(path, std::ios::binary);
      file.write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
    }
    std::vector<uint8_t> output(corpus.size());
    double best = 1e30;
    for (int r = 0; r < repeats; r++) {
      const auto t1 = std::chrono::steady_clock::now();
      const bool ok = DecodeEntry(path, packed.size(), output);
      const double s = Seconds(t1);
      if (!ok || output != corpus) {
        std::fprintf(stderr, "ppm_bench: decoding %s failed\n", v.Name);
        return 3;
      }
      if (s < best) best = s;
    }
    std::remove(path.c_str());
    std::printf("| ours, %s | o%d %d MB | %zu | %.3f | %.3f s | %.1f MB/s | %.2f s |\n", v.Name, order, megabytes,
                packed.size(), packed.size() * 8.0 / corpus.size(), best, corpus.size() / best / 1e6,
                encodeSeconds);
  }
  return 0;
}
