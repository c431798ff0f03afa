// Prints what the module's LZ decoder makes of one input, for comparing two
// builds of the decoder byte for byte (bench/decode_diff.sh):
//
//   bench/decode_digest FILE
//
// FILE has the layout of the LZ decoder's fuzz inputs (fuzz/corpus/
// lz_decoder): byte 0 picks the unpack version (bit 0: 36, else 29) and
// whether a solid second entry follows (bit 1); bytes 1-2 the unpacked size
// claimed for each entry in units of 61 bytes; bytes 3-4 where the first
// entry's packed data ends; the rest is packed data. One line per entry:
// the bytes handed to the stream, the CRC32 of those that landed, the
// decoder's own count and whether the filter work ran out.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "archive/archive_file.h"
#include "platform/crc32.h"
#include "unpack/unpack_stream.h"
#include "unpack/unpacker.h"

namespace {

void DecodeEntry(Unpacker& decoder, UnpackStream& stream, const std::string& path, const uint8_t* packed,
                 size_t size, int64_t expected, int version, bool solid) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::exit(2);
  if (size > 0) std::fwrite(packed, 1, size, file);
  std::fclose(file);
  ArchiveFile archive;
  if (!archive.Open(path.c_str(), nullptr)) std::exit(2);
  stream.TotalPacked = 0;
  stream.TotalUnpacked = 0;
  stream.OutputCrc = 0xFFFFFFFFu;
  stream.PackedLeft = int64_t(size);
  stream.ShowProgress = false;
  stream.Archive = nullptr;
  stream.AttachFiles(&archive, nullptr);
  std::vector<uint8_t> target(static_cast<size_t>(expected));
  stream.AttachMemoryTarget(target.data(), uint32_t(target.size()));
  decoder.ExpectedSize = expected;
  decoder.Decompress(version, solid);
  const size_t landed = size_t(stream.MemoryTargetPos - target.data());
  std::printf("entry %s: handed %" PRIu64 ", landed %zu crc %08x, written %" PRId64 ", work spent %d\n",
              solid ? "solid" : "first", stream.TotalUnpacked, landed,
              Crc32Update(0xFFFFFFFFu, target.data(), landed) ^ 0xFFFFFFFFu, decoder.WrittenSize,
              decoder.FilterWorkSpent() ? 1 : 0);
  std::fflush(stdout);
  stream.Archive = nullptr;
  archive.Close();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: decode_digest FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() < 5) return 0;
  const int version = (data[0] & 1) ? 36 : 29;
  const bool second = (data[0] & 2) != 0;
  const int64_t expected = int64_t((uint32_t(data[1]) | (uint32_t(data[2]) << 8)) * 61u);
  size_t split = uint32_t(data[3]) | (uint32_t(data[4]) << 8);
  const size_t packedSize = data.size() - 5;
  if (!second || split > packedSize) split = packedSize;

  char pattern[] = "/tmp/ostrel-digest-XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) return 2;
  close(fd);
  UnpackStream stream;
  Unpacker decoder(&stream);
  decoder.AttachWindow();
  DecodeEntry(decoder, stream, pattern, data.data() + 5, split, expected, version, false);
  if (second) DecodeEntry(decoder, stream, pattern, data.data() + 5 + split, packedSize - split, expected, version, true);
  unlink(pattern);
  return 0;
}
