// The PPM model: block start, the decoding step and the shared model
// operations (update, halving, child contexts, restart). See the header for
// the memory layout.
//
// Why the checks look the way they do: the model is built only by this code,
// so in a model that decoding leaves intact every reference is good. Two
// things can still hand the model a bad one: a stream that fails in the
// middle of a byte and is then continued by a PPM block without reset (the
// decoder resumes from a half-done step), and a future fault of our own. So
// every reference read from model memory is checked before it is followed,
// the number of states a walk visits is bounded by the context's own count,
// and a loop over the suffix chain is bounded by the deepest order. The
// checks cost a compare each; none can fail on a model built by a well-formed
// stream, so they never change what a good stream decodes to.
#include "unpack/context_model.h"

#include "unpack/context_model_steps.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint16_t BINARY_ESCAPE_INIT[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

// Deeper than any suffix chain of a model of order 64 can be.
constexpr int CHAIN_LIMIT = PPM_MAX_ORDER + 2;

// A hint only: the address may lie anywhere, prefetching never faults.
#if defined(__GNUC__)
#define PPM_PREFETCH(address) __builtin_prefetch(address)
#define PPM_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define PPM_PREFETCH(address) ((void)0)
#define PPM_ALWAYS_INLINE inline
#endif

}  // namespace

ContextModel::ContextModel() {
  std::memset(SeeContexts, 0, sizeof(SeeContexts));
  std::memset(&FixedSee, 0, sizeof(FixedSee));
  std::memset(SymbolOpen, 0xFF, sizeof(SymbolOpen));
  std::memset(BinaryProb, 0, sizeof(BinaryProb));
  for (int i = 0; i < 256; i++) {
    BinCountClass[i] = uint8_t(i == 0 ? 0 : i == 1 ? 2 : i <= 10 ? 4 : 6);
    HighBitFlag[i] = uint8_t(i < 0x40 ? 0 : 8);
  }
  for (int i = 0; i < 3; i++) SizeClassOfCount[i] = uint8_t(i);
  for (int i = 3, v = 3, left = 1, run = 1; i < 256; i++) {
    SizeClassOfCount[i] = uint8_t(v);
    if (--left == 0) {
      left = ++run;
      v++;
    }
  }
}

bool ContextModel::StartBlock(int& escapeByte) {
  const uint32_t flags = Coder.GetByte();
  const bool reset = (flags & 0x20) != 0;
  uint32_t maxMB = 0;
  if (reset)
    maxMB = Coder.GetByte();
  else if (Allocator.HeldSize == 0)
    return false;
  if (flags & 0x40) escapeByte = Coder.GetByte();
  Coder.Start();
  if (reset) {
    int order = int(flags & 0x1F) + 1;
    if (order > 16) order = 16 + (order - 16) * 3;
    if (order == 1) {
      Allocator.Stop();
      CurrentContext = TopContext = MatchedState = 0;
      return false;
    }
    Allocator.Start(maxMB + 1);
    StartModel(order);
  }
  if (Broken) return false;
  return CurrentContext != 0;
}

void ContextModel::StartModel(int order) {
  ModelOrder = order;
  RestartModel();
  FixedSee.Rate = PPM_ADAPT_BITS;
}

void ContextModel::RestartModel() {
  std::memset(SymbolOpen, 0xFF, sizeof(SymbolOpen));
  Allocator.Initialise();
  Broken = false;
  RunScoreStart = -(ModelOrder < 12 ? ModelOrder : 12) - 1;
  const uint32_t root = Allocator.AllocContext();
  CurrentContext = TopContext = root;
  SetShorter(root, 0);
  OrderDrop = ModelOrder;
  SetStateCount(root, 256);
  SetWeightSum(root, 257);
  const uint32_t states = Allocator.AllocUnits(128);
  SetStateArray(root, states);
  MatchedState = states;
  RunScore = RunScoreStart;
  LastHit = 0;
  uint8_t* m = Mem();
  for (uint32_t i = 0; i < 256; i++) {
    uint8_t* s = m + states + 6 * i;
    s[0] = uint8_t(i);
    s[1] = 1;
    Store32(s + 2, 0);
  }
  for (int i = 0; i < 128; i++)
    for (int k = 0; k < 8; k++)
      for (int j = 0; j < 64; j += 8) BinaryProb[i][k + j] = uint16_t(PPM_BIN_TOTAL - BINARY_ESCAPE_INIT[k] / (i + 2));
  for (int i = 0; i < 25; i++)
    for (int k = 0; k < 16; k++) {
      SeeContexts[i][k].Total = uint16_t((5 * i + 10) << 3);
      SeeContexts[i][k].Rate = 3;
      SeeContexts[i][k].Countdown = 4;
    }
}

