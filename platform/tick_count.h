// A millisecond clock for timing the keep-alive poll: it only has to tell
// how much time went by, and wraps after about 49 days.
#pragma once

#include <cstdint>

uint32_t TickCount();
