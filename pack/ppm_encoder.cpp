// PPM block encoder and the "ppmd" entry encoder; see ppm_encoder.h.
#include "pack/ppm_encoder.h"

#include <algorithm>
#include <cstring>

#include "archive/kiv_format.h"
#include "pack/filter_programs.h"
#include "unpack/context_model_steps.h"
#include "unpack/unpacker.h"

int PpmRepresentableOrder(int order) {
  if (order < 2) return 2;
  if (order <= 16) return order;
  if (order >= PPM_MAX_ORDER) return PPM_MAX_ORDER;
  return 16 + (order - 16) / 3 * 3;
}

namespace {

// The five low bits of a reset header for a representable order.
uint32_t OrderBits(int order) {
  const int raw = order <= 16 ? order : 16 + (order - 16) / 3;
  return uint32_t(raw - 1) & 0x1F;
}

// Deeper than any suffix chain, as in the decoder.
constexpr int CHAIN_LIMIT = PPM_MAX_ORDER + 2;

}  // namespace

// ---- PpmEncoder ----

void PpmEncoder::StartBlock(bool reset, int order, int megabytes, int escapeByte, bool forceEscape,
                            std::vector<uint8_t>& out) {
  uint32_t flags = 0x80;
  const bool newEscape = forceEscape || escapeByte != EscapeByte;
  if (reset) {
    order = PpmRepresentableOrder(order);
    flags |= 0x20 | OrderBits(order);
  }
  if (newEscape) flags |= 0x40;
  out.push_back(uint8_t(flags));
  if (reset) out.push_back(uint8_t(megabytes - 1));
  if (newEscape) {
    out.push_back(uint8_t(escapeByte));
    EscapeByte = escapeByte;
  }
  Coder.Start();
  if (reset) {
    Model.Allocator.Start(uint32_t(megabytes));
    Model.StartModel(order);
    Order = order;
    MegaBytes = megabytes;
  }
}

bool PpmEncoder::EncodeSymbol(uint8_t symbol, std::vector<uint8_t>& out) {
  ContextModel& m = Model;
  uint32_t c = m.CurrentContext;
  if (m.Broken || !m.IsContext(c)) return false;
  if (m.StateCount(c) != 1) {
    if (!EncodeMulti(c, symbol)) return false;
  } else {
    if (!EncodeBinary(c, symbol)) return false;
  }
  int depth = 0;
  while (m.MatchedState == 0) {
    Coder.Normalize(out);
    do {
      m.OrderDrop++;
      c = m.Shorter(c);
      m.CurrentContext = c;
      if (!m.IsContext(c) || ++depth > CHAIN_LIMIT) return false;
    } while (m.StateCount(c) == m.ExcludedCount);
    if (!EncodeMasked(c, symbol)) return false;
  }
  m.AfterSymbol();
  if (m.Broken) return false;
  Coder.Normalize(out);
  return true;
}

bool PpmEncoder::EncodeMulti(uint32_t c, uint32_t symbol) {
  ContextModel& m = Model;
  const uint8_t* mem = m.Mem();
  const uint32_t n = m.StateCount(c);
  const uint32_t states = m.StateArray(c);
  if (!m.StatesFit(states, n)) return false;
  const uint32_t total = m.WeightSum(c);
  uint32_t hi = mem[states + 1];
  if (mem[states] == symbol) {
    if (!Coder.EncodeScaled(0, hi, total)) return false;
    m.FirstStateHit(c, states, hi, total);
    return true;
  }
  if (m.MatchedState == 0) return false;
  m.LastHit = 0;
  uint32_t s = states;
  for (uint32_t i = 1; i < n; i++) {
    s += 6;
    const uint32_t w = mem[s + 1];
    if (mem[s] == symbol) {
      if (!Coder.EncodeScaled(hi, hi + w, total)) return false;
      m.BumpState(c, s);
      return true;
    }
    hi += w;
  }
  if (!Coder.EncodeScaled(hi, total, total)) return false;
  m.EscapeMulti(states, n);
  return true;
}

bool PpmEncoder::EncodeBinary(uint32_t c, uint32_t symbol) {
  ContextModel& m = Model;
  if (m.MatchedState == 0) return false;
  m.PrevHighFlag = m.HighBitFlag[m.Sym(m.MatchedState)];
  uint16_t* const slot = m.BinarySlot(c);
  if (slot == nullptr) return false;
  const uint32_t bs = *slot;
  if (m.Sym(ContextModel::SingleState(c)) == symbol) {
    if (!Coder.EncodeShifted(0, bs, PPM_TOTAL_BITS)) return false;
    m.BinaryHit(c, slot, bs);
  } else {
    if (!Coder.EncodeShifted(bs, PPM_BIN_TOTAL, PPM_TOTAL_BITS)) return false;
    m.BinaryMiss(c, slot, bs);
  }
  return true;
}

