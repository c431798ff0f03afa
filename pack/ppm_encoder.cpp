// PPM block encoder and the "ppmd" entry encoder; see ppm_encoder.h.
#include "pack/ppm_encoder.h"

#include <cstring>

#include "archive/kiv_format.h"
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

// ---- PpmEntryEncoder ----
//
// Data is coded in chunks of up to PPM_CHUNK bytes. A chunk is first copied
// into the history, a mirror of the decoder's window, which the match finder
// searches; the escape byte is chosen from the chunk's byte counts (the
// rarest byte, keeping the current one unless another is clearly rarer).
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

constexpr size_t PPM_CHUNK = size_t(1) << 20;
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

}  // namespace

struct PpmEntryEncoder::State {
  PpmSettings Settings;
  PpmEncoder Encoder;
  bool Failed = false;
  bool BlockOpen = false;
  bool Solid = false;
  std::vector<uint8_t> Pending;
  std::vector<uint8_t> History;  // ring of HISTORY_SIZE bytes, absolute positions
  uint64_t Position = 0;         // bytes coded in this stream so far
  std::vector<uint32_t> Head;    // hash -> position + 1 (low 32 bits)
  uint32_t AverageCost = 8 * 16; // bits per byte, in 1/16 bits

  void Process(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
  void OpenBlock(const uint32_t* counts, std::vector<uint8_t>& out);
  uint8_t HistoryAt(uint64_t position) const { return History[size_t(position & HISTORY_MASK)]; }
};

PpmEntryEncoder::PpmEntryEncoder(const PpmSettings& settings) : S(new State) {
  S->Settings = settings;
  S->Settings.Order = PpmRepresentableOrder(settings.Order);
  if (S->Settings.MegaBytes < 1) S->Settings.MegaBytes = 1;
  if (S->Settings.MegaBytes > 256) S->Settings.MegaBytes = 256;
}

PpmEntryEncoder::~PpmEntryEncoder() = default;

uint8_t PpmEntryEncoder::MethodCode() const { return METHOD_BEST; }
uint8_t PpmEntryEncoder::UnpackVersion() const { return UNPACK_VERSION_29; }
bool PpmEntryEncoder::Ok() const { return !S->Failed; }

void PpmEntryEncoder::StartEntry(uint64_t, bool solid) {
  S->Solid = solid && S->Encoder.HasModel();
  S->BlockOpen = false;
  S->Pending.clear();
  if (!S->Solid) {
    // A non-solid entry starts the decoder afresh: escape byte 2, empty window.
    S->Encoder.EscapeByte = 2;
    S->Position = 0;
    S->Head.assign(size_t(1) << HASH_BITS, 0);
    S->AverageCost = 8 * 16;
  }
  if (S->History.empty()) S->History.assign(HISTORY_SIZE, 0);
  if (S->Head.empty()) S->Head.assign(size_t(1) << HASH_BITS, 0);
}

void PpmEntryEncoder::Encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  if (S->Failed) return;
  S->Pending.insert(S->Pending.end(), data, data + size);
  size_t done = 0;
  while (S->Pending.size() - done >= PPM_CHUNK && !S->Failed) {
    S->Process(S->Pending.data() + done, PPM_CHUNK, out);
    done += PPM_CHUNK;
  }
  S->Pending.erase(S->Pending.begin(), S->Pending.begin() + long(done));
}

void PpmEntryEncoder::FinishEntry(std::vector<uint8_t>& out) {
  if (S->Failed) return;
  if (!S->Pending.empty()) S->Process(S->Pending.data(), S->Pending.size(), out);
  S->Pending.clear();
  if (S->Failed) return;
  if (!S->BlockOpen) {
    uint32_t counts[256] = {};
    S->OpenBlock(counts, out);
  }
  if (!S->Encoder.EncodeEnd(out)) S->Failed = true;
  S->BlockOpen = false;
}

void PpmEntryEncoder::State::OpenBlock(const uint32_t* counts, std::vector<uint8_t>& out) {
  uint32_t best = uint32_t(Encoder.EscapeByte);
  for (uint32_t b = 0; b < 256; b++)
    if (counts[b] < counts[best]) best = b;
  // The current byte costs no header byte; keep it unless clearly worse.
  const uint32_t escape = counts[Encoder.EscapeByte] <= counts[best] + 2 ? uint32_t(Encoder.EscapeByte) : best;
  const bool reset = !Solid || !Encoder.HasModel();
  Encoder.StartBlock(reset, Settings.Order, Settings.MegaBytes, int(escape), false, out);
  BlockOpen = true;
}

