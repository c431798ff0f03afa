// The filters ostrel-pack applies before compressing, and the programs it
// sends along in filter records so that the extractor's filter machine
// undoes them.
//
// Two transforms:
// - x86 calls: in x86 code the four bytes after a call (E8) or jump (E9)
//   opcode are a target relative to the next instruction; made absolute,
//   calls of one function become equal byte strings that LZ matches. Used
//   for executables, recognised by their PE or ELF header.
// - channel delta: fixed-width records (16-bit sound, pixels, tables of
//   numbers) become, channel by channel, differences from the byte one
//   record earlier, grouped by channel; small differences repeat and pack
//   well. Used where a trial shows that the result shrinks.
//
// Each program is our own, written in the machine's instruction set below
// and assembled by VmAssembler; the extractor interprets it (only the
// standard programs it knows by CRC run natively, and these are not them).
//
// FilterStage drives both for one entry's bytes: it decides on a transform
// from the first bytes, cuts the data into blocks, transforms each, and
// hands the encoder each block with the filter record that must precede
// it. FilterRecordWriter mirrors the decoder's filter table so that
// records reuse defined numbers and sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Program sources and their byte code (assembled on first use).
extern const char* const X86_CALL_FILTER_SOURCE;
extern const char* const CHANNEL_DELTA_FILTER_SOURCE;
const std::vector<uint8_t>& X86CallFilterCode();
const std::vector<uint8_t>& ChannelDeltaFilterCode();

// Block sizes: x86 blocks are filtered in place below the parameter area;
// delta blocks are written behind themselves, so two fit below it. Both
// stay under the largest blocks the programs filter (0x3C000, 0x1E000).
constexpr uint32_t X86_FILTER_BLOCK = 0x3B000;
constexpr uint32_t DELTA_FILTER_BLOCK = 0x1D000;
constexpr uint32_t DELTA_MAX_CHANNELS = 32;
// Calls are taken to lie in a 16 MB image, as the extractor's program does.
constexpr uint32_t X86_IMAGE_SIZE = 0x1000000;
// x86 blocks are filtered only at file positions below this, where every
// 32-bit value has a transformed form (see EncodeX86Calls).
constexpr uint32_t X86_FILTER_POSITION_LIMIT = 0x40000000;

// A PE file (MZ stub, "PE\0\0", machine i386 or x86-64) or an ELF file
// for i386 or x86-64.
bool IsX86Executable(const uint8_t* data, size_t size);

// The packer side of the x86 program: transforms a block in place. filePos
// is the block's position in the entry. Returns false (and leaves the
// block as it was) when filePos is too large for the transform to be exact.
bool EncodeX86Calls(uint8_t* block, uint32_t size, uint32_t filePos);
// The value the extractor's program computes from an absolute address.
uint32_t DecodeX86Address(uint32_t value, uint32_t offset);

// The packer side of the delta program: out[0..size) gets the channels one
// after the other, each byte the previous byte of its channel minus this
// one (0 before the first).
void EncodeChannelDelta(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out);
// The channel count whose deltas look most compressible in a sample, or 0
// when none beats the plain bytes clearly.
uint32_t GuessDeltaChannels(const uint8_t* sample, size_t size);

enum FilterProgramId : uint32_t { PROGRAM_X86_CALLS = 0, PROGRAM_CHANNEL_DELTA = 1, PROGRAM_COUNT = 2 };

// Builds filter records (flag byte, size extension, body) the way the
// decoder's ParseFilterRecord reads them, keeping its view of the filter
// numbers: which of our programs has which number, the last block size per
// number and the last number used.
class FilterRecordWriter {
 public:
  // What ClearFilters does in the decoder: a non-solid entry starts here.
  void Reset();
  // A record for a run of program id over the block that starts at the
  // current window position. registers: values for R0..R6 where the bit of
  // registerMask is set.
  std::vector<uint8_t> Record(FilterProgramId id, uint32_t blockSize, uint32_t registerMask,
                              const uint32_t* registers);

 private:
  int32_t Numbers[PROGRAM_COUNT] = {-1, -1};
  std::vector<uint32_t> Sizes;  // per defined number
  uint32_t LastNumber = 0;
};

// Decides and applies the transform of one entry, block by block.
class FilterStage {
 public:
  // Where blocks go: the bytes to compress next, and the record to emit
  // before them (empty: none).
  using Output = std::function<void(const uint8_t* data, size_t size, const std::vector<uint8_t>& record)>;

  // A new entry; with solid the decoder keeps its filter numbers.
  void StartEntry(bool solid);
  void Take(const uint8_t* data, size_t size, const Output& out);
  void Finish(const Output& out);

  enum Mode { MODE_UNDECIDED, MODE_NONE, MODE_X86, MODE_DELTA };
  Mode CurrentMode() const { return EntryMode; }
  uint32_t Channels() const { return DeltaChannels; }
  // Off: every entry passes through untouched.
  bool Enabled = true;
  // Bytes looked at before deciding.
  static constexpr size_t DECIDE_BYTES = 0x10000;

 private:
  void Decide();
  void EmitBlocks(bool final, const Output& out);

  FilterRecordWriter Records;
  Mode EntryMode = MODE_UNDECIDED;
  uint32_t DeltaChannels = 0;
  std::vector<uint8_t> Pending;
  uint64_t EntryPos = 0;  // bytes of the entry already handed on
  std::vector<uint8_t> Scratch;
};
