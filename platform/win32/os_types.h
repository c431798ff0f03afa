// The Win32 back end's handle type, kept free of <windows.h> so that
// portable headers stay clean; the back end casts to HANDLE.
#pragma once

#include <cstdint>

using OsHandle = void*;
// INVALID_HANDLE_VALUE
#define OS_INVALID_HANDLE (reinterpret_cast<OsHandle>(static_cast<intptr_t>(-1)))
