// Unpacker: the decoder object of unpack versions 29 and 36.
//
// One Unpacker serves every entry of an extraction run (and the service-data
// reader keeps one of its own). It owns, for its whole life, the 4 MB sliding
// window, the bit reader with its 32768-byte input buffer, the code tables and
// the decoder state. Nothing is reset between entries except what ResetState
// resets at the start of each entry: that is what lets a solid entry continue
// with the window, tables and recent distances of its predecessor.
//
// The packed bytes come from the UnpackStream given at construction, the
// unpacked bytes go back to it; the Unpacker never touches a file itself.
#pragma once

#include <cstdint>

#include "unpack/bit_reader.h"
#include "unpack/context_model.h"
#include "unpack/filter_records.h"
#include "unpack/huffman_table.h"

class UnpackStream;

constexpr uint32_t WINDOW_SIZE = 0x400000;
constexpr uint32_t WINDOW_MASK = WINDOW_SIZE - 1;

// Alphabet sizes of the four tables a block header carries, and of the
// code-length table used while reading them.
constexpr uint32_t MAIN_SYMBOLS = 299;
constexpr uint32_t DISTANCE_SYMBOLS = 60;
constexpr uint32_t LOW_DISTANCE_SYMBOLS = 17;
constexpr uint32_t LENGTH_SYMBOLS = 28;
constexpr uint32_t CODE_LENGTH_SYMBOLS = 20;
constexpr uint32_t TABLE_LENGTHS =
    MAIN_SYMBOLS + DISTANCE_SYMBOLS + LOW_DISTANCE_SYMBOLS + LENGTH_SYMBOLS;  // 404

enum BlockModeValue { BLOCK_LZ = 0, BLOCK_PPM = 1 };

class Unpacker {
 public:
  // Allocates the input buffer; the window comes with AttachWindow.
  explicit Unpacker(UnpackStream* stream);
  ~Unpacker();
  Unpacker(const Unpacker&) = delete;
  Unpacker& operator=(const Unpacker&) = delete;

  // Allocates the 4 MB window (failure: ReportMemoryError) and resets the
  // decoder as for a non-solid entry.
  void AttachWindow();

  // Decodes the current entry. Versions 29 and 36 run the LZ decoder; any
  // other version, or a call before AttachWindow, returns at once and
  // writes nothing.
  void Decompress(int version, bool solid);

  // Set by the caller before Decompress: the entry's unpacked size. Bytes
  // beyond it are never handed to the stream.
  int64_t ExpectedSize = 0;

  // Bytes handed to the stream for the current entry, counted in full even
  // where WriteClamped handed on fewer (so it may exceed ExpectedSize).
  int64_t WrittenSize = 0;

  // After Decompress: the entry's filter runs took all the work it allows
  // (FILTER_WORK_FLOOR); decoding stopped there, and the entry is corrupt
  // whatever its CRC says.
  bool FilterWorkSpent() const { return Filters.WorkSpent(); }

 private:
  // Decoder of one entry (versions 29 and 36).
  void DecodeEntry(bool solid);
  void ResetState(bool solid);
  bool RefillInput();
  bool ReadBlockHeader();
  bool HandleEndMark();
  // Literals and matches into the window up to the next end mark or
  // filter record (256 or 257 is returned), or until the main loop must
  // refill, flush or wrap first (0).
  uint32_t DecodeLzRun();
  // Bytes the main loop may put into the window before its next flush or
  // the window's end (1 at least, at the top of the loop).
  uint32_t WindowRoom() const;
  void CopyMatch(uint32_t length, uint32_t distance);
  void FlushWindow();
  void WriteWindowRange(uint32_t start, uint32_t end);
  void WriteClamped(const uint8_t* bytes, uint32_t count);
  // One step in a PPM block: a byte, or an escape code.
  bool DecodePpmStep();
  // Seams to the PPM model and the filter records: the PPM block start, the
  // model's next byte (-1 when it fails), and a filter record read from the
  // LZ stream (main symbol 257) or from the PPM stream (escape code 3).
  bool StartPpmBlock();
  int PpmNextByte();
  bool ReadLzFilterRecord();
  bool ReadPpmFilterRecord();

  UnpackStream* Stream;
  uint8_t* Window = nullptr;

  // Input: Input.Buffer holds InputEnd valid bytes; the main loop refills
  // when Input.BytePos passes RefillMark (InputEnd - 30).
  BitReader Input;
  int32_t InputEnd = 0;
  int32_t RefillMark = 0;

  // Window state. Invariant: the bytes from FlushedPos up to WindowPos
  // (modulo the window) are decoded but not yet handed to the stream.
  uint32_t WindowPos = 0;
  uint32_t FlushedPos = 0;

  uint32_t RecentDistances[4] = {};
  uint32_t LastMatchDistance = 0;
  uint32_t LastMatchLength = 0;
  uint32_t RepeatedLowBits = 0;
  int32_t LowBitsRepeatLeft = 0;
  bool TablesValid = false;
  BlockModeValue BlockMode = BLOCK_LZ;
  uint8_t PreviousLengths[TABLE_LENGTHS] = {};
  int EscapeByte = 2;

  HuffmanTable Main;
  HuffmanTable Distance;
  HuffmanTable LowDistance;
  HuffmanTable Length;
  HuffmanTable CodeLength;

  // Filter definitions and pending runs (filter_records.cpp); they carry
  // over to solid entries and are forgotten at a non-solid start.
  FilterQueue Filters;

  // The PPM model with its range decoder, which reads from Input. Created
  // empty; only a PPM block header with the reset flag gives it memory, and
  // nothing else resets it, so solid entries continue with it.
  ContextModel Ppm;

  friend struct UnpackerTestAccess;
};
