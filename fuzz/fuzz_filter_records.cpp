// Filter records and the window flush that runs them, through the real
// decoder: the input is a script that this target turns into a valid LZ
// stream (fixed code tables, so that every script byte lands where it
// means), with filter records whose flag bytes and bodies come straight
// from the input.
//
// Input layout: bytes 0-1 the unpacked size claimed (in units of 97
// bytes), byte 2 bit 0: a second, solid entry follows (the script is split
// at its middle), then commands:
//   0x00-0x7F  n + 1 literal bytes follow
//   0x80-0xBF  a match: length 3 + (c & 0x3F) * 4, distance from 2 bytes
//   0xC0-0xEF  a record with the flag byte that follows (the framing's
//              size code is made to fit). c & 1 clear: a size byte s and
//              s + 1 raw body bytes. c & 1 set: the fields the flags ask
//              for, values from the script (number field 0 to 3, offset
//              one byte or with c & 4 three, size two bytes, register mask
//              and one byte per register, data size and bytes); the code is
//              a working program (c & 2) or a size byte and that many bytes
//   0xF0-0xFE  a run of (c - 0xEF) * 512 KB of matches (to reach the
//              window's end and wrap around it; once per entry)
//   0xFF       end of block with new tables (the same ones again)
// A run must neither crash nor touch memory outside its buffers (the
// sanitizers watch); filter output may pass the claimed size, as the
// format allows, but a stray write cannot.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "archive/archive_file.h"
#include "fuzz/support/fuzz_front_end.h"
#include "tests/support/test_bit_writer.h"
#include "unpack/unpack_stream.h"
#include "unpack/unpacker.h"

