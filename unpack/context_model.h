// ContextModel: the PPM model (prediction by partial matching, variant H)
// of PPM blocks, with its range decoder and unit allocator.
//
// The model predicts each byte from the contexts of the bytes before it, up
// to ModelOrder bytes long. A context lists the symbols seen after it with
// weights; a symbol it does not list is coded as an escape to the context one
// byte shorter (its ShorterContext), with the symbols already tried masked
// out, down to the order-0 context that lists all 256. Contexts with a single
// symbol ("binary" contexts) code it with an adaptive bit probability; the
// escape frequency of masked contexts comes from secondary estimation
// (SeeContexts). After each byte the model adds the symbol to the contexts
// that missed it and builds the next longer contexts, all inside one memory
// block; when that block is full the model restarts with empty statistics.
//
// Memory layout (offsets into the allocator's block, 0 = none):
//   State (6 bytes):    +0 Sym, +1 Weight, +2 Child (32-bit: a context, or a
//                       position in the text area where the context's next
//                       bytes were seen)
//   Context (12 bytes): +0 StateCount (16-bit)
//                       +2 WeightSum (16-bit), +4 StateArray (32-bit) when
//                          StateCount >= 2; the single State at +2 otherwise
//                       +8 ShorterContext (32-bit)
// A context's WeightSum read while it holds a single state is the 16-bit
// little-endian value of that state's Sym and Weight; the update rules read
// it so, which is why the layout is fixed to the byte.
//
// The encoder of the packer drives the same model through the shared
// operations below (the update, halving and the estimates); only the coding
// of the symbol differs. Everything that follows a reference first checks it
// against the block (IsContext, StatesFit), so that no stream, however made,
// makes the model read or write outside its memory; a failed check ends the
// entry (NextByte gives -1), and one met while the model is being updated
// also marks it Broken, so that nothing decodes until a reset header.
#pragma once

#include <cstdint>

#include "unpack/range_decoder.h"
#include "unpack/unit_allocator.h"

constexpr int PPM_MAX_ORDER = 64;
constexpr uint32_t PPM_WEIGHT_LIMIT = 124;
constexpr uint32_t PPM_ADAPT_BITS = 7;
constexpr uint32_t PPM_TOTAL_BITS = 14;
constexpr uint32_t PPM_BIN_STEP = 1u << 7;
constexpr uint32_t PPM_BIN_TOTAL = 1u << PPM_TOTAL_BITS;

// Secondary escape estimation entry.
struct SeeContext {
  uint16_t Total;
  uint8_t Rate;
  uint8_t Countdown;

  // The escape frequency this entry predicts (taken out of Total).
  uint32_t TakeEstimate() {
    const uint32_t r = Total >> Rate;
    Total = uint16_t(Total - r);
    return r + (r == 0);
  }
  // After a symbol was found below this entry: adapt faster for a while.
  void Found() {
    if (Rate < PPM_ADAPT_BITS && --Countdown == 0) {
      Total = uint16_t(Total + Total);
      Countdown = uint8_t(3 << Rate);
      Rate++;
    }
  }
};

class ContextModel {
 public:
  ContextModel();
  ContextModel(const ContextModel&) = delete;
  ContextModel& operator=(const ContextModel&) = delete;

  // ---- Decoder interface (used by the Unpacker) ----

  // The byte source of the range decoder.
  void AttachInput(BitReader* input, RangeDecoder::RefillFunction refill, void* owner) {
    Coder.Attach(input, refill, owner);
  }
  // Reads a PPM block header from the current byte on (the byte with the
  // PPM switch bit). escapeByte is set when the header carries one. False
  // when the block cannot be decoded: no model without a reset, order 1
  // (which also frees the model), or no usable context.
  bool StartBlock(int& escapeByte);
  // The next byte of the block, or -1 when the stream is broken.
  int NextByte();
  // Up to count bytes into out, stopping at a byte equal to stop (not
  // stored) or at a failure: the bytes stored; last tells what stopped the
  // run (stop, -1, or 0 when count bytes were stored). One call per run of
  // plain bytes instead of one per byte.
  uint32_t NextBytes(uint8_t* out, uint32_t count, int stop, int& last);
  // Frees the model memory.
  void Stop() { Allocator.Stop(); }

  // ---- Shared with the encoder ----

  // Starts a fresh model of the given order (2 to 64) in the memory the
  // allocator holds.
  void StartModel(int order);
  // Empties the model and builds the order-0 context.
  void RestartModel();
  // Step D: adds the symbol in MatchedState to the contexts that missed it
  // and moves to the next context; restarts the model when memory runs out.
  // A broken reference met on the way sets Broken.
  void UpdateModel();
  // After a symbol was coded: either moves to its child context directly
  // or runs the update.
  void AfterSymbol();
  // Halves the weights of context c (MatchedState lies in it).
  void Rescale(uint32_t c);
  // The SEE entry and escape frequency for masked context c with n states.
  SeeContext* MakeEscape(uint32_t c, uint32_t n, uint32_t& escapeFrequency);
  // The binary probability slot for binary context c.
  uint16_t* BinarySlot(uint32_t c);

