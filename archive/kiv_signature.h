// The archive signature as the seven bytes writers put down. Only the
// writing side and the tests include this: the module must not hold these
// bytes in a row (see archive/kiv_format.h).
#pragma once

#include "archive/kiv_format.h"

constexpr uint8_t SIGNATURE[SIGNATURE_SIZE] = {'K', 'i', 'v', '!', 0x1A, 0x07, 0x00};
