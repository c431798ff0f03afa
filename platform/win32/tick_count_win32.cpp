/*
 * Gives the milliseconds since system start, wrapping to zero after 49.7 days.
 */
#include "platform/win32/win32_api.h"

#include "platform/tick_count.h"

uint32_t TickCount() { return GetTickCount(); }
