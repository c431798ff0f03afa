// The LZ decoder of unpack versions 29 and 36.
//
// An entry's packed data is a sequence of blocks. An LZ block header carries
// four canonical Huffman tables (main, distance, low distance, length),
// delta-coded against the previous block's lengths; the symbols that follow
// are literals, matches into the 4 MB window, repeats of recent distances,
// end marks and filter records. A PPM block header switches the coding of
// the following bytes to the PPM model.
//
// Window invariant: Window[FlushedPos .. WindowPos) (modulo WINDOW_SIZE) is
// decoded but not yet handed to the stream; everything else is free to be
// overwritten, but still holds older output that long distances may refer to.
// The main loop keeps at least WINDOW_FLUSH_MARGIN free bytes in front of
// WindowPos before each symbol, which covers the longest single copy.
//
// Input invariant: every symbol starts with BytePos <= RefillMark (InputEnd
// - 30), or right after a refill, which either moved the unread bytes to
// the front (BytePos 0) or found BytePos <= 16384. A symbol with its extra
// bits takes at most 64 bits and a read touches BytePos + 7 at most, so no
// read reaches byte 32768 whatever the stream holds. Bytes past InputEnd are
// stale or zero; decoding stops once BytePos has passed InputEnd.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "unpack/unpack_stream.h"
#include "unpack/unpacker.h"

