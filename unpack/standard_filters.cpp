// Native implementations of the standard filters. Loop bounds are written
// so that no index can pass the VM memory: the in-place filters stop at
// 0x3C000 bytes (the parameter area), the ones that write behind the block
// at 0x1E000 (block and output together stay below 0x3C000).
#include "unpack/standard_filters.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "unpack/filter_vm.h"

namespace {

constexpr uint32_t IN_PLACE_LIMIT = 0x3C000;
constexpr uint32_t BEHIND_LIMIT = 0x1E000;
// Call targets are taken to lie within a 16 MB image.
constexpr uint32_t E8_FILE_SIZE = 0x1000000;

inline void SetOutputPos(FilterVm& vm, uint32_t pos) {
  VmWrite32(vm.Memory + PARAM_AREA_BASE + PARAM_OUTPUT_POS, pos);
}

// Relative call (and jump) targets in x86 code were made absolute by the
// packer, so that repeated calls of one function look alike; this turns
// them back. The four address bytes are never scanned for opcodes.
//
// Opcodes are a few percent of the bytes, so the scan looks at many bytes
// at a time and moves straight to the first opcode among them (with E9,
// either opcode). The address bytes behind an opcode are skipped, never
// scanned, so only the first match of a step counts.
#if defined(__SSE2__)
constexpr uint32_t SCAN_STEP = 16;
inline uint32_t OpcodeMask(const uint8_t* bytes, bool alsoE9) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  // E8 and E9 differ only in bit 0.
  const __m128i probe = alsoE9 ? _mm_or_si128(v, _mm_set1_epi8(1)) : v;
  return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(probe, _mm_set1_epi8(char(alsoE9 ? 0xE9 : 0xE8)))));
}
// The index of the first opcode byte of the step.
inline uint32_t FirstOpcode(uint32_t mask) { return uint32_t(__builtin_ctz(mask)); }
#else
// Eight bytes in a 64-bit word: a byte equal to the opcode is a zero byte
// of the masked difference. Of the bytes this marks, the lowest is always
// a true one (a borrow only marks bytes above a zero byte).
constexpr uint32_t SCAN_STEP = 8;
inline uint64_t OpcodeMask(const uint8_t* bytes, bool alsoE9) {
  constexpr uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
  uint64_t eight;
  std::memcpy(&eight, bytes, 8);  // little-endian: the first byte lowest
  const uint64_t x = (alsoE9 ? eight & ~ONES : eight) ^ (0xE8 * ONES);
  return (x - ONES) & ~x & HIGHS;
}
inline uint32_t FirstOpcode(uint64_t mask) { return uint32_t(__builtin_ctzll(mask)) >> 3; }
#endif

void RunE8(FilterVm& vm, bool alsoE9) {
  uint8_t* const memory = vm.Memory;
  const uint32_t size = vm.R[4];
  const uint32_t base = vm.R[6];
  if (size >= IN_PLACE_LIMIT) return;
  for (uint32_t pos = 0; pos + 4 < size;) {
    // Every byte of a step can still start a call (its address bytes lie
    // below size).
    if (pos + SCAN_STEP + 4 < size) {
      const auto found = OpcodeMask(memory + pos, alsoE9);
      if (found == 0) {
        pos += SCAN_STEP;
        continue;
      }
      pos += FirstOpcode(found);
    }
    const uint8_t b = memory[pos++];
    if (b != 0xE8 && !(alsoE9 && b == 0xE9)) continue;
    const uint32_t offset = pos + base;
    const uint32_t a = VmRead32(memory + pos);
    if (int32_t(a) < 0) {
      if (int32_t(a + offset) >= 0) VmWrite32(memory + pos, a + E8_FILE_SIZE);
    } else if (a < E8_FILE_SIZE) {
      VmWrite32(memory + pos, a - offset);
    }
    pos += 4;
  }
}

