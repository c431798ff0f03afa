// LzEncoder: writes the LZ bit stream of unpack version 29 for ostrel-pack.
//
// Each entry's packed data is a sequence of blocks: a block header with four
// Huffman tables (main, distance, low distance, length), delta-coded against
// the previous block's lengths when that is shorter, then the block's
// symbols; a new-table mark separates blocks and an end mark closes the
// entry. Matches are found with hash chains over the 4 MB window. Fast and
// normal choose them by lazy evaluation against estimated bit prices (one
// step ahead); best parses by prices: the cheapest path of literals, matches
// of every length of the candidates and repeats through spans of a few
// kilobytes, each block parsed a second time with the prices of its own
// tables. Repeats of the last match, of the four recent distances, length-2
// short distances and the low-distance repeat symbol are used wherever they
// apply.
//
// The encoder keeps a mirror of the decoder's state (recent distances, last
// match, low-distance repeat, code tables), so that a solid entry continues
// the window and the tables of the previous one exactly as the decoder will.
// Every entry ends with an end mark that keeps the tables: the next solid
// entry then either goes on with them or starts with a new-table mark,
// whichever is shorter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/entry_encoder.h"

// Where packed bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(const uint8_t* data, size_t size) = 0;
};

// A sink that collects everything in memory.
class VectorByteSink : public ByteSink {
 public:
  void Write(const uint8_t* data, size_t size) override { Bytes.insert(Bytes.end(), data, data + size); }
  std::vector<uint8_t> Bytes;
};

enum class LzLevel { Fast, Normal, Best };

// A filter record (pack/filter_programs.h) that goes out just before the
// byte at Offset of a run of bytes: the first byte of the filtered block.
struct FilterRecordAt {
  size_t Offset;
  std::vector<uint8_t> Bytes;
};

// What the encoder wrote so far, by kind (for tests and benchmarks).
struct LzEncoderStats {
  uint64_t Literals = 0;
  uint64_t Matches = 0;            // main symbols 271-298
  uint64_t LastMatchRepeats = 0;   // symbol 258
  uint64_t RecentRepeats = 0;      // symbols 259-262
  uint64_t ShortMatches = 0;       // symbols 263-270
  uint64_t LowRepeats = 0;         // low-distance symbol 16
  uint64_t Headers = 0;            // block headers written
  uint64_t DeltaHeaders = 0;       // of those, delta-coded against the last block
  uint64_t KeptTables = 0;         // blocks coded with the tables in force
  uint64_t FilterRecords = 0;      // main symbol 257 with a filter record
};

class LzEncoder {
 public:
  explicit LzEncoder(LzLevel level);
  ~LzEncoder();
  LzEncoder(const LzEncoder&) = delete;
  LzEncoder& operator=(const LzEncoder&) = delete;

  // Packs one entry: StartEntry, then Encode with the entry's bytes in as
  // many pieces as convenient, then FinishEntry. With solid, the entry
  // continues the window, tables and decoder state of the previous entry
  // given to this encoder (the archive must then flag it solid); without, it
  // starts afresh. An entry of any size, 0 included, gets a complete stream
  // with its end mark: a solid successor relies on it. Packed bytes go to
  // out as they are complete.
  void StartEntry(bool solid);
  void Encode(const uint8_t* data, size_t size, ByteSink& out);
  void FinishEntry(ByteSink& out);
  // The three steps in one.
  void EncodeEntry(const uint8_t* data, size_t size, bool solid, ByteSink& out);

  // Filters (pack/filter_programs.h): x86 executables and fixed-width
  // records are transformed before compression and the stream carries the
  // records that undo it. Off unless set (LzEntryEncoder sets it, so that
  // archives get them); takes effect at the next StartEntry.
  void SetFilters(bool enabled);

  // ---- Sharing an entry's stream with PPM blocks ----
  //
  // For a caller that filters the bytes itself (SetFilters(false)) and lets
  // parts of the stream go as PPM blocks (the "best" method). Each part, a
  // segment, is tried here first: Mark, EncodeSegment, and then either the
  // bits are kept, or Rewind and EndForPpm make way for the PPM blocks. The
  // window gets every byte either way, as the decoder's does.

  // Parses the bytes to their end and writes them as LZ blocks (no match
  // reaches past them); records go out before their blocks, at offsets in
  // increasing order, each below size. The last bits stay open for what
  // follows.
  void EncodeSegment(const uint8_t* data, size_t size, const std::vector<FilterRecordAt>& records, ByteSink& out);
  // Bits of this entry's stream so far, the open ones included.
  uint64_t BitsWritten() const;
  // Saves the decoder's view (tables, recent distances, the open bits) as
  // it is between segments; Rewind goes back to it, keeping the bytes coded
  // since in the window, as a decoder that read them from PPM blocks has
  // them. The bits written since must then be dropped.
  void Mark();
  void Rewind();
  // Ends the LZ part of the stream so that a PPM block header may follow at
  // the next byte: a new-table mark when the decoder is inside an LZ block,
  // then zero bits up to a byte boundary. The next LZ block starts with a
  // header (coded against the last tables where that is shorter).
  void EndForPpm(ByteSink& out);

  const LzEncoderStats& Stats() const;
  // False once an internal check failed; the packed data since the last
  // non-solid start must then not be used.
  bool Ok() const;

  // The unpack version the streams need.
  static constexpr int UNPACK_VERSION = 29;

 private:
  void Append(const uint8_t* data, size_t size, const std::vector<uint8_t>& record, ByteSink& out);
  struct State;
  std::unique_ptr<State> S;
};

// The encoder behind the archive writer's interface: method bytes 0x31
// (fast), 0x33 (normal) and 0x35 (best), unpack version 29, with filters.
class LzEntryEncoder : public EntryEncoder {
 public:
  explicit LzEntryEncoder(LzLevel level);
  uint8_t MethodCode() const override { return Method; }
  uint8_t UnpackVersion() const override { return LzEncoder::UNPACK_VERSION; }
  void StartEntry(uint64_t size, bool solid) override;
  void Encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out) override;
  void FinishEntry(std::vector<uint8_t>& out) override;
  bool Ok() const override { return Encoder.Ok(); }

 private:
  LzEncoder Encoder;
  uint8_t Method;
};