namespace {

// Code widths: every main symbol 9 bits (code = symbol), distance slots 6,
// low distances 5, length slots 5.
void Header(TestBitWriter& w) {
  w.Align();
  w.Put(0, 2);  // LZ, lengths absolute
  for (int i = 0; i < 20; i++) w.Put(5, 4);
  const uint32_t values[4] = {9, 6, 5, 5}, counts[4] = {299, 60, 17, 28};
  for (int t = 0; t < 4; t++)
    for (uint32_t i = 0; i < counts[t]; i++) w.Put(values[t], 5);
}

const uint8_t LENGTH_BASE[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
const uint8_t LENGTH_BITS[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

// A match of length (3 to 258, before the long-distance bonus) and
// distance, low bits coded explicitly.
void Match(TestBitWriter& w, uint32_t length, uint32_t distance) {
  static uint32_t base[60], bits[60];
  if (base[59] == 0) {
    const uint32_t perBits[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
    uint32_t slot = 0, total = 0;
    for (uint32_t b = 0; b < 19; b++)
      for (uint32_t i = 0; i < perBits[b]; i++) base[slot] = total, bits[slot] = b, slot++, total += 1u << b;
  }
  const uint32_t coded = length - 3;
  uint32_t s = 0;
  while (s + 1 < 28 && LENGTH_BASE[s + 1] <= coded) s++;
  w.Put(271 + s, 9);
  if (LENGTH_BITS[s]) w.Put(coded - LENGTH_BASE[s], LENGTH_BITS[s]);
  uint32_t d = 0;
  while (d + 1 < 60 && base[d + 1] <= distance - 1) d++;
  w.Put(d, 6);
  const uint32_t extra = distance - 1 - base[d];
  if (bits[d] == 0) return;
  if (d <= 9) {
    w.Put(extra, bits[d]);
    return;
  }
  if (bits[d] > 4) w.Put(extra >> 4, bits[d] - 4);
  w.Put(extra & 15, 5);
}

// Inverts every byte of its block: a program that passes the check byte,
// so that records reach their runs.
std::vector<uint8_t> MakeInvertCode() {
  TestBitWriter w;
  w.Put(0, 1);
  w.Put(0, 4), w.Put(0, 1), w.Put(8 | 0, 4), w.Put(0, 2), w.Put(0, 2), w.Put(0, 4);  // mov r0, 0
  w.Put(1, 4), w.Put(0, 1), w.Put(8 | 0, 4), w.Put(8 | 4, 4);                        // cmp r0, r4
  w.Put(18 + 24, 6), w.Put(0, 2), w.Put(0, 2), w.Put(4, 4);                           // jae +4
  w.Put(9 + 24, 6), w.Put(1, 1), w.Put(2, 3), w.Put(0, 3), w.Put(0, 2), w.Put(0xFF, 8);  // xor.b [r0], 0xFF
  w.Put(6, 4), w.Put(0, 1), w.Put(8 | 0, 4);                                         // inc r0
  w.Put(8 + 24, 6), w.Put(0, 2), w.Put(0, 2), w.Put(12, 4);                           // jmp -4
  w.Put(22 + 24, 6);                                                                  // ret
  std::vector<uint8_t> code(1, 0);
  code.insert(code.end(), w.Bytes.begin(), w.Bytes.end());
  for (size_t i = 1; i < code.size(); i++) code[0] ^= code[i];
  return code;
}

// The machine's variable-length numbers, shortest form.
void Number(TestBitWriter& w, uint32_t v) {
  if (v < 16)
    w.Put(0, 2), w.Put(v, 4);
  else if (v < 256)
    w.Put(1, 2), w.Put(v, 8);
  else if (v < 0x10000)
    w.Put(2, 2), w.Put(v, 16);
  else
    w.Put(3, 2), w.Put(v >> 16, 16), w.Put(v & 0xFFFF, 16);
}

// Turns a script into one entry's packed stream.
std::vector<uint8_t> Compile(const uint8_t* p, size_t n, bool header) {
  static const std::vector<uint8_t> invert = MakeInvertCode();
  TestBitWriter w;
  if (header) Header(w);
  size_t i = 0;
  bool filled = false;
  auto next = [&]() -> uint32_t { return i < n ? p[i++] : 0; };
  while (i < n) {
    const uint32_t c = next();
    if (c < 0x80) {
      for (uint32_t k = 0; k <= c && i < n; k++) w.Put(next(), 9);
    } else if (c < 0xC0) {
      const uint32_t distance = ((next() << 8) | next()) + 1;
      Match(w, 3 + (c & 0x3F) * 4, distance);
    } else if (c < 0xF0) {
      const uint32_t flags = next();
      TestBitWriter body;
      if (c & 1) {
        // Structured: the fields the flags ask for, each value from the
        // script, and with c & 2 the working program as the code.
        if (flags & 0x80) Number(body, next() & 3);
        Number(body, (c & 4) ? ((next() << 16) | (next() << 8) | next()) : next());
        if (flags & 0x20) Number(body, (next() << 8) | next());
        if (flags & 0x10) {
          const uint32_t mask = next() & 0x7F;
          body.Put(mask, 7);
          for (int r = 0; r < 7; r++)
            if (mask & (1u << r)) Number(body, next());
        }
        if (c & 2) {
          Number(body, uint32_t(invert.size()));
          for (uint8_t b : invert) body.Put(b, 8);
        } else {
          const uint32_t codeSize = next();
          Number(body, codeSize);
          for (uint32_t k = 0; k < codeSize; k++) body.Put(next(), 8);
        }
        if (flags & 0x08) {
          const uint32_t dataSize = next();
          Number(body, dataSize);
          for (uint32_t k = 0; k < dataSize; k++) body.Put(next(), 8);
        }
      } else {
        // Raw: a size byte and the body bytes as they are.
        const uint32_t size = next() + 1;
        for (uint32_t k = 0; k < size && i < n; k++) body.Put(next(), 8);
      }
      body.Align();
      if (body.Bytes.empty()) body.Bytes.push_back(0);
      w.Put(257, 9);
      const uint32_t bodySize = uint32_t(body.Bytes.size());
      if (bodySize <= 6) {
        w.Put((flags & 0xF8) | (bodySize - 1), 8);
      } else if (bodySize <= 262) {
        w.Put((flags & 0xF8) | 6, 8), w.Put(bodySize - 7, 8);
      } else {
        w.Put((flags & 0xF8) | 7, 8), w.Put(bodySize, 16);
      }
      for (uint8_t b : body.Bytes) w.Put(b, 8);
    } else if (c < 0xFF) {
      if (filled) continue;  // one long run per entry keeps a run fast
      filled = true;
      w.Put('z', 9);
      for (uint32_t k = 0; k < (c - 0xEF) * 2048; k++) Match(w, 256, 1);
    } else {
      w.Put(256, 9), w.Put(1, 1);  // new tables follow
      Header(w);
    }
  }
  w.Put(256, 9), w.Put(0, 2);  // entry ends, tables kept
  w.Align();
  return w.Bytes;
}

const std::string& PackedPath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/ostrel-fuzz-filter-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    return std::string(pattern);
  }();
  return path;
}

void DecodeEntry(Unpacker& decoder, UnpackStream& stream, const std::vector<uint8_t>& packed, int64_t expected,
                 bool solid) {
  FILE* file = std::fopen(PackedPath().c_str(), "wb");
  if (file == nullptr) return;
  if (!packed.empty()) std::fwrite(packed.data(), 1, packed.size(), file);
  std::fclose(file);
  ArchiveFile archive;
  if (!archive.Open(PackedPath().c_str(), nullptr)) return;
  stream.TotalPacked = 0;
  stream.TotalUnpacked = 0;
  stream.OutputCrc = 0xFFFFFFFFu;
  stream.PackedLeft = int64_t(packed.size());
  stream.ShowProgress = false;
  stream.Archive = nullptr;
  stream.AttachFiles(&archive, nullptr);
  // The memory target drops what does not fit (filter output may pass the
  // claimed size, and a long entry need not be kept to be checked).
  static std::vector<uint8_t> target(1 << 20);
  stream.AttachMemoryTarget(target.data(), uint32_t(target.size()));
  decoder.ExpectedSize = expected;
  decoder.Decompress(29, solid);
  stream.Archive = nullptr;
  archive.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int64_t expected = int64_t((uint32_t(data[0]) | (uint32_t(data[1]) << 8)) * 97u);
  const bool second = (data[2] & 1) != 0;
  const uint8_t* script = data + 3;
  const size_t scriptSize = size - 3;
  const size_t split = second ? scriptSize / 2 : scriptSize;

  ResetFuzzProcess();
  static UnpackStream stream;
  static Unpacker decoder(&stream);
  static bool attached = false;
  if (!attached) {
    decoder.AttachWindow();
    attached = true;
  }
  std::jmp_buf exit;
  g_FuzzExit = &exit;
  if (setjmp(exit) == 0) {
    DecodeEntry(decoder, stream, Compile(script, split, true), expected, false);
    // The first entry ends with its tables kept: the solid one goes on.
    if (second) DecodeEntry(decoder, stream, Compile(script + split, scriptSize - split, false), expected, true);
  }
  g_FuzzExit = nullptr;
  return 0;
}
