// The updates that follow one coding decision of the PPM model, shared by
// the decoder (unpack/context_model.cpp) and the encoder of the packer, so
// that both sides change the model in exactly the same way. Defined inline
// here because they sit on the per-symbol path of both.
#pragma once

#include <cstring>

#include "unpack/context_model.h"

constexpr uint8_t PPM_ESCAPE_BY_RANK[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

inline void ContextModel::FirstStateHit(uint32_t c, uint32_t states, uint32_t hi, uint32_t total) {
  uint8_t* const m = Mem();
  LastHit = 2 * hi > total;
  RunScore += LastHit;
  MatchedState = states;
  m[states + 1] = uint8_t(hi + 4);
  Store16(m + c + 2, Load16(m + c + 2) + 4);
  if (hi + 4 > PPM_WEIGHT_LIMIT) Rescale(c);
}

inline void ContextModel::EscapeMulti(uint32_t states, uint32_t n) {
  const uint8_t* m = Mem();
  PrevHighFlag = HighBitFlag[m[MatchedState]];
  for (uint32_t i = 0, p = states; i < n; i++, p += 6) SymbolOpen[m[p]] = 0;
  ExcludedCount = n;
  MatchedState = 0;
}

inline void ContextModel::BumpState(uint32_t c, uint32_t s) {
  uint8_t* const m = Mem();
  MatchedState = s;
  m[s + 1] = uint8_t(m[s + 1] + 4);
  Store16(m + c + 2, Load16(m + c + 2) + 4);
  if (m[s + 1] > m[s + 1 - 6]) {
    SwapStates(s, s - 6);
    MatchedState = s - 6;
    if (m[s + 1 - 6] > PPM_WEIGHT_LIMIT) Rescale(c);
  }
}

inline uint16_t* ContextModel::BinarySlot(uint32_t c) {
  const uint8_t* m = Mem();
  const uint32_t shorter = Load32(m + c + 8);
  if (!IsContext(shorter)) return nullptr;
  const uint32_t rs = c + 2;
  const uint32_t column = LastHit + BinCountClass[(Load16(m + shorter) - 1) & 255] + PrevHighFlag +
                          2 * HighBitFlag[m[rs]] + ((RunScore >> 26) & 0x20);
  return &BinaryProb[(m[rs + 1] - 1) & 127][column];
}

inline void ContextModel::BinaryHit(uint32_t c, uint16_t* slot, uint32_t bs) {
  uint8_t* const m = Mem();
  const uint32_t rs = c + 2;
  MatchedState = rs;
  if (m[rs + 1] < 128) m[rs + 1]++;
  *slot = uint16_t(bs + PPM_BIN_STEP - ((bs + 32) >> 7));
  LastHit = 1;
  RunScore++;
}

inline void ContextModel::BinaryMiss(uint32_t c, uint16_t* slot, uint32_t bs) {
  const uint8_t* m = Mem();
  *slot = uint16_t(bs - ((bs + 32) >> 7));
  EscapeEstimate = PPM_ESCAPE_BY_RANK[(*slot >> 10) & 15];
  ExcludedCount = 1;
  SymbolOpen[m[c + 2]] = 0;
  LastHit = 0;
  MatchedState = 0;
}

inline SeeContext* ContextModel::MakeEscape(uint32_t c, uint32_t n, uint32_t& escapeFrequency) {
  if (n == 256) {
    escapeFrequency = 1;
    return &FixedSee;
  }
  const uint8_t* m = Mem();
  const uint32_t shorter = Load32(m + c + 8);
  if (!IsContext(shorter)) return nullptr;
  const uint32_t d = n - ExcludedCount;
  const uint32_t column = (int(d) < int(Load16(m + shorter)) - int(n) ? 1 : 0) +
                          (Load16(m + c + 2) < 11 * n ? 2 : 0) + (ExcludedCount > d ? 4 : 0) + PrevHighFlag;
  SeeContext* e = &SeeContexts[SizeClassOfCount[(d - 1) & 255]][column];
  escapeFrequency = e->TakeEstimate();
  return e;
}

inline void ContextModel::BumpMasked(uint32_t c, uint32_t s, SeeContext* e) {
  uint8_t* const m = Mem();
  e->Found();
  MatchedState = s;
  m[s + 1] = uint8_t(m[s + 1] + 4);
  Store16(m + c + 2, Load16(m + c + 2) + 4);
  if (m[s + 1] > PPM_WEIGHT_LIMIT) Rescale(c);
  std::memset(SymbolOpen, 0xFF, sizeof(SymbolOpen));
  RunScore = RunScoreStart;
}

inline bool ContextModel::CollectUnmasked(uint32_t states, uint32_t n, uint32_t d, uint32_t* collected,
                                   uint32_t& hi) const {
  const uint8_t* const m = Mem();
  const int8_t* const open = reinterpret_cast<const int8_t*>(SymbolOpen);
  size_t k = 0;
  uint32_t sum = 0;
  // Without branches: which symbols are masked follows no pattern, and in
  // the large contexts of binary data a branch per state would mostly be
  // mispredicted. A masked state is written to collected[k] too and then
  // overwritten by the next one. Four states a round: the last ones of a
  // round may take k past d, and are given back below.
  size_t s = states;
  const size_t end = s + 6 * size_t(n);
  auto take = [&](size_t at) {
    const int32_t mask = open[m[at]];
    collected[k] = uint32_t(at);
    k -= size_t(mask);
    sum += m[at + 1] & uint32_t(mask);
  };
  for (; end - s >= 24 && k < d; s += 24) {
    take(s);
    take(s + 6);
    take(s + 12);
    take(s + 18);
  }
  for (; s != end && k < d; s += 6) take(s);
  for (; k > d; k--) sum -= m[collected[k - 1] + 1];
  hi = sum;
  return k == d;
}

inline void ContextModel::EscapeMasked(SeeContext* e, const uint32_t* collected, uint32_t k, uint32_t n,
                                uint32_t total) {
  const uint8_t* m = Mem();
  for (uint32_t i = 0; i < k; i++) SymbolOpen[m[collected[i]]] = 0;
  e->Total = uint16_t(e->Total + total);
  ExcludedCount = n;
}
