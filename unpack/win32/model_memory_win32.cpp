// Model memory on Windows: the process heap, zero-filled. (Large pages need
// a privilege an installer does not have.)
#include <cstdlib>

#include "unpack/model_memory.h"

uint8_t* AllocateModelMemory(size_t size) { return static_cast<uint8_t*>(std::calloc(size, 1)); }

void FreeModelMemory(uint8_t* memory, size_t) { std::free(memory); }
