// The packer's filters: the two programs in the machine's instruction set,
// their packer-side transforms, how an entry is judged, and the records
// that announce each filtered block. See filter_programs.h.
#include "pack/filter_programs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pack/huffman_encoder.h"
#include "pack/lz_encoder.h"
#include "pack/vm_assembler.h"

// The extractor runs this on each x86 block, filtered in place. It is the
// inverse of EncodeX86Calls: the same scan, and per address the mapping
// DecodeX86Address describes. Its result equals the extractor's native E8E9
// filter for every input, so the extractor knows this code and runs that
// filter instead of interpreting it; any change here must keep both equal
// and update the length and CRC the extractor knows it by.
const char* const X86_CALL_FILTER_SOURCE = R"(
; Turns the absolute call and jump targets of an x86 block back into
; relative ones.
; In:  r4 = block size, r6 = the block's position in the file.
; After each E8 or E9 byte (the scan stops four bytes before the end) four
; bytes hold a target a; with offset = their position + r6:
;   0 <= a < 16 MB           becomes a - offset
;   a < 0, a + offset >= 0   becomes a + 16 MB
;   anything else            stays
; Blocks that reach the parameter area are left alone.
; The scan loop is the hot part: five commands per byte, because an E8
; planted where the scan stops ends it instead of a bounds check per byte.
        .equ  IMAGE, 0x1000000
        .equ  PARAM_AREA, 0x3C000
        cmp   r4, PARAM_AREA
        jae   done
        mov   r1, r4
        sub   r1, 4             ; r1: where the scan stops
        jbe   done              ; four bytes or less: nothing to scan
        mov   r0, 0             ; r0: scan position
arm:    movzx r5, [r1]          ; r5: the byte the planted E8 stands in for
        mov.b [r1], 0xE8
next:   inc   r0
        cmp.b [r0-1], 0xE8
        jz    found
        cmp.b [r0-1], 0xE9
        jnz   next
found:  mov.b [r1], r5          ; the real byte back
        cmp   r0, r1
        ja    done              ; it was the planted one: the scan is over
        mov   r2, [r0]          ; r2: the target
        mov   r3, r0
        add   r3, r6            ; r3: offset
        test  r2, r2
        js    below
        cmp   r2, IMAGE
        jae   skip
        sub   r2, r3
        mov   [r0], r2
        jmp   skip
below:  add   r3, r2            ; a + offset
        js    skip
        add   r2, IMAGE
        mov   [r0], r2
skip:   add   r0, 4             ; address bytes are never scanned
        cmp   r0, r1
        jbe   arm
done:   ret
)";

// The extractor runs this on each delta block; the output goes behind the
// block, so blocks are at most half the memory below the parameter area.
// Like the x86 program, it equals a native filter of the extractor (DELTA)
// for every input and is run as that filter.
const char* const CHANNEL_DELTA_FILTER_SOURCE = R"(
; Rebuilds fixed-width records from their channel deltas.
; In:  r0 = channel count (set by the record), r4 = block size.
; The block holds channel 0's bytes, then channel 1's, and so on; each byte
; is the previous byte of its channel minus the byte itself. The records
; are written interleaved behind the block. Blocks whose output would reach
; the parameter area are left alone.
        .equ  OUTPUT_POS, 0x3C020
        .equ  HALF_PARAM_AREA, 0x1E000
        mov   [OUTPUT_POS], r4
        cmp   r4, HALF_PARAM_AREA
        jae   done
        cmp   r0, r4            ; a channel count above the block size means
        jbe   counted           ; one byte per channel, as the size itself
        mov   r0, r4            ; does, without the output index wrapping
counted: mov  r1, 0             ; r1: source position
        mov   r5, 0             ; r5: channel
        mov   r6, r4
        add   r6, r4            ; r6: end of the output
channel: cmp  r5, r0
        jae   done
        mov   r2, 0             ; r2: previous byte of the channel
        mov   r3, r4
        add   r3, r5            ; r3: where the channel's next byte goes
        jmp   check
byte:   sub.b r2, [r1]
        mov.b [r3], r2
        inc   r1
        add   r3, r0