uint32_t ContextModel::FindState(uint32_t c, uint32_t sym) const {
  const uint8_t* m = Mem();
  const uint32_t n = Load16(m + c);
  const uint32_t states = Load32(m + c + 4);
  if (!StatesFit(states, n)) return 0;
  const uint8_t* p = m + states;
#if defined(__SSE2__)
  // Eight states (48 bytes) a round: one compare of every byte with the
  // symbol, of which only the symbol bytes (every sixth bit of the mask)
  // count. The symbol the update looks for in a large context of binary
  // data lies some thirty states down on average. The last round may read
  // up to 42 bytes past the array; an array that fits lies at or below
  // MemEnd, and the allocation has room for 256 states after it, so those
  // bytes are in memory, and their bits are cleared.
  const __m128i wanted = _mm_set1_epi8(char(sym));
  constexpr uint64_t SYMBOL_BITS = 0x041041041041ull;
  for (uint32_t left = n;; left -= 8, p += 48) {
    const __m128i* q = reinterpret_cast<const __m128i*>(p);
    const uint64_t hits =
        uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(q), wanted)))) |
        uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(q + 1), wanted)))) << 16 |
        uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(q + 2), wanted)))) << 32;
    const uint64_t inArray = left >= 8 ? SYMBOL_BITS : SYMBOL_BITS & ((uint64_t(1) << (6 * left)) - 1);
    const uint64_t found = hits & inArray;
    if (found != 0) return uint32_t(p - m) + uint32_t(__builtin_ctzll(found));
    if (left <= 8) return 0;
  }
#else
  const uint8_t* const end = p + 6 * n;
  // Four states a round: the symbol the update looks for in a large
  // context of binary data lies some thirty states down on average.
  for (; end - p >= 24; p += 24) {
    if (p[0] == sym) return uint32_t(p - m);
    if (p[6] == sym) return uint32_t(p + 6 - m);
    if (p[12] == sym) return uint32_t(p + 12 - m);
    if (p[18] == sym) return uint32_t(p + 18 - m);
  }
  for (; p != end; p += 6)
    if (*p == sym) return uint32_t(p - m);
  return 0;
#endif
}

// ---- Decoding ----

int ContextModel::NextByte() { return DecodeByte(); }

uint32_t ContextModel::NextBytes(uint8_t* out, uint32_t count, int stop, int& last) {
  for (uint32_t n = 0; n < count; n++) {
    const int c = DecodeByte();
    if (c < 0 || c == stop) {
      last = c;
      return n;
    }
    out[n] = uint8_t(c);
  }
  last = 0;
  return count;
}