bool PpmEncoder::EncodeMasked(uint32_t c, uint32_t symbol) {
  ContextModel& m = Model;
  const uint8_t* mem = m.Mem();
  const uint32_t n = m.StateCount(c);
  if (n <= m.ExcludedCount) return false;
  const uint32_t states = m.StateArray(c);
  if (!m.StatesFit(states, n)) return false;
  uint32_t escapeFrequency;
  SeeContext* const e = m.MakeEscape(c, n, escapeFrequency);
  if (e == nullptr) return false;
  uint32_t collected[256];
  const uint32_t d = n - m.ExcludedCount;
  uint32_t hi;
  if (!m.CollectUnmasked(states, n, d, collected, hi)) return false;
  const uint32_t total = hi + escapeFrequency;
  uint32_t low = 0;
  for (uint32_t i = 0; i < d; i++) {
    const uint32_t s = collected[i];
    const uint32_t w = mem[s + 1];
    if (mem[s] == symbol) {
      if (!Coder.EncodeScaled(low, low + w, total)) return false;
      m.BumpMasked(c, s, e);
      return true;
    }
    low += w;
  }
  if (!Coder.EncodeScaled(hi, total, total)) return false;
  m.EscapeMasked(e, collected, d, n, total);
  return true;
}

bool PpmEncoder::EncodeLiteral(uint8_t byte, std::vector<uint8_t>& out) {
  if (!EncodeSymbol(byte, out)) return false;
  return byte != EscapeByte || EncodeSymbol(PPM_CODE_LITERAL, out);
}

bool PpmEncoder::EncodeMatch(uint32_t distance, uint32_t length, std::vector<uint8_t>& out) {
  const uint32_t d = distance - PPM_MATCH_DISTANCE_MIN;
  return EncodeSymbol(uint8_t(EscapeByte), out) && EncodeSymbol(PPM_CODE_MATCH, out) &&
         EncodeSymbol(uint8_t(d >> 16), out) && EncodeSymbol(uint8_t(d >> 8), out) &&
         EncodeSymbol(uint8_t(d), out) && EncodeSymbol(uint8_t(length - PPM_MATCH_MIN), out);
}

bool PpmEncoder::EncodeRun(uint32_t length, std::vector<uint8_t>& out) {
  return EncodeSymbol(uint8_t(EscapeByte), out) && EncodeSymbol(PPM_CODE_RUN, out) &&
         EncodeSymbol(uint8_t(length - PPM_RUN_MIN), out);
}

bool PpmEncoder::EncodeEnd(std::vector<uint8_t>& out) {
  if (!EncodeSymbol(uint8_t(EscapeByte), out) || !EncodeSymbol(PPM_CODE_END, out)) return false;
  Coder.Flush(out);
  return true;
}

bool PpmEncoder::EncodeNewBlock(std::vector<uint8_t>& out) {
  if (!EncodeSymbol(uint8_t(EscapeByte), out) || !EncodeSymbol(PPM_CODE_NEW_BLOCK, out)) return false;
  Coder.Flush(out);
  return true;
}

bool PpmEncoder::EncodeFilterRecord(const std::vector<uint8_t>& record, std::vector<uint8_t>& out) {
  if (!EncodeSymbol(uint8_t(EscapeByte), out) || !EncodeSymbol(PPM_CODE_FILTER, out)) return false;
  for (uint8_t b : record)
    if (!EncodeSymbol(b, out)) return false;
  return true;
}