check:  cmp   r3, r6
        jb    byte
        inc   r5
        jmp   channel
done:   ret
)";

namespace {

std::vector<uint8_t> Assembled(const char* source) {
  std::vector<uint8_t> code;
  VmAssembler assembler;
  if (!assembler.Assemble(source, code)) {
    // The sources are part of this file; a mistake in them is a build bug.
    std::fprintf(stderr, "filter program: %s\n", assembler.Error.c_str());
    std::abort();
  }
  return code;
}

uint32_t Read32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Read16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Write32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

// The forward mapping: the value whose DecodeX86Address is r.
uint32_t EncodeX86Address(uint32_t r, uint32_t offset) {
  const uint32_t absolute = r + offset;
  if (absolute < X86_IMAGE_SIZE) return absolute;
  const uint32_t below = r - X86_IMAGE_SIZE;
  if (int32_t(below) < 0 && int32_t(below + offset) >= 0) return below;
  return r;
}

void PutNumber(BitWriter& out, uint32_t v) {
  if (v < 16) {
    out.Put(0, 2), out.Put(v, 4);
  } else if (v < 256) {
    out.Put(1, 2), out.Put(v, 8);
  } else if (v < 0x10000) {
    out.Put(2, 2), out.Put(v, 16);
  } else {
    out.Put(3, 2), out.Put(v >> 16, 16), out.Put(v & 0xFFFF, 16);
  }
}

double Entropy(const uint32_t* counts, uint64_t total) {
  if (total == 0) return 0;
  double bits = 0;
  for (int i = 0; i < 256; i++) {
    if (counts[i] == 0) continue;
    const double p = double(counts[i]) / double(total);
    bits -= p * std::log2(p);
  }
  return bits;
}

size_t PackedSize(const uint8_t* data, size_t size) {
  LzEncoder encoder(LzLevel::Fast);
  encoder.SetFilters(false);  // a trial of its own would judge the sample again
  VectorByteSink sink;
  encoder.EncodeEntry(data, size, false, sink);
  return sink.Bytes.size();
}

// Delta blocks hold whole records, so that every block starts at channel 0.
uint32_t DeltaBlockSize(uint32_t channels) { return DELTA_FILTER_BLOCK / channels * channels; }

}  // namespace

// Assembled on first use, once: the packer's threads may ask at the same time.
const std::vector<uint8_t>& X86CallFilterCode() {
  static const std::vector<uint8_t> code = Assembled(X86_CALL_FILTER_SOURCE);
  return code;
}

const std::vector<uint8_t>& ChannelDeltaFilterCode() {
  static const std::vector<uint8_t> code = Assembled(CHANNEL_DELTA_FILTER_SOURCE);
  return code;
}

bool IsX86Executable(const uint8_t* data, size_t size) {
  if (size >= 0x40 && data[0] == 'M' && data[1] == 'Z') {
    const uint32_t pe = Read32(data + 0x3C);
    if (pe > size - 6 || pe > 0x10000000) return false;
    if (std::memcmp(data + pe, "PE\0\0", 4) != 0) return false;
    const uint16_t machine = Read16(data + pe + 4);
    return machine == 0x14C || machine == 0x8664;
  }
  if (size >= 20 && std::memcmp(data, "\x7F" "ELF", 4) == 0 && data[5] == 1) {  // little-endian
    const uint16_t machine = Read16(data + 18);
    return machine == 3 || machine == 62;
  }
  return false;
}

uint32_t DecodeX86Address(uint32_t a, uint32_t offset) {
  if (int32_t(a) < 0) return int32_t(a + offset) >= 0 ? a + X86_IMAGE_SIZE : a;
  return a < X86_IMAGE_SIZE ? a - offset : a;
}

bool EncodeX86Calls(uint8_t* block, uint32_t size, uint32_t filePos) {
  if (filePos >= X86_FILTER_POSITION_LIMIT || size > X86_FILTER_POSITION_LIMIT - filePos) return false;
  for (uint32_t pos = 0; pos + 4 < size;) {
    const uint8_t b = block[pos++];
    if (b != 0xE8 && b != 0xE9) continue;
    const uint32_t offset = pos + filePos;
    const uint32_t r = Read32(block + pos);
    const uint32_t a = EncodeX86Address(r, offset);
    // Exact for every value below the position limit; checked all the same,
    // since a block the extractor cannot restore must never be written.
    if (DecodeX86Address(a, offset) != r) std::abort();
    Write32(block + pos, a);
    pos += 4;
  }
  return true;
}

