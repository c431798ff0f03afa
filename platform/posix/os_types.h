// The POSIX back end's handle type.
#pragma once

using OsHandle = int;
constexpr OsHandle OS_INVALID_HANDLE = -1;
