// The PPM model's block start and byte decoder over arbitrary bytes.
//
// Input layout: byte 0 is the flags byte of the first block header (its PPM
// bit forced on; without the reset flag the block fails at once, as it must
// on a decoder without a model); when it has the reset flag, byte 1 picks 1
// or 2 MB of model memory (larger models only make runs slower). The rest
// is the stream: range-coder bytes, and wherever the decoder gives up, the
// next bytes are read as a further block header without or with reset, as a
// solid entry or an escape code 0 would. Up to four blocks are decoded, each
// until -1 or a byte limit. A run must neither crash nor read or write
// outside the model block or the input buffer (the sanitizers watch), and
// every result must be a byte or -1.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/support/fuzz_front_end.h"
#include "unpack/bit_reader.h"
#include "unpack/context_model.h"

namespace {

// The input as the Unpacker would hand it to the model: through a bit
// reader buffer of 32768 bytes, refilled as RefillInput does.
struct Feed {
  BitReader Input;
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  size_t Next = 0;
  int32_t End = 0;

  static bool Refill(void* self) {
    Feed& f = *static_cast<Feed*>(self);
    const int32_t kept = f.End - f.Input.BytePos;
    if (kept < 0) return false;
    if (f.Input.BytePos > 0x4000) {
      std::memmove(f.Input.Buffer, f.Input.Buffer + f.Input.BytePos, size_t(kept));
      f.Input.BytePos = 0;
      f.End = kept;
    }
    size_t n = size_t(BIT_READER_BUFFER_SIZE - f.End);
    if (n > f.Size - f.Next) n = f.Size - f.Next;
    if (n > 0) std::memcpy(f.Input.Buffer + f.End, f.Data + f.Next, n);
    f.Next += n;
    f.End += int32_t(n);
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  ResetFuzzProcess();
  std::vector<uint8_t> stream(data, data + size);
  stream[0] |= 0x80;
  if (stream[0] & 0x20) stream[1] &= 1;

  static Feed feed;
  feed.Input.Reset();
  std::memset(feed.Input.Buffer, 0, BIT_READER_BUFFER_SIZE);
  feed.Data = stream.data();
  feed.Size = stream.size();
  feed.Next = 0;
  feed.End = 0;
  Feed::Refill(&feed);

  ContextModel model;
  model.AttachInput(&feed.Input, &Feed::Refill, &feed);
  int escape = 2;
  for (int block = 0; block < 4; block++) {
    // Later headers may ask for memory too; keep it small.
    const int32_t at = feed.Input.BytePos;
    if (block > 0 && at < feed.End) {
      feed.Input.Buffer[at] |= 0x80;
      if (at + 1 < feed.End && (feed.Input.Buffer[at] & 0x20)) feed.Input.Buffer[at + 1] &= 1;
    }
    if (!model.StartBlock(escape)) continue;
    if (escape < 0 || escape > 255) std::abort();
    for (int i = 0; i < (1 << 18); i++) {
      const int c = model.NextByte();
      if (c < -1 || c > 255) std::abort();
      if (c < 0) break;
    }
    if (feed.Next >= feed.Size && feed.Input.BytePos >= feed.End) break;
  }
  return 0;
}
