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
// PpmEntryEncoder packs whole entries (method "ppmd"): it chooses the escape
// byte from the data, uses matches where they pay, ends every entry with the
// end code and continues the model across solid entries with a block header
// that keeps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/entry_encoder.h"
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
  int Order = 6;       // 2..64, rounded down to what a header can express
  int MegaBytes = 16;  // 1..256
  bool Matches = true; // use escape codes 4 and 5 where they pay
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

  struct State;

 private:
  std::unique_ptr<State> S;
};

// The "best" method: each entry is packed both by the LZ encoder at its
// best level and by the PPM encoder, and the smaller stream is kept. A
// solid stream cannot switch between the two from entry to entry without
// both sides seeing every byte, so there the first entry decides for all.
class LzOrPpmEntryEncoder : public EntryEncoder {
 public:
  LzOrPpmEntryEncoder(std::unique_ptr<EntryEncoder> lz, const PpmSettings& settings);
  ~LzOrPpmEntryEncoder() override;
  uint8_t MethodCode() const override;
  uint8_t UnpackVersion() const override;
  void StartEntry(uint64_t size, bool solid) override;
  void Encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out) override;
  void FinishEntry(std::vector<uint8_t>& out) override;
  bool Ok() const override;
  // What the last entry used: true for PPM.
  bool ChosePpm() const { return LastWasPpm; }

 private:
  std::unique_ptr<EntryEncoder> Lz;
  std::unique_ptr<PpmEntryEncoder> Ppm;
  std::vector<uint8_t> LzOut, PpmOut;
  enum { UNDECIDED, LZ_ONLY, PPM_ONLY } Choice = UNDECIDED;
  bool Trying = false;  // this entry goes through both
  bool LastWasPpm = false;
};