  // What follows the coding of one decision; the decoder and the encoder
  // call these after they have taken or made the same decision.
  // Step A: the first state was coded (hi: its weight, total: WeightSum).
  void FirstStateHit(uint32_t c, uint32_t states, uint32_t hi, uint32_t total);
  // Step A: a later state was coded.
  void BumpState(uint32_t c, uint32_t state);
  // Step A: an escape out of the n states.
  void EscapeMulti(uint32_t states, uint32_t n);
  // Step B: the single state was coded, or an escape; bs is the slot's value.
  void BinaryHit(uint32_t c, uint16_t* slot, uint32_t bs);
  void BinaryMiss(uint32_t c, uint16_t* slot, uint32_t bs);
  // Step C: the symbols of a masked context that are not masked, in order
  // (into collected, d of them), and their weight sum; false when fewer
  // than d are there.
  bool CollectUnmasked(uint32_t states, uint32_t n, uint32_t d, uint32_t* collected, uint32_t& hi) const;
  // Step C: a state was coded, or an escape with total = hi + the escape.
  void BumpMasked(uint32_t c, uint32_t state, SeeContext* e);
  void EscapeMasked(SeeContext* e, const uint32_t* collected, uint32_t k, uint32_t n, uint32_t total);

  // ---- Memory access ----

  uint8_t* Mem() const { return Allocator.MemBegin; }
  // A context reference the model may follow: above the text area, at most
  // MemEnd (its 12 bytes then fit with the spare unit).
  bool IsContext(uint32_t r) const { return r - Allocator.TextPos - 1 < Allocator.MemEnd - Allocator.TextPos; }
  // A state array of n states (1 to 256) above the text area; it then lies
  // wholly in the allocation, which has room for 256 states after MemEnd.
  bool StatesFit(uint32_t r, uint32_t n) const { return n - 1 < 256 && IsContext(r); }

  // Little-endian fields at any byte position (one move each on the
  // little-endian machines the module runs on).
  static uint32_t Load16(const uint8_t* p) { return PpmLoad16(p); }
  static uint32_t Load32(const uint8_t* p) { return PpmLoad32(p); }
  static void Store16(uint8_t* p, uint32_t v) { PpmStore16(p, v); }
  static void Store32(uint8_t* p, uint32_t v) { PpmStore32(p, v); }

  uint32_t StateCount(uint32_t c) const { return Load16(Mem() + c); }
  void SetStateCount(uint32_t c, uint32_t n) { Store16(Mem() + c, n); }
  uint32_t WeightSum(uint32_t c) const { return Load16(Mem() + c + 2); }
  void SetWeightSum(uint32_t c, uint32_t v) { Store16(Mem() + c + 2, v); }
  uint32_t StateArray(uint32_t c) const { return Load32(Mem() + c + 4); }
  void SetStateArray(uint32_t c, uint32_t r) { Store32(Mem() + c + 4, r); }
  uint32_t Shorter(uint32_t c) const { return Load32(Mem() + c + 8); }
  void SetShorter(uint32_t c, uint32_t r) { Store32(Mem() + c + 8, r); }
  static uint32_t SingleState(uint32_t c) { return c + 2; }

  uint32_t Sym(uint32_t s) const { return Mem()[s]; }
  uint32_t Weight(uint32_t s) const { return Mem()[s + 1]; }
  void SetWeight(uint32_t s, uint32_t w) { Mem()[s + 1] = uint8_t(w); }
  uint32_t Child(uint32_t s) const { return Load32(Mem() + s + 2); }
  void SetChild(uint32_t s, uint32_t r) { Store32(Mem() + s + 2, r); }
  void SwapStates(uint32_t a, uint32_t b) {
    uint8_t* p = Mem() + a;
    uint8_t* q = Mem() + b;
    for (int i = 0; i < 6; i++) {
      const uint8_t t = p[i];
      p[i] = q[i];
      q[i] = t;
    }
  }
  void CopyState(uint32_t to, uint32_t from) {
    uint8_t* p = Mem() + to;
    const uint8_t* q = Mem() + from;
    for (int i = 0; i < 6; i++) p[i] = q[i];
  }
  // The state of symbol sym in multi-state context c, 0 when absent or when
  // the context's array does not fit the block.
  uint32_t FindState(uint32_t c, uint32_t sym) const;

  // ---- Model state ----

  SeeContext SeeContexts[25][16];
  SeeContext FixedSee;
  uint32_t CurrentContext = 0;
  uint32_t TopContext = 0;
  uint32_t MatchedState = 0;
  uint32_t ExcludedCount = 0;
  uint32_t EscapeEstimate = 0;
  int OrderDrop = 0;
  int ModelOrder = 0;
  int RunScore = 0;
  int RunScoreStart = 0;
  // 0xFF for a symbol the current step may code, 0 for one masked out by
  // the contexts escaped from: a mask to AND weights with.
  uint8_t SymbolOpen[256];
  uint8_t SizeClassOfCount[256];
  uint8_t BinCountClass[256];
  uint8_t HighBitFlag[256];
  uint8_t LastHit = 0;
  uint8_t PrevHighFlag = 0;
  // A reference check failed: nothing is decoded until a reset header.
  bool Broken = false;
  // Restarts because the memory was full, since the model was created
  // (statistics for tests and benchmarks; the model never reads it).
  uint32_t MemoryRestarts = 0;
  uint16_t BinaryProb[128][64];
  RangeDecoder Coder;
  UnitAllocator Allocator;

 private:
  uint32_t CreateSuccessors(bool skip, uint32_t p1);
  int DecodeByte();
};