void EncodeChannelDelta(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out) {
  uint32_t dst = 0;
  for (uint32_t c = 0; c < channels && c < size; c++) {
    uint8_t prev = 0;
    for (uint32_t i = c; i < size; i += channels) {
      out[dst++] = uint8_t(prev - in[i]);
      prev = in[i];
    }
  }
}

namespace {

// Counts value(i) for i from first to size in four tables, summed at the
// end: a run of one value would otherwise wait on a single counter at
// every step. This is most of the time a small file takes to pack.
template <class Value>
void Histogram(size_t first, size_t size, uint32_t* counts, Value value) {
  uint32_t part[4][256] = {};
  size_t i = first;
  for (; i + 4 <= size; i += 4) {
    part[0][value(i)]++;
    part[1][value(i + 1)]++;
    part[2][value(i + 2)]++;
    part[3][value(i + 3)]++;
  }
  for (; i < size; i++) part[0][value(i)]++;
  for (int v = 0; v < 256; v++) counts[v] = part[0][v] + part[1][v] + part[2][v] + part[3][v];
}

}  // namespace

uint32_t GuessDeltaChannels(const uint8_t* sample, size_t size) {
  if (size < 1024) return 0;
  uint32_t counts[256];
  Histogram(0, size, counts, [&](size_t i) { return sample[i]; });
  const double plain = Entropy(counts, size);
  double entropy[DELTA_MAX_CHANNELS + 1];
  double best = 1e9;
  for (uint32_t ch = 1; ch <= DELTA_MAX_CHANNELS; ch++) {
    Histogram(ch, size, counts, [&](size_t i) { return uint8_t(sample[i - ch] - sample[i]); });
    entropy[ch] = Entropy(counts, size - ch);
    best = std::min(best, entropy[ch]);
  }
  // Multiples of the true width score nearly as well; take the smallest
  // count that is as good.
  uint32_t chosen = 0;
  for (uint32_t ch = 1; ch <= DELTA_MAX_CHANNELS && chosen == 0; ch++)
    if (entropy[ch] <= best + 0.02) chosen = ch;
  return best < plain - 0.5 && best < plain * 0.85 ? chosen : 0;
}

void FilterRecordWriter::Reset() {
  for (auto& n : Numbers) n = -1;
  Sizes.clear();
  LastNumber = 0;
}

std::vector<uint8_t> FilterRecordWriter::Record(FilterProgramId id, uint32_t blockSize, uint32_t registerMask,
                                                const uint32_t* registers) {
  const std::vector<uint8_t>& code = id == PROGRAM_X86_CALLS ? X86CallFilterCode() : ChannelDeltaFilterCode();
  BitWriter body;
  uint32_t flags = 0;
  const bool isNew = Numbers[id] < 0;
  if (isNew) {
    Numbers[id] = int32_t(Sizes.size());
    Sizes.push_back(0);
  }
  const uint32_t number = uint32_t(Numbers[id]);
  if (isNew || number != LastNumber) {
    flags |= 0x80;
    PutNumber(body, number + 1);  // 0 would clear every filter
  }
  PutNumber(body, 0);  // the block starts where the record is
  if (Sizes[number] != blockSize) {
    flags |= 0x20;
    PutNumber(body, blockSize);
    Sizes[number] = blockSize;
  }
  if (registerMask != 0) {
    flags |= 0x10;
    body.Put(registerMask & 0x7F, 7);  // the first bit stands for R6
    for (uint32_t i = 0; i < 7; i++)
      if (registerMask & (1u << i)) PutNumber(body, registers[i]);
  }
  if (isNew) {
    PutNumber(body, uint32_t(code.size()));
    for (uint8_t b : code) body.Put(b, 8);
  }
  LastNumber = number;
  body.AlignToByte();

  // Framing: the body size in the flag byte's low three bits, with one or
  // two more bytes for larger bodies.
  const uint32_t size = uint32_t(body.Bytes.size());
  std::vector<uint8_t> record;
  if (size <= 6) {
    record.push_back(uint8_t(flags | (size - 1)));
  } else if (size <= 262) {
    record.push_back(uint8_t(flags | 6));
    record.push_back(uint8_t(size - 7));
  } else {
    record.push_back(uint8_t(flags | 7));
    record.push_back(uint8_t(size >> 8));
    record.push_back(uint8_t(size & 0xFF));
  }
  record.insert(record.end(), body.Bytes.begin(), body.Bytes.end());
  return record;
}

