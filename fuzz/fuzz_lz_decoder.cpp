// The LZ decoder over arbitrary bytes taken as the packed data of entries.
//
// Input layout: byte 0 picks the unpack version (29 or 36) and whether a
// second entry follows as a solid continuation; bytes 1-2 give the unpacked
// size claimed for each entry (in units of 61 bytes, so that small and
// window-sized outputs both occur); bytes 3-4 where the first entry's packed
// data ends. The rest is packed data. A run must neither crash nor read or
// write outside its buffers (the sanitizers watch), and no entry may hand
// the stream bytes it has not counted. Past the entry's unpacked size only
// filter output goes on, written whole (the entry's CRC then fails); plain
// window bytes stop at the size, which the unit tests pin exactly.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "archive/archive_file.h"
#include "fuzz/support/fuzz_front_end.h"
#include "unpack/unpack_stream.h"
#include "unpack/unpacker.h"

namespace {

const std::string& PackedPath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/ostrel-fuzz-lz-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    return std::string(pattern);
  }();
  return path;
}

// Decodes one entry from packed[0..size) and checks the output limit.
void DecodeEntry(Unpacker& decoder, UnpackStream& stream, const uint8_t* packed, size_t size,
                 int64_t expected, int version, bool solid) {
  FILE* file = std::fopen(PackedPath().c_str(), "wb");
  if (file == nullptr) return;
  if (size > 0) std::fwrite(packed, 1, size, file);
  std::fclose(file);
  ArchiveFile archive;
  if (!archive.Open(PackedPath().c_str(), nullptr)) return;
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
  if (stream.TotalUnpacked > uint64_t(decoder.WrittenSize)) {
    std::fprintf(stderr, "handed %llu bytes of an entry of %lld, counted %lld\n",
                 static_cast<unsigned long long>(stream.TotalUnpacked), static_cast<long long>(expected),
                 static_cast<long long>(decoder.WrittenSize));
    std::abort();
  }
  stream.Archive = nullptr;
  archive.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const int version = (data[0] & 1) ? 36 : 29;
  const bool second = (data[0] & 2) != 0;
  const int64_t expected = int64_t((uint32_t(data[1]) | (uint32_t(data[2]) << 8)) * 61u);
  size_t split = uint32_t(data[3]) | (uint32_t(data[4]) << 8);
  const uint8_t* packed = data + 5;
  const size_t packedSize = size - 5;
  if (!second || split > packedSize) split = packedSize;

  ResetFuzzProcess();
  // One decoder for the whole run, as in an extraction: the first entry of
  // each input is not solid, which resets everything but the window's
  // bytes (and those decide no control flow, only output values).
  static UnpackStream stream;
  static Unpacker* decoder = nullptr;
  std::jmp_buf exit;
  g_FuzzExit = &exit;
  if (setjmp(exit) == 0) {
    if (decoder == nullptr) {
      decoder = new Unpacker(&stream);
      decoder->AttachWindow();
    }
    DecodeEntry(*decoder, stream, packed, split, expected, version, false);
    if (second) DecodeEntry(*decoder, stream, packed + split, packedSize - split, expected, version, true);
  }
  g_FuzzExit = nullptr;
  return 0;
}
