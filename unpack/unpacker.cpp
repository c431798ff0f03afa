// Unpacker life cycle: construction, the window, dispatch by unpack version,
// destruction. The decoding itself is in lz_decoder.cpp.
#include "unpack/unpacker.h"

#include <cstdlib>
#include <cstring>

#include "report/error_reporter.h"

Unpacker::Unpacker(UnpackStream* stream) : Stream(stream) {
  // The model's range decoder reads whole bytes from the same buffer and
  // refills it the same way as the LZ side.
  Ppm.AttachInput(&Input, [](void* self) { return static_cast<Unpacker*>(self)->RefillInput(); }, this);
}

Unpacker::~Unpacker() { std::free(Window); }

void Unpacker::AttachWindow() {
  if (Window == nullptr) {
    Window = static_cast<uint8_t*>(std::malloc(WINDOW_SIZE));
    if (Window == nullptr) ReportMemoryError();
    // A corrupt stream may copy from before the first byte ever decoded;
    // zeroing once keeps such output free of earlier heap contents.
    std::memset(Window, 0, WINDOW_SIZE);
  }
  ResetState(false);
}

void Unpacker::Decompress(int version, bool solid) {
  Filters.StartEntry(ExpectedSize);
  if (Window == nullptr) return;
  if (version == 29 || version == 36) DecodeEntry(solid);
}
