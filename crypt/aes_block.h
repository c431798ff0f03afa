// The CBC decryption routines behind AesDecryptor (internal to crypt/).
//
// Each decrypts `blocks` whole blocks from in to out with the round keys of
// the equivalent inverse cipher, chaining through chain (read as the vector
// before the first block, left at the last ciphertext block). in and out may
// be the same address: every ciphertext block is read before its plaintext
// is written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypt/aes_decryptor.h"

using AesCbcFunction = void (*)(const uint8_t roundKeys[AES_ROUNDS + 1][AES_BLOCK_SIZE],
                                uint8_t chain[AES_BLOCK_SIZE], const uint8_t* in, uint8_t* out,
                                size_t blocks);

void AesDecryptCbcPortable(const uint8_t roundKeys[AES_ROUNDS + 1][AES_BLOCK_SIZE],
                           uint8_t chain[AES_BLOCK_SIZE], const uint8_t* in, uint8_t* out,
                           size_t blocks);
// Uses the AES instructions; call only when the processor has them.
void AesDecryptCbcHardware(const uint8_t roundKeys[AES_ROUNDS + 1][AES_BLOCK_SIZE],
                           uint8_t chain[AES_BLOCK_SIZE], const uint8_t* in, uint8_t* out,
                           size_t blocks);
// False where the compiler does not target x86.
bool AesHardwareBuilt();
