// ByteArray: growth by doubling on the process heap; failures end the process.
#include "archive/byte_array.h"

#include <cstdlib>
#include <cstring>

#include "report/error_reporter.h"

ByteArray::~ByteArray() { std::free(Buffer); }

void ByteArray::Resize(size_t size) {
  if (size > Capacity) {
    size_t capacity = Capacity < 64 ? 64 : Capacity;
    while (capacity < size) {
      // Doubling stops before it overflows; the exact size is taken then.
      if (capacity > SIZE_MAX / 2) {
        capacity = size;
        break;
      }
      capacity *= 2;
    }
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(Buffer, capacity));
    if (grown == nullptr) {
      // The exact size may still fit where the doubled one did not.
      capacity = size;
      grown = static_cast<uint8_t*>(std::realloc(Buffer, capacity));
      if (grown == nullptr) ReportMemoryError();
    }
    Buffer = grown;
    Capacity = capacity;
  }
  Length = size;
}

void ByteArray::Clear() {
  std::free(Buffer);
  Buffer = nullptr;
  Length = 0;
  Capacity = 0;
}

void ByteArray::Append(const void* data, size_t size) {
  if (size == 0) return;
  const size_t old = Length;
  if (size > SIZE_MAX - old) ReportMemoryError();
  Resize(old + size);
  std::memcpy(Buffer + old, data, size);
}