namespace {

// Copies the parts of the memory block the model uses: the text area, the
// units taken from both ends of the unit area, and the spare unit with its
// margin. The model reads nothing else before it has written it (the gap
// is only handed out; gluing marks its lower end first).
void CopyModelMemory(const UnitAllocator& from, UnitAllocator& to) {
  if (from.HeldSize == 0) {
    to.Stop();
    return;
  }
  to.Start(from.HeldSize >> 20);
  const uint8_t* source = from.MemBegin;
  uint8_t* target = to.MemBegin;
  std::memcpy(target, source, from.TextPos);
  std::memcpy(target + from.UnitAreaStart, source + from.UnitAreaStart, from.GapLow - from.UnitAreaStart);
  const size_t end = size_t(from.AddressableSize()) + PPM_SPARE_MARGIN;
  std::memcpy(target + from.GapHigh, source + from.GapHigh, end - from.GapHigh);
}

void CopyAllocator(const UnitAllocator& from, UnitAllocator& to) {
  CopyModelMemory(from, to);
  std::memcpy(to.UnitsOfClass, from.UnitsOfClass, sizeof(to.UnitsOfClass));
  std::memcpy(to.ClassOfUnits, from.ClassOfUnits, sizeof(to.ClassOfUnits));
  std::memcpy(to.FreeChains, from.FreeChains, sizeof(to.FreeChains));
  to.GlueCountdown = from.GlueCountdown;
  to.GapLow = from.GapLow;
  to.GapHigh = from.GapHigh;
  to.TextPos = from.TextPos;
  to.UnitAreaStart = from.UnitAreaStart;
  to.UnitAreaLimit = from.UnitAreaLimit;
}

// Every field the model's coding depends on; the range decoder belongs to
// the decoding side and is not used here.
void CopyModel(const ContextModel& from, ContextModel& to) {
  CopyAllocator(from.Allocator, to.Allocator);
  std::memcpy(to.SeeContexts, from.SeeContexts, sizeof(to.SeeContexts));
  to.FixedSee = from.FixedSee;
  to.CurrentContext = from.CurrentContext;
  to.TopContext = from.TopContext;
  to.MatchedState = from.MatchedState;
  to.ExcludedCount = from.ExcludedCount;
  to.EscapeEstimate = from.EscapeEstimate;
  to.OrderDrop = from.OrderDrop;
  to.ModelOrder = from.ModelOrder;
  to.RunScore = from.RunScore;
  to.RunScoreStart = from.RunScoreStart;
  std::memcpy(to.SymbolOpen, from.SymbolOpen, sizeof(to.SymbolOpen));
  std::memcpy(to.SizeClassOfCount, from.SizeClassOfCount, sizeof(to.SizeClassOfCount));
  std::memcpy(to.BinCountClass, from.BinCountClass, sizeof(to.BinCountClass));
  std::memcpy(to.HighBitFlag, from.HighBitFlag, sizeof(to.HighBitFlag));
  to.LastHit = from.LastHit;
  to.PrevHighFlag = from.PrevHighFlag;
  to.Broken = from.Broken;
  to.MemoryRestarts = from.MemoryRestarts;
  std::memcpy(to.BinaryProb, from.BinaryProb, sizeof(to.BinaryProb));
}

}  // namespace

void PpmEncoder::CopyFrom(const PpmEncoder& other) {
  EscapeByte = other.EscapeByte;
  Order = other.Order;
  MegaBytes = other.MegaBytes;
  Coder = other.Coder;
  CopyModel(other.Model, Model);
}

// ---- Settings of "best" ----

namespace {

// The orders of the models. Best's takes few segments, and on those order
// 6 decodes faster than higher orders at about the same size; from a few
// megabytes of text on, order 12 packs clearly smaller, which max takes. Higher orders gain a
// little more, but only with more memory than the caps below give such
// streams (a model that runs out of memory restarts and loses far more).
constexpr int BEST_ORDER = 6;
constexpr int MAX_ORDER = 12;
// The most each asks the extractor to allocate for a model: best's keeps
// the installer's peak within 40 MB.
constexpr uint64_t BEST_MAX_MEGABYTES = 24;
constexpr uint64_t MAX_MAX_MEGABYTES = 128;

// Model memory a byte of data takes at an order: on text about order - 4
// bytes (3 at order 8, 7 at 12, 12 at 16), so this leaves room for data
// that makes more contexts than text does.
uint64_t ModelBytesPerByte(int order) { return order > 3 ? uint64_t(order) - 2 : 1; }

}  // namespace

PpmSettings BestPpmSettings(const PpmSettings& given, uint64_t streamBytes, MixGoal goal) {
  PpmSettings s = given;
  const uint64_t cap = goal == MixGoal::Max ? MAX_MAX_MEGABYTES : BEST_MAX_MEGABYTES;
  if (s.Order == 0) s.Order = goal == MixGoal::Max ? MAX_ORDER : BEST_ORDER;
  s.Order = PpmRepresentableOrder(s.Order);
  if (s.MegaBytes == 0) {
    // Rounded up, and one more for the model's fixed part and the spare
    // room a model needs before it restarts.
    const uint64_t megabytes = ((streamBytes * ModelBytesPerByte(s.Order) + 0xFFFFF) >> 20) + 1;
    s.MegaBytes = int(megabytes < cap ? megabytes : cap);
  }
  if (s.MegaBytes < 1) s.MegaBytes = 1;
  if (s.MegaBytes > 256) s.MegaBytes = 256;
  return s;
}

