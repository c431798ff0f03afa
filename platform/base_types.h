// Types shared by every subsystem: the UTF-16 character, the fixed name
// buffer size, and the system's UTC file time as one 64-bit number.
#pragma once

#include <cstddef>
#include <cstdint>

// UTF-16 code unit. wchar_t is 16 bits on Windows but 32 on Linux, so the
// portable code uses char16_t and the Win32 back end casts at each call.
using WideChar = char16_t;

// Every name travels in buffers of this many characters, terminator included.
constexpr size_t NAME_SIZE = 1024;

// A UTC time in 100-ns units since 1601-01-01, the layout of the Win32
// FILETIME; the POSIX back end converts timespec to and from it.
using FileTimeValue = uint64_t;

// Seek methods, as the Win32 calls number them.
enum SeekMethod { FILE_BEGIN = 0, FILE_CURRENT = 1, FILE_END = 2 };

// System error codes with their Win32 values. The POSIX back end maps errno
// onto them so that portable code and tests speak one set.
enum SystemError : uint32_t {
  SYSERR_NONE = 0,
  SYSERR_FILE_NOT_FOUND = 2,
  SYSERR_PATH_NOT_FOUND = 3,
  SYSERR_ACCESS_DENIED = 5,
  SYSERR_INVALID_HANDLE = 6,
  SYSERR_NO_MORE_FILES = 18,
  SYSERR_SHARING_VIOLATION = 32,
  SYSERR_HANDLE_EOF = 38,
  SYSERR_NOT_SUPPORTED = 50,
  SYSERR_FILE_EXISTS = 80,
  SYSERR_INVALID_PARAMETER = 87,
  SYSERR_DISK_FULL = 112,
  SYSERR_DIR_NOT_EMPTY = 145,
  SYSERR_ALREADY_EXISTS = 183,
  SYSERR_GENERIC = 0x1F,
};