// The decoding step. Steps A to C are written out here rather than called,
// so that the coder's Low, Code and Range stay in registers: every store to
// model memory is a byte store, which the compiler must assume could change
// any member, so members would be reloaded after each one. The updates that
// follow a decision are the shared helpers the encoder calls too.
PPM_ALWAYS_INLINE int ContextModel::DecodeByte() {
  uint8_t* const m = Mem();
  const uint32_t textPos = Allocator.TextPos;
  const uint32_t memEnd = Allocator.MemEnd;
  const uint32_t addressable = Allocator.AddressableSize();
  // IsContext and StatesFit with the bounds held in registers.
  auto isContext = [=](uint32_t r) { return r - textPos - 1 < memEnd - textPos; };
  auto statesFit = [=](uint32_t r, uint32_t n) { return n - 1 < 256 && r - textPos - 1 < memEnd - textPos; };

  uint32_t c = CurrentContext;
  if (Broken || !isContext(c)) return -1;
  uint32_t low = Coder.Low;
  uint32_t code = Coder.Code;
  uint32_t range = Coder.Range;
  uint32_t subLow, subHigh;
  auto normalize = [&]() {
    for (;;) {
      if ((low ^ (low + range)) >= RANGE_TOP) {
        if (range >= RANGE_BOTTOM) break;
        range = (0u - low) & (RANGE_BOTTOM - 1);
      }
      code = (code << 8) | Coder.GetByte();
      range <<= 8;
      low <<= 8;
    }
  };
  // Whether the coded count, offset / range, is below limit: a product
  // instead of a division (in 64 bits, so that it cannot wrap). A division
  // is left only where the count itself is needed, to find a symbol past
  // the first.
  auto below = [](uint32_t offset, uint32_t limit, uint32_t range) {
    return offset < uint64_t(limit) * range;
  };
  int symbol = -1;

  const uint32_t n = Load16(m + c);
  // The suffix context is needed next in most paths (a binary context's
  // probability, an escape, the update of the found symbol's suffix state):
  // ask for its cache line while this context's states arrive.
  const uint32_t suffix = Load32(m + c + 8);
  PPM_PREFETCH(m + (suffix < addressable ? suffix : 0));
  if (n != 1) {
    // Step A: a context with two or more states.
    const uint32_t states = Load32(m + c + 4);
    if (!statesFit(states, n)) goto done;
    // The first state is the likeliest; its child context is the next
    // step's context when it is coded, so ask for it before the divisions.
    const uint32_t firstChild = Load32(m + states + 2);
    PPM_PREFETCH(m + (firstChild < addressable ? firstChild : 0));
    const uint32_t total = Load16(m + c + 2);
    range /= total;
    if (range == 0) goto done;
    const uint32_t offset = code - low;
    if (!below(offset, total, range)) goto done;
    uint32_t hi = m[states + 1];
    // By now the suffix has arrived too; the update searches its states.
    if (suffix < addressable) {
      const uint32_t suffixStates = Load32(m + suffix + 4);
      const uint32_t suffixSuffix = Load32(m + suffix + 8);
      PPM_PREFETCH(m + (suffixStates < addressable ? suffixStates : 0));
      PPM_PREFETCH(m + (suffixSuffix < addressable ? suffixSuffix : 0));
    }
    if (below(offset, hi, range)) {
      subLow = 0;
      subHigh = hi;
      FirstStateHit(c, states, hi, total);
    } else {
      if (MatchedState == 0) goto done;
      LastHit = 0;
      const uint32_t count = offset / range;
      const uint32_t end = states + 6 * n;
      uint32_t s = states + 6;
      for (; s != end; s += 6) {
        hi += m[s + 1];
        if (hi > count) break;
      }
      if (s != end) {
        subLow = hi - m[s + 1];
        subHigh = hi;
        BumpState(c, s);
      } else {
        subLow = hi;
        subHigh = total;
        EscapeMulti(states, n);
      }
    }
  } else {
    // Step B: a context with a single state, which is mostly coded: its
    // child context is the next step's.
    const uint32_t onlyChild = Load32(m + c + 4);
    PPM_PREFETCH(m + (onlyChild < addressable ? onlyChild : 0));
    if (MatchedState == 0) goto done;
    PrevHighFlag = HighBitFlag[m[MatchedState]];
    uint16_t* const slot = BinarySlot(c);
    if (slot == nullptr) goto done;
    const uint32_t bs = *slot;
    range >>= PPM_TOTAL_BITS;
    if (below(code - low, bs, range)) {
      subLow = 0;
      subHigh = bs;
      BinaryHit(c, slot, bs);
    } else {
      subLow = bs;
      subHigh = PPM_BIN_TOTAL;
      BinaryMiss(c, slot, bs);
    }
  }
  low += range * subLow;
  range *= subHigh - subLow;

  {
    int depth = 0;
    while (MatchedState == 0) {
      normalize();
      do {
        OrderDrop++;
        c = Load32(m + c + 8);
        CurrentContext = c;
        if (!isContext(c) || ++depth > CHAIN_LIMIT) goto done;
      } while (Load16(m + c) == ExcludedCount);

      // Step C: a context entered after an escape, ExcludedCount of its
      // symbols masked out (those of the contexts escaped from).
      const uint32_t count2 = Load16(m + c);
      if (count2 <= ExcludedCount) goto done;
      const uint32_t states = Load32(m + c + 4);
      if (!statesFit(states, count2)) goto done;
      uint32_t escapeFrequency;
      SeeContext* const e = MakeEscape(c, count2, escapeFrequency);
      if (e == nullptr) goto done;
      // An escape here goes on to the shorter context, whose line the
      // estimate just read: ask for its states and for the context after it
      // while this one is decoded.
      if (count2 != 256) {
        const uint32_t shorter = Load32(m + c + 8);
        const uint32_t shorterStates = Load32(m + shorter + 4);
        const uint32_t shorterShorter = Load32(m + shorter + 8);
        PPM_PREFETCH(m + (shorterStates < addressable ? shorterStates : 0));
        PPM_PREFETCH(m + (shorterShorter < addressable ? shorterShorter : 0));
      }
      // The symbols not masked and their weight sum, as the encoder
      // collects them: the first d open states. One pass without branches
      // or stores, four states a round, that adds each state's weight and
      // a one in the high half, both ANDed with its mask, and stops after
      // the round that reached d open states. In a model decoding built,
      // exactly d states are open, so that round holds no open state past
      // the d-th; when it does (a damaged model) the states are collected
      // one by one instead, with the same result.
      const uint32_t d = count2 - ExcludedCount;
      const int8_t* const open = reinterpret_cast<const int8_t*>(SymbolOpen);
      auto openWeight = [=](const uint8_t* q) { return (q[1] + 0x10000u) & uint32_t(int32_t(open[q[0]])); };
      const uint8_t* const first = m + states;
      const uint8_t* const end = first + 6 * count2;
      const uint8_t* scanned = first;
      const uint32_t enough = d << 16;
      // The sums after each round, for finding the coded symbol.
      uint32_t afterRound[64];
      uint32_t rounds = 0;
      uint32_t weights = 0;
      for (; end - scanned >= 24 && weights < enough; scanned += 24) {
        weights += openWeight(scanned) + openWeight(scanned + 6) + openWeight(scanned + 12) + openWeight(scanned + 18);
        afterRound[rounds++] = weights;
      }
      for (; scanned != end && weights < enough; scanned += 6) weights += openWeight(scanned);
      uint32_t collected[256];
      const bool oneByOne = weights >> 16 != d;
      uint32_t hi = weights & 0xFFFF;
      if (oneByOne && !CollectUnmasked(states, count2, d, collected, hi)) goto done;
      const uint32_t total = hi + escapeFrequency;
      range /= total;
      if (range == 0) goto done;
      const uint32_t offset = code - low;
      if (!below(offset, total, range)) goto done;
      if (below(offset, hi, range)) {
        // count < hi: the running sum of the open weights passes count
        // within the states looked at.
        const uint32_t count = offset / range;
        uint32_t s;
        uint32_t sum;
        if (oneByOne) {
          uint32_t i = 0;
          sum = m[collected[0] + 1];
          while (sum <= count) sum += m[collected[++i] + 1];
          s = collected[i];
        } else {
          // The first round whose sum passes count, then its states.
          uint32_t r = 0;
          while (r != rounds && (afterRound[r] & 0xFFFF) <= count) r++;
          const uint8_t* q = first + 24 * r;
          sum = (r != 0 ? afterRound[r - 1] & 0xFFFF : 0) + uint32_t(q[1] & open[q[0]]);
          while (sum <= count) {
            q += 6;
            sum += uint32_t(q[1] & open[q[0]]);
          }
          s = uint32_t(q - m);
        }
        subLow = sum - m[s + 1];
        subHigh = sum;
        BumpMasked(c, s, e);
      } else {
        subLow = hi;
        subHigh = total;
        if (oneByOne) {
          EscapeMasked(e, collected, d, count2, total);
        } else {
          // Masking every state looked at masks the open ones among them.
          for (const uint8_t* q = first; q != scanned; q += 6) SymbolOpen[*q] = 0;
          EscapeMasked(e, collected, 0, count2, total);
        }
      }
      low += range * subLow;
      range *= subHigh - subLow;
    }
  }

  {
    const uint32_t found = MatchedState;
    symbol = m[found];
    const uint32_t child = Load32(m + found + 2);
    if (OrderDrop == 0 && child > textPos) {
      // The longest context predicted the byte and has a child: the model
      // only moves on (AfterSymbol's short way).
      CurrentContext = TopContext = child;
    } else {
      // The update may restart the model and never touches the coder.
      AfterSymbol();
      if (Broken) {
        symbol = -1;
        goto done;
      }
    }
  }
  normalize();

done:
  Coder.Low = low;
  Coder.Code = code;
  Coder.Range = range;
  return symbol;
}

