// Unpacker life cycle: construction, the window, dispatch by unpack version,
// destruction. The decoding itself is in lz_decoder.cpp.
#include "unpack/unpacker.h"

#include "report/error_reporter.h"
#include "unpack/model_memory.h"

Unpacker::Unpacker(UnpackStream* stream) : Stream(stream) {
  // The model's range decoder reads whole bytes from the same buffer and
  // refills it the same way as the LZ side.
  Ppm.AttachInput(&Input, [](void* self) { return static_cast<Unpacker*>(self)->RefillInput(); }, this);
}

Unpacker::~Unpacker() { FreeModelMemory(Window, WINDOW_SIZE); }

void Unpacker::AttachWindow() {
  if (Window == nullptr) {
    // Matches read the window at random, as the PPM model reads its memory,
    // so it comes from the same large-page allocator. The block is zero-
    // filled: a corrupt stream may copy from before the first byte ever
    // decoded, and such output holds no earlier heap contents.
    Window = AllocateModelMemory(WINDOW_SIZE);
    if (Window == nullptr) ReportMemoryError();
  }
  ResetState(false);
}

void Unpacker::Decompress(int version, bool solid) {
  Filters.StartEntry(ExpectedSize);
  if (Window == nullptr) return;
  if (version == 29 || version == 36) DecodeEntry(solid);
}