// ---- PpmStream ----
//
// A chunk is first copied into the history, a mirror of the decoder's
// window, which the match finder searches; the escape byte is chosen from
// the chunk's byte counts (the rarest byte, keeping the current one unless
// another is clearly rarer).
//
// Matches and runs: a byte coded by the model costs what the model predicts,
// which for data it knows well is a fraction of a bit, and each byte coded
// teaches the model; a copy costs a fixed handful of model symbols and
// teaches it nothing (the model sees the escape code, not the bytes). So a
// copy is taken only where the recent bytes cost the model much: the
// encoder keeps a running average of the bits it spends per byte and takes
// a copy when that average times its length clearly exceeds the copy's
// price.

namespace {

constexpr size_t PPM_CHUNK = PpmStream::PPM_CHUNK;
constexpr uint32_t HISTORY_SIZE = WINDOW_SIZE;
constexpr uint32_t HISTORY_MASK = HISTORY_SIZE - 1;
// Positions further back may already be overwritten by the chunk being coded
// (it is copied into the history first); the decoder's flush margin needs a
// little room too.
constexpr uint32_t MAX_MATCH_DISTANCE = HISTORY_SIZE - uint32_t(PPM_CHUNK) - 1024;
// One candidate per hash, enough buckets for a window's worth of positions.
constexpr int HASH_BITS = 22;
constexpr uint32_t MATCH_HASH_BYTES = 8;
// Price of a copy in 1/16 bits: its symbols and the worse predictions right
// after it (the model then sees the escape code, not the copied bytes). The
// figures were tuned on text, source and binary corpora: lower prices lose
// on data the model knows, higher ones leave repeats it has forgotten.
constexpr uint32_t MATCH_PRICE = 80 * 16;
constexpr uint32_t RUN_PRICE = 40 * 16;
// An escape byte is replaced by a rarer one when that saves at least this
// many escapes in a chunk (a new block costs about ten bytes).
constexpr uint32_t ESCAPE_SWITCH_GAIN = 64;

uint32_t HashAt(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return uint32_t((v * 0x9E3779B97F4A7C15ull) >> (64 - HASH_BITS));
}

const std::vector<FilterRecordAt> NO_RECORDS;

}  // namespace

struct PpmStream::State {
  PpmSettings Settings;
  // The model the decoder will hold, and the one kept aside during a trial.
  std::unique_ptr<PpmEncoder> Encoder{new PpmEncoder};
  std::unique_ptr<PpmEncoder> Aside{new PpmEncoder};
  bool Failed = false;
  bool BlockOpen = false;
  bool ModelLive = false;        // the decoder holds this stream's model
  std::vector<uint8_t> History;  // ring of HISTORY_SIZE bytes, absolute positions
  uint64_t Position = 0;         // bytes of this stream so far
  std::vector<uint32_t> Head;    // hash -> position + 1 (low 32 bits)
  uint32_t AverageCost = 8 * 16; // bits per byte, in 1/16 bits
  // What a dropped trial gives back besides the model.
  struct {
    bool Failed, BlockOpen, ModelLive;
    uint32_t AverageCost;
  } BeforeTrial = {};

  void Code(const uint8_t* data, size_t size, const std::vector<FilterRecordAt>& records, std::vector<uint8_t>& out);
  bool CodeBytes(const uint8_t* data, size_t size, uint64_t start, std::vector<uint8_t>& out);
  void OpenBlock(const uint32_t* counts, std::vector<uint8_t>& out);
  uint8_t HistoryAt(uint64_t position) const { return History[size_t(position & HISTORY_MASK)]; }
};

PpmStream::PpmStream() : S(new State) {}
PpmStream::~PpmStream() = default;

bool PpmStream::BlockOpen() const { return S->BlockOpen; }
bool PpmStream::Failed() const { return S->Failed; }
const ContextModel& PpmStream::Model() const { return S->Encoder->Model; }
size_t PpmStream::ModelBytesInUse() const {
  const UnitAllocator& a = S->Encoder->Model.Allocator;
  if (!S->ModelLive || a.HeldSize == 0) return 0;
  return size_t(a.TextPos) + (a.GapLow - a.UnitAreaStart) + (a.AddressableSize() + PPM_SPARE_MARGIN - a.GapHigh);
}

