// The SHA-1 block transforms behind Sha1Transform (internal to crypt/).
//
// Each compresses one 64-byte block `in` into state and, when out is not
// null, writes the last sixteen schedule words W[64..79] to out, word k at
// bytes 4k..4k+3, little-endian. in and out may be the same block.
#pragma once

#include <cstdint>

#include "crypt/sha1.h"

using Sha1BlockFunction = void (*)(uint32_t state[SHA1_DIGEST_WORDS], const uint8_t* in,
                                   uint8_t* out);

void Sha1BlockPortable(uint32_t state[SHA1_DIGEST_WORDS], const uint8_t* in, uint8_t* out);
// Uses the SHA instructions; call only when the processor has them.
void Sha1BlockHardware(uint32_t state[SHA1_DIGEST_WORDS], const uint8_t* in, uint8_t* out);
// False where the compiler does not target x86 (the hardware transform is
// then a stub that is never selected).
bool Sha1BlockHardwareBuilt();
