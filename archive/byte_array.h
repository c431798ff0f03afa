// ByteArray: a growable byte buffer on the process heap.
//
// Header bytes, service data and comments are sized by what the archive says,
// so they cannot live in fixed buffers. Growth never zero-fills (memory comes
// from the heap as it is); an allocation that fails ends the process through
// ReportMemoryError, so callers never see a null buffer after a resize.
#pragma once

#include <cstddef>
#include <cstdint>

class ByteArray {
 public:
  ByteArray() = default;
  ~ByteArray();
  ByteArray(const ByteArray&) = delete;
  ByteArray& operator=(const ByteArray&) = delete;

  // Sets the size; bytes kept keep their values, new bytes are undefined.
  void Resize(size_t size);
  // Size 0 and the memory released.
  void Clear();
  // Appends size bytes.
  void Append(const void* data, size_t size);

  uint8_t* Data() { return Buffer; }
  const uint8_t* Data() const { return Buffer; }
  size_t Size() const { return Length; }
  bool Empty() const { return Length == 0; }
  uint8_t& operator[](size_t index) { return Buffer[index]; }
  const uint8_t& operator[](size_t index) const { return Buffer[index]; }

 private:
  uint8_t* Buffer = nullptr;
  size_t Length = 0;
  size_t Capacity = 0;
};