void PpmStream::StartEntry(bool solid, const PpmSettings& settings) {
  S->Settings = settings;
  S->BlockOpen = false;
  if (!solid) {
    // A non-solid entry starts the decoder afresh: escape byte 2, empty window.
    S->Failed = false;
    S->ModelLive = false;
    S->Encoder->EscapeByte = 2;
    S->Position = 0;
    S->Head.assign(size_t(1) << HASH_BITS, 0);
    S->AverageCost = 8 * 16;
  }
  if (S->History.empty()) S->History.assign(HISTORY_SIZE, 0);
  if (S->Head.empty()) S->Head.assign(size_t(1) << HASH_BITS, 0);
}

void PpmStream::Code(const uint8_t* data, size_t size, const std::vector<FilterRecordAt>& records,
                     std::vector<uint8_t>& out) {
  if (!S->Failed) S->Code(data, size, records, out);
}

void PpmStream::EndBlock(std::vector<uint8_t>& out) {
  if (!S->Failed && !S->Encoder->EncodeNewBlock(out)) S->Failed = true;
  S->BlockOpen = false;
}

void PpmStream::EndEntry(std::vector<uint8_t>& out) {
  if (S->Failed) return;
  if (!S->BlockOpen) {
    uint32_t counts[256] = {};
    S->OpenBlock(counts, out);
  }
  if (!S->Encoder->EncodeEnd(out)) S->Failed = true;
  S->BlockOpen = false;
}

void PpmStream::BeginTrial() {
  S->BeforeTrial = {S->Failed, S->BlockOpen, S->ModelLive, S->AverageCost};
  // A model the decoder does not hold is reset by the next block anyway.
  if (S->ModelLive) {
    S->Aside->CopyFrom(*S->Encoder);
  } else {
    S->Aside->EscapeByte = S->Encoder->EscapeByte;
  }
}

void PpmStream::DropTrial() {
  std::swap(S->Encoder, S->Aside);
  S->Failed = S->BeforeTrial.Failed;
  S->BlockOpen = S->BeforeTrial.BlockOpen;
  S->ModelLive = S->BeforeTrial.ModelLive;
  S->AverageCost = S->BeforeTrial.AverageCost;
}

void PpmStream::State::OpenBlock(const uint32_t* counts, std::vector<uint8_t>& out) {
  PpmEncoder& e = *Encoder;
  uint32_t best = uint32_t(e.EscapeByte);
  for (uint32_t b = 0; b < 256; b++)
    if (counts[b] < counts[best]) best = b;
  // The current byte costs no header byte; keep it unless clearly worse.
  const uint32_t escape = counts[e.EscapeByte] <= counts[best] + 2 ? uint32_t(e.EscapeByte) : best;
  e.StartBlock(!ModelLive, Settings.Order, Settings.MegaBytes, int(escape), false, out);
  ModelLive = true;
  BlockOpen = true;
}

void PpmStream::State::Code(const uint8_t* data, size_t size, const std::vector<FilterRecordAt>& records,
                            std::vector<uint8_t>& out) {
  // The chunk joins the history before it is coded, so that the match
  // finder can compare forward from any position; the history has it even
  // where coding fails, as the window of a decoder that gets these bytes
  // from LZ blocks instead.
  const uint64_t start = Position;
  for (size_t i = 0; i < size; i++) History[size_t((start + i) & HISTORY_MASK)] = data[i];
  Position = start + size;

  uint32_t counts[256] = {};
  for (size_t i = 0; i < size; i++) counts[data[i]]++;
  bool ok = true;
  if (!BlockOpen) {
    OpenBlock(counts, out);
  } else {
    uint32_t best = 0;
    for (uint32_t b = 1; b < 256; b++)
      if (counts[b] < counts[best]) best = b;
    if (counts[Encoder->EscapeByte] > counts[best] + ESCAPE_SWITCH_GAIN) {
      ok = Encoder->EncodeNewBlock(out);
      if (ok) Encoder->StartBlock(false, Settings.Order, Settings.MegaBytes, int(best), false, out);
    }
  }

  // Each record goes out right before its block, and no copy crosses the
  // start of a block.
  size_t at = records.empty() ? size : records[0].Offset;
  ok = ok && CodeBytes(data, at, start, out);
  for (size_t r = 0; ok && r < records.size(); r++) {
    const size_t end = r + 1 < records.size() ? records[r + 1].Offset : size;
    ok = Encoder->EncodeFilterRecord(records[r].Bytes, out) && CodeBytes(data + at, end - at, start + at, out);
    at = end;
  }
  if (!ok) Failed = true;
}