// Bits of a 16-byte bundle, numbered from bit 0 of byte 0 (n at most 25).
inline uint32_t GetBundleBits(const uint8_t* bundle, uint32_t p, uint32_t n) {
  return (VmRead32(bundle + p / 8) >> (p & 7)) & (0xFFFFFFFFu >> (32 - n));
}
inline void SetBundleBits(uint8_t* bundle, uint32_t value, uint32_t p, uint32_t n) {
  const uint32_t m = (0xFFFFFFFFu >> (32 - n)) << (p & 7);
  const uint32_t w = value << (p & 7);
  uint8_t* bytes = bundle + p / 8;
  for (uint32_t k = 0; k < 4; k++)
    bytes[k] = uint8_t((bytes[k] & ~(m >> (8 * k))) | ((w >> (8 * k)) & 0xFF));
}

// Branch targets in Itanium bundles: the slots the template marks as
// branch slots, with opcode 5, hold a 20-bit target made absolute (in
// bundles) by the packer.
void RunItanium(FilterVm& vm) {
  static const uint8_t SLOT_MASKS[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  uint8_t* const memory = vm.Memory;
  const uint32_t size = vm.R[4];
  uint32_t bundle = vm.R[6] >> 4;
  if (size >= IN_PLACE_LIMIT) return;
  for (uint32_t pos = 0; pos + 21 < size; pos += 16, bundle++) {
    const int32_t t = int32_t(memory[pos] & 0x1F) - 16;
    if (t < 0) continue;
    const uint32_t mask = SLOT_MASKS[t];
    for (uint32_t i = 0; i < 3; i++) {
      if (((mask >> i) & 1) == 0) continue;
      const uint32_t start = 41 * i + 5;
      if (GetBundleBits(memory + pos, start + 37, 4) != 5) continue;
      const uint32_t v = GetBundleBits(memory + pos, start + 13, 20);
      SetBundleBits(memory + pos, (v - bundle) & 0xFFFFF, start + 13, 20);
    }
  }
}

// Bytes of fixed-width records, one channel after the other, each coded as
// the difference from the channel's previous byte; the result is written
// interleaved behind the block.
void RunDelta(FilterVm& vm) {
  uint8_t* const memory = vm.Memory;
  const uint32_t size = vm.R[4];
  const uint32_t channels = vm.R[0];
  SetOutputPos(vm, size);
  if (size >= BEHIND_LIMIT) return;
  uint32_t src = 0;
  // Channels beyond the block size would produce nothing.
  for (uint32_t c = 0; c < channels && c < size; c++) {
    uint8_t prev = 0;
    for (uint64_t dst = uint64_t(size) + c; dst < 2 * uint64_t(size); dst += channels) {
      prev = uint8_t(prev - memory[src++]);
      memory[dst] = prev;
    }
  }
}

inline uint32_t Distance(int32_t a, int32_t b) { return uint32_t(a > b ? a - b : b - a); }

// Three-colour image rows: each byte is predicted from its left, upper and
// upper-left neighbours of the same colour, and red and blue were stored
// as differences from green.
void RunRgb(FilterVm& vm) {
  uint8_t* const memory = vm.Memory;
  const uint32_t size = vm.R[4];
  const int32_t width = int32_t(vm.R[0] - 3);
  const uint32_t red = vm.R[1];
  SetOutputPos(vm, size);
  if (size >= BEHIND_LIMIT) return;
  // A negative width would reach bytes ahead of the one being made, a red
  // offset above 2 bytes of the next pixel: not a valid image, not filtered.
  if (width < 0 || red > 2) return;
  uint8_t* const dest = memory + size;
  const uint8_t* src = memory;
  for (uint32_t c = 0; c < 3; c++) {
    uint32_t prev = 0;
    for (uint32_t i = c; i < size; i += 3) {
      const int64_t up = int64_t(i) - width;
      uint32_t predicted = prev;
      if (up >= 3) {
        const int32_t u = dest[up];
        const int32_t ul = dest[up - 3];
        const int32_t p = int32_t(prev) + u - ul;
        const uint32_t pa = Distance(p, int32_t(prev));
        const uint32_t pb = Distance(p, u);
        const uint32_t pc = Distance(p, ul);
        predicted = (pa <= pb && pa <= pc) ? prev : (pb <= pc ? uint32_t(u) : uint32_t(ul));
      }
      prev = (predicted - *src++) & 0xFF;
      dest[i] = uint8_t(prev);
    }
  }
  for (uint32_t i = red; i + 2 < size; i += 3) {
    const uint8_t g = dest[i + 1];
    dest[i] = uint8_t(dest[i] + g);
    dest[i + 2] = uint8_t(dest[i + 2] + g);
  }
}

inline uint32_t Magnitude(int32_t v) { return uint32_t(v < 0 ? -v : v); }

// Sampled sound, channel by channel: each byte is predicted from the
// previous one and three earlier deltas with weights that adapt every 32
// bytes towards the smallest error.
void RunAudio(FilterVm& vm) {
  uint8_t* const memory = vm.Memory;
  const uint32_t size = vm.R[4];
  const uint32_t channels = vm.R[0];
  SetOutputPos(vm, size);
  if (size >= BEHIND_LIMIT) return;
  uint8_t* const dest = memory + size;
  uint32_t src = 0;
  for (uint32_t c = 0; c < channels && c < size; c++) {
    uint32_t prevByte = 0;
    int32_t prevDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    uint32_t dif[7] = {};
    uint32_t count = 0;
    for (uint64_t i = c; i < size; i += channels) {
      d3 = d2;
      d2 = prevDelta - d1;
      d1 = prevDelta;
      const uint32_t sum = 8 * prevByte + uint32_t(k1) * uint32_t(d1) + uint32_t(k2) * uint32_t(d2) +
                           uint32_t(k3) * uint32_t(d3);
      const uint32_t predicted = (sum >> 3) & 0xFF;
      const uint32_t cur = memory[src++];
      const uint32_t value = predicted - cur;
      dest[i] = uint8_t(value);
      prevDelta = int32_t(int8_t(uint8_t(value - prevByte)));
      prevByte = value;

      const int32_t d = int32_t(int8_t(uint8_t(cur))) * 8;
      dif[0] += Magnitude(d);
      dif[1] += Magnitude(d - d1);
      dif[2] += Magnitude(d + d1);
      dif[3] += Magnitude(d - d2);
      dif[4] += Magnitude(d + d2);
      dif[5] += Magnitude(d - d3);
      dif[6] += Magnitude(d + d3);
      if ((count & 31) == 0) {
        uint32_t smallest = 0;
        for (uint32_t j = 1; j < 7; j++)
          if (dif[j] < dif[smallest]) smallest = j;
        for (uint32_t& x : dif) x = 0;
        switch (smallest) {
          case 1: if (k1 >= -16) k1--; break;
          case 2: if (k1 < 16) k1++; break;
          case 3: if (k2 >= -16) k2--; break;
          case 4: if (k2 < 16) k2++; break;
          case 5: if (k3 >= -16) k3--; break;
          case 6: if (k3 < 16) k3++; break;
          default: break;
        }
      }
      count++;
    }
  }
}

// Text whose capital letters were coded as the escape 2 and the small
// letter; 2 2 stands for a 2 itself.
void RunUpcase(FilterVm& vm) {
  uint8_t* const memory = vm.Memory;
  const uint32_t size = vm.R[4];
  if (size >= BEHIND_LIMIT) return;
  uint32_t src = 0;
  uint32_t dst = size;
  while (src < size) {
    uint8_t c = memory[src++];
    if (c == 2) {
      c = memory[src++];  // at the block's end: the byte behind it
      if (c != 2) c = uint8_t(c - 32);
    }
    memory[dst++] = c;
  }
  VmWrite32(memory + PARAM_AREA_BASE + PARAM_OUTPUT_SIZE, dst - size);
  SetOutputPos(vm, size);
}

}  // namespace

void RunNativeFilter(FilterVm& vm, uint32_t kind) {
  switch (kind) {
    case FILTER_E8: RunE8(vm, false); break;
    case FILTER_E8E9: RunE8(vm, true); break;
    case FILTER_ITANIUM: RunItanium(vm); break;
    case FILTER_DELTA: RunDelta(vm); break;
    case FILTER_RGB: RunRgb(vm); break;
    case FILTER_AUDIO: RunAudio(vm); break;
    case FILTER_UPCASE: RunUpcase(vm); break;
    default: break;
  }
}