void FilterStage::StartEntry(bool solid) {
  if (!solid) Records.Reset();
  EntryMode = Enabled ? MODE_UNDECIDED : MODE_NONE;
  DeltaChannels = 0;
  Pending.clear();
  EntryPos = 0;
}

void FilterStage::Decide() {
  EntryMode = MODE_NONE;
  // Below a few kilobytes a record and its program cost more than they win.
  if (Pending.size() < 4096) return;
  if (IsX86Executable(Pending.data(), Pending.size())) {
    EntryMode = MODE_X86;
    return;
  }
  const uint32_t channels = GuessDeltaChannels(Pending.data(), Pending.size());
  if (channels == 0) return;
  // The guess looks at single bytes; a trial on the sample shows whether
  // the packed result really shrinks.
  const size_t n = std::min(Pending.size(), size_t(DeltaBlockSize(channels)));
  std::vector<uint8_t> filtered(n);
  EncodeChannelDelta(Pending.data(), uint32_t(n), channels, filtered.data());
  const size_t plain = PackedSize(Pending.data(), n);
  const size_t delta = PackedSize(filtered.data(), n) + ChannelDeltaFilterCode().size() + 16;
  if (delta * 100 < plain * 97) {
    EntryMode = MODE_DELTA;
    DeltaChannels = channels;
  }
}

void FilterStage::Take(const uint8_t* data, size_t size, const Output& out) {
  if (EntryMode == MODE_NONE) {
    out(data, size, {});
    EntryPos += size;
    return;
  }
  Pending.insert(Pending.end(), data, data + size);
  if (EntryMode == MODE_UNDECIDED) {
    if (Pending.size() < DECIDE_BYTES) return;
    Decide();
  }
  EmitBlocks(false, out);
}

void FilterStage::Finish(const Output& out) {
  if (EntryMode == MODE_UNDECIDED) Decide();
  EmitBlocks(true, out);
}

void FilterStage::EmitBlocks(bool final, const Output& out) {
  size_t done = 0;
  const size_t total = Pending.size();
  if (EntryMode == MODE_NONE) {
    if (total > 0) out(Pending.data(), total, {});
    EntryPos += total;
    Pending.clear();
    return;
  }
  const uint32_t block = EntryMode == MODE_X86 ? X86_FILTER_BLOCK : DeltaBlockSize(DeltaChannels);
  while (total - done >= block || (final && done < total)) {
    const uint32_t n = uint32_t(std::min<size_t>(block, total - done));
    const uint8_t* data = Pending.data() + done;
    Scratch.resize(n);
    bool filtered = false;
    // A short tail is not worth its record.
    if (n >= 256) {
      if (EntryMode == MODE_X86) {
        std::memcpy(Scratch.data(), data, n);
        filtered = EntryPos < 0xFFFFFFFFu && EncodeX86Calls(Scratch.data(), n, uint32_t(EntryPos));
      } else {
        EncodeChannelDelta(data, n, DeltaChannels, Scratch.data());
        filtered = true;
      }
    }
    if (filtered) {
      uint32_t registers[7] = {DeltaChannels};
      const std::vector<uint8_t> record =
          EntryMode == MODE_X86 ? Records.Record(PROGRAM_X86_CALLS, n, 0, nullptr)
                                : Records.Record(PROGRAM_CHANNEL_DELTA, n, 1, registers);
      out(Scratch.data(), n, record);
    } else {
      out(data, n, {});
    }
    EntryPos += n;
    done += n;
  }
  Pending.erase(Pending.begin(), Pending.begin() + done);
}