// Codes the bytes at stream position start (they are in the history).
bool PpmStream::State::CodeBytes(const uint8_t* data, size_t size, uint64_t start, std::vector<uint8_t>& out) {
  PpmEncoder& e = *Encoder;
  size_t costMark = 0;
  size_t outMark = out.size();
  size_t i = 0;
  while (i < size) {
    // Refresh the running cost every 256 bytes: the output grew by that
    // many bytes for the input since the last mark.
    if (i - costMark >= 256) {
      const uint32_t cost = uint32_t((out.size() - outMark) * 8 * 16 / (i - costMark));
      AverageCost = (AverageCost * 3 + cost) / 4;
      costMark = i;
      outMark = out.size();
    }
    const uint64_t here = start + i;
    const size_t left = size - i;

    if (Settings.Matches) {
      // A run of the byte before.
      if (here > 0 && data[i] == HistoryAt(here - 1)) {
        const uint8_t b = data[i];
        uint32_t run = 0;
        while (run < PPM_RUN_MAX && run < left && data[i + run] == b) run++;
        if (run >= PPM_RUN_MIN && run * AverageCost > RUN_PRICE) {
          if (!e.EncodeRun(run, out)) return false;
          i += run;
          continue;
        }
      }
      // A copy from further back.
      if (left >= PPM_MATCH_MIN) {
        const uint32_t h = HashAt(data + i);
        const uint32_t candidate = Head[h];
        Head[h] = uint32_t(here) + 1;
        if (candidate != 0) {
          const uint32_t distance = uint32_t(here) - (candidate - 1);
          if (distance >= PPM_MATCH_DISTANCE_MIN && distance <= MAX_MATCH_DISTANCE && distance <= here) {
            uint32_t length = 0;
            const uint32_t limit = left < PPM_MATCH_MAX ? uint32_t(left) : PPM_MATCH_MAX;
            while (length < limit && HistoryAt(here - distance + length) == data[i + length]) length++;
            if (length >= PPM_MATCH_MIN && length * AverageCost > MATCH_PRICE) {
              if (!e.EncodeMatch(distance, length, out)) return false;
              // Later matches may start inside this one.
              for (uint32_t k = 1; k < length && length - k <= left && left - k >= MATCH_HASH_BYTES; k++)
                Head[HashAt(data + i + k)] = uint32_t(here + k) + 1;
              i += length;
              continue;
            }
          }
        }
      }
    }
    if (!e.EncodeLiteral(data[i], out)) return false;
    i++;
  }
  return true;
}

// ---- PpmEntryEncoder ----

PpmEntryEncoder::PpmEntryEncoder(const PpmSettings& settings) : Settings(settings) {
  if (Settings.Order == 0) Settings.Order = 6;
  if (Settings.MegaBytes == 0) Settings.MegaBytes = 16;
  Settings.Order = PpmRepresentableOrder(Settings.Order);
  if (Settings.MegaBytes < 1) Settings.MegaBytes = 1;
  if (Settings.MegaBytes > 256) Settings.MegaBytes = 256;
}

PpmEntryEncoder::~PpmEntryEncoder() = default;

uint8_t PpmEntryEncoder::MethodCode() const { return METHOD_BEST; }
uint8_t PpmEntryEncoder::UnpackVersion() const { return UNPACK_VERSION_29; }
bool PpmEntryEncoder::Ok() const { return !Stream.Failed(); }

void PpmEntryEncoder::StartEntry(uint64_t, bool solid) {
  Stream.StartEntry(solid, Settings);
  Pending.clear();
}

void PpmEntryEncoder::Encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  if (Stream.Failed()) return;
  Pending.insert(Pending.end(), data, data + size);
  size_t done = 0;
  while (Pending.size() - done >= PPM_CHUNK && !Stream.Failed()) {
    Stream.Code(Pending.data() + done, PPM_CHUNK, NO_RECORDS, out);
    done += PPM_CHUNK;
  }
  Pending.erase(Pending.begin(), Pending.begin() + long(done));
}

void PpmEntryEncoder::FinishEntry(std::vector<uint8_t>& out) {
  if (!Pending.empty()) Stream.Code(Pending.data(), Pending.size(), NO_RECORDS, out);
  Pending.clear();
  Stream.EndEntry(out);
}

// ---- LzOrPpmEntryEncoder ----
//
// Each segment is coded twice from the decoder's state before it: by the LZ
// encoder, which then either keeps its bits or rewinds to its mark, and by
// PPM on a copy of the model, which is either kept or dropped. The window
// mirrors of both have the segment's bytes either way. What the choice
// costs beyond the two trials is left out of it but for a small bias for
// staying with the coder in use: switching writes a new-table mark and a
// PPM header one way, an escape code, the coder's flush and a table header
// the other.