// ---- Shared model operations ----

void ContextModel::AfterSymbol() {
  const uint32_t child = Child(MatchedState);
  if (OrderDrop == 0 && child > Allocator.TextPos) {
    CurrentContext = TopContext = child;
    return;
  }
  // A child in the text area is read when the child contexts are built.
  if (child < Allocator.TextPos) PPM_PREFETCH(Mem() + child);
  UpdateModel();
}

void ContextModel::Rescale(uint32_t c) {
  uint8_t* const m = Mem();
  const uint32_t oldCount = Load16(m + c);
  const uint32_t states = Load32(m + c + 4);
  // MatchedState lies in c's array; anything else is a broken model.
  const uint32_t offset = MatchedState - states;
  if (offset % 6 != 0 || offset / 6 >= oldCount || !StatesFit(states, oldCount)) {
    Broken = true;
    return;
  }
  for (uint32_t p = MatchedState; p != states; p -= 6) SwapStates(p, p - 6);

  m[states + 1] = uint8_t(m[states + 1] + 4);
  uint32_t weightSum = (Load16(m + c + 2) + 4) & 0xFFFF;
  int escape = int(weightSum) - int(m[states + 1]);
  const uint32_t adder = OrderDrop != 0 ? 1 : 0;
  m[states + 1] = uint8_t((m[states + 1] + adder) >> 1);
  weightSum = m[states + 1];
  for (uint32_t i = 1; i < oldCount; i++) {
    const uint32_t s = states + 6 * i;
    escape -= m[s + 1];
    const uint32_t w = (m[s + 1] + adder) >> 1;
    m[s + 1] = uint8_t(w);
    weightSum += w;
    if (w > m[s + 1 - 6]) {
      uint8_t moving[6];
      std::memcpy(moving, m + s, 6);
      uint32_t q = s;
      do {
        std::memcpy(m + q, m + q - 6, 6);
        q -= 6;
      } while (q != states && w > m[q + 1 - 6]);
      std::memcpy(m + q, moving, 6);
    }
  }

  uint32_t count = oldCount;
  if (m[states + 6 * (oldCount - 1) + 1] == 0) {
    uint32_t zeros = 0;
    while (count > 1 && m[states + 6 * (count - 1) + 1] == 0) {
      zeros++;
      count--;
    }
    escape += int(zeros);
    Store16(m + c, count);
    if (count == 1) {
      uint8_t single[6];
      std::memcpy(single, m + states, 6);
      do {
        single[1] = uint8_t(single[1] - (single[1] >> 1));
        escape >>= 1;
      } while (escape > 1);
      Allocator.FreeUnits(states, (oldCount + 1) >> 1);
      std::memcpy(m + c + 2, single, 6);
      MatchedState = c + 2;
      return;
    }
  }
  escape -= escape >> 1;
  Store16(m + c + 2, weightSum + uint32_t(escape));
  const uint32_t oldUnits = (oldCount + 1) >> 1;
  const uint32_t newUnits = (count + 1) >> 1;
  if (oldUnits != newUnits) Store32(m + c + 4, Allocator.ShrinkUnits(states, oldUnits, newUnits));
  MatchedState = Load32(m + c + 4);
}

