// <windows.h> for the Win32 back end, without the few macros that would
// rename our own functions (windows.h maps AnsiToOem and friends onto the
// system's calls) or clash with our constants of the same value (the seek
// methods, which platform/base_types.h defines). Win32 code includes this
// instead of <windows.h>.
#pragma once

#include <windows.h>

#undef AnsiToOem
#undef OemToAnsi
#undef AnsiToOemBuff
#undef OemToAnsiBuff
#undef AnsiUpper
#undef AnsiLower
#undef AnsiNext
#undef AnsiPrev
#undef FILE_BEGIN
#undef FILE_CURRENT
#undef FILE_END