namespace {

constexpr uint64_t SWITCH_BITS = 64;
// A trial copies the model's memory in use, up to the whole memory. Small
// segments follow the data more closely (on text and executables 32 KB
// packs a few percent smaller than 256 KB), but the copy should stay small
// beside the two codings: segments grow to a 1024th of the memory copied.
constexpr size_t COPY_PER_SEGMENT_BYTE = 1024;

// Appends to the vector the entry-encoder interface hands over.
class VectorAppendSink : public ByteSink {
 public:
  explicit VectorAppendSink(std::vector<uint8_t>& bytes) : Bytes(bytes) {}
  void Write(const uint8_t* data, size_t size) override { Bytes.insert(Bytes.end(), data, data + size); }

 private:
  std::vector<uint8_t>& Bytes;
};

}  // namespace

struct LzOrPpmEntryEncoder::State {
  MixGoal Goal = MixGoal::Best;
  PpmSettings Given;
  PpmSettings Stream;  // resolved for the current stream
  uint64_t ExpectedStream = 0;
  LzEncoder Lz{LzLevel::Best};
  PpmStream Ppm;
  FilterStage Filters;
  bool HaveHistory = false;
  // Which blocks the decoder is reading: none (a block header comes next),
  // an LZ block with usable tables, or a PPM block.
  enum { IN_NONE, IN_LZ, IN_PPM } Current = IN_NONE;
  // Filtered bytes not yet coded, and their records (offsets into them).
  std::vector<uint8_t> Segment;
  std::vector<FilterRecordAt> Records;
  std::vector<uint8_t> LzTrial, PpmTrial;
  Counts Totals;
  // Bytes of the stream coded so far, and of those the PPM blocks'.
  uint64_t StreamBytes = 0, PpmBytes = 0;

  // Whether the PPM coding of a segment goes into the stream: for max when
  // it is smaller; for best only when it is clearly smaller, and while PPM
  // holds no more than its share of the stream, which bounds the time the
  // installer spends decoding it.
  bool PrefersPpm(uint64_t ppmBits, uint64_t lzBits) const {
    if (Goal == MixGoal::Max) return ppmBits < lzBits;
    return ppmBits * 100 < lzBits * (100 - BEST_PPM_GAIN_PERCENT) &&
           PpmBytes * 100 <= StreamBytes * BEST_PPM_SHARE_PERCENT;
  }

  void Gather(const uint8_t* data, size_t size, const std::vector<uint8_t>& record, std::vector<uint8_t>& out);
  void CodeSegment(size_t from, size_t size, std::vector<uint8_t>& out);
  void Forget(size_t size);
  size_t SegmentSize() const {
    return std::min(std::max(Ppm.ModelBytesInUse() / COPY_PER_SEGMENT_BYTE, MIX_SEGMENT), PpmStream::PPM_CHUNK);
  }
};

LzOrPpmEntryEncoder::LzOrPpmEntryEncoder(const PpmSettings& settings, MixGoal goal) : S(new State) {
  S->Goal = goal;
  S->Given = settings;
  // The filters run here, ahead of both coders.
  S->Lz.SetFilters(false);
}

LzOrPpmEntryEncoder::~LzOrPpmEntryEncoder() = default;

uint8_t LzOrPpmEntryEncoder::MethodCode() const { return METHOD_BEST; }
uint8_t LzOrPpmEntryEncoder::UnpackVersion() const { return uint8_t(LzEncoder::UNPACK_VERSION); }
bool LzOrPpmEntryEncoder::Ok() const { return S->Lz.Ok() && !S->Ppm.Failed(); }
void LzOrPpmEntryEncoder::ExpectStreamSize(uint64_t bytes) { S->ExpectedStream = bytes; }
const LzOrPpmEntryEncoder::Counts& LzOrPpmEntryEncoder::Segments() const { return S->Totals; }
const PpmSettings& LzOrPpmEntryEncoder::StreamSettings() const { return S->Stream; }
const PpmStream& LzOrPpmEntryEncoder::Ppm() const { return S->Ppm; }
const LzEncoderStats& LzOrPpmEntryEncoder::LzStats() const { return S->Lz.Stats(); }