namespace {

// The longest copy a single symbol makes: an LZ match is at most 260 bytes,
// a PPM match (escape 4) at most 255 + 32. Flushing when fewer bytes than
// this are free before unwritten data keeps every copy off unwritten bytes.
constexpr uint32_t WINDOW_FLUSH_MARGIN = 288;

constexpr uint8_t LENGTH_BASE[LENGTH_SYMBOLS] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   10,
                                                 12, 14, 16, 20, 24, 28, 32,  40,  48,  56,
                                                 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t LENGTH_EXTRA_BITS[LENGTH_SYMBOLS] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1,
                                                       1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
                                                       4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint8_t SHORT_DISTANCE_BASE[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t SHORT_DISTANCE_EXTRA_BITS[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Distance slots, from the number of slots per extra-bit count: 4 with 0
// bits, 2 each with 1 to 15, 14 with 16, none with 17, 12 with 18. Built
// at compile time, which is once per process and before any entry.
struct DistanceSlots {
  uint32_t Base[DISTANCE_SYMBOLS];
  uint8_t ExtraBits[DISTANCE_SYMBOLS];
  constexpr DistanceSlots() : Base(), ExtraBits() {
    constexpr uint8_t slotsPerBits[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
    uint32_t slot = 0;
    uint32_t total = 0;
    for (uint32_t bits = 0; bits < 19; bits++) {
      for (uint32_t i = 0; i < slotsPerBits[bits]; i++) {
        Base[slot] = total;
        ExtraBits[slot] = uint8_t(bits);
        slot++;
        total += 1u << bits;
      }
    }
  }
};
constexpr DistanceSlots DISTANCE_SLOTS;
static_assert(DISTANCE_SLOTS.Base[59] == 3932160, "distance slots");

template <uint32_t N>
inline void CopyBytes(uint8_t* to, const uint8_t* from) {
  uint8_t chunk[N];
  std::memcpy(chunk, from, N);
  std::memcpy(to, chunk, N);
}

// Copies length (at least 4) bytes to `to` from `from`, distance bytes
// behind it, with distance at least 8. Chunks of 8 or 16 bytes (as the
// distance allows) never read a byte the copy has yet to write; a last
// chunk that ends exactly at length rewrites a few bytes with the values
// they already hold. Nothing past to + length is touched: the bytes there
// are the oldest of the window and a later match may still read them.
inline void CopyFar(uint8_t* to, const uint8_t* from, uint32_t length, uint32_t distance) {
  if (length < 8) {
    CopyBytes<4>(to, from);
    CopyBytes<4>(to + length - 4, from + length - 4);
    return;
  }
  uint32_t i = 0;
  if (distance >= 16 && length >= 16) {
    for (; i + 16 <= length; i += 16) CopyBytes<16>(to + i, from + i);
    if (i < length) CopyBytes<16>(to + length - 16, from + length - 16);
    return;
  }
  for (; i + 8 <= length; i += 8) CopyBytes<8>(to + i, from + i);
  if (i < length) CopyBytes<8>(to + length - 8, from + length - 8);
}

// Whether a match from source to to can go by CopyInWindow: the source
// range and the destination range both lie inside the window, so that no
// index needs masking, and the source is behind the destination or ahead of
// all of it. A source a few bytes ahead (a distance just short of the
// window size) would be read where the wide steps have already written.
inline bool CopiesInWindow(uint32_t to, uint32_t source, uint32_t length) {
  return source + length <= WINDOW_SIZE && to + length <= WINDOW_SIZE && (source <= to || source - to >= length + 16);
}

// A match whose source and destination both lie inside the window, so
// that no index needs masking; distance is taken modulo the window.
inline void CopyInWindow(uint8_t* to, const uint8_t* from, uint32_t length, uint32_t distance) {
  if (distance >= 8 && length >= 4) {
    CopyFar(to, from, length, distance);
  } else if (distance == 1) {
    std::memset(to, *from, length);  // a run of the byte before
  } else {
    for (uint32_t i = 0; i < length; i++) to[i] = from[i];
  }
}

// A match of at most SHORT_COPY bytes whose source lies at least its
// length behind the destination, both with SHORT_COPY bytes inside the
// window: one wide step, which writes the bytes past length back with the
// values they hold (they are the oldest of the window, and a later match
// may still read them).
constexpr uint32_t SHORT_COPY = 16;
#if defined(__SSE2__)
inline void CopyShort(uint8_t* to, const uint8_t* from, uint32_t length) {
  const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i copied = _mm_cmplt_epi8(index, _mm_set1_epi8(char(length)));
  const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                   _mm_or_si128(_mm_and_si128(copied, source), _mm_andnot_si128(copied, kept)));
}
#else
inline void CopyShort(uint8_t* to, const uint8_t* from, uint32_t length) {
  CopyInWindow(to, from, length, uint32_t(to - from));
}
#endif

}  // namespace

void Unpacker::ResetState(bool solid) {
  if (!solid) {
    TablesValid = false;
    std::memset(RecentDistances, 0, sizeof(RecentDistances));
    LastMatchDistance = 0;
    LastMatchLength = 0;
    std::memset(PreviousLengths, 0, sizeof(PreviousLengths));
    WindowPos = 0;
    FlushedPos = 0;
    EscapeByte = 2;
    Filters.ClearFilters();
  }
  Input.Reset();
  WrittenSize = 0;
  InputEnd = 0;
  RefillMark = 0;
}

bool Unpacker::RefillInput() {
  int32_t kept = InputEnd - Input.BytePos;
  if (kept < 0) return false;
  // Moving only once more than half the buffer is consumed bounds the cost
  // of the move by the reading done since the last one.
  if (Input.BytePos > 0x4000) {
    if (kept > 0) std::memmove(Input.Buffer, Input.Buffer + Input.BytePos, size_t(kept));
    Input.BytePos = 0;
    InputEnd = kept;
  }
  // Whole 16-byte units, so that decryption never runs past the bytes read.
  const int32_t want = (BIT_READER_BUFFER_SIZE - InputEnd) & ~15;
  const int32_t r = Stream->ReadPacked(Input.Buffer + InputEnd, want);
  if (r > 0) InputEnd += r;
  RefillMark = InputEnd - 30;
  return r != -1;
}

void Unpacker::DecodeEntry(bool solid) {
  ResetState(solid);
  if (!RefillInput()) return;
  // An entry without packed bytes (an empty file of a solid stream) holds no
  // symbol; decoding the zeros behind the buffer's end would put a stray
  // byte into the window that the following solid entries go on from.
  if (InputEnd == 0) return;
  if ((!solid || !TablesValid) && !ReadBlockHeader()) return;

  for (;;) {
    WindowPos &= WINDOW_MASK;
    if (Input.BytePos > RefillMark && !RefillInput()) break;
    if (((FlushedPos - WindowPos) & WINDOW_MASK) < WINDOW_FLUSH_MARGIN && FlushedPos != WindowPos) {
      FlushWindow();
      if (WrittenSize > ExpectedSize || Filters.WorkSpent()) return;
    }

    if (BlockMode == BLOCK_PPM) {
      if (!DecodePpmStep()) break;
      continue;
    }

    // Literals and matches go on in the run; it comes back for what needs
    // the reader itself, or where this loop must refill, flush or wrap.
    const uint32_t symbol = DecodeLzRun();
    if (symbol == 256) {
      if (!HandleEndMark()) break;
    } else if (symbol == 257) {
      if (!ReadLzFilterRecord()) break;
    }
  }
  FlushWindow();
}

uint32_t Unpacker::WindowRoom() const {
  uint32_t room = 1;
  if (FlushedPos == WindowPos) {
    room = WINDOW_SIZE - WINDOW_FLUSH_MARGIN + 1;
  } else {
    const uint32_t free = (FlushedPos - WindowPos) & WINDOW_MASK;
    if (free >= WINDOW_FLUSH_MARGIN) room = free - WINDOW_FLUSH_MARGIN + 1;
  }
  return room < WINDOW_SIZE - WindowPos ? room : WINDOW_SIZE - WindowPos;
}

// The symbols between two stops of the main loop, decoded in one run.
// The bit position lives in locals: stored in the reader, it would be
// reloaded after every byte put into the window, since a byte store may
// alias anything. A symbol starts only where the main loop would decode
// it without doing anything first: at least WINDOW_FLUSH_MARGIN bytes free
// before unwritten data, before the window's end, and with BytePos not
// past RefillMark; so refills, flushes and ExpectedSize act at the same
// symbols as with one symbol per pass. Returns 256 or 257 (for the main
// loop, with the reader standing after the symbol), or 0 when it paused.
//
// The bit word is topped up before the main symbol and again before what
// follows one that is not a literal.
uint32_t Unpacker::DecodeLzRun() {
  const uint32_t limit = WindowPos + WindowRoom();
  const int32_t refillMark = RefillMark;
  uint8_t* const window = Window;
  uint32_t pos = WindowPos;
  WideBits bits(Input.Buffer, Input.BytePos, Input.BitPos);
  // The match state in locals too, for the same reason; written back below.
  uint32_t recent[4] = {RecentDistances[0], RecentDistances[1], RecentDistances[2], RecentDistances[3]};
  uint32_t lastDistance = LastMatchDistance;
  uint32_t lastLength = LastMatchLength;
  uint32_t repeatedLow = RepeatedLowBits;
  int32_t repeatLeft = LowBitsRepeatLeft;
  uint32_t stop = 0;
  // Whether the next three symbols may start without a look at the limits:
  // each below limit, and each at a byte not past refillMark. Before the
  // refill the position's byte is at most eight past Next, and two symbols
  // move it on by at most four.
  const auto roomForThree = [&] {
    return pos + 2 < limit && int32_t(bits.Next - bits.Buffer) + 12 <= refillMark;
  };
  bool three = roomForThree();
  do {
    bits.Refill();
    uint32_t symbol = DecodeSymbol(bits, Main);
    if (symbol < 256) {
      // Runs of literals are common: up to three of them on one refill,
      // each taking at most 15 of its 57 bits.
      window[pos++] = uint8_t(symbol);
      if (!three) continue;
      symbol = DecodeSymbol(bits, Main);
      if (symbol < 256) {
        window[pos++] = uint8_t(symbol);
        symbol = DecodeSymbol(bits, Main);
        if (symbol < 256) {
          window[pos++] = uint8_t(symbol);
          continue;
        }
      }
    }
    // The rest of a symbol takes at most 49 bits (a length's 5 and a
    // distance's 44), the rest of a repeat 20.
    bits.Refill();
    uint32_t length;
    uint32_t distance;
    if (symbol >= 271) {
      const uint32_t slot = symbol - 271;
      length = LENGTH_BASE[slot] + 3u + bits.ReadBits(LENGTH_EXTRA_BITS[slot]);
      const uint32_t distanceSlot = DecodeSymbol(bits, Distance);
      distance = DISTANCE_SLOTS.Base[distanceSlot] + 1;
      const uint32_t extra = DISTANCE_SLOTS.ExtraBits[distanceSlot];
      if (distanceSlot > 9) {
        // Long distances (four extra bits or more): the high bits are
        // plain, the low four bits have a table of their own (and a
        // run-length shortcut, symbol 16).
        distance += bits.ReadBits(extra - 4) << 4;
        if (repeatLeft > 0) {
          repeatLeft--;
          distance += repeatedLow;
        } else {
          const uint32_t low = DecodeSymbol(bits, LowDistance);
          if (low == 16) {
            repeatLeft = 15;
            distance += repeatedLow;
          } else {
            distance += low;
            repeatedLow = low;
          }
        }
      } else {
        distance += bits.ReadBits(extra);
      }
      length += uint32_t(distance >= 0x2000) + uint32_t(distance >= 0x40000);
      recent[3] = recent[2], recent[2] = recent[1], recent[1] = recent[0], recent[0] = distance;
    } else if (symbol == 258) {
      if (lastLength == 0) continue;
      length = lastLength;
      distance = lastDistance;
    } else if (symbol >= 263) {
      // Length 2 with a short distance.
      const uint32_t slot = symbol - 263;
      length = 2;
      distance = SHORT_DISTANCE_BASE[slot] + 1u + bits.ReadBits(SHORT_DISTANCE_EXTRA_BITS[slot]);
      recent[3] = recent[2], recent[2] = recent[1], recent[1] = recent[0], recent[0] = distance;
    } else if (symbol >= 259) {
      const uint32_t index = symbol - 259;
      distance = recent[index];
      for (uint32_t i = index; i > 0; i--) recent[i] = recent[i - 1];
      recent[0] = distance;
      const uint32_t slot = DecodeSymbol(bits, Length);
      length = LENGTH_BASE[slot] + 2u + bits.ReadBits(LENGTH_EXTRA_BITS[slot]);
    } else {
      stop = symbol;  // 256, 257
      break;
    }
    lastDistance = distance;
    lastLength = length;
    const uint32_t source = (pos - distance) & WINDOW_MASK;
    if (distance <= pos && length <= SHORT_COPY && distance >= length && pos + SHORT_COPY <= WINDOW_SIZE) {
      CopyShort(window + pos, window + source, length);
      pos += length;
      continue;
    }
    if (!CopiesInWindow(pos, source, length)) {
      // A copy across the window's end (or reading just ahead): the masked
      // way, and the run ends here, since the position may have wrapped.
      WindowPos = pos;
      CopyMatch(length, distance);
      pos = WindowPos;
      break;
    }
    CopyInWindow(window + pos, window + source, length, distance & WINDOW_MASK);
    pos += length;
  } while ((three = roomForThree()) || (pos < limit && (bits.Position() >> 3) <= refillMark));
  const int32_t consumed = bits.Position();
  Input.BytePos = consumed >> 3;
  Input.BitPos = uint32_t(consumed) & 7;
  WindowPos = pos;
  std::memcpy(RecentDistances, recent, sizeof recent);
  LastMatchDistance = lastDistance;
  LastMatchLength = lastLength;
  RepeatedLowBits = repeatedLow;
  LowBitsRepeatLeft = repeatLeft;
  return stop;
}

// Plain bytes are decoded in runs straight into the window: as many as the
// main loop would decode before its next flush (while at least
// WINDOW_FLUSH_MARGIN bytes are free before unwritten data) and before the
// end of the window, so flushes and ExpectedSize act at the same bytes as
// with one byte per step. Input refills happen inside the model's byte
// reader at the buffer's end; only a stream that reads past its packed data
// (a broken one) decodes further before the loop notices.
bool Unpacker::DecodePpmStep() {
  const uint32_t room = WindowRoom();
  int c;
  const uint32_t stored = Ppm.NextBytes(Window + WindowPos, room, EscapeByte, c);
  WindowPos += stored;
  if (stored == room) return true;
  if (c == -1) return false;
  const int code = PpmNextByte();
  switch (code) {
    case 0:
      return ReadBlockHeader();
    case 2:
    case -1:
      return false;
    case 3:
      return ReadPpmFilterRecord();
    case 4: {
      uint32_t distance = 0;
      for (int i = 0; i < 3; i++) {
        const int b = PpmNextByte();
        if (b == -1) return false;
        distance = (distance << 8) | uint32_t(b);
      }
      const int length = PpmNextByte();
      if (length == -1) return false;
      CopyMatch(uint32_t(length) + 32, distance + 2);
      return true;
    }
    case 5: {
      const int length = PpmNextByte();
      if (length == -1) return false;
      CopyMatch(uint32_t(length) + 4, 1);
      return true;
    }
    default:
      Window[WindowPos++] = uint8_t(EscapeByte);
      return true;
  }
}

bool Unpacker::ReadBlockHeader() {
  if (Input.BytePos > InputEnd - 25 && !RefillInput()) return false;
  Input.AlignToByte();
  const uint32_t v = Input.PeekBits16();
  if (v & 0x8000) {
    BlockMode = BLOCK_PPM;
    return StartPpmBlock();
  }

  BlockMode = BLOCK_LZ;
  RepeatedLowBits = 0;
  LowBitsRepeatLeft = 0;
  // Bit 14 clear: the lengths are absolute, not deltas against the last block.
  if ((v & 0x4000) == 0) std::memset(PreviousLengths, 0, sizeof(PreviousLengths));
  Input.SkipBits(2);

  uint8_t codeLengths[CODE_LENGTH_SYMBOLS];
  for (uint32_t i = 0; i < CODE_LENGTH_SYMBOLS;) {
    const uint32_t x = Input.ReadBits(4);
    if (x != 15) {
      codeLengths[i++] = uint8_t(x);
      continue;
    }
    const uint32_t zeros = Input.ReadBits(4);
    if (zeros == 0) {
      codeLengths[i++] = 15;
      continue;
    }
    for (uint32_t n = zeros + 2; n > 0 && i < CODE_LENGTH_SYMBOLS; n--) codeLengths[i++] = 0;
  }
  BuildHuffmanTable(codeLengths, CodeLength, CODE_LENGTH_SYMBOLS);

  uint8_t lengths[TABLE_LENGTHS];
  for (uint32_t i = 0; i < TABLE_LENGTHS;) {
    if (Input.BytePos > InputEnd - 5 && !RefillInput()) return false;
    const uint32_t x = DecodeSymbol(Input, CodeLength);
    if (x < 16) {
      lengths[i] = uint8_t((x + PreviousLengths[i]) & 15);
      i++;
    } else if (x < 18) {
      // A repeat at the very first position has nothing to repeat: the
      // header is corrupt.
      if (i == 0) return false;
      uint32_t n = x == 16 ? Input.ReadBits(3) + 3 : Input.ReadBits(7) + 11;
      for (; n > 0 && i < TABLE_LENGTHS; n--, i++) lengths[i] = lengths[i - 1];
    } else {
      uint32_t n = x == 18 ? Input.ReadBits(3) + 3 : Input.ReadBits(7) + 11;
      for (; n > 0 && i < TABLE_LENGTHS; n--) lengths[i++] = 0;
    }
  }
  TablesValid = true;
  if (Input.BytePos > InputEnd) return false;

  BuildHuffmanTable(lengths, Main, MAIN_SYMBOLS);
  BuildHuffmanTable(lengths + MAIN_SYMBOLS, Distance, DISTANCE_SYMBOLS);
  BuildHuffmanTable(lengths + MAIN_SYMBOLS + DISTANCE_SYMBOLS, LowDistance, LOW_DISTANCE_SYMBOLS);
  BuildHuffmanTable(lengths + MAIN_SYMBOLS + DISTANCE_SYMBOLS + LOW_DISTANCE_SYMBOLS, Length,
                    LENGTH_SYMBOLS);
  std::memcpy(PreviousLengths, lengths, sizeof(PreviousLengths));
  return true;
}

bool Unpacker::HandleEndMark() {
  const uint32_t v = Input.PeekBits16();
  if (v & 0x8000) {
    Input.SkipBits(1);
    TablesValid = false;
    return ReadBlockHeader();
  }
  // The entry ends; bit 14 tells the next solid entry to start with new tables.
  Input.SkipBits(2);
  TablesValid = (v & 0x4000) == 0;
  return false;
}

// The fast paths are taken where CopiesInWindow allows; everything else
// goes byte by byte with masked indices, which is the rule itself.
void Unpacker::CopyMatch(uint32_t length, uint32_t distance) {
  const uint32_t source = (WindowPos - distance) & WINDOW_MASK;
  if (CopiesInWindow(WindowPos, source, length)) {
    CopyInWindow(Window + WindowPos, Window + source, length, distance & WINDOW_MASK);
    WindowPos = (WindowPos + length) & WINDOW_MASK;
    return;
  }
  uint32_t from = source;
  for (uint32_t i = 0; i < length; i++) {
    Window[WindowPos] = Window[from & WINDOW_MASK];
    from++;
    WindowPos = (WindowPos + 1) & WINDOW_MASK;
  }
}

void Unpacker::WriteWindowRange(uint32_t start, uint32_t end) {
  if (end < start) {
    WriteClamped(Window + start, WINDOW_SIZE - start);
    WriteClamped(Window, end);
  } else {
    WriteClamped(Window + start, end - start);
  }
}

void Unpacker::WriteClamped(const uint8_t* bytes, uint32_t count) {
  if (WrittenSize >= ExpectedSize) return;
  const int64_t room = ExpectedSize - WrittenSize;
  const uint32_t n = room < int64_t(count) ? uint32_t(room) : count;
  if (n > 0) Stream->WriteUnpacked(bytes, n);
  WrittenSize += count;
}

// The PPM model (context_model.cpp): the block header after the PPM switch
// bit, and one byte (-1 when the stream is broken). FlushWindow and the
// filter record readers are in filter_records.cpp.
bool Unpacker::StartPpmBlock() { return Ppm.StartBlock(EscapeByte); }
int Unpacker::PpmNextByte() { return Ppm.NextByte(); }
