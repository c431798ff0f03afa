// Zeroing that the optimiser may not drop. Buffers that held a password or
// key material are cleared when their holder is done with them; a plain
// memset before the end of a lifetime is a dead store the compiler removes.
#pragma once

#include <cstddef>
#include <cstring>

inline void SecureZero(void* data, size_t size) {
  if (data == nullptr || size == 0) return;
  std::memset(data, 0, size);
  // The empty statement claims to read the memory, so the stores above stay.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}