void LzOrPpmEntryEncoder::StartEntry(uint64_t size, bool solid) {
  State& s = *S;
  if (!solid || !s.HaveHistory) {
    s.Stream = BestPpmSettings(s.Given, size > s.ExpectedStream ? size : s.ExpectedStream, s.Goal);
    s.ExpectedStream = 0;
    s.Current = State::IN_NONE;
    s.StreamBytes = s.PpmBytes = 0;
  }
  s.Filters.StartEntry(solid && s.HaveHistory);
  s.Lz.StartEntry(solid && s.HaveHistory);
  s.Ppm.StartEntry(solid && s.HaveHistory, s.Stream);
  s.HaveHistory = true;
  s.Segment.clear();
  s.Records.clear();
}

void LzOrPpmEntryEncoder::Encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  S->Filters.Take(data, size, [&](const uint8_t* bytes, size_t n, const std::vector<uint8_t>& record) {
    S->Gather(bytes, n, record, out);
  });
}

void LzOrPpmEntryEncoder::FinishEntry(std::vector<uint8_t>& out) {
  State& s = *S;
  s.Filters.Finish([&](const uint8_t* bytes, size_t n, const std::vector<uint8_t>& record) {
    s.Gather(bytes, n, record, out);
  });
  size_t done = 0;
  while (done < s.Segment.size()) {
    const size_t size = std::min(s.Segment.size() - done, s.SegmentSize());
    s.CodeSegment(done, size, out);
    done += size;
  }
  s.Forget(done);
  if (s.Current == State::IN_PPM) {
    // The LZ side handed over already; the next solid entry reads a header.
    s.Ppm.EndEntry(out);
    s.Current = State::IN_NONE;
  } else {
    VectorAppendSink sink(out);
    s.Lz.FinishEntry(sink);
    s.Current = State::IN_LZ;
  }
}

void LzOrPpmEntryEncoder::State::Gather(const uint8_t* data, size_t size, const std::vector<uint8_t>& record,
                                        std::vector<uint8_t>& out) {
  if (!record.empty()) Records.push_back({Segment.size(), record});
  Segment.insert(Segment.end(), data, data + size);
  // A segment is cut only once a byte beyond it is there, so that a record
  // at its end goes with the bytes of its block.
  size_t done = 0;
  while (Segment.size() - done > SegmentSize()) {
    const size_t size = SegmentSize();
    CodeSegment(done, size, out);
    done += size;
  }
  Forget(done);
}

void LzOrPpmEntryEncoder::State::Forget(size_t size) {
  Segment.erase(Segment.begin(), Segment.begin() + long(size));
  for (FilterRecordAt& r : Records) r.Offset -= size;
}

// Codes Segment[from, from + size); its records leave Records.
void LzOrPpmEntryEncoder::State::CodeSegment(size_t from, size_t size, std::vector<uint8_t>& out) {
  std::vector<FilterRecordAt> records;
  size_t taken = 0;
  for (; taken < Records.size() && Records[taken].Offset < from + size; taken++) {
    records.push_back(std::move(Records[taken]));
    records.back().Offset -= from;
  }
  Records.erase(Records.begin(), Records.begin() + long(taken));
  const uint8_t* data = Segment.data() + from;

  Lz.Mark();
  const uint64_t bitsBefore = Lz.BitsWritten();
  LzTrial.clear();
  VectorAppendSink lzSink(LzTrial);
  Lz.EncodeSegment(data, size, records, lzSink);
  uint64_t lzBits = Lz.BitsWritten() - bitsBefore;

  Ppm.BeginTrial();
  PpmTrial.clear();
  Ppm.Code(data, size, records, PpmTrial);
  uint64_t ppmBits = PpmTrial.size() * 8;
  if (Current == IN_LZ) ppmBits += SWITCH_BITS;
  if (Current == IN_PPM) lzBits += SWITCH_BITS;

  const bool ppm = !Ppm.Failed() && (!Lz.Ok() || PrefersPpm(ppmBits, lzBits));
  StreamBytes += size;
  if (ppm) {
    PpmBytes += size;
    Lz.Rewind();
    VectorAppendSink sink(out);
    Lz.EndForPpm(sink);
    out.insert(out.end(), PpmTrial.begin(), PpmTrial.end());
    Totals.PpmSegments++;
    if (Current == IN_LZ) Totals.Switches++;
    Current = IN_PPM;
  } else {
    Ppm.DropTrial();
    if (Current == IN_PPM) {
      Ppm.EndBlock(out);
      Totals.Switches++;
    }
    out.insert(out.end(), LzTrial.begin(), LzTrial.end());
    Totals.LzSegments++;
    Current = IN_LZ;
  }
}
