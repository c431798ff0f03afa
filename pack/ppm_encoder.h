// PpmEncoder: writes PPM blocks that the module's ContextModel decodes.
//
// The encoder drives the very model the decoder runs (unpack/context_model.h:
// the same memory, update, halving and restarts), so both sides hold the same
// statistics at every byte; only the coding of a decision differs: where the
// decoder reads a count and finds the symbol, the encoder knows the symbol
// and codes its interval with a RangeEncoder.
//
// Above the model sit the escape codes the LZ decoder reads in PPM mode: the
// byte EscapeByte followed by 0 (a new block header follows), 2 (the entry's
// data ends), 4 (a match of length 32..287 at distance 2..2^24+1), 5 (a run
// of length 4..259 at distance 1), or 1 (the byte EscapeByte itself).
//
// PpmStream is the PPM side of an entry's packed stream: it chooses the
// escape byte from the data, uses matches where they pay, opens and ends
// blocks and continues the model across solid entries with a block header
// that keeps it. PpmEntryEncoder packs whole entries with it (method
// "ppmd"); LzOrPpmEntryEncoder (method "best") codes each segment of the
// stream by LZ or by PPM, whichever is smaller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/entry_encoder.h"
#include "pack/lz_encoder.h"
#include "pack/range_encoder.h"
#include "unpack/context_model.h"

// The model orders a PPM block header can express: 2 to 16, then 19, 22, ...
// up to 64 in steps of 3. Other orders are rounded down to one of these.
int PpmRepresentableOrder(int order);

// The escape codes after EscapeByte.
enum PpmEscapeCode {
  PPM_CODE_NEW_BLOCK = 0,
  PPM_CODE_LITERAL = 1,
  PPM_CODE_END = 2,
  PPM_CODE_FILTER = 3,
  PPM_CODE_MATCH = 4,
  PPM_CODE_RUN = 5,
};

constexpr uint32_t PPM_MATCH_MIN = 32;
constexpr uint32_t PPM_MATCH_MAX = 255 + 32;
constexpr uint32_t PPM_MATCH_DISTANCE_MIN = 2;
constexpr uint32_t PPM_RUN_MIN = 4;
constexpr uint32_t PPM_RUN_MAX = 255 + 4;

class PpmEncoder {
 public:
  PpmEncoder() = default;
  PpmEncoder(const PpmEncoder&) = delete;
  PpmEncoder& operator=(const PpmEncoder&) = delete;

  // Writes a PPM block header and starts the range coder. reset starts a
  // fresh model of order (representable, see above) in megabytes (1..256) of
  // memory; without reset the model goes on as it is (it must exist). A new
  // escape byte (0..255) is written into the header when it differs from the
  // current one, or always with forceEscape.
  void StartBlock(bool reset, int order, int megabytes, int escapeByte, bool forceEscape,
                  std::vector<uint8_t>& out);
  // True once a model exists (a reset block was started).
  bool HasModel() const { return Model.Allocator.HeldSize != 0; }

  // One byte through the model. False when the model cannot code it, which
  // a model built by this encoder never does; the stream is then unusable.
  bool EncodeSymbol(uint8_t symbol, std::vector<uint8_t>& out);
  // A data byte: EscapeByte goes as EscapeByte, 1.
  bool EncodeLiteral(uint8_t byte, std::vector<uint8_t>& out);
  // A copy of length (PPM_MATCH_MIN..PPM_MATCH_MAX) bytes from distance
  // (PPM_MATCH_DISTANCE_MIN..2^24+1) back.
  bool EncodeMatch(uint32_t distance, uint32_t length, std::vector<uint8_t>& out);
  // A run of length (PPM_RUN_MIN..PPM_RUN_MAX) copies of the byte before.
  bool EncodeRun(uint32_t length, std::vector<uint8_t>& out);
  // Ends the entry's data (EscapeByte, 2) and flushes the coder.
  bool EncodeEnd(std::vector<uint8_t>& out);
  // Announces a new block header (EscapeByte, 0) and flushes the coder; the
  // header follows at the next byte.
  bool EncodeNewBlock(std::vector<uint8_t>& out);
  // A filter record (escape code 3): its flag byte, size and body bytes as
  // model symbols.
  bool EncodeFilterRecord(const std::vector<uint8_t>& record, std::vector<uint8_t>& out);

  // Becomes a copy of other: model, memory and coder, so that both code
  // the bytes that follow alike.
  void CopyFrom(const PpmEncoder& other);

  int EscapeByte = 2;
  int Order = 0;
  int MegaBytes = 0;
  ContextModel Model;
  RangeEncoder Coder;

 private:
  bool EncodeMulti(uint32_t c, uint32_t symbol);
  bool EncodeBinary(uint32_t c, uint32_t symbol);
  bool EncodeMasked(uint32_t c, uint32_t symbol);
};

struct PpmSettings {
  // 0 leaves the choice to the method: "ppmd" takes order 6 and 16 MB,
  // "best" and "max" size both by the data (BestPpmSettings).
  int Order = 0;       // 2..64, rounded down to what a header can express
  int MegaBytes = 0;   // 1..256
  bool Matches = true; // use escape codes 4 and 5 where they pay
};