// Builds the contexts one byte longer than the current one for the symbol in
// MatchedState, down the suffix chain until a state already has its own
// child context; returns the longest new context (0: no memory, or broken).
uint32_t ContextModel::CreateSuccessors(bool skip, uint32_t p1) {
  uint8_t* const m = Mem();
  uint32_t pc = CurrentContext;
  const uint32_t up = Child(MatchedState);
  const uint32_t sym = m[MatchedState];
  uint32_t list[PPM_MAX_ORDER];
  uint32_t k = 0;
  uint32_t p = 0;
  bool walk = true;
  if (!skip) {
    list[k++] = MatchedState;
    if (Shorter(pc) == 0) walk = false;
  }
  if (walk) {
    bool entry = false;
    if (p1 != 0) {
      p = p1;
      pc = Shorter(pc);
      entry = true;
    }
    do {
      if (!entry) {
        pc = Shorter(pc);
        if (!IsContext(pc)) {
          Broken = true;
          return 0;
        }
        if (StateCount(pc) != 1) {
          p = FindState(pc, sym);
          if (p == 0) {
            Broken = true;
            return 0;
          }
        } else {
          p = SingleState(pc);
        }
      }
      entry = false;
      if (Child(p) != up) {
        pc = Child(p);
        break;
      }
      if (k == PPM_MAX_ORDER) {
        Broken = true;
        return 0;
      }
      list[k++] = p;
    } while (Shorter(pc) != 0);
  }
  if (k == 0) return pc;

  // The state the new contexts start with: the symbol that followed this
  // place in the text, weighted from what pc knows of it.
  const uint32_t limit = Allocator.AddressableSize();
  if (up >= limit || pc > limit - PPM_UNIT_SIZE) {
    Broken = true;
    return 0;
  }
  const uint32_t newSym = m[up];
  const uint32_t newChild = up + 1;
  uint32_t newWeight;
  if (StateCount(pc) != 1) {
    if (pc <= Allocator.TextPos) return 0;
    const uint32_t s = FindState(pc, newSym);
    if (s == 0) {
      Broken = true;
      return 0;
    }
    const uint32_t cf = Weight(s) - 1;
    const uint32_t s0 = WeightSum(pc) - StateCount(pc) - cf;
    if (2 * cf <= s0) {
      newWeight = 1 + (5 * cf > s0 ? 1 : 0);
    } else {
      if (s0 == 0) {
        Broken = true;
        return 0;
      }
      newWeight = 1 + (2 * cf + 3 * s0 - 1) / (2 * s0);
    }
  } else {
    newWeight = Weight(SingleState(pc));
  }
  while (k > 0) {
    const uint32_t context = Allocator.AllocContext();
    if (context == 0) return 0;
    Store16(m + context, 1);
    m[context + 2] = uint8_t(newSym);
    m[context + 3] = uint8_t(newWeight);
    Store32(m + context + 4, newChild);
    Store32(m + context + 8, pc);
    SetChild(list[--k], context);
    pc = context;
  }
  return pc;
}

