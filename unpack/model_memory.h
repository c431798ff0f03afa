// Large blocks touched at random (the PPM model's memory, the LZ window):
// zero-filled, from the system's page allocator where that helps. On
// systems that can back a block with large pages the block asks for them:
// with 4 KB pages most symbol steps of a large model, and many matches far
// back in the window, would miss the TLB.
#pragma once

#include <cstddef>
#include <cstdint>

// size bytes, zero-filled; null when the system has no such block.
uint8_t* AllocateModelMemory(size_t size);
// Gives back a block from AllocateModelMemory of the same size.
void FreeModelMemory(uint8_t* memory, size_t size);
