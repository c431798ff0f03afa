// The LZ encoder of unpack version 29: match finding, parsing, block tables
// and bit output. See lz_encoder.h for the stream layout.
#include "pack/lz_encoder.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "pack/filter_programs.h"
#include "pack/huffman_encoder.h"

namespace {

constexpr uint32_t WINDOW = 0x400000;
constexpr uint32_t WINDOW_MASK = WINDOW - 1;
// A match may reach back to the byte just after the one WindowPos is about
// to overwrite; one less than the window keeps the hash chains simple.
constexpr uint32_t MAX_DISTANCE = WINDOW - 1;
// The parse by prices (best): positions per span, chain candidates walked
// at each position, and the length from which a match is taken outright,
// the positions it covers not searched.
constexpr uint32_t OPTIMAL_SPAN = 4096;
constexpr uint32_t OPTIMAL_DEPTH = 128;
constexpr uint32_t OPTIMAL_NICE = 128;
// Bytes kept ahead of the parse position while more input is to come: a
// span of the parse by prices, more than the longest match plus two lazy
// steps. Spans so end where they would on the whole input, and the stream
// does not depend on the pieces it is fed in.
constexpr uint32_t LOOKAHEAD = OPTIMAL_SPAN;
// Window of history plus up to one more window of new input; when it is
// full the oldest window is dropped (positions move down by WINDOW).
constexpr uint32_t BUFFER_SIZE = 2 * WINDOW + LOOKAHEAD;
// Bytes behind the buffer that word-wise compares may read (never used).
constexpr uint32_t BUFFER_PADDING = 16;
// Chains link positions with equal four-byte hashes; a separate table keeps
// the last position of each three-byte hash (and of each byte pair) for the
// short matches a four-byte chain cannot find.
constexpr uint32_t HASH_BITS = 18;
constexpr uint32_t HASH_SIZE = 1u << HASH_BITS;
constexpr uint32_t HASH3_BITS = 16;
// Heads and links keep the position in their low bits and eight more bits
// of the position's four-byte hash above it: a walk passes over positions
// whose four bytes differ without reading them, which is where its time
// goes (each read of a far candidate misses the cache).
constexpr uint32_t LINK_BITS = 24;
constexpr uint32_t LINK_MASK = (1u << LINK_BITS) - 1;
static_assert(BUFFER_SIZE < LINK_MASK, "a link holds any buffer index + 1");

constexpr uint32_t MAIN = 299, DISTANCE = 60, LOW = 17, LENGTH = 28, CODE_LENGTH = 20;
constexpr uint32_t TABLE = MAIN + DISTANCE + LOW + LENGTH;
constexpr uint32_t MAX_MATCH = 260;
// Symbols per block before new tables are considered.
constexpr size_t BLOCK_TOKENS = 0x10000;
// Prices are in sixteenths of a bit.
constexpr int32_t BIT = 16;
constexpr uint32_t INFINITE_COST = 1u << 28;

constexpr uint8_t LENGTH_BASE[LENGTH] = {0,  1,  2,  3,  4,  5,  6,  7,   8,   10,  12,  14,  16,  20,
                                         24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t LENGTH_BITS[LENGTH] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                         2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint8_t SHORT_BASE[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t SHORT_BITS[8] = {2, 2, 3, 4, 5, 6, 6, 6};

struct Tables {
  uint32_t DistanceBase[DISTANCE];
  uint8_t DistanceBits[DISTANCE];
  uint8_t LengthSlot[256];  // by length value (length minus its offset)
  uint8_t ShortSlot[256];   // by distance - 1
  constexpr Tables() : DistanceBase(), DistanceBits(), LengthSlot(), ShortSlot() {
    constexpr uint8_t slotsPerBits[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
    uint32_t slot = 0, total = 0;
    for (uint32_t bits = 0; bits < 19; bits++) {
      for (uint32_t i = 0; i < slotsPerBits[bits]; i++) {
        DistanceBase[slot] = total;
        DistanceBits[slot] = uint8_t(bits);
        slot++;
        total += 1u << bits;
      }
    }
    for (uint32_t v = 0; v < 256; v++) {
      uint32_t s = 0;
      while (s + 1 < LENGTH && LENGTH_BASE[s + 1] <= v) s++;
      LengthSlot[v] = uint8_t(s);
      uint32_t t = 0;
      while (t + 1 < 8 && SHORT_BASE[t + 1] <= v) t++;
      ShortSlot[v] = uint8_t(t);
    }
  }
};
constexpr Tables TABLES;

// The slot whose range holds value (distance - 1), from the layout of
// DistanceBase: four slots of one value, then two per power of two up to
// 2^17, fourteen of 2^16 values up to 2^20, twelve of 2^18 up to the window.
uint32_t DistanceSlot(uint32_t value) {
  if (value < 4) return value;
  if (value < 0x20000) {
    const uint32_t top = 31 - uint32_t(__builtin_clz(value));
    return 2 * top + ((value >> (top - 1)) & 1);
  }
  if (value < 0x100000) return 34 + ((value - 0x20000) >> 16);
  return 48 + ((value - 0x100000) >> 18);
}

uint32_t LengthBonus(uint32_t distance) {
  return (distance >= 0x2000 ? 1u : 0u) + (distance >= 0x40000 ? 1u : 0u);
}

struct LevelParams {
  uint32_t ChainDepth;   // candidates tried per position
  uint32_t GoodLength;   // once a match is this long, a quarter of the depth
  uint32_t NiceLength;   // a match this long is taken without searching on
  uint32_t LazyLength;   // only matches shorter than this are lazily re-tried
  uint32_t LazySteps;    // positions ahead tried for a better match
  bool HashInsideLongMatches;
  // Parse by prices over a span of positions (OptimalStep) rather than
  // greedily with lazy steps.
  bool Optimal;
};

LevelParams ParamsOf(LzLevel level) {
  switch (level) {
    case LzLevel::Fast:
      return {4, 8, 24, 12, 1, false, false};
    case LzLevel::Normal:
      // Far candidates cost a cache miss each, which is most of the time a
      // search takes: a walk of 12 and no chain entries inside long matches
      // pack text 1.7 and programs 1.4 times as fast as 24 with them, for
      // 3 and 1 % more bytes.
      return {12, 32, 64, 64, 1, false, false};
    case LzLevel::Best:
    default:
      return {OPTIMAL_DEPTH, 96, 257, 257, 2, true, true};
  }
}

enum LowMode : uint8_t { LOW_NONE, LOW_EXPLICIT, LOW_REPEAT, LOW_IMPLICIT };

// One coded symbol with everything needed to write it.
struct Token {
  uint16_t Main;
  uint8_t Second;     // length slot (259-262) or distance slot (271-298)
  uint8_t LowMode;    // for distance slots above 9
  uint8_t LenBits;
  uint8_t DistBits;
  uint16_t LenExtra;
  uint32_t DistExtra;  // distance - 1 - base (271-298), short extra (263-270)
};

enum MatchKind { KIND_NONE, KIND_LAST, KIND_REPEAT, KIND_SHORT, KIND_GENERAL };

// What the parser chose: a literal (Length 0, Value the byte) or a match
// (Value the distance), at stream offset Offset. How a match is coded is
// decided only when its block is written, by replaying the decoder's state.
struct Parsed {
  uint32_t Length;
  uint32_t Value;
  uint64_t Offset;
};
// A Parsed entry with this length is a filter record (main symbol 257);
// its Value indexes the block's record bytes.
constexpr uint32_t PARSED_RECORD = 0xFFFFFFFFu;

// Table offsets inside the 404 lengths.
constexpr uint32_t DISTANCE_AT = MAIN, LOW_AT = MAIN + DISTANCE, LENGTH_AT = MAIN + DISTANCE + LOW;

// The decoder's state that decides how a match can be coded: the recent
// distances and the last match.
struct MatchState {
  uint32_t Recent[4] = {};
  uint32_t LastDistance = 0;
  uint32_t LastLength = 0;

  // The cheapest kind for the match, and the recent slot for KIND_REPEAT.
  // With lengths (the tables in force) only kinds whose symbols have codes.
  MatchKind Represent(uint32_t length, uint32_t distance, uint32_t& index,
                      const uint8_t* lengths = nullptr) const {
    auto has = [&](uint32_t symbol) { return lengths == nullptr || lengths[symbol] != 0; };
    if (LastLength != 0 && length == LastLength && distance == LastDistance && has(258)) return KIND_LAST;
    if (length >= 2 && length <= 257) {
      for (uint32_t i = 0; i < 4; i++) {
        if (Recent[i] == distance && has(259 + i) && has(LENGTH_AT + TABLES.LengthSlot[length - 2])) {
          index = i;
          return KIND_REPEAT;
        }
      }
    }
    if (length == 2) {
      return distance <= 256 && has(263 + TABLES.ShortSlot[distance - 1]) ? KIND_SHORT : KIND_NONE;
    }
    const uint32_t bonus = LengthBonus(distance);
    if (length < 3 + bonus || length > 258 + bonus) return KIND_NONE;
    const uint32_t slot = DistanceSlot(distance - 1);
    if (!has(271 + TABLES.LengthSlot[length - 3 - bonus]) || !has(DISTANCE_AT + slot)) return KIND_NONE;
    return KIND_GENERAL;
  }

  // The state after the match, as the decoder will have it.
  void Apply(MatchKind kind, uint32_t index, uint32_t length, uint32_t distance) {
    if (kind == KIND_LAST || kind == KIND_NONE) return;
    if (kind == KIND_REPEAT) {
      for (uint32_t i = index; i > 0; i--) Recent[i] = Recent[i - 1];
    } else {
      Recent[3] = Recent[2];
      Recent[2] = Recent[1];
      Recent[1] = Recent[0];
    }
    Recent[0] = distance;
    LastDistance = distance;
    LastLength = length;
  }
};

Token LiteralToken(uint8_t byte) {
  Token t{};
  t.Main = byte;
  return t;
}

Token MatchToken(MatchKind kind, uint32_t index, uint32_t length, uint32_t distance) {
  Token t{};
  switch (kind) {
    case KIND_LAST:
      t.Main = 258;
      break;
    case KIND_REPEAT: {
      const uint32_t slot = TABLES.LengthSlot[length - 2];
      t.Main = uint16_t(259 + index);
      t.Second = uint8_t(slot);
      t.LenBits = LENGTH_BITS[slot];
      t.LenExtra = uint16_t(length - 2 - LENGTH_BASE[slot]);
      break;
    }
    case KIND_SHORT: {
      const uint32_t slot = TABLES.ShortSlot[distance - 1];
      t.Main = uint16_t(263 + slot);
      t.DistBits = SHORT_BITS[slot];
      t.DistExtra = distance - 1 - SHORT_BASE[slot];
      break;
    }
    default: {
      const uint32_t coded = length - 3 - LengthBonus(distance);
      const uint32_t slot = TABLES.LengthSlot[coded];
      const uint32_t dslot = DistanceSlot(distance - 1);
      t.Main = uint16_t(271 + slot);
      t.LenBits = LENGTH_BITS[slot];
      t.LenExtra = uint16_t(coded - LENGTH_BASE[slot]);
      t.Second = uint8_t(dslot);
      t.DistBits = TABLES.DistanceBits[dslot];
      t.DistExtra = distance - 1 - TABLES.DistanceBase[dslot];
      t.LowMode = dslot > 9 ? LOW_EXPLICIT : LOW_NONE;
      break;
    }
  }
  return t;
}

struct Choice {
  uint32_t Length = 0;
  uint32_t Distance = 0;
  int32_t Gain = 0;
};

}  // namespace

struct LzEncoder::State {
  LevelParams Params;

  // Input history and lookahead; Fill bytes valid, Pos the parse position.
  // The buffer and the chains are left unfilled at first (only what is
  // written is read): an encoder packing small files, one per thread,
  // never touches most of their 24 MB.
  std::unique_ptr<uint8_t[]> Buffer;
  uint32_t Fill = 0;
  uint32_t Pos = 0;
  // Hash heads and chains hold buffer index + 1 (0: none). Chains are
  // indexed by index & WINDOW_MASK: a walk stops at the window's reach, and
  // a slot a newer position has taken shows as a link that does not lead
  // back, which ends the walk too.
  std::vector<uint32_t> Head;
  std::unique_ptr<uint32_t[]> Chain;
  std::vector<uint32_t> Head3;  // last position of each three-byte hash
  std::vector<uint32_t> Head2;  // last position of each byte pair
  uint32_t HashedUpTo = 0;

  // Mirror of the decoder's state: as the parser goes (Mirror), and as it
  // was at the start of the pending block (BlockStart).
  MatchState Mirror;
  MatchState BlockStart;
  uint32_t RepeatedLowBits = 0;
  // The decoder is inside an LZ block with usable tables: the next block
  // may keep them, and a switch to PPM needs a new-table mark first.
  bool TablesValid = false;
  uint8_t TableLengths[TABLE] = {};  // the last tables sent (= the decoder's PreviousLengths)
  // A header was sent since the stream's start: TableLengths is no longer
  // all zeros, and a new header may be coded against it even when the
  // tables cannot be kept (after PPM blocks).
  bool TableLengthsSent = false;

  // Prices for the parser, from the tables in force.
  int32_t MainPrice[MAIN];
  int32_t DistancePrice[DISTANCE];
  int32_t LengthPrice[LENGTH];
  int32_t LowPrice;
  int32_t LiteralPrice;

  // Stream offset of Buffer[0].
  uint64_t BufferBase = 0;
  std::vector<Parsed> Pending;
  // Filter records of the pending block (Parsed entries refer to them),
  // and the filtered blocks ahead of the parser: no token may cross the
  // start of one, and its record goes out right there, so that the
  // decoder's block starts at the window position of the record.
  std::vector<std::vector<uint8_t>> Records;
  struct Boundary {
    uint64_t Offset;  // stream offset of the block's first byte
    std::vector<uint8_t> Record;
  };
  std::deque<Boundary> Boundaries;
  uint32_t BoundaryLimit = 0xFFFFFFFFu;  // buffer index of the next boundary
  FilterStage Filters;
  bool FiltersWanted = false;
  BitWriter Out;
  LzEncoderStats Stats;
  bool HaveHistory = false;
  bool Failed = false;

  explicit State(LzLevel level)
      : Params(ParamsOf(level)),
        Buffer(new uint8_t[BUFFER_SIZE + BUFFER_PADDING]),
        Head(HASH_SIZE),
        Chain(new uint32_t[WINDOW]),
        Head3(1u << HASH3_BITS),
        Head2(0x10000) {
    Pending.reserve(BLOCK_TOKENS + 8);
    Reset();
  }

  void Reset() {
    ClearHeads();
    Fill = Pos = HashedUpTo = 0;
    Mirror = MatchState();
    BlockStart = MatchState();
    BufferBase = 0;
    RepeatedLowBits = 0;
    TablesValid = false;
    TableLengthsSent = false;
    std::memset(TableLengths, 0, sizeof(TableLengths));
    DefaultPrices();
    HaveHistory = false;
    Failed = false;
    Boundaries.clear();
    BoundaryLimit = 0xFFFFFFFFu;
  }

  // Empties the heads. After a small entry (the bulk of a tree of files)
  // only the heads its positions took are cleared: clearing all 1.5 MB
  // of them would cost more than packing the entry. Chains need no
  // clearing: a walk only follows positions entered since, whose links
  // were written when they were entered.
  void ClearHeads() {
    if (BufferBase == 0 && HashedUpTo <= HASH_SIZE / 16) {
      for (uint32_t i = 0; i < HashedUpTo; i++) {
        Head[ChainOf(Hash4(i))] = 0;
        Head3[Hash3(i)] = 0;
        Head2[(uint32_t(Buffer[i]) << 8) | Buffer[i + 1]] = 0;
      }
      return;
    }
    std::fill(Head.begin(), Head.end(), 0u);
    std::fill(Head3.begin(), Head3.end(), 0u);
    std::fill(Head2.begin(), Head2.end(), 0u);
  }

  void DefaultPrices() {
    for (uint32_t i = 0; i < MAIN; i++) MainPrice[i] = (i < 256 ? 8 : 9) * BIT;
    for (auto& p : DistancePrice) p = 6 * BIT;
    for (auto& p : LengthPrice) p = 4 * BIT;
    LowPrice = 4 * BIT;
    LiteralPrice = 8 * BIT;
  }

  // A symbol the last block did not use gets the default price rather
  // than a prohibitive one: otherwise a block without matches (random
  // data) would keep the parser from choosing matches in the next.
  void PricesFromTables(const uint32_t* literalCounts) { PricesFrom(TableLengths, literalCounts); }

  void PricesFrom(const uint8_t* lengths, const uint32_t* literalCounts) {
    DefaultPrices();
    auto price = [](uint8_t length, int32_t fallback) { return length != 0 ? int32_t(length) * BIT : fallback; };
    for (uint32_t i = 0; i < MAIN; i++) MainPrice[i] = price(lengths[i], MainPrice[i]);
    for (uint32_t i = 0; i < DISTANCE; i++) DistancePrice[i] = price(lengths[MAIN + i], DistancePrice[i]);
    for (uint32_t i = 0; i < LENGTH; i++)
      LengthPrice[i] = price(lengths[MAIN + DISTANCE + LOW + i], LengthPrice[i]);
    uint64_t weighted = 0, lowTotal = 0, count = 0;
    for (uint32_t i = 0; i < 16; i++) lowTotal += uint64_t(price(lengths[MAIN + DISTANCE + i], LowPrice));
    LowPrice = int32_t(lowTotal / 16);
    for (uint32_t i = 0; i < 256; i++) {
      weighted += uint64_t(literalCounts[i]) * uint64_t(MainPrice[i]);
      count += literalCounts[i];
    }
    LiteralPrice = count != 0 ? int32_t(weighted / count) : 8 * BIT;
  }

  // ---- Window and hashing ----------------------------------------------

  // The four-byte hash of position i: the chain's index in the top
  // HASH_BITS bits, the link's tag in the eight below them.
  uint32_t Hash4(uint32_t i) const {
    uint32_t v;
    std::memcpy(&v, Buffer.get() + i, 4);
    return v * 2654435761u;
  }
  static uint32_t ChainOf(uint32_t hash) { return hash >> (32 - HASH_BITS); }
  static uint32_t TagOf(uint32_t hash) { return (hash >> (32 - HASH_BITS - 8)) << LINK_BITS; }
  uint32_t Hash3(uint32_t i) const {
    const uint32_t v = (uint32_t(Buffer[i]) << 16) | (uint32_t(Buffer[i + 1]) << 8) | Buffer[i + 2];
    return (v * 2654435761u) >> (32 - HASH3_BITS);
  }

  // Enters every position before `upTo` whose four bytes are present.
  void EnsureHashed(uint32_t upTo) {
    while (HashedUpTo < upTo && HashedUpTo + 3 < Fill) {
      const uint32_t i = HashedUpTo;
      const uint32_t h = Hash4(i);
      Chain[i & WINDOW_MASK] = Head[ChainOf(h)];
      Head[ChainOf(h)] = TagOf(h) | (i + 1);
      Head3[Hash3(i)] = i + 1;
      Head2[(uint32_t(Buffer[i]) << 8) | Buffer[i + 1]] = i + 1;
      HashedUpTo++;
    }
  }

  void Slide() {
    std::memmove(Buffer.get(), Buffer.get() + WINDOW, Fill - WINDOW);
    Fill -= WINDOW;
    Pos -= WINDOW;
    BufferBase += WINDOW;
    HashedUpTo -= WINDOW;
    auto rebase = [](uint32_t* v, size_t n, uint32_t mask) {
      for (size_t i = 0; i < n; i++) v[i] = (v[i] & mask) > WINDOW ? v[i] - WINDOW : 0;
    };
    rebase(Head.data(), Head.size(), LINK_MASK);
    // Slots of positions never entered (inside long matches) hold what
    // the memory held; no walk reaches them, rebased or not.
    rebase(Chain.get(), WINDOW, LINK_MASK);
    rebase(Head3.data(), Head3.size(), ~0u);
    rebase(Head2.data(), Head2.size(), ~0u);
  }

  // Eight bytes at a time; the buffer's tail padding lets the last word
  // read past Fill, and the count is cut to limit.
  uint32_t MatchLength(uint32_t at, uint32_t distance, uint32_t limit) const {
    const uint8_t* a = Buffer.get() + at;
    const uint8_t* b = a - distance;
    uint32_t n = 0;
    while (n < limit) {
      uint64_t x, y;
      std::memcpy(&x, a + n, 8);
      std::memcpy(&y, b + n, 8);
      if (x != y) {
        n += uint32_t(__builtin_ctzll(x ^ y)) >> 3;
        return n < limit ? n : limit;
      }
      n += 8;
    }
    return limit;
  }

  // ---- Representation and prices ------------------------------------------

  // Estimated price of a match, or -1 when it cannot be coded.
  int32_t MatchPrice(uint32_t length, uint32_t distance) const {
    uint32_t index = 0;
    switch (Mirror.Represent(length, distance, index)) {
      case KIND_LAST:
        return MainPrice[258];
      case KIND_REPEAT: {
        const uint32_t slot = TABLES.LengthSlot[length - 2];
        return MainPrice[259 + index] + LengthPrice[slot] + LENGTH_BITS[slot] * BIT;
      }
      case KIND_SHORT: {
        const uint32_t slot = TABLES.ShortSlot[distance - 1];
        return MainPrice[263 + slot] + SHORT_BITS[slot] * BIT;
      }
      case KIND_GENERAL: {
        const uint32_t slot = TABLES.LengthSlot[length - 3 - LengthBonus(distance)];
        const uint32_t dslot = DistanceSlot(distance - 1);
        const int32_t bits = TABLES.DistanceBits[dslot];
        int32_t price = MainPrice[271 + slot] + LENGTH_BITS[slot] * BIT + DistancePrice[dslot];
        price += dslot > 9 ? (bits - 4) * BIT + LowPrice : bits * BIT;
        return price;
      }
      default:
        return -1;
    }
  }

  void Consider(Choice& best, uint32_t length, uint32_t distance) const {
    const int32_t price = MatchPrice(length, distance);
    if (price < 0) return;
    const int32_t gain = int32_t(length) * LiteralPrice - price;
    if (gain > best.Gain || (gain == best.Gain && best.Length != 0 && length > best.Length)) {
      best.Length = length;
      best.Distance = distance;
      best.Gain = gain;
    }
  }

  // Walks the four-byte chain at `at`, nearest first, at most history back
  // and Params.ChainDepth links deep, and hands each match longer than
  // longest, up to limit bytes, to longer(n, d, depth). longer takes it
  // (longest must grow to n), may cut the depth left, and returns false to
  // end the walk.
  template <typename Longer>
  void WalkChain(uint32_t at, uint32_t limit, uint32_t history, const uint32_t& longest, Longer longer) {
    const uint32_t hash = Hash4(at), tag = TagOf(hash);
    uint32_t link = Head[ChainOf(hash)];
    // The next search is one position on, for a literal or a lazy step;
    // its head (a miss more often than not) comes while this one walks.
    // The padding behind the buffer makes the read safe at its end.
    __builtin_prefetch(&Head[ChainOf(Hash4(at + 1))]);
    uint32_t depth = Params.ChainDepth;
    const uint8_t* here = Buffer.get() + at;
    while ((link & LINK_MASK) != 0 && depth-- > 0) {
      const uint32_t entry = link & LINK_MASK;
      const uint32_t candidate = entry - 1;
      if (candidate >= at) break;
      const uint32_t d = at - candidate;
      if (d > history) break;
      // The link and the candidate's bytes are far apart in memory: both
      // loads start before either is needed.
      const uint32_t next = Chain[candidate & WINDOW_MASK];
      const uint8_t* there = Buffer.get() + candidate;
      if ((link & ~LINK_MASK) == tag && there[longest] == here[longest] && there[0] == here[0] &&
          there[1] == here[1]) {
        const uint32_t n = MatchLength(at, d, limit);
        if (n > longest && !longer(n, d, depth)) break;
      }
      if ((next & LINK_MASK) >= entry) break;
      link = next;
    }
  }

  // The most profitable match at position at, Length 0 when none pays.
  Choice FindBest(uint32_t at) {
    Choice best;
    // Every match is two bytes at least, and none may cross the start of a
    // filtered block.
    if (at + 2 > Fill || at + 2 > BoundaryLimit) return best;
    const uint32_t limit = std::min(std::min(MAX_MATCH, Fill - at), BoundaryLimit - at);
    const uint32_t history = std::min(at, MAX_DISTANCE);

    const uint32_t lastLength = Mirror.LastLength, lastDistance = Mirror.LastDistance;
    if (lastLength != 0 && lastLength <= limit && lastDistance <= history &&
        MatchLength(at, lastDistance, lastLength) == lastLength)
      Consider(best, lastLength, lastDistance);
    for (uint32_t i = 0; i < 4; i++) {
      const uint32_t d = Mirror.Recent[i];
      if (d == 0 || d > history) continue;
      const uint32_t n = MatchLength(at, d, std::min(limit, 257u));
      if (n >= 2) Consider(best, n, d);
    }

    EnsureHashed(at);
    uint32_t chainLength = 2, chainDistance = 0;
    if (limit >= 4) {
      WalkChain(at, limit, history, chainLength, [&](uint32_t n, uint32_t d, uint32_t& depth) {
        if (chainLength < Params.GoodLength && n >= Params.GoodLength) depth /= 4;
        chainLength = n;
        chainDistance = d;
        return n < Params.NiceLength && n != limit;
      });
    }
    if (limit >= 3 && chainLength < 4) {
      // The four-byte chain misses matches of exactly three bytes.
      const uint32_t entry = Head3[Hash3(at)];
      if (entry != 0 && entry - 1 < at && at - (entry - 1) <= history) {
        const uint32_t d = at - (entry - 1);
        const uint32_t n = MatchLength(at, d, limit);
        if (n >= 3 && n > chainLength) {
          chainLength = n;
          chainDistance = d;
        }
      }
    }
    if (chainDistance != 0) Consider(best, std::min(chainLength, 258 + LengthBonus(chainDistance)), chainDistance);
    if (best.Length == 0) {
      const uint32_t entry = Head2[(uint32_t(Buffer[at]) << 8) | Buffer[at + 1]];
      if (entry != 0 && entry - 1 < at) {
        const uint32_t d = at - (entry - 1);
        if (d <= 256) Consider(best, 2, d);
      }
    }
    return best;
  }

  // ---- Tokens -------------------------------------------------------------

  void EmitLiteral(uint8_t byte) { Pending.push_back({0, byte, BufferBase + Pos}); }

  void EmitMatch(uint32_t length, uint32_t distance) {
    uint32_t index = 0;
    const MatchKind kind = Mirror.Represent(length, distance, index);
    Mirror.Apply(kind, index, length, distance);
    Pending.push_back({length, distance, BufferBase + Pos});
  }

  // Parses from Pos: one literal, or some literals and one match; first
  // the record of a filtered block that starts here.
  void ParseStep() {
    while (!Boundaries.empty() && Boundaries.front().Offset == BufferBase + Pos) {
      Pending.push_back({PARSED_RECORD, uint32_t(Records.size()), BufferBase + Pos});
      Records.push_back(std::move(Boundaries.front().Record));
      Boundaries.pop_front();
    }
    // A block start behind the parser would leave its block without a
    // record: the decoder would write the filtered bytes as they are.
    if (!Boundaries.empty() && Boundaries.front().Offset < BufferBase + Pos) Failed = true;
    BoundaryLimit = Boundaries.empty() ? 0xFFFFFFFFu : uint32_t(Boundaries.front().Offset - BufferBase);
    if (Params.Optimal) {
      OptimalStep();
      return;
    }
    Choice m = FindBest(Pos);
    if (m.Length == 0) {
      EmitLiteral(Buffer[Pos]);
      Pos++;
      return;
    }
    for (bool moved = true; moved && m.Length < Params.LazyLength;) {
      moved = false;
      for (uint32_t step = 1; step <= Params.LazySteps; step++) {
        const Choice next = FindBest(Pos + step);
        if (next.Length != 0 && next.Gain > m.Gain) {
          for (uint32_t i = 0; i < step; i++) EmitLiteral(Buffer[Pos + i]);
          Pos += step;
          m = next;
          moved = true;
          break;
        }
      }
    }
    EmitMatch(m.Length, m.Distance);
    Pos += m.Length;
    if (!Params.HashInsideLongMatches && m.Length > 32 && HashedUpTo + 16 < Pos) HashedUpTo = Pos - 16;
  }

  // ---- The parse by prices ------------------------------------------------
  //
  // A span of positions from Pos is parsed as the cheapest path of literals
  // and matches through it, priced by the code lengths of the last block.
  // Every position keeps the decoder's match state (recent distances, last
  // match) of its cheapest path, so that repeats are priced as the decoder
  // will read them; the matches of the path are then emitted as the lazy
  // parse's are, and the block writer codes them from the same state.

  struct Candidate {
    uint32_t Length;
    uint32_t Distance;
  };
  struct OptimalNode {
    uint32_t Cost;
    uint32_t From;      // the position the step into this one starts at
    uint32_t Length;    // of that step: 0 a literal
    uint32_t Distance;
    MatchState Match;   // after the path, set once the position is reached
  };
  std::vector<OptimalNode> Nodes;
  std::vector<Candidate> Candidates;
  std::vector<uint32_t> Path;
  // The chain candidates of the pending block's positions from its first
  // parse (CacheSlots by stream offset from CacheBase), so that the block
  // can be parsed again with the prices of its own tables.
  static constexpr uint32_t NOT_SEARCHED = 0xFFFFFFFFu;
  static constexpr uint64_t CACHE_LIMIT = uint64_t(8) << 20;
  struct CacheSlot {
    uint32_t Start;
    uint32_t Count;
  };
  std::vector<CacheSlot> CacheSlots;
  std::vector<Candidate> CacheCandidates;
  uint64_t CacheBase = 0;
  bool Reparsing = false;

  void RestartCache() {
    CacheSlots.clear();
    CacheCandidates.clear();
    CacheBase = BufferBase + Pos;
  }

  // Bits of the pending block coded from BlockStart with tables of its own.
  uint64_t FreshBlockBits(uint8_t* lengths, uint32_t* literalCounts) const {
    MatchState state = BlockStart;
    std::vector<Token> tokens;
    if (!Replay(state, nullptr, tokens)) return ~uint64_t(0);
    PlanLowBits(tokens, 0, nullptr);
    BlockStats stats;
    CountTokens(tokens, stats);
    LengthsFor(stats, lengths);
    if (literalCounts != nullptr) std::memcpy(literalCounts, stats.Main, 256 * sizeof(uint32_t));
    HeaderPlan plan;
    PlanHeader(lengths, plan);
    bool feasible = true;
    return plan.Bits + CostWith(stats, lengths, feasible) + ExtraBits(tokens);
  }

  // The bits a block's tokens write beside their codes.
  static uint64_t ExtraBits(const std::vector<Token>& tokens) {
    uint64_t bits = 0;
    for (const Token& t : tokens) {
      if (t.Main >= 271) bits += t.LenBits + (t.Second > 9 ? (t.DistBits > 4 ? t.DistBits - 4u : 0u) : t.DistBits);
      else if (t.Main >= 263) bits += t.DistBits;
      else if (t.Main >= 259) bits += t.LenBits;
    }
    return bits;
  }

  // Parses the pending block once more, priced by the tables its first
  // parse would get, and keeps the cheaper of the two. Only where every
  // position of the block was parsed by prices with its candidates kept,
  // and its bytes are still in the buffer.
  void Reparse() {
    if (!Params.Optimal || Pending.empty() || Pending.front().Offset != CacheBase || CacheBase < BufferBase) return;
    const uint64_t blockEnd = BufferBase + Pos;
    if (blockEnd - CacheBase > CACHE_LIMIT) return;
    uint8_t lengths[TABLE];
    uint32_t literalCounts[256];
    const uint64_t firstBits = FreshBlockBits(lengths, literalCounts);
    if (firstBits == ~uint64_t(0)) return;
    int32_t savedMain[MAIN], savedDistance[DISTANCE], savedLength[LENGTH];
    std::memcpy(savedMain, MainPrice, sizeof(MainPrice));
    std::memcpy(savedDistance, DistancePrice, sizeof(DistancePrice));
    std::memcpy(savedLength, LengthPrice, sizeof(LengthPrice));
    const int32_t savedLow = LowPrice, savedLiteral = LiteralPrice;
    const MatchState savedMirror = Mirror;
    PricesFrom(lengths, literalCounts);

    std::vector<Parsed> first;
    first.swap(Pending);
    Pending.reserve(first.size() + 8);
    Mirror = BlockStart;
    Pos = uint32_t(CacheBase - BufferBase);
    Reparsing = true;
    // The filter records stay where they were: each starts a span.
    std::vector<Parsed> records;
    for (const Parsed& p : first)
      if (p.Length == PARSED_RECORD) records.push_back(p);
    size_t next = 0;
    for (;;) {
      while (next < records.size() && records[next].Offset == BufferBase + Pos) Pending.push_back(records[next++]);
      if (BufferBase + Pos >= blockEnd) break;
      uint64_t stop = std::min<uint64_t>(BufferBase + Pos + OPTIMAL_SPAN, blockEnd);
      if (next < records.size()) stop = std::min(stop, records[next].Offset);
      ParseSpan(uint32_t(stop - BufferBase));
    }
    Reparsing = false;
    // A record the spans passed over (not expected) keeps the first parse.
    bool keepFirst = next != records.size() || BufferBase + Pos != blockEnd;

    uint8_t secondLengths[TABLE];
    if (!keepFirst) keepFirst = FreshBlockBits(secondLengths, nullptr) >= firstBits;
    if (keepFirst) {
      Pending.swap(first);
      Mirror = savedMirror;
      Pos = uint32_t(blockEnd - BufferBase);
    }
    std::memcpy(MainPrice, savedMain, sizeof(MainPrice));
    std::memcpy(DistancePrice, savedDistance, sizeof(DistancePrice));
    std::memcpy(LengthPrice, savedLength, sizeof(LengthPrice));
    LowPrice = savedLow;
    LiteralPrice = savedLiteral;
  }

  // The chain's matches at `at` in order of distance, each longer than the
  // one before, up to limit bytes, at most history back.
  void CollectMatches(uint32_t at, uint32_t limit, uint32_t history) {
    Candidates.clear();
    EnsureHashed(at);
    uint32_t longest = 1;
    if (limit >= 4) {
      WalkChain(at, limit, history, longest, [&](uint32_t n, uint32_t d, uint32_t&) {
        if (longest < 3 && Candidates.empty()) AddShortCandidates(at, limit, history, n, longest);
        longest = n;
        Candidates.push_back({n, d});
        return n != limit;
      });
    }
    if (Candidates.empty()) AddShortCandidates(at, limit, history, limit + 1, longest);
  }

  // The nearest two- and three-byte matches, where they lie closer than
  // the first chain match (of length below) or where the chain has none.
  void AddShortCandidates(uint32_t at, uint32_t limit, uint32_t history, uint32_t below, uint32_t& longest) {
    const uint32_t pair = Head2[(uint32_t(Buffer[at]) << 8) | Buffer[at + 1]];
    if (pair != 0 && pair - 1 < at && at - (pair - 1) <= 256) {
      const uint32_t d = at - (pair - 1);
      const uint32_t n = std::min(MatchLength(at, d, limit), below - 1);
      if (n >= 2 && n > longest) {
        Candidates.push_back({n, d});
        longest = n;
      }
    }
    if (limit < 3) return;
    const uint32_t triple = Head3[Hash3(at)];
    if (triple != 0 && triple - 1 < at && at - (triple - 1) <= history) {
      const uint32_t d = at - (triple - 1);
      const uint32_t n = std::min(MatchLength(at, d, limit), below - 1);
      if (n >= 3 && n > longest && (Candidates.empty() || d > Candidates.back().Distance)) {
        Candidates.push_back({n, d});
        longest = n;
      }
    }
  }

  void Relax(uint32_t to, uint32_t cost, uint32_t from, uint32_t length, uint32_t distance) {
    OptimalNode& node = Nodes[to];
    if (cost < node.Cost) {
      node.Cost = cost;
      node.From = from;
      node.Length = length;
      node.Distance = distance;
    }
  }

  void OptimalStep() {
    uint32_t end = std::min(Pos + OPTIMAL_SPAN, Fill);
    if (BoundaryLimit > Pos) end = std::min(end, BoundaryLimit);
    if (end <= Pos) end = Pos + 1;
    ParseSpan(end);
  }

  // The chain candidates at `at`: found, and kept for a second parse of
  // the block, or on that second parse those kept. False for a position
  // the first parse did not search.
  bool MatchesAt(uint32_t at, uint32_t limit, uint32_t history) {
    const uint64_t offset = BufferBase + at - CacheBase;
    if (Reparsing) {
      Candidates.clear();
      if (offset >= CacheSlots.size() || CacheSlots[offset].Count == NOT_SEARCHED) return false;
      const CacheSlot& slot = CacheSlots[offset];
      for (uint32_t k = 0; k < slot.Count; k++) {
        const Candidate& c = CacheCandidates[slot.Start + k];
        if (c.Length <= limit) {
          Candidates.push_back(c);
        } else {
          Candidates.push_back({limit, c.Distance});
          break;
        }
      }
      return true;
    }
    CollectMatches(at, limit, history);
    if (offset < CACHE_LIMIT) {
      if (CacheSlots.size() < offset) CacheSlots.resize(offset, {0, NOT_SEARCHED});
      if (CacheSlots.size() == offset) {
        CacheSlots.push_back({uint32_t(CacheCandidates.size()), uint32_t(Candidates.size())});
        CacheCandidates.insert(CacheCandidates.end(), Candidates.begin(), Candidates.end());
      }
    }
    return true;
  }

  // Parses Pos up to end by prices, and emits the cheapest path.
  void ParseSpan(uint32_t end) {
    const uint32_t span = end - Pos;
    if (Nodes.size() < span + 1) Nodes.resize(span + 1);
    Nodes[0].Cost = 0;
    Nodes[0].Match = Mirror;
    for (uint32_t i = 1; i <= span; i++) Nodes[i].Cost = INFINITE_COST;
    const uint32_t lengthBits = BIT;  // scale of the extra-bit counts
    uint32_t searchFrom = 0;          // positions before it lie inside a long match
    for (uint32_t i = 0; i < span; i++) {
      OptimalNode& node = Nodes[i];
      if (i > 0) {
        const OptimalNode& from = Nodes[node.From];
        node.Match = from.Match;
        if (node.Length != 0) {
          uint32_t index = 0;
          const MatchKind kind = node.Match.Represent(node.Length, node.Distance, index);
          node.Match.Apply(kind, index, node.Length, node.Distance);
        }
      }
      const uint32_t at = Pos + i;
      const uint32_t cost = node.Cost;
      Relax(i + 1, cost + uint32_t(MainPrice[Buffer[at]]), i, 0, 0);
      if (i < searchFrom) continue;
      const uint32_t limit = std::min(MAX_MATCH, end - at);
      if (limit < 2) continue;
      const uint32_t history = std::min(at, MAX_DISTANCE);
      const MatchState& state = node.Match;
      uint32_t longest = 0;

      if (state.LastLength != 0 && state.LastLength <= limit && state.LastDistance <= history &&
          MatchLength(at, state.LastDistance, state.LastLength) == state.LastLength) {
        Relax(i + state.LastLength, cost + uint32_t(MainPrice[258]), i, state.LastLength, state.LastDistance);
        longest = state.LastLength;
      }
      for (uint32_t k = 0; k < 4; k++) {
        const uint32_t d = state.Recent[k];
        if (d == 0 || d > history) continue;
        bool seen = false;
        for (uint32_t j = 0; j < k; j++) seen = seen || state.Recent[j] == d;
        if (seen) continue;
        const uint32_t n = MatchLength(at, d, std::min(limit, 257u));
        longest = std::max(longest, n);
        const uint32_t base = cost + uint32_t(MainPrice[259 + k]);
        for (uint32_t l = 2; l <= n; l++) {
          if (l == state.LastLength && d == state.LastDistance) continue;  // the last-match repeat
          const uint32_t slot = TABLES.LengthSlot[l - 2];
          Relax(i + l, base + uint32_t(LengthPrice[slot]) + LENGTH_BITS[slot] * lengthBits, i, l, d);
        }
      }

      if (!MatchesAt(at, limit, history)) continue;
      uint32_t covered = 1;  // lengths a nearer candidate offers already
      for (const Candidate& c : Candidates) {
        const uint32_t d = c.Distance;
        const bool recent = d == state.Recent[0] || d == state.Recent[1] || d == state.Recent[2] ||
                            d == state.Recent[3];
        if (!recent) {
          if (covered < 2 && d <= 256) {
            const uint32_t slot = TABLES.ShortSlot[d - 1];
            Relax(i + 2, cost + uint32_t(MainPrice[263 + slot]) + SHORT_BITS[slot] * lengthBits, i, 2, d);
          }
          const uint32_t bonus = LengthBonus(d);
          const uint32_t dslot = DistanceSlot(d - 1);
          const uint32_t bits = TABLES.DistanceBits[dslot];
          const uint32_t distancePrice =
              uint32_t(DistancePrice[dslot]) + (dslot > 9 ? (bits - 4) * BIT + uint32_t(LowPrice) : bits * BIT);
          const uint32_t top = std::min(c.Length, 258 + bonus);
          for (uint32_t l = std::max(covered + 1, 3 + bonus); l <= top; l++) {
            const uint32_t slot = TABLES.LengthSlot[l - 3 - bonus];
            Relax(i + l, cost + distancePrice + uint32_t(MainPrice[271 + slot]) + LENGTH_BITS[slot] * lengthBits,
                  i, l, d);
          }
        }
        covered = std::max(covered, c.Length);
      }
      longest = std::max(longest, covered);
      // A long match is taken as it is: searching the positions it covers
      // rarely finds a better path and costs the most time there.
      if (longest >= OPTIMAL_NICE) searchFrom = i + longest;
    }

    // The cheapest path, from its end back, then emitted from the front.
    Path.clear();
    for (uint32_t i = span; i > 0; i = Nodes[i].From) Path.push_back(i);
    for (size_t k = Path.size(); k-- > 0;) {
      const OptimalNode& step = Nodes[Path[k]];
      if (step.Length == 0) {
        EmitLiteral(Buffer[Pos]);
        Pos++;
      } else {
        EmitMatch(step.Length, step.Distance);
        Pos += step.Length;
      }
    }
  }

  // ---- Blocks ---------------------------------------------------------------

  struct BlockStats {
    uint32_t Main[MAIN];
    uint32_t Distance[DISTANCE];
    uint32_t Low[LOW];
    uint32_t Length[LENGTH];
  };

  // Codes the pending block from the decoder's state at its start. With
  // lengths (the tables in force), only symbols that have codes there: a
  // match that cannot be coded so goes as literals, and the result is
  // false when even a literal has no code. Leaves the state after the block.
  bool Replay(MatchState& state, const uint8_t* lengths, std::vector<Token>& tokens) const {
    tokens.clear();
    for (const Parsed& p : Pending) {
      if (p.Length == PARSED_RECORD) {
        if (lengths != nullptr && lengths[257] == 0) return false;
        Token t{};
        t.Main = 257;
        t.DistExtra = p.Value;
        tokens.push_back(t);
        continue;
      }
      if (p.Length == 0) {
        if (lengths != nullptr && lengths[p.Value] == 0) return false;
        tokens.push_back(LiteralToken(uint8_t(p.Value)));
        continue;
      }
      uint32_t index = 0;
      const MatchKind kind = state.Represent(p.Length, p.Value, index, lengths);
      if (kind != KIND_NONE) {
        tokens.push_back(MatchToken(kind, index, p.Length, p.Value));
        state.Apply(kind, index, p.Length, p.Value);
        continue;
      }
      // Only with restricting lengths (the parser offers codable matches
      // only): the bytes themselves, while the buffer still holds them.
      if (lengths == nullptr || p.Offset < BufferBase) return false;
      const uint8_t* bytes = Buffer.get() + (p.Offset - BufferBase);
      for (uint32_t i = 0; i < p.Length; i++) {
        if (lengths[bytes[i]] == 0) return false;
        tokens.push_back(LiteralToken(bytes[i]));
      }
    }
    return true;
  }

  // Decides the low-distance coding of the block's far matches, starting
  // from the decoder's RepeatedLowBits value `repeated` (0 after a block
  // header). Symbol 16 makes this match and the next 15 far matches reuse
  // the last explicit low value, so it is used only where all sixteen have
  // it and all lie in this block: the repeat count is then always used up
  // at the block's end. With lengths, 16 only where it has a code. Returns
  // the decoder's RepeatedLowBits afterwards.
  static uint32_t PlanLowBits(std::vector<Token>& tokens, uint32_t repeated, const uint8_t* lengths) {
    const bool repeatCoded = lengths == nullptr || lengths[LOW_AT + 16] != 0;
    std::vector<uint32_t> far;
    for (size_t i = 0; i < tokens.size(); i++)
      if (tokens[i].Main >= 271 && tokens[i].Second > 9) far.push_back(uint32_t(i));
    uint32_t left = 0;
    for (size_t j = 0; j < far.size(); j++) {
      Token& t = tokens[far[j]];
      const uint32_t low = t.DistExtra & 15;
      if (left > 0) {
        t.LowMode = LOW_IMPLICIT;
        left--;
        continue;
      }
      bool run = repeatCoded && low == repeated && j + 15 < far.size();
      for (size_t k = 1; run && k <= 15; k++) run = (tokens[far[j + k]].DistExtra & 15) == repeated;
      if (run) {
        t.LowMode = LOW_REPEAT;
        left = 15;
      } else {
        t.LowMode = LOW_EXPLICIT;
        repeated = low;
      }
    }
    return repeated;
  }

  static void CountTokens(const std::vector<Token>& tokens, BlockStats& s) {
    std::memset(&s, 0, sizeof(s));
    for (const Token& t : tokens) {
      s.Main[t.Main]++;
      if (t.Main >= 271) {
        s.Distance[t.Second]++;
        if (t.LowMode == LOW_EXPLICIT) s.Low[t.DistExtra & 15]++;
        if (t.LowMode == LOW_REPEAT) s.Low[16]++;
      } else if (t.Main >= 259 && t.Main <= 262) {
        s.Length[t.Second]++;
      }
    }
    s.Main[256]++;  // the mark that ends the block
  }

  static uint64_t CostWith(const BlockStats& s, const uint8_t* lengths, bool& feasible) {
    uint64_t bits = 0;
    feasible = true;
    auto add = [&](const uint32_t* counts, uint32_t n, const uint8_t* l) {
      for (uint32_t i = 0; i < n; i++) {
        if (counts[i] == 0) continue;
        if (l[i] == 0) feasible = false;
        bits += uint64_t(counts[i]) * l[i];
      }
    };
    add(s.Main, MAIN, lengths);
    add(s.Distance, DISTANCE, lengths + MAIN);
    add(s.Low, LOW, lengths + MAIN + DISTANCE);
    add(s.Length, LENGTH, lengths + MAIN + DISTANCE + LOW);
    return bits;
  }

  static void LengthsFor(const BlockStats& s, uint8_t* lengths) {
    BuildLimitedCodeLengths(s.Main, MAIN, 15, lengths);
    BuildLimitedCodeLengths(s.Distance, DISTANCE, 15, lengths + MAIN);
    BuildLimitedCodeLengths(s.Low, LOW, 15, lengths + MAIN + DISTANCE);
    BuildLimitedCodeLengths(s.Length, LENGTH, 15, lengths + MAIN + DISTANCE + LOW);
  }

  // One step of the code-length stream: a symbol 0-19 and its extra bits.
  struct LengthOp {
    uint8_t Symbol;
    uint8_t Extra;
  };

  // Cheapest code-length stream for lengths against prev, with per-symbol
  // costs in bits (INFINITE_COST: unavailable). Returns its cost.
  static uint64_t PlanLengthOps(const uint8_t* lengths, const uint8_t* prev, const uint32_t* cost,
                                std::vector<LengthOp>& ops) {
    uint64_t best[TABLE + 1];
    uint16_t choiceRun[TABLE + 1];
    uint8_t choiceSymbol[TABLE + 1];
    best[TABLE] = 0;
    for (int i = int(TABLE) - 1; i >= 0; i--) {
      const uint32_t x = uint32_t(lengths[i] - prev[i]) & 15;
      best[i] = uint64_t(cost[x]) + best[i + 1];
      choiceSymbol[i] = uint8_t(x);
      choiceRun[i] = 1;
      auto runs = [&](uint32_t runLength, uint8_t shortSymbol, uint8_t longSymbol) {
        for (uint32_t n = 3; n <= runLength && n <= 138; n++) {
          const uint8_t symbol = n <= 10 ? shortSymbol : longSymbol;
          const uint64_t c = uint64_t(cost[symbol]) + (n <= 10 ? 3 : 7) + best[i + n];
          if (c < best[i]) {
            best[i] = c;
            choiceSymbol[i] = symbol;
            choiceRun[i] = uint16_t(n);
          }
        }
      };
      if (lengths[i] == 0) {
        uint32_t run = 0;
        while (i + run < TABLE && lengths[i + run] == 0) run++;
        runs(run, 18, 19);
      }
      if (i > 0) {
        uint32_t run = 0;
        while (i + run < TABLE && lengths[i + run] == lengths[i - 1]) run++;
        runs(run, 16, 17);
      }
    }
    ops.clear();
    for (uint32_t i = 0; i < TABLE;) {
      const uint8_t symbol = choiceSymbol[i];
      const uint32_t n = choiceRun[i];
      uint8_t extra = 0;
      if (symbol == 16 || symbol == 18) extra = uint8_t(n - 3);
      if (symbol == 17 || symbol == 19) extra = uint8_t(n - 11);
      ops.push_back({symbol, extra});
      i += n;
    }
    return best[0];
  }

  struct HeaderPlan {
    bool Delta;
    uint8_t CodeLengths[CODE_LENGTH];
    std::vector<LengthOp> Ops;
    uint64_t Bits;
  };

  static uint64_t CodeLengthTableBits(const uint8_t* cl) {
    uint64_t bits = 0;
    for (uint32_t i = 0; i < CODE_LENGTH;) {
      if (cl[i] == 0) {
        uint32_t run = 0;
        while (i + run < CODE_LENGTH && cl[i + run] == 0) run++;
        if (run >= 3) {
          bits += 8;
          i += std::min(run, 17u);
          continue;
        }
      }
      bits += cl[i] == 15 ? 8 : 4;
      i++;
    }
    return bits;
  }

  static void PlanHeaderAgainst(const uint8_t* lengths, const uint8_t* prev, HeaderPlan& plan) {
    uint32_t cost[CODE_LENGTH];
    for (auto& c : cost) c = 5;
    std::vector<LengthOp> ops;
    for (int round = 0; round < 3; round++) {
      PlanLengthOps(lengths, prev, cost, ops);
      uint32_t counts[CODE_LENGTH] = {};
      for (const LengthOp& op : ops) counts[op.Symbol]++;
      BuildLimitedCodeLengths(counts, CODE_LENGTH, 15, plan.CodeLengths);
      for (uint32_t s = 0; s < CODE_LENGTH; s++)
        cost[s] = plan.CodeLengths[s] != 0 ? plan.CodeLengths[s] : (round < 2 ? 15 : INFINITE_COST);
      if (round == 2) break;
    }
    // Final pass with the table that will be written: every symbol it picks
    // has a code, since the previous pass's choice is still available.
    const uint64_t opBits = PlanLengthOps(lengths, prev, cost, plan.Ops);
    plan.Bits = 2 + CodeLengthTableBits(plan.CodeLengths) + opBits;
  }

  void PlanHeader(const uint8_t* lengths, HeaderPlan& plan) const {
    static const uint8_t zeros[TABLE] = {};
    HeaderPlan absolute;
    PlanHeaderAgainst(lengths, zeros, absolute);
    absolute.Delta = false;
    if (TableLengthsSent) {
      PlanHeaderAgainst(lengths, TableLengths, plan);
      plan.Delta = true;
      if (plan.Bits <= absolute.Bits) return;
    }
    plan = absolute;
  }

  void WriteHeader(const HeaderPlan& plan) {
    Out.AlignToByte();
    Out.Put(0, 1);  // LZ block
    Out.Put(plan.Delta ? 1 : 0, 1);
    const uint8_t* cl = plan.CodeLengths;
    for (uint32_t i = 0; i < CODE_LENGTH;) {
      if (cl[i] == 0) {
        uint32_t run = 0;
        while (i + run < CODE_LENGTH && cl[i + run] == 0) run++;
        if (run >= 3) {
          run = std::min(run, 17u);
          Out.Put(15, 4);
          Out.Put(run - 2, 4);
          i += run;
          continue;
        }
      }
      if (cl[i] == 15) {
        Out.Put(15, 4);
        Out.Put(0, 4);
      } else {
        Out.Put(cl[i], 4);
      }
      i++;
    }
    uint32_t codes[CODE_LENGTH];
    BuildCanonicalCodes(cl, CODE_LENGTH, codes);
    for (const LengthOp& op : plan.Ops) {
      Out.Put(codes[op.Symbol], cl[op.Symbol]);
      if (op.Symbol == 16 || op.Symbol == 18) Out.Put(op.Extra, 3);
      if (op.Symbol == 17 || op.Symbol == 19) Out.Put(op.Extra, 7);
    }
  }

  struct Codes {
    uint32_t Main[MAIN], Distance[DISTANCE], Low[LOW], Length[LENGTH];
  };

  void MakeCodes(Codes& c) const {
    BuildCanonicalCodes(TableLengths, MAIN, c.Main);
    BuildCanonicalCodes(TableLengths + MAIN, DISTANCE, c.Distance);
    BuildCanonicalCodes(TableLengths + MAIN + DISTANCE, LOW, c.Low);
    BuildCanonicalCodes(TableLengths + MAIN + DISTANCE + LOW, LENGTH, c.Length);
  }

  void WriteTokens(const std::vector<Token>& tokens, const Codes& c) {
    const uint8_t* mainLength = TableLengths;
    const uint8_t* distanceLength = TableLengths + MAIN;
    const uint8_t* lowLength = TableLengths + MAIN + DISTANCE;
    const uint8_t* lengthLength = TableLengths + MAIN + DISTANCE + LOW;
    for (const Token& t : tokens) {
      Out.Put(c.Main[t.Main], mainLength[t.Main]);
      if (t.Main >= 271) {
        if (t.LenBits) Out.Put(t.LenExtra, t.LenBits);
        Out.Put(c.Distance[t.Second], distanceLength[t.Second]);
        if (t.Second > 9) {
          if (t.DistBits > 4) Out.Put(t.DistExtra >> 4, t.DistBits - 4u);
          if (t.LowMode == LOW_EXPLICIT) Out.Put(c.Low[t.DistExtra & 15], lowLength[t.DistExtra & 15]);
          if (t.LowMode == LOW_REPEAT) Out.Put(c.Low[16], lowLength[16]);
        } else if (t.DistBits) {
          Out.Put(t.DistExtra, t.DistBits);
        }
      } else if (t.Main >= 263) {
        Out.Put(t.DistExtra, t.DistBits);
      } else if (t.Main >= 259) {
        Out.Put(c.Length[t.Second], lengthLength[t.Second]);
        if (t.LenBits) Out.Put(t.LenExtra, t.LenBits);
      } else if (t.Main == 257) {
        // Flag byte, size extension and body, byte by byte in the bit stream.
        for (uint8_t b : Records[t.DistExtra]) Out.Put(b, 8);
      }
    }
  }

  void CountKinds(const std::vector<Token>& tokens) {
    for (const Token& t : tokens) {
      if (t.Main < 256) Stats.Literals++;
      else if (t.Main == 257) Stats.FilterRecords++;
      else if (t.Main == 258) Stats.LastMatchRepeats++;
      else if (t.Main < 263) Stats.RecentRepeats++;
      else if (t.Main < 271) Stats.ShortMatches++;
      else Stats.Matches++;
      if (t.LowMode == LOW_REPEAT) Stats.LowRepeats++;
    }
  }

  void WriteEndOfBlock(bool newTables) {
    Codes c;
    MakeCodes(c);
    Out.Put(c.Main[256], TableLengths[256]);
    if (newTables) Out.Put(1, 1);
    else Out.Put(0, 2);  // entry ends; the next solid entry keeps the tables
  }

  // Writes the pending block: with the tables in force when they can code
  // it more cheaply, else after new tables.
  void FlushBlock() {
    Reparse();
    MatchState freshEnd = BlockStart;
    std::vector<Token> tokens;
    // The parser offered only matches it could code from this very state,
    // so this cannot fail; should it ever, the entry is not to be trusted.
    if (!Replay(freshEnd, nullptr, tokens)) Failed = true;
    const uint32_t repeatedAfterFresh = PlanLowBits(tokens, 0, nullptr);
    BlockStats stats;
    CountTokens(tokens, stats);
    uint8_t newLengths[TABLE];
    LengthsFor(stats, newLengths);
    HeaderPlan plan;
    PlanHeader(newLengths, plan);
    bool feasible = true;
    uint64_t freshBits = plan.Bits + CostWith(stats, newLengths, feasible);
    if (TablesValid) freshBits += TableLengths[256] + 1 + 7;  // new-table mark, alignment

    bool useFresh = true;
    if (TablesValid) {
      MatchState keepEnd = BlockStart;
      std::vector<Token> keepTokens;
      if (Replay(keepEnd, TableLengths, keepTokens)) {
        const uint32_t repeatedAfterKeep = PlanLowBits(keepTokens, RepeatedLowBits, TableLengths);
        BlockStats keepStats;
        CountTokens(keepTokens, keepStats);
        bool keepFeasible = true;
        const uint64_t keepBits = CostWith(keepStats, TableLengths, keepFeasible);
        if (keepFeasible && keepBits <= freshBits) {
          useFresh = false;
          Stats.KeptTables++;
          tokens.swap(keepTokens);
          stats = keepStats;
          freshEnd = keepEnd;
          RepeatedLowBits = repeatedAfterKeep;
        }
      }
    }
    if (useFresh) {
      if (TablesValid) WriteEndOfBlock(true);
      WriteHeader(plan);
      Stats.Headers++;
      Stats.DeltaHeaders += plan.Delta ? 1 : 0;
      std::memcpy(TableLengths, newLengths, TABLE);
      TablesValid = true;
      TableLengthsSent = true;
      RepeatedLowBits = repeatedAfterFresh;
    }
    Codes codes;
    MakeCodes(codes);
    WriteTokens(tokens, codes);
    CountKinds(tokens);
    // The decoder's state after the block, which the parser goes on from.
    Mirror = freshEnd;
    BlockStart = freshEnd;
    PricesFromTables(stats.Main);
    Pending.clear();
    Records.clear();
    RestartCache();
  }

  void Drain(ByteSink& out) {
    if (!Out.Bytes.empty()) {
      out.Write(Out.Bytes.data(), Out.Bytes.size());
      Out.Bytes.clear();
    }
  }

  // Parses what is left and writes it, stopping short of the end mark.
  void ParseToEnd(ByteSink& out) {
    while (Pos < Fill) {
      ParseStep();
      if (Pending.size() >= BLOCK_TOKENS) {
        FlushBlock();
        Drain(out);
      }
    }
    FlushBlock();
    Drain(out);
  }

  // ---- The decoder's view, kept while a segment is tried ------------------

  // What decides how the decoder reads the next symbols, with the prices
  // the parser took from it. The window, the hash chains and the parse
  // position are not part of it: the bytes reach the decoder's window
  // whichever coder they go by.
  struct View {
    MatchState Mirror, BlockStart;
    uint32_t RepeatedLowBits;
    bool TablesValid, TableLengthsSent;
    uint8_t TableLengths[TABLE];
    int32_t MainPrice[MAIN], DistancePrice[DISTANCE], LengthPrice[LENGTH];
    int32_t LowPrice, LiteralPrice;
    BitWriter Out;
    LzEncoderStats Stats;
  };
  View Marked;

  template <class To, class From>
  static void CopyView(To& to, const From& from) {
    to.Mirror = from.Mirror;
    to.BlockStart = from.BlockStart;
    to.RepeatedLowBits = from.RepeatedLowBits;
    to.TablesValid = from.TablesValid;
    to.TableLengthsSent = from.TableLengthsSent;
    std::memcpy(to.TableLengths, from.TableLengths, sizeof(to.TableLengths));
    std::memcpy(to.MainPrice, from.MainPrice, sizeof(to.MainPrice));
    std::memcpy(to.DistancePrice, from.DistancePrice, sizeof(to.DistancePrice));
    std::memcpy(to.LengthPrice, from.LengthPrice, sizeof(to.LengthPrice));
    to.LowPrice = from.LowPrice;
    to.LiteralPrice = from.LiteralPrice;
    to.Out = from.Out;
    to.Stats = from.Stats;
  }
};

LzEncoder::LzEncoder(LzLevel level) : S(new State(level)) {}
LzEncoder::~LzEncoder() = default;

const LzEncoderStats& LzEncoder::Stats() const { return S->Stats; }
bool LzEncoder::Ok() const { return !S->Failed; }

void LzEncoder::SetFilters(bool enabled) { S->FiltersWanted = enabled; }

void LzEncoder::StartEntry(bool solid) {
  State& s = *S;
  // The decoder keeps its filter numbers exactly when it keeps the window.
  s.Filters.Enabled = s.FiltersWanted;
  s.Filters.StartEntry(solid && s.HaveHistory);
  if (!solid || !s.HaveHistory) s.Reset();
  s.HaveHistory = true;
  s.DefaultPrices();
  s.Out = BitWriter();
  s.Pending.clear();
  s.Records.clear();
  s.Boundaries.clear();
  s.BlockStart = s.Mirror;
  s.RestartCache();
}

void LzEncoder::Encode(const uint8_t* data, size_t size, ByteSink& out) {
  S->Filters.Take(data, size, [&](const uint8_t* bytes, size_t n, const std::vector<uint8_t>& record) {
    Append(bytes, n, record, out);
  });
}

// Bytes (filtered or not) for the parser; a record marks where they start.
void LzEncoder::Append(const uint8_t* data, size_t size, const std::vector<uint8_t>& record, ByteSink& out) {
  State& s = *S;
  if (!record.empty()) s.Boundaries.push_back({s.BufferBase + s.Fill, record});
  size_t consumed = 0;
  while (consumed < size) {
    // Parsing below stops LOOKAHEAD bytes short of Fill, so a full buffer
    // has its parse position past 2 * WINDOW: a window of history survives.
    if (s.Fill == BUFFER_SIZE) s.Slide();
    const size_t n = std::min(size - consumed, size_t(BUFFER_SIZE - s.Fill));
    std::memcpy(s.Buffer.get() + s.Fill, data + consumed, n);
    s.Fill += uint32_t(n);
    std::memset(s.Buffer.get() + s.Fill, 0, BUFFER_PADDING);
    consumed += n;
    while (s.Fill - s.Pos >= LOOKAHEAD) {
      s.ParseStep();
      if (s.Pending.size() >= BLOCK_TOKENS) {
        s.FlushBlock();
        s.Drain(out);
      }
    }
  }
}

void LzEncoder::FinishEntry(ByteSink& out) {
  State& s = *S;
  s.Filters.Finish([&](const uint8_t* bytes, size_t n, const std::vector<uint8_t>& record) {
    Append(bytes, n, record, out);
  });
  s.ParseToEnd(out);
  s.WriteEndOfBlock(false);
  s.Out.AlignToByte();
  s.Drain(out);
}

void LzEncoder::EncodeSegment(const uint8_t* data, size_t size, const std::vector<FilterRecordAt>& records,
                              ByteSink& out) {
  static const std::vector<uint8_t> none;
  // The bytes before the first record, then each record with its block.
  size_t at = records.empty() ? size : records[0].Offset;
  Append(data, at, none, out);
  for (size_t r = 0; r < records.size(); r++) {
    const size_t end = r + 1 < records.size() ? records[r + 1].Offset : size;
    Append(data + at, end - at, records[r].Bytes, out);
    at = end;
  }
  S->ParseToEnd(out);
}

uint64_t LzEncoder::BitsWritten() const { return S->Out.BitCount; }

void LzEncoder::Mark() { State::CopyView(S->Marked, *S); }

void LzEncoder::Rewind() { State::CopyView(*S, S->Marked); }

void LzEncoder::EndForPpm(ByteSink& out) {
  State& s = *S;
  if (s.TablesValid) s.WriteEndOfBlock(true);
  s.TablesValid = false;
  s.Out.AlignToByte();
  s.Drain(out);
}

void LzEncoder::EncodeEntry(const uint8_t* data, size_t size, bool solid, ByteSink& out) {
  StartEntry(solid);
  Encode(data, size, out);
  FinishEntry(out);
}

namespace {

// Appends to the vector the entry-encoder interface hands over.
class AppendSink : public ByteSink {
 public:
  explicit AppendSink(std::vector<uint8_t>& bytes) : Bytes(bytes) {}
  void Write(const uint8_t* data, size_t size) override { Bytes.insert(Bytes.end(), data, data + size); }

 private:
  std::vector<uint8_t>& Bytes;
};

}  // namespace

LzEntryEncoder::LzEntryEncoder(LzLevel level)
    : Encoder(level), Method(level == LzLevel::Fast ? 0x31 : level == LzLevel::Normal ? 0x33 : 0x35) {
  Encoder.SetFilters(true);
}

void LzEntryEncoder::StartEntry(uint64_t, bool solid) { Encoder.StartEntry(solid); }

void LzEntryEncoder::Encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  AppendSink sink(out);
  Encoder.Encode(data, size, sink);
}

void LzEntryEncoder::FinishEntry(std::vector<uint8_t>& out) {
  AppendSink sink(out);
  Encoder.FinishEntry(sink);
}