// What the mix of LZ and PPM blocks is made for. PPM decodes many times
// slower than LZ and the installer allocates the whole model, so "best"
// weighs what installing costs: PPM only for segments it packs clearly
// smaller, with a model of moderate order and memory. "max" takes the
// smaller coding of every segment and a larger model, for the smallest
// output whatever the installer's time and memory.
enum class MixGoal { Best, Max };

// The model "best" (or "max") starts for a stream of streamBytes bytes:
// what given leaves open is chosen so that the model rarely fills up on
// such a stream, within a cap on the memory the extractor must allocate.
PpmSettings BestPpmSettings(const PpmSettings& given, uint64_t streamBytes, MixGoal goal = MixGoal::Best);

// The PPM side of packed streams. Bytes are coded in runs of at most
// PPM_CHUNK; the stream mirrors the decoder's window for its copies, so
// every byte of the stream must pass through Code, also those the caller
// then sends another way (see BeginTrial).
class PpmStream {
 public:
  PpmStream();
  ~PpmStream();
  PpmStream(const PpmStream&) = delete;
  PpmStream& operator=(const PpmStream&) = delete;

  // A new entry. Without solid the decoder starts afresh: escape byte 2, an
  // empty window, and the model is reset with settings (order and memory
  // resolved) at the first block. With solid, model and window go on.
  void StartEntry(bool solid, const PpmSettings& settings);
  // Codes up to PPM_CHUNK bytes, opening a block first when none is open;
  // the records go out before the bytes at their offsets (each below size).
  void Code(const uint8_t* data, size_t size, const std::vector<FilterRecordAt>& records, std::vector<uint8_t>& out);
  // Ends the open block: a block header of the caller follows (code 0).
  void EndBlock(std::vector<uint8_t>& out);
  // Ends the entry's data (code 2), in a block opened for it if none is.
  void EndEntry(std::vector<uint8_t>& out);
  bool BlockOpen() const;
  bool Failed() const;
  // The model as the decoder holds it (for tests and benchmarks).
  const ContextModel& Model() const;
  // The model memory a trial copies (0 while the decoder holds no model of
  // this stream).
  size_t ModelBytesInUse() const;

  // Code after BeginTrial works on a copy of the model, which stays the
  // model unless DropTrial goes back to the model as it was at BeginTrial,
  // as for a decoder that read the bytes coded since from LZ blocks (they
  // stay in the window).
  void BeginTrial();
  void DropTrial();

  static constexpr size_t PPM_CHUNK = size_t(1) << 20;

  struct State;

 private:
  std::unique_ptr<State> S;
};

// The "ppmd" method behind the archive writer's interface.
class PpmEntryEncoder : public EntryEncoder {
 public:
  explicit PpmEntryEncoder(const PpmSettings& settings);
  ~PpmEntryEncoder() override;
  uint8_t MethodCode() const override;
  uint8_t UnpackVersion() const override;
  void StartEntry(uint64_t size, bool solid) override;
  void Encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out) override;
  void FinishEntry(std::vector<uint8_t>& out) override;
  bool Ok() const override;

 private:
  PpmSettings Settings;
  PpmStream Stream;
  std::vector<uint8_t> Pending;
};

// The "best" and "max" methods. The stream (after the LZ encoder's
// filters) is cut into segments of MIX_SEGMENT bytes or more (larger once
// the model is: each PPM trial copies it); each is coded by the LZ encoder
// at its best level and by PPM, and the one the goal prefers goes into the
// stream (for max the smaller; for best PPM only when it is at least
// BEST_PPM_GAIN_PERCENT smaller, and on no more than BEST_PPM_SHARE_PERCENT
// of the stream's bytes), which so switches between LZ and PPM
// blocks wherever that pays, also across solid entries. The decoder's window holds every byte, whichever blocks it came
// from, and each side goes on from the state the decoder has: the PPM model
// sees only the PPM segments, the LZ side keeps its recent distances and
// last tables across PPM blocks.
class LzOrPpmEntryEncoder : public EntryEncoder {
 public:
  explicit LzOrPpmEntryEncoder(const PpmSettings& settings, MixGoal goal = MixGoal::Best);
  ~LzOrPpmEntryEncoder() override;
  uint8_t MethodCode() const override;
  uint8_t UnpackVersion() const override;
  void ExpectStreamSize(uint64_t bytes) override;
  void StartEntry(uint64_t size, bool solid) override;
  void Encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out) override;
  void FinishEntry(std::vector<uint8_t>& out) override;
  bool Ok() const override;

  static constexpr size_t MIX_SEGMENT = size_t(1) << 15;
  static constexpr uint64_t BEST_PPM_GAIN_PERCENT = 4;
  static constexpr uint64_t BEST_PPM_SHARE_PERCENT = 30;

  // What went which way since construction (for tests and benchmarks).
  struct Counts {
    uint64_t LzSegments = 0;
    uint64_t PpmSegments = 0;
    uint64_t Switches = 0;  // from an LZ block to a PPM block or back
  };
  const Counts& Segments() const;
  // The order and memory of the current stream's model.
  const PpmSettings& StreamSettings() const;
  const PpmStream& Ppm() const;
  // What the LZ blocks that went into the stream hold.
  const LzEncoderStats& LzStats() const;

  struct State;

 private:
  std::unique_ptr<State> S;
};