void PpmEntryEncoder::State::Process(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  uint32_t counts[256] = {};
  for (size_t i = 0; i < size; i++) counts[data[i]]++;
  if (!BlockOpen) {
    OpenBlock(counts, out);
  } else {
    uint32_t best = 0;
    for (uint32_t b = 1; b < 256; b++)
      if (counts[b] < counts[best]) best = b;
    if (counts[Encoder.EscapeByte] > counts[best] + ESCAPE_SWITCH_GAIN) {
      if (!Encoder.EncodeNewBlock(out)) {
        Failed = true;
        return;
      }
      Encoder.StartBlock(false, Settings.Order, Settings.MegaBytes, int(best), false, out);
    }
  }

  // The chunk joins the history before it is coded, so that the match
  // finder can compare forward from any position.
  for (size_t i = 0; i < size; i++) History[size_t((Position + i) & HISTORY_MASK)] = data[i];

  const uint64_t start = Position;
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
          if (!Encoder.EncodeRun(run, out)) {
            Failed = true;
            return;
          }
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
              if (!Encoder.EncodeMatch(distance, length, out)) {
                Failed = true;
                return;
              }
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
    if (!Encoder.EncodeLiteral(data[i], out)) {
      Failed = true;
      return;
    }
    i++;
  }
  Position = start + size;
}

// ---- LzOrPpmEntryEncoder ----

LzOrPpmEntryEncoder::LzOrPpmEntryEncoder(std::unique_ptr<EntryEncoder> lz, const PpmSettings& settings)
    : Lz(std::move(lz)), Ppm(new PpmEntryEncoder(settings)) {}

LzOrPpmEntryEncoder::~LzOrPpmEntryEncoder() = default;

uint8_t LzOrPpmEntryEncoder::MethodCode() const { return Lz->MethodCode(); }
uint8_t LzOrPpmEntryEncoder::UnpackVersion() const { return Lz->UnpackVersion(); }

bool LzOrPpmEntryEncoder::Ok() const {
  if (Choice == LZ_ONLY) return Lz->Ok();
  if (Choice == PPM_ONLY) return Ppm->Ok();
  return Lz->Ok() || Ppm->Ok();
}

void LzOrPpmEntryEncoder::StartEntry(uint64_t size, bool solid) {
  // Only the first entry of a solid stream may try both; a non-solid entry
  // starts both encoders afresh, so it may always choose again.
  if (!solid) Choice = UNDECIDED;
  Trying = Choice == UNDECIDED;
  LzOut.clear();
  PpmOut.clear();
  if (Choice != PPM_ONLY) Lz->StartEntry(size, solid);
  if (Choice != LZ_ONLY) Ppm->StartEntry(size, solid);
}

void LzOrPpmEntryEncoder::Encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  if (!Trying) {
    (Choice == LZ_ONLY ? *Lz : static_cast<EntryEncoder&>(*Ppm)).Encode(data, size, out);
    return;
  }
  Lz->Encode(data, size, LzOut);
  Ppm->Encode(data, size, PpmOut);
}

void LzOrPpmEntryEncoder::FinishEntry(std::vector<uint8_t>& out) {
  if (!Trying) {
    (Choice == LZ_ONLY ? *Lz : static_cast<EntryEncoder&>(*Ppm)).FinishEntry(out);
    LastWasPpm = Choice == PPM_ONLY;
    return;
  }
  Lz->FinishEntry(LzOut);
  Ppm->FinishEntry(PpmOut);
  const bool ppm = Ppm->Ok() && (!Lz->Ok() || PpmOut.size() < LzOut.size());
  LastWasPpm = ppm;
  Choice = ppm ? PPM_ONLY : LZ_ONLY;
  Trying = false;
  const std::vector<uint8_t>& chosen = ppm ? PpmOut : LzOut;
  out.insert(out.end(), chosen.begin(), chosen.end());
  LzOut.clear();
  PpmOut.clear();
}