void ContextModel::UpdateModel() {
  uint8_t* const m = Mem();
  const uint32_t found = MatchedState;
  const uint32_t fsSym = m[found];
  const uint32_t fsWeight = m[found + 1];
  uint32_t fsChild = Child(found);
  uint32_t p = 0;

  const uint32_t shorter = Shorter(CurrentContext);
  if (fsWeight < 31 && shorter != 0) {
    if (!IsContext(shorter)) {
      Broken = true;
      return;
    }
    if (StateCount(shorter) != 1) {
      p = FindState(shorter, fsSym);
      if (p == 0) {
        Broken = true;
        return;
      }
      if (p != StateArray(shorter) && m[p + 1] >= m[p + 1 - 6]) {
        SwapStates(p, p - 6);
        p -= 6;
      }
      if (m[p + 1] < 115) {
        m[p + 1] = uint8_t(m[p + 1] + 2);
        SetWeightSum(shorter, WeightSum(shorter) + 2);
      }
    } else {
      p = SingleState(shorter);
      if (m[p + 1] < 32) m[p + 1]++;
    }
  }

  if (OrderDrop == 0) {
    const uint32_t next = CreateSuccessors(true, p);
    if (Broken) return;
    CurrentContext = TopContext = next;
    SetChild(found, next);
    if (next == 0) goto restart;
    return;
  }

  {
    m[Allocator.TextPos] = uint8_t(fsSym);
    Allocator.TextPos++;
    uint32_t newChild = Allocator.TextPos;
    if (Allocator.TextPos >= Allocator.UnitAreaLimit) goto restart;

    if (fsChild != 0) {
      if (fsChild <= Allocator.TextPos) {
        fsChild = CreateSuccessors(false, p);
        if (Broken) return;
        if (fsChild == 0) goto restart;
      }
      if (--OrderDrop == 0) {
        newChild = fsChild;
        if (TopContext != CurrentContext) Allocator.TextPos--;
      }
    } else {
      SetChild(found, newChild);
      fsChild = CurrentContext;
    }

    const uint32_t ns = StateCount(CurrentContext);
    const uint32_t s0 = WeightSum(CurrentContext) - ns - (fsWeight - 1);
    int depth = 0;
    for (uint32_t pc = TopContext; pc != CurrentContext; pc = Shorter(pc)) {
      if (!IsContext(pc) || ++depth > CHAIN_LIMIT) {
        Broken = true;
        return;
      }
      const uint32_t ns1 = StateCount(pc);
      uint32_t states;
      if (ns1 != 1) {
        states = StateArray(pc);
        // An odd count leaves room for one more state in the last unit.
        if (ns1 >= 256 || !StatesFit(states, (ns1 & 1) ? ns1 + 1 : ns1)) {
          Broken = true;
          return;
        }
        if ((ns1 & 1) == 0) {
          states = Allocator.GrowUnits(states, ns1 >> 1);
          if (states == 0) goto restart;
          SetStateArray(pc, states);
        }
        const uint32_t ws = WeightSum(pc);
        SetWeightSum(pc, ws + (2 * ns1 < ns ? 1 : 0) + 2 * ((4 * ns1 <= ns && ws <= 8 * ns1) ? 1 : 0));
      } else {
        states = Allocator.AllocUnits(1);
        if (states == 0) goto restart;
        CopyState(states, SingleState(pc));
        SetStateArray(pc, states);
        uint32_t w = m[states + 1];
        w = w < 30 ? 2 * w : 120;
        m[states + 1] = uint8_t(w);
        SetWeightSum(pc, w + EscapeEstimate + (ns > 3 ? 1 : 0));
      }
      uint32_t ws = WeightSum(pc);
      uint32_t cf = 2 * fsWeight * (ws + 6);
      const uint32_t sf = s0 + ws;
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
        ws += 3;
      } else {
        cf = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
        ws += cf;
      }
      SetWeightSum(pc, ws);
      const uint32_t s = states + 6 * ns1;
      m[s] = uint8_t(fsSym);
      m[s + 1] = uint8_t(cf);
      SetChild(s, newChild);
      SetStateCount(pc, ns1 + 1);
    }
    CurrentContext = TopContext = fsChild;
    return;
  }

restart:
  MemoryRestarts++;
  RestartModel();
}
