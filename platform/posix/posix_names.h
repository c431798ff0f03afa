// Turning a name pair into the path a POSIX call takes: the UTF-16 name
// converted to UTF-8 when one is given, else the 8-bit name (already UTF-8),
// with every "\" turned into "/". Names keep "\" inside the system; only
// the system calls see "/".
#pragma once

#include "platform/base_types.h"

// Room for 1023 UTF-16 units as UTF-8 (at most three bytes each).
constexpr size_t POSIX_PATH_SIZE = 4 * NAME_SIZE;

bool ToPosixPath(const char* name, const WideChar* wide, char* path);
// errno as one of the SYSERR_ codes.
uint32_t MapErrno(int error);

// Opens a folder for reading its entries or as the base of *at calls; a
// confined name (ConfineToCurrentFolder) is reached through no link.
int OpenFolder(const char* path);
